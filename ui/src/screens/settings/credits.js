// What the application is built with, for the Open Source pane: the four
// projects it stands on, the icons, and every library it ships or links,
// with the version this build uses and the licences it is under. The C++
// libraries' versions are those of the system packages the build links
// (Debian 12); SQLite is compiled in; the page's packages are pinned in
// package-lock.json. A library added to the build belongs here too.
import logoCpp from './logos/logo-cpp.svg';
import logoSqlite from './logos/logo-sqlite.svg';
import logoVue from './logos/logo-vue.svg';
import logoWebkit from './logos/logo-webkit.svg';

export const BUILT_USING = Object.freeze([
  { name: 'logo-cpp', label: 'C++', url: 'https://isocpp.org', picture: logoCpp },
  { name: 'logo-sqlite', label: 'SQLite', url: 'https://sqlite.org', picture: logoSqlite },
  { name: 'logo-webkit', label: 'WebKitGTK', url: 'https://webkitgtk.org', picture: logoWebkit },
  { name: 'logo-vue', label: 'Vue.js', url: 'https://vuejs.org', picture: logoVue },
]);

const spdx = (id) => `https://spdx.org/licenses/${id}.html`;

export const LICENCES = Object.freeze({
  apache2: { label: 'Apache 2.0', url: spdx('Apache-2.0') },
  boost: { label: 'Boost 1.0', url: spdx('BSL-1.0') },
  bsd2: { label: 'BSD 2-Clause', url: spdx('BSD-2-Clause') },
  bsd3: { label: 'BSD 3-Clause', url: spdx('BSD-3-Clause') },
  cc0: { label: 'CC0 1.0', url: spdx('CC0-1.0') },
  curl: { label: 'curl', url: 'https://curl.se/docs/copyright.html' },
  gpl2: { label: 'GPL 2.0', url: spdx('GPL-2.0-only') },
  lgpl21: { label: 'LGPL 2.1+', url: spdx('LGPL-2.1-or-later') },
  mit: { label: 'MIT', url: spdx('MIT') },
  publicDomain: { label: 'Public domain', url: 'https://sqlite.org/copyright.html' },
});

const L = LICENCES;

// Where a library offers a choice of licences, or is under several, each
// has its link.
const LIBRARIES = [
  { name: 'Asio', url: 'https://github.com/chriskohlhoff/asio', version: '1.22.1', licences: [L.boost] },
  { name: 'Brotli', url: 'https://github.com/google/brotli', version: '1.0.9', licences: [L.mit] },
  { name: 'CodeMirror', url: 'https://github.com/codemirror/dev', version: '6 (view 6.44.3)', licences: [L.mit] },
  { name: 'GLib', url: 'https://gitlab.gnome.org/GNOME/glib', version: '2.74.6', licences: [L.lgpl21] },
  { name: 'GTK', url: 'https://gitlab.gnome.org/GNOME/gtk', version: '3.24.38', licences: [L.lgpl21] },
  { name: 'libarchive', url: 'https://github.com/libarchive/libarchive', version: '3.6.2', licences: [L.bsd2] },
  {
    name: 'libargon2',
    url: 'https://github.com/P-H-C/phc-winner-argon2',
    version: '20171227',
    licences: [L.cc0, L.apache2],
  },
  { name: 'libcurl', url: 'https://github.com/curl/curl', version: '7.88.1', licences: [L.curl] },
  { name: 'libsoup', url: 'https://gitlab.gnome.org/GNOME/libsoup', version: '3.2.3', licences: [L.lgpl21] },
  { name: 'nlohmann/json', url: 'https://github.com/nlohmann/json', version: '3.11.2', licences: [L.mit] },
  { name: 'OpenSSL', url: 'https://github.com/openssl/openssl', version: '3.0.19', licences: [L.apache2] },
  { name: 'SQLite', url: 'https://sqlite.org/src', version: '3.50.4', licences: [L.publicDomain] },
  { name: 'TanStack Virtual', url: 'https://github.com/TanStack/virtual', version: '3.14.0', licences: [L.mit] },
  { name: 'Vue', url: 'https://github.com/vuejs/core', version: '3.5.13', licences: [L.mit] },
  { name: 'vue-router', url: 'https://github.com/vuejs/router', version: '4.5.1', licences: [L.mit] },
  { name: 'WebKitGTK', url: 'https://github.com/WebKit/WebKit', version: '2.50.6', licences: [L.lgpl21, L.bsd2] },
  { name: 'zstd', url: 'https://github.com/facebook/zstd', version: '1.5.4', licences: [L.bsd3, L.gpl2] },
];

const byName = (a, b) => a.name.localeCompare(b.name, 'en', { sensitivity: 'base' });

export const SOFTWARE = Object.freeze([...LIBRARIES].sort(byName));
