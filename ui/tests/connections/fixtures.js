// Catalogue entries and connections for the connections screens' tests,
// and the helpers that mount a screen over its own router.
import { flushPromises } from '@vue/test-utils';
import { emptyStore } from '../support/screens.js';

// The screens the routes load on first use, loaded beforehand: a navigation
// to them ends within a settle().
export { loadRoutedScreens as loadScreens, mountAt, settle } from '../support/screens.js';

const param = (label, data_type, order_index, is_required = false, default_value = null) => ({
  label, data_type, default_value, is_required, order_index,
});

const extension = (extension_id, title, params, features = []) => ({
  extension_id, title, short: `${title} in short`, long: `${title} at length`, about_url: 'https://example.com',
  version: '1.0.0', features, params, icon_color: '336699', icon_base64: 'data:image/png;base64,AAAA',
  is_installed: true, has_update: false, download_path: '',
});

// A key, an account, a prefix and write flags: the usual extension.
export const API = extension('ext-api', 'Api Source', {
  prefix: param('Prefix', 'string', 0, true, 'api_'),
  api_key: param('API key', 'secret_string', 1, true),
  account: param('Account', 'string', 2, false, 'me'),
  writes: param('Writes', 'write_flags', 3, true),
  colour: param('Colour', 'colour_wheel', 4, false, 'red'),
});

// Sample mode and vault tokens; no prefix.
export const SAMPLE = extension('ext-sample', 'Sample Source', {
  token: param('Token', 'secret_string', 0, true),
  region: param('Region', 'string', 1, true),
  writes: param('Writes', 'write_flags', 2, false),
}, ['sample_mode', 'auth_vault']);

// Only the prefix and the write flags are required: complete at once.
export const OPEN = extension('ext-open', 'Open Data', {
  prefix: param('Prefix', 'string', 0, true, 'open_'),
  writes: param('Writes', 'write_flags', 1, true),
});

// No parameters at all, and no prefix.
export const BARE = extension('ext-bare', 'Bare Feed', {});

export const EXTENSIONS = [API, SAMPLE, OPEN, BARE];

export const CONNECTION = { connection_id: 'c1', extension_id: 'ext-api', title: 'My Api Source', prefix: 'api_' };
export const CONNECTION_BARE = { connection_id: 'c2', extension_id: 'ext-bare', title: 'Feed', prefix: '' };

export function resetStore({ connections = [CONNECTION, CONNECTION_BARE], extensions = EXTENSIONS } = {}) {
  return emptyStore({ connections: structuredClone(connections), extensions: structuredClone(extensions) });
}

// Types into an editable block as the browser does: the text changes and
// an input event follows (no key release).
export async function typeInto(block, text) {
  block.element.textContent = text;
  block.element.dispatchEvent(new Event('input', { bubbles: true }));
  await flushPromises();
}

// A paste event carrying plain text.
export function pasteEvent(text) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  event.clipboardData = { getData: (type) => (type === 'text/plain' ? text : '') };
  return event;
}
