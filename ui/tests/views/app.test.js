// The page's root against the fake bridge: the start order, the view each
// setup chooses, the events it handles, and a start that fails.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory } from 'vue-router';
import App from '@/App.vue';
import { makeRouter } from '@/router.js';
import { AppStore } from '@/store/app_store.js';
import { readLocalSettings } from '@/store/local_settings.js';
import { declared } from '../support/css_rules.js';
import { fakeBridge } from '../support/fake_bridge.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const LIST_COMMANDS = ['get_connections', 'get_extensions', 'get_tasks'];

// The window's store as a freshly loaded page has it.
function resetStore() {
  Object.assign(AppStore, {
    connections: [], extensions: [], extensions_available: [], extensions_installed: [], tasks: [],
    settings: {}, setup: {}, local_settings: readLocalSettings(), lastEditorId: null,
  });
}

// A page as a window loads it: the root over its own router.
async function startPage({ setup, hash = '' } = {}) {
  resetStore();
  window.location.hash = hash;
  fakeBridge.on('get_setup', () => setup ?? { has_secret_hash: false, has_secret_key: false });
  const router = makeRouter(createMemoryHistory());
  await router.push(hash.replace(/^#/, '') || '/');
  const wrapper = mount(App, { global: { plugins: [router] }, attachTo: document.body });
  await flushPromises();
  return { wrapper, store: AppStore };
}

let mounted;
beforeEach(() => {
  localStorage.clear();
  document.body.className = 'is-loading';
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  window.location.hash = '';
});

describe('App', () => {
  it('shows its window first, reads the base and the lists, then listens', async () => {
    mounted = await startPage();
    const names = fakeBridge.calls.map((c) => c.name);
    expect(names).toEqual(['get_setup', 'get_settings', ...LIST_COMMANDS]);
    expect(fakeBridge.windowRequests).toEqual(['show']);
    expect(fakeBridge.listening('app-event')).toBe(1);
    expect(document.body.className).toBe('start');
    expect(mounted.wrapper.find('.start-view').exists()).toBe(true);
  });

  it.each([
    ['no password yet', { has_secret_hash: false, has_secret_key: false }, '', 'start', '.start-view'],
    ['a stored password', { has_secret_hash: true, has_secret_key: false }, '', 'login', '.login-view'],
    ['unlocked', { has_secret_hash: true, has_secret_key: true }, '', 'main', '.main-view'],
    ['the editor window', { has_secret_hash: true, has_secret_key: true }, '#/editor/play/e1', 'editor',
      '.editor-view'],
  ])('chooses its view: %s', async (_, setup, hash, mode, selector) => {
    mounted = await startPage({ setup, hash });
    expect(document.body.className).toBe(mode);
    expect(mounted.wrapper.find(selector).exists()).toBe(true);
  });

  it('fetches no lists in the editor window', async () => {
    mounted = await startPage({ setup: { has_secret_hash: true, has_secret_key: true }, hash: '#/editor/tasks/e1' });
    // The editor view reads the connections for its own tree; the root reads no list.
    expect(fakeBridge.calls.map((c) => c.name).slice(0, 3)).toEqual(['get_setup', 'get_settings', 'get_connections']);
    for (const name of LIST_COMMANDS) expect(fakeBridge.callsOf(name)).toHaveLength(name === 'get_connections' ? 1 : 0);
  });

  it.each([
    [100, '0', 100],
    [100, '1', 102],
    [90, '-1', 88],
    [200, '1', 200],
    [50, '-1', 50],
  ])('zoom from %i by %j gives %i', async (from, step, to) => {
    localStorage.setItem('zoom_level', String(from));
    mounted = await startPage();
    fakeBridge.fire('app-event', { event: 'zoom', value: step });
    expect(mounted.store.local_settings.zoom_level).toBe(to);
    expect(localStorage.getItem('zoom_level')).toBe(String(to));
    expect(document.body.style.zoom).toBe((to / 100).toFixed(2));
  });

  it('applies the zoom a reload carries while its storage is behind, and the storage once it has caught up', async () => {
    localStorage.setItem('zoom_level', '100');
    mounted = await startPage();
    // The other window's storage has not reached this one yet.
    fakeBridge.fire('app-event', { event: 'reload', value: 103 });
    expect(document.body.style.zoom).toBe('1.03');
    expect(mounted.store.local_settings.zoom_level).toBe(103);
    // A view's own re-read finds the old value; the storage's change comes later.
    mounted.store.local_settings = readLocalSettings();
    localStorage.setItem('zoom_level', '103');
    window.dispatchEvent(new StorageEvent('storage', { key: 'zoom_level', newValue: '103' }));
    expect(mounted.store.local_settings.zoom_level).toBe(103);
    expect(document.body.style.zoom).toBe('1.03');

    // A reload with nothing in it re-reads the storage.
    localStorage.setItem('zoom_level', '96');
    fakeBridge.fire('app-event', { event: 'reload', value: null });
    expect(document.body.style.zoom).toBe('0.96');
  });

  it('keeps the zoom a reload carries when an older change reaches its storage late, and steps the menu from it', async () => {
    localStorage.setItem('zoom_level', '100');
    mounted = await startPage();
    fakeBridge.fire('app-event', { event: 'reload', value: 103 });
    // The change before it (102) reaches this window's storage only now.
    localStorage.setItem('zoom_level', '102');
    window.dispatchEvent(new StorageEvent('storage', { key: 'zoom_level', newValue: '102' }));
    expect(document.body.style.zoom).toBe('1.03');
    // A view's own re-read puts the older value in the store meanwhile.
    mounted.store.local_settings = readLocalSettings();
    fakeBridge.fire('app-event', { event: 'zoom', value: '1' });
    expect(document.body.style.zoom).toBe('1.05');
    expect(localStorage.getItem('zoom_level')).toBe('105');
    // The other window's own step, to the same value, arrives as a storage change.
    window.dispatchEvent(new StorageEvent('storage', { key: 'zoom_level', newValue: '105' }));
    expect(mounted.store.local_settings.zoom_level).toBe(105);
    expect(document.body.style.zoom).toBe('1.05');
  });

  it('paints a theme event and keeps it for the next window', async () => {
    mounted = await startPage();
    fakeBridge.fire('app-event', { event: 'theme', value: 'lavender' });
    expect(document.body.getAttribute('data-theme')).toBe('lavender');
    expect(localStorage.getItem('theme_color')).toBe('lavender');
    fakeBridge.fire('app-event', { event: 'theme', value: '' });
    expect(document.body.getAttribute('data-theme')).toBe('');
  });

  it('closes the editor it opened when the editor window is gone, and nothing else', async () => {
    mounted = await startPage({ setup: { has_secret_hash: true, has_secret_key: true } });
    fakeBridge.fire('app-event', { event: 'close', value: 'editor' });
    await flushPromises();
    expect(fakeBridge.callsOf('manage_editor')).toEqual([]);
    fakeBridge.on('open_editor', () => 'e7');
    await mounted.store.openEditor({ type: 'play' });
    fakeBridge.fire('app-event', { event: 'close', value: 'editor' });
    await flushPromises();
    expect(fakeBridge.callsOf('manage_editor')).toEqual([{ editor_id: 'e7', step_name: 'close' }]);
  });

  it('shows why its start failed and starts again on Retry', async () => {
    let fail = true;
    fakeBridge.on('get_settings', () => (fail ? fakeBridge.failure(null) : {}));
    mounted = await startPage();
    const box = mounted.wrapper.find('.app-failure');
    expect(box.exists()).toBe(true);
    expect(box.text()).toContain('The window could not start.');
    expect(box.text()).not.toContain('null');
    fail = false;
    await box.find('button.app-retry').trigger('click');
    await new Promise((resolve) => setTimeout(resolve, 150));  // the button's pressed look first
    await flushPromises();
    expect(mounted.wrapper.find('.app-failure').exists()).toBe(false);
    expect(document.body.className).toBe('start');
  });

  it('keeps the failure and a loading Retry while the next try runs', async () => {
    let answer = () => fakeBridge.failure(null);
    fakeBridge.on('get_settings', () => answer());
    mounted = await startPage();
    let settle;
    answer = () => new Promise((resolve) => (settle = resolve));
    await mounted.wrapper.find('button.app-retry').trigger('click');
    await new Promise((resolve) => setTimeout(resolve, 150));  // the button's pressed look first
    await flushPromises();
    const retry = mounted.wrapper.find('button.app-retry');
    expect(retry.exists()).toBe(true);
    expect(retry.classes()).toContain('is-loading');
    expect(retry.attributes('disabled')).toBeDefined();
    settle(fakeBridge.failure(null));
    await flushPromises();
    expect(mounted.wrapper.find('.app-failure').text()).toContain('The window could not start.');
    expect(mounted.wrapper.find('button.app-retry').classes()).not.toContain('is-loading');
  });

  // The drag bar lies over the page's top, so a view's boxes are placed
  // below it rather than under it.
  it.each([
    ['the first start', {}, '', ['.start-view']],
    ['the unlock', { has_secret_hash: true, has_secret_key: false }, '', ['.login-view']],
    ['the main view', { has_secret_hash: true, has_secret_key: true }, '', ['.main-menu', '.main-area']],
    ['the editor', { has_secret_hash: true, has_secret_key: true }, '#/editor/play/e1', ['.editor-view']],
    ['a failed start', null, '', ['.app-failure']],
  ])('leaves the drag bar free in %s', async (_, setup, hash, selectors) => {
    if (setup === null) fakeBridge.on('get_settings', () => fakeBridge.failure(null));
    mounted = await startPage({ setup: setup ?? undefined, hash });
    for (const selector of selectors) {
      const box = mounted.wrapper.find(selector);
      expect(box.exists(), selector).toBe(true);
      expect(declared(box.element, 'position'), selector).toBe('fixed');
      expect(declared(box.element, 'top'), selector).toBe('var(--height-bar)');
    }
  });
});
