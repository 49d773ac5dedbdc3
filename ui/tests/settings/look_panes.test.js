// The general and editor panes: theme, zoom and the editor's font size,
// stored at once and broadcast to every window.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import SettingsEditorPane from '@/screens/settings/SettingsEditorPane.vue';
import SettingsGeneralPane from '@/screens/settings/SettingsGeneralPane.vue';
import { AppStore } from '@/store/app_store.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { broadcasts, loadScreens, mountAt, resetStore, settle } from './fixtures.js';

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

const stepper = (wrapper) => {
  const root = wrapper.find('.form-number-stepper');
  return {
    label: root.find('.form-label').text(),
    shown: root.find('.form-number-stepper-value').text(),
    minus: root.find('button[aria-label="Decrease"]'),
    plus: root.find('button[aria-label="Increase"]'),
  };
};

async function step(wrapper, which) {
  await stepper(wrapper)[which].trigger('click');
  await settle(0.1);
}

async function general(stored = {}) {
  resetStore({ stored });
  mounted = await mountAt(SettingsGeneralPane, '/settings/general');
  return mounted.wrapper;
}

describe('SettingsGeneralPane', () => {
  it('a pane header without a close button, the theme chooser and the zoom stepper', async () => {
    const wrapper = await general({ theme_color: 'smokey', zoom_level: '104' });
    expect(wrapper.find('.default-pane-header').exists()).toBe(true);
    expect(wrapper.find('.main-pane-close').exists()).toBe(false);
    expect(wrapper.find('.form-theme-color-input .form-label').text()).toBe('Theme');
    expect(wrapper.find('.form-theme-swatch.is-selected').attributes('aria-label')).toBe('Smokey');
    expect(stepper(wrapper).label).toBe('Zoom');
    expect(stepper(wrapper).shown).toBe('104 %');
    expect(fakeBridge.calls).toEqual([]);
  });

  it('a theme choice is broadcast, not stored by the pane; "Mossy" is the empty name', async () => {
    const wrapper = await general();
    const swatch = (label) => wrapper.find(`.form-theme-swatch[aria-label="${label}"]`);
    await swatch('Aqua').trigger('click');
    await settle(0.1);
    expect(swatch('Aqua').classes()).toContain('is-selected');
    await swatch('Mossy').trigger('click');
    await settle(0.1);
    expect(broadcasts(fakeBridge)).toEqual([['theme', 'aqua'], ['theme', '']]);
    expect(localStorage.getItem('theme_color')).toBeNull();
  });

  // The stepper offers 90 to 110; a zoom the menu set outside that range is
  // shown as it is, and the stepper brings it back one per cent at a time.
  it.each([
    { stored: '110', minus: true, plus: false },
    { stored: '90', minus: false, plus: true },
    { stored: '100', minus: true, plus: true },
    { stored: '120', minus: true, plus: false },
    { stored: '86', minus: false, plus: true },
  ])('at a stored zoom of $stored: minus enabled $minus, plus enabled $plus', async ({ stored, minus, plus }) => {
    const wrapper = await general({ zoom_level: stored });
    expect(stepper(wrapper).shown).toBe(`${stored} %`);
    expect(stepper(wrapper).minus.element.disabled).toBe(!minus);
    expect(stepper(wrapper).plus.element.disabled).toBe(!plus);
  });

  it('a zoom of 120 from the menu, one minus: 119 stored and broadcast with reload', async () => {
    const wrapper = await general({ zoom_level: '120' });
    await step(wrapper, 'minus');
    expect(stepper(wrapper).shown).toBe('119 %');
    expect(localStorage.getItem('zoom_level')).toBe('119');
    expect(AppStore.local_settings.zoom_level).toBe(119);
    expect(broadcasts(fakeBridge)).toEqual([['reload', 119]]);
  });

  it('the zoom never leaves 50 to 200 per cent, however it was stored', async () => {
    let wrapper = await general({ zoom_level: '350' });
    expect(stepper(wrapper).shown).toBe('200 %');
    await step(wrapper, 'minus');
    expect(localStorage.getItem('zoom_level')).toBe('199');
    mounted.wrapper.unmount();

    wrapper = await general({ zoom_level: '12' });
    expect(stepper(wrapper).shown).toBe('50 %');
    expect(stepper(wrapper).minus.element.disabled).toBe(true);
    await step(wrapper, 'plus');
    expect(localStorage.getItem('zoom_level')).toBe('51');
    expect(broadcasts(fakeBridge)).toEqual([['reload', 199], ['reload', 51]]);
  });

  it('reads the zoom once: a menu zoom meanwhile is not shown, and the next step starts from the shown value',
    async () => {
      const wrapper = await general({ zoom_level: '100' });
      AppStore.updateLocalSetting('zoom_level', 106);
      await settle();
      expect(stepper(wrapper).shown).toBe('100 %');
      await step(wrapper, 'plus');
      expect(localStorage.getItem('zoom_level')).toBe('101');
      expect(stepper(wrapper).shown).toBe('101 %');
    });
});

describe('SettingsEditorPane', () => {
  async function editor(stored = {}) {
    resetStore({ stored });
    mounted = await mountAt(SettingsEditorPane, '/settings/editor');
    return mounted.wrapper;
  }

  it('a font size step from 14 to 15 is stored and tells the editor window to read it again', async () => {
    const wrapper = await editor();
    expect(stepper(wrapper).label).toBe('Font size');
    expect(stepper(wrapper).shown).toBe('14 px');
    await step(wrapper, 'plus');
    expect(stepper(wrapper).shown).toBe('15 px');
    expect(localStorage.getItem('editor_font_size')).toBe('15');
    expect(AppStore.local_settings.editor_font_size).toBe(15);
    expect(broadcasts(fakeBridge)).toEqual([['reload_editor', null]]);
    // The main window's look is not touched.
    expect(localStorage.getItem('zoom_level')).toBeNull();
  });

  it.each([
    { stored: '20', minus: true, plus: false },
    { stored: '10', minus: false, plus: true },
  ])('at $stored px: minus enabled $minus, plus enabled $plus', async ({ stored, minus, plus }) => {
    const wrapper = await editor({ editor_font_size: stored });
    expect(stepper(wrapper).minus.element.disabled).toBe(!minus);
    expect(stepper(wrapper).plus.element.disabled).toBe(!plus);
  });
});
