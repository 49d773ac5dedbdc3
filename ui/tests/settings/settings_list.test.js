// The settings list column: its two sections and the mark that follows the route.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import SettingsList from '@/screens/settings/SettingsList.vue';
import { fakeBridge } from '../support/fake_bridge.js';
import { loadScreens, mountAt, resetStore, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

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
  document.body.innerHTML = '';
});

const marked = (wrapper) => wrapper.findAll('.ui-section-list-item.is-selected').map((b) => b.text());
const link = (wrapper, label) => wrapper.findAll('.ui-section-list-item').find((b) => b.text() === label);

describe('SettingsList', () => {
  it('shows "Settings" and six links in the sections User and App', async () => {
    mounted = await mountAt(SettingsList, '/settings/general');
    const { wrapper } = mounted;
    expect(wrapper.find('.main-list-header-label').text()).toBe('Settings');
    expect(wrapper.findAll('.main-list-header button')).toHaveLength(0);
    const sections = wrapper.findAll('.ui-section-list-section').map((s) => ({
      label: s.find('.ui-section-list-heading').text(),
      items: s.findAll('.ui-section-list-item').map((b) => b.text()),
    }));
    expect(sections).toEqual([
      { label: 'User', items: ['General', 'Editor', 'Clear Data'] },
      { label: 'App', items: ['About', 'Extensions', 'Open Source'] },
    ]);
    expect(fakeBridge.calls).toEqual([]);
  });

  it('opening /settings marks "General"; choosing a link opens its route and moves the mark', async () => {
    mounted = await mountAt(SettingsList, '/settings');
    const { wrapper, router } = mounted;
    expect(router.currentRoute.value.name).toBe('settings-general');
    expect(marked(wrapper)).toEqual(['General']);

    await link(wrapper, 'About').trigger('click');
    await settle();
    expect(router.currentRoute.value.name).toBe('settings-about');
    expect(marked(wrapper)).toEqual(['About']);

    // A navigation from elsewhere (the menu, the quick search) moves it too.
    await router.push({ name: 'settings-opensource' });
    await settle();
    expect(marked(wrapper)).toEqual(['Open Source']);
    await router.push({ name: 'settings-about', query: { refresh: '1' } });
    await settle();
    expect(marked(wrapper)).toEqual(['About']);
  });

  it('moves the mark before the route is left, and back when a navigation is refused', async () => {
    mounted = await mountAt(SettingsList, '/settings/general');
    const { wrapper, router } = mounted;
    const seen = [];
    const stop = router.beforeResolve(async (to) => {
      await nextTick();
      seen.push([router.currentRoute.value.name, marked(wrapper)]);
      return to.name !== 'settings-clear';
    });
    await link(wrapper, 'Editor').trigger('click');
    await settle(0.5);
    await link(wrapper, 'Clear Data').trigger('click');
    await settle(0.5);
    stop();
    expect(seen).toEqual([
      ['settings-general', ['Editor']],
      ['settings-editor', ['Clear Data']],
    ]);
    expect(router.currentRoute.value.name).toBe('settings-editor');
    expect(marked(wrapper)).toEqual(['Editor']);
  });

  it('every link is a button the keyboard reaches', async () => {
    mounted = await mountAt(SettingsList, '/settings/editor');
    const links = mounted.wrapper.findAll('.ui-section-list-item');
    expect(links).toHaveLength(6);
    for (const b of links) {
      expect(b.element.tagName).toBe('BUTTON');
      expect(b.attributes('tabindex')).toBeUndefined();
    }
    expect(mounted.wrapper.find('[aria-current="page"]').text()).toBe('Editor');
  });
});
