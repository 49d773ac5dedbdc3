// Buttons act a moment after the click, so that the pressed look shows
// first; disabled ones do nothing.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import UiButton from '@/components/ui/UiButton.vue';
import UiButCon from '@/components/ui/UiButCon.vue';
import UiFieldButton from '@/components/ui/UiFieldButton.vue';
import UiButMenu from '@/components/ui/UiButMenu.vue';
import UiSelectMenu from '@/components/ui/UiSelectMenu.vue';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

// Clicks the element and answers how many milliseconds passed before the
// component emitted the event (null when it never did within a second).
async function msUntil(wrapper, target, event = 'click') {
  await target.trigger('click');
  for (let ms = 0; ms <= 1000; ms += 10) {
    if (wrapper.emitted(event)) return ms;
    vi.advanceTimersByTime(10);
  }
  return null;
}

describe('click delays', () => {
  it.each([
    ['UiButton', UiButton, { label: 'Save' }, 100],
    ['UiButCon', UiButCon, { icon: 'plus' }, 100],
    ['UiFieldButton', UiFieldButton, { icon: 'edit' }, 200],
  ])('%s emits click %i ms after the click', async (_, component, props, ms) => {
    const wrapper = mount(component, { props });
    expect(await msUntil(wrapper, wrapper.find('button'))).toBe(ms);
    expect(wrapper.emitted('click')).toHaveLength(1);
  });

  it('drops a pending click when the button goes away', async () => {
    const onClick = vi.fn();
    const wrapper = mount(UiButton, { props: { label: 'Run', onClick } });
    await wrapper.find('button').trigger('click');
    wrapper.unmount();
    vi.advanceTimersByTime(500);
    expect(onClick).not.toHaveBeenCalled();
  });
});

describe('UiButton', () => {
  it.each([
    [{ disabled: true }],
    [{ loading: true }],
  ])('does nothing on a click with %j', async (props) => {
    const wrapper = mount(UiButton, { props: { label: 'Go', ...props } });
    const button = wrapper.find('button');
    expect(button.element.disabled).toBe(true);
    // A disabled element gets no click from the user; call the handler path anyway.
    button.element.disabled = false;
    await button.trigger('click');
    vi.advanceTimersByTime(500);
    expect(wrapper.emitted('click')).toBeUndefined();
  });

  it('shows a spinner in the label\'s place while loading, keeping the label for its room', () => {
    const wrapper = mount(UiButton, { props: { label: 'Remove', loading: true } });
    expect(wrapper.find('.ui-spinner').text()).toBe('◠');
    expect(wrapper.find('.ui-button-label').text()).toBe('Remove');
    expect(wrapper.classes()).toContain('is-loading');
  });

  it.each([
    [{}, 'ui-button--black'],
    [{ theme: 'line', size: 'small' }, 'ui-button--line'],
    [{ theme: 'link' }, 'ui-button--link'],
  ])('takes the look %j', (props, cls) => {
    const wrapper = mount(UiButton, { props: { label: 'x', ...props } });
    expect(wrapper.classes()).toContain(cls);
    if (props.size) expect(wrapper.classes()).toContain('ui-button--small');
  });
});

describe('UiButCon', () => {
  it('puts the icon in a box whose role is the icon name, at the given size', () => {
    const wrapper = mount(UiButCon, { props: { icon: 'refresh', size: '3', label: 'Reload' } });
    const box = wrapper.find('[role="refresh"]');
    expect(box.exists()).toBe(true);
    expect(box.find('svg').attributes('width')).toBe('18');
    expect(wrapper.find('.ui-butcon-label').text()).toBe('Reload');
  });

  it('is 13 px by default and shows the tooltip', () => {
    const wrapper = mount(UiButCon, { props: { icon: 'plus', tooltip: 'New' } });
    expect(wrapper.find('svg').attributes('width')).toBe('13');
    expect(wrapper.attributes('title')).toBe('New');
  });

  it.each(['plain-line', 'chrome-line', 'info-line', 'plain-error', 'step', 'tool'])(
    'hides the label in the theme "%s"',
    (theme) => {
      const wrapper = mount(UiButCon, { props: { icon: 'close', label: 'Close', theme } });
      expect(wrapper.find('.ui-butcon-label').exists()).toBe(false);
      expect(wrapper.attributes('aria-label')).toBe('Close');
    },
  );

  it('marks the "remove" icon so that line themes draw it in the error colour', () => {
    const remove = mount(UiButCon, { props: { icon: 'remove', theme: 'plain-line' } });
    const plus = mount(UiButCon, { props: { icon: 'plus', theme: 'plain-line' } });
    expect(remove.find('.ui-butcon-icon').classes()).toContain('is-remove');
    expect(plus.find('.ui-butcon-icon').classes()).not.toContain('is-remove');
  });

  it('does not emit while disabled', async () => {
    const wrapper = mount(UiButCon, { props: { icon: 'plus', disabled: true } });
    wrapper.find('button').element.disabled = false;
    await wrapper.find('button').trigger('click');
    vi.advanceTimersByTime(500);
    expect(wrapper.emitted('click')).toBeUndefined();
  });
});

