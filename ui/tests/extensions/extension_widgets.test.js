// The download bar and the grid of extensions.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import UiDownloadBar from '@/components/ui/UiDownloadBar.vue';
import UiExtensionsGrid from '@/components/ui/UiExtensionsGrid.vue';
import { extension, ICON, installed } from './fixtures.js';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('UiDownloadBar', () => {
  it.each([
    [0, '', '0%'],
    [0.3, '0 %', '0.3%'],
    [49.6, '50 %', '49.6%'],
    [100, '100 %', '100%'],
    [104.2, '100 %', '100%'],
  ])('at %s per cent shows "%s" and a bar filled to %s', (percent, shown, width) => {
    const wrapper = mount(UiDownloadBar, { props: { label: 'Downloading', percent } });
    expect(wrapper.find('.ui-download-bar-label').text()).toBe('Downloading...');
    const text = wrapper.find('.ui-download-bar-percent');
    expect(text.exists() ? text.text() : '').toBe(shown);
    expect(wrapper.find('.ui-download-bar-fill').attributes('style')).toContain(`width: ${width}`);
  });

  it('emits cancel from its small line Stop button, 0.1 s after the click', async () => {
    const wrapper = mount(UiDownloadBar, { props: { label: 'Downloading', percent: 20 } });
    const stop = wrapper.find('button');
    expect(stop.text()).toBe('Stop');
    expect(stop.classes()).toEqual(expect.arrayContaining(['ui-button--line', 'ui-button--small']));
    await stop.trigger('click');
    expect(wrapper.emitted('cancel')).toBeUndefined();
    vi.advanceTimersByTime(100);
    expect(wrapper.emitted('cancel')).toHaveLength(1);
  });
});

describe('UiExtensionsGrid', () => {
  const items = [
    installed({ extension_id: 'a', title: 'Alpha', has_update: true }),
    extension({ extension_id: 'b', title: 'Beta' }),
    installed({ extension_id: 'c', title: 'Gamma', short: 'Third' }),
  ];

  it('shows each extension in the given order with its flair: Update, Install, or none', () => {
    const wrapper = mount(UiExtensionsGrid, { props: { items, selected: 'c' } });
    const buttons = wrapper.findAll('button.ui-extensions-grid-item');
    expect(buttons.map((b) => b.find('.ui-extensions-grid-title').text())).toEqual(['Alpha', 'Beta', 'Gamma']);
    const flairs = buttons.map((b) => b.find('.ui-extensions-grid-flair'));
    expect(flairs[0].text()).toBe('Update');
    expect(flairs[0].classes()).toContain('is-update');
    expect(flairs[1].text()).toBe('Install');
    expect(flairs[2].exists()).toBe(false);
    expect(buttons[2].find('.ui-extensions-grid-short').text()).toBe('Third');
    expect(buttons.map((b) => b.classes().includes('is-selected'))).toEqual([false, false, true]);
    expect(buttons[2].attributes('aria-current')).toBe('page');
  });

  it('emits select with the id, and nothing while disabled', async () => {
    const wrapper = mount(UiExtensionsGrid, { props: { items } });
    await wrapper.findAll('button')[1].trigger('click');
    expect(wrapper.emitted('select')).toEqual([['b']]);
    await wrapper.setProps({ disabled: true });
    const buttons = wrapper.findAll('button');
    expect(buttons.every((b) => b.element.disabled)).toBe(true);
    await buttons[0].trigger('click');
    expect(wrapper.emitted('select')).toEqual([['b']]);
  });

  it('draws a data picture at 28 px, and the extension icon on the safe colour in its place', () => {
    const wrapper = mount(UiExtensionsGrid, {
      props: {
        items: [
          extension({ extension_id: 'a' }),
          extension({ extension_id: 'b', icon_base64: 'https://example.com/i.png', icon_color: 'a0b1c2' }),
          extension({ extension_id: 'c', icon_base64: 'javascript:alert(1)', icon_color: 'red;background:url(x)' }),
        ],
      },
    });
    const [first, second, third] = wrapper.findAll('button');
    expect(first.find('img').attributes()).toMatchObject({ src: ICON, width: '28', height: '28' });
    for (const item of [second, third]) {
      expect(item.find('img').exists()).toBe(false);
      expect(item.find('.is-fallback svg').exists()).toBe(true);
    }
    expect(second.find('.is-fallback').attributes('style')).toMatch(/background-color: (#a0b1c2|rgb\(160, 177, 194\))/);
    expect(third.find('.is-fallback').attributes('style')).toBeUndefined();
  });
});
