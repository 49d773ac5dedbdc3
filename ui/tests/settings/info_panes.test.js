// The extensions pane (the bundled SQLite and the extensions folder) and
// the credits of the Open Source pane.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import SettingsExtensionsPane from '@/screens/settings/SettingsExtensionsPane.vue';
import SettingsOpenSourcePane from '@/screens/settings/SettingsOpenSourcePane.vue';
import { BUILT_USING, SOFTWARE } from '@/screens/settings/credits.js';
import { writeClipboard } from '@/components/ui/clipboard.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { loadScreens, mountAt, resetStore, SETTINGS, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));
vi.mock('@/components/ui/clipboard.js', () => ({ writeClipboard: vi.fn() }));

let mounted;
beforeAll(loadScreens);
beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  vi.mocked(writeClipboard).mockClear();
  document.body.innerHTML = '';
});

describe('SettingsExtensionsPane', () => {
  it('the SQLite version with its copy button, the folder by its name with the file-manager button', async () => {
    mounted = await mountAt(SettingsExtensionsPane, '/settings/extensions');
    const { wrapper } = mounted;
    const [version, folder] = wrapper.findAll('.form-read-property');
    expect(version.find('.form-label').text()).toBe('SQLite version');
    expect(version.find('.form-read-property-code').text()).toBe('3.50.4');
    expect(version.find('.field-description').text()).toBe('SQLite version bundled with the application. '
      + 'Upgrading your system SQLite version does not affect this version number.');
    expect(folder.find('.form-label').text()).toBe('Extensions folder');
    expect(folder.find('.form-read-property-path').text()).toBe('sqlite');
    expect(folder.find('.field-description').text()).toBe('We will use SQLite extensions located in this folder.');

    const copy = version.find('button[aria-label="Copy to clipboard"]');
    await copy.trigger('click');
    await settle(0.2);
    expect(writeClipboard).toHaveBeenCalledWith('3.50.4');

    const reveal = folder.find('button[aria-label="Show in the file manager"]');
    expect(reveal.attributes('title')).toBe('Show in the file manager');
    await reveal.trigger('click');
    await settle(0.2);
    expect(fakeBridge.opened).toEqual([{ path: SETTINGS.extensions_folder }]);
  });

  it('says in its error box why the folder could not be shown', async () => {
    mounted = await mountAt(SettingsExtensionsPane, '/settings/extensions');
    const { wrapper } = mounted;
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    fakeBridge.failOpening(`There is no item at ${SETTINGS.extensions_folder}`);
    await wrapper.find('.form-read-property--path .ui-field-button').trigger('click');
    await settle(0.2);
    expect(wrapper.find('.ui-error-box-message').text()).toBe(`There is no item at ${SETTINGS.extensions_folder}`);
  });

  it('shows "None" when the back end reported no folder', async () => {
    resetStore({ settings: {} });
    mounted = await mountAt(SettingsExtensionsPane, '/settings/extensions');
    expect(mounted.wrapper.find('.form-read-property-none').text()).toBe('None');
    expect(mounted.wrapper.find('.form-read-property-code').text()).toBe('');
  });
});

describe('SettingsOpenSourcePane', () => {
  async function pane() {
    mounted = await mountAt(SettingsOpenSourcePane, '/settings/opensource');
    return mounted.wrapper;
  }

  it('the introduction, then "Built using", "Designed with" and "Software from"', async () => {
    const wrapper = await pane();
    expect(wrapper.find('.field-introduction').text().replace(/\s+/g, ' ')).toBe(
      'This application would not exist without the work from the Open Source community. '
      + 'Here is a list of resources and software used to build it.');
    expect(wrapper.findAll('.settings-credits-heading').map((h) => h.text()))
      .toEqual(['Built using', 'Designed with', 'Software from']);
    expect(wrapper.find('.settings-credits-designed').text()).toMatch(/^Icon library\s+Quorvel icons$/);
  });

  it('four tiles, each a button with its own picture, opening the project\'s site', async () => {
    const wrapper = await pane();
    const tiles = wrapper.findAll('button.settings-credits-tile');
    expect(tiles.map((t) => t.text())).toEqual(['C++', 'SQLite', 'WebKitGTK', 'Vue.js']);
    expect(tiles[1].attributes('data-logo')).toBe('logo-sqlite');
    const pictures = tiles.map((t) => t.find('img').attributes('src'));
    expect(new Set(pictures).size).toBe(4);
    for (const src of pictures) expect(src).toMatch(/logo-[a-z]+\.svg/);

    for (const tile of tiles) await tile.trigger('click');
    await settle(0.1);
    expect(fakeBridge.opened).toEqual(BUILT_USING.map((t) => ({ url: t.url })));

    // A double click on a tile opens its site once.
    await tiles[1].trigger('click');
    await settle(0.05);
    await tiles[1].trigger('click');
    await settle(0.3);
    expect(fakeBridge.opened.slice(4)).toEqual([{ url: BUILT_USING[1].url }]);
  });

  it('the libraries in alphabetical order, each with its version and licence links, commas only between them',
    async () => {
      const wrapper = await pane();
      const entries = wrapper.findAll('.settings-credits-library');
      const names = entries.map((e) => e.find('.settings-credits-name').text());
      expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, 'en', { sensitivity: 'base' })));
      for (const name of ['SQLite', 'GTK', 'WebKitGTK', 'Vue', 'vue-router', 'CodeMirror', 'libcurl', 'OpenSSL',
        'libargon2', 'nlohmann/json', 'libarchive', 'zstd', 'Brotli', 'Asio']) {
        expect(names).toContain(name);
      }
      const zstd = entries[names.indexOf('zstd')];
      expect(zstd.find('.settings-credits-version').text()).toBe('1.5.4');
      expect(zstd.find('.settings-credits-licences').text()).toBe('BSD 3-Clause, GPL 2.0');
      const curl = entries[names.indexOf('libcurl')];
      expect(curl.find('.settings-credits-licences').text()).toBe('curl');
      expect(entries[names.indexOf('SQLite')].find('.settings-credits-detail').text()).toMatch(/^3\.50\.4\s*Public domain$/);

      await zstd.find('.settings-credits-name').trigger('click');
      await zstd.findAll('.settings-credits-licence')[1].trigger('click');
      await settle(0.1);
      expect(fakeBridge.opened).toEqual([
        { url: 'https://github.com/facebook/zstd' }, { url: 'https://spdx.org/licenses/GPL-2.0-only.html' },
      ]);
    });

  it('every library credited has a version, a web address and at least one licence', () => {
    for (const library of SOFTWARE) {
      expect(library.version, library.name).toMatch(/\d/);
      expect(library.url, library.name).toMatch(/^https:\/\//);
      expect(library.licences.length, library.name).toBeGreaterThan(0);
      for (const licence of library.licences) expect(licence.url).toMatch(/^https:\/\//);
    }
  });
});