describe('UiButMenu', () => {
  const items = [
    { name: 'remove', label: 'Remove' },
    { name: 'edit', label: 'Rename' },
  ];
  const open = async (wrapper) => {
    await wrapper.find('.ui-butmenu-caret').trigger('click');
    vi.advanceTimersByTime(10);
  };

  it('opens the list on the caret, one entry per item with its icon and label', async () => {
    const wrapper = mount(UiButMenu, { props: { items }, attachTo: document.body });
    expect(wrapper.find('.ui-butmenu-list').exists()).toBe(false);
    await open(wrapper);
    const entries = wrapper.findAll('.ui-butmenu-item');
    expect(entries.map((e) => e.text())).toEqual(['Remove', 'Rename']);
    expect(entries[0].find('svg path').exists()).toBe(true);
    expect(entries[0].find('svg').attributes('width')).toBe('11');
    expect(wrapper.find('.ui-butmenu-caret').classes()).toContain('is-open');
  });

  it('emits the entry\'s name 100 ms after its click and closes 10 ms after it', async () => {
    const wrapper = mount(UiButMenu, { props: { items }, attachTo: document.body });
    await open(wrapper);
    await wrapper.findAll('.ui-butmenu-item')[1].trigger('click');
    await vi.advanceTimersByTimeAsync(10);
    expect(wrapper.find('.ui-butmenu-list').exists()).toBe(false);
    expect(wrapper.emitted('click')).toBeUndefined();
    vi.advanceTimersByTime(90);
    expect(wrapper.emitted('click')).toEqual([['edit']]);
  });

  it('closes on the next click anywhere, without emitting', async () => {
    const outside = document.createElement('div');
    document.body.appendChild(outside);
    const wrapper = mount(UiButMenu, { props: { items }, attachTo: document.body });
    await open(wrapper);
    outside.click();
    await vi.advanceTimersByTimeAsync(10);
    expect(wrapper.find('.ui-butmenu-list').exists()).toBe(false);
    vi.advanceTimersByTime(500);
    expect(wrapper.emitted('click')).toBeUndefined();
  });

  it('closes on a second click of the caret instead of staying open', async () => {
    const wrapper = mount(UiButMenu, { props: { items }, attachTo: document.body });
    await open(wrapper);
    await wrapper.find('.ui-butmenu-caret').trigger('click');
    await vi.advanceTimersByTimeAsync(20);
    expect(wrapper.find('.ui-butmenu-list').exists()).toBe(false);
    // ...and the click after that opens it again.
    await open(wrapper);
    expect(wrapper.find('.ui-butmenu-list').exists()).toBe(true);
  });

  it('emits null for the labelled button, after its own pause and the menu\'s', async () => {
    const wrapper = mount(UiButMenu, { props: { items, label: 'Run' } });
    expect(await msUntil(wrapper, wrapper.find('.ui-butcon'))).toBe(200);
    expect(wrapper.emitted('click')).toEqual([[null]]);
  });

  it('has no caret without items, and neither opens nor emits while disabled', async () => {
    expect(mount(UiButMenu, { props: { label: 'Run' } }).find('.ui-butmenu-caret').exists()).toBe(false);
    const wrapper = mount(UiButMenu, { props: { items, disabled: true }, attachTo: document.body });
    wrapper.find('.ui-butmenu-caret').element.disabled = false;
    await open(wrapper);
    expect(wrapper.find('.ui-butmenu-list').exists()).toBe(false);
  });

  it('stops watching the window once it is gone', async () => {
    const spy = vi.spyOn(window, 'removeEventListener');
    const wrapper = mount(UiButMenu, { props: { items }, attachTo: document.body });
    await open(wrapper);
    wrapper.unmount();
    expect(spy).toHaveBeenCalledWith('click', expect.any(Function), true);
    spy.mockRestore();
  });
});

describe('a menu used from the keyboard', () => {
  const items = [
    { name: 'remove', label: 'Remove' },
    { name: 'edit', label: 'Rename' },
  ];

  // A keyboard user tabs into the list and takes an entry with Enter (a
  // click on the focused entry): the list goes, and the keys stay with the
  // menu's button rather than falling back to the body.
  it.each([
    ['UiButMenu', 'click', UiButMenu, {}, '.ui-butmenu-caret', '.ui-butmenu-item'],
    ['UiSelectMenu', 'click', UiSelectMenu, { selected: 'remove' }, '.ui-select-menu-toggle', '.ui-select-menu-item'],
    ['UiSelectMenu', 'Escape', UiSelectMenu, { selected: 'remove' }, '.ui-select-menu-toggle', '.ui-select-menu-item'],
  ])('%s gives the focus back to its button when the list closes on an entry\'s %s', async (_, how, menu, props,
    opener, entry) => {
    const wrapper = mount(menu, { props: { items, ...props }, attachTo: document.body });
    await wrapper.find(opener).trigger('click');
    vi.advanceTimersByTime(10);
    const chosen = wrapper.findAll(entry)[1];
    chosen.element.focus();
    if (how === 'click') chosen.element.click();
    else await chosen.trigger('keydown', { key: 'Escape' });
    await vi.advanceTimersByTimeAsync(200);
    expect(wrapper.find(entry).exists()).toBe(false);
    expect(document.activeElement).toBe(wrapper.find(opener).element);
  });
});
