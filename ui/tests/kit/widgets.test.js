// The step bar, switches and checks, the copy and folder buttons, the
// section list and the application icon.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import UiStepper from '@/components/ui/UiStepper.vue';
import UiToggle from '@/components/ui/UiToggle.vue';
import UiCheck from '@/components/ui/UiCheck.vue';
import UiCopyButton from '@/components/ui/UiCopyButton.vue';
import UiPathButton from '@/components/ui/UiPathButton.vue';
import UiSectionList from '@/components/ui/UiSectionList.vue';
import UiAppIcon from '@/components/ui/UiAppIcon.vue';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__quorvel;
});

describe('UiStepper', () => {
  const STEPS = ['Extension', 'Credentials', 'Connection'];
  const stepper = (selected, allowed) => mount(UiStepper, { props: { items: STEPS, selected, allowed } });
  const next = (wrapper) => wrapper.find('.ui-stepper-next');

  it('on the last of three steps shows "Save", disabled while allowed is 3', () => {
    const wrapper = stepper(3, 3);
    expect(next(wrapper).text()).toBe('Save');
    expect(next(wrapper).element.disabled).toBe(true);
    expect(wrapper.find('.ui-stepper-label').text()).toBe('Connection');
  });

  it.each([
    [1, 1, 'Next', true],
    [1, 2, 'Next', false],
    [2, 3, 'Next', false],
  ])('on step %i of allowed %i shows "%s", disabled %s', (selected, allowed, label, disabled) => {
    const wrapper = stepper(selected, allowed);
    expect(next(wrapper).text()).toBe(label);
    expect(next(wrapper).element.disabled).toBe(disabled);
  });

  it('enables the step buttons only up to the allowed step and fills the bar to the current one', () => {
    const wrapper = stepper(1, 2);
    expect(wrapper.findAll('.ui-stepper-step').map((b) => b.element.disabled)).toEqual([false, false, true]);
    expect(wrapper.find('.ui-stepper-fill').attributes('style')).toMatch(/width: 33\.3+\d*%/);
  });

  it('selects a step 0.1 s after its click, and the next one after the button\'s pause as well', async () => {
    const wrapper = stepper(2, 3);
    await wrapper.findAll('.ui-stepper-step')[0].trigger('click');
    vi.advanceTimersByTime(99);
    expect(wrapper.emitted('select')).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(wrapper.emitted('select')).toEqual([[1]]);
    await next(wrapper).trigger('click');
    vi.advanceTimersByTime(199);
    expect(wrapper.emitted('select')).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(wrapper.emitted('select')[1]).toEqual([3]);
  });
});

describe('UiToggle and UiCheck', () => {
  it.each([
    [{ value: false }, ['ui-toggle'], 'false'],
    [{ value: true }, ['is-on'], 'true'],
    [{ value: true, size: 'small', color: 'warning' }, ['is-on', 'ui-toggle--small', 'ui-toggle--warning'], 'true'],
  ])('the switch %j', (props, classes, checked) => {
    const wrapper = mount(UiToggle, { props });
    expect(wrapper.classes()).toEqual(expect.arrayContaining(classes));
    expect(wrapper.attributes('role')).toBe('switch');
    expect(wrapper.attributes('aria-checked')).toBe(checked);
  });

  it('shows the check at size m1 only when the value is true', () => {
    expect(mount(UiCheck, { props: { value: false } }).find('svg').exists()).toBe(false);
    const checked = mount(UiCheck, { props: { value: true, color: 'failure' } });
    expect(checked.find('svg').attributes('width')).toBe('11');
    expect(checked.find('svg').attributes('stroke-width')).toBe('4');
    expect(checked.classes()).toEqual(expect.arrayContaining(['is-checked', 'ui-check--failure']));
    expect(mount(UiCheck, { props: { value: true, size: '1', disabled: true } }).find('svg').attributes('width')).toBe('15');
  });
});

describe('UiCopyButton', () => {
  it('spins for 0.2 s, writes the text and shows a tick, and is ready again 2 s later', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const wrapper = mount(UiCopyButton, { props: { text: 'SELECT 1' } });
    const button = wrapper.find('button');
    expect(button.attributes('title')).toBe('Copy to clipboard');
    expect(button.find('svg path').exists()).toBe(true);

    await button.trigger('click');
    expect(wrapper.find('.ui-spinner').exists()).toBe(true);
    expect(button.element.disabled).toBe(true);
    expect(button.attributes('title')).toBe('Copied to clipboard');
    expect(writeText).not.toHaveBeenCalled();

    await vi.advanceTimersByTimeAsync(200);
    expect(writeText).toHaveBeenCalledWith('SELECT 1');
    expect(wrapper.find('.ui-spinner').exists()).toBe(false);
    expect(wrapper.classes()).toContain('is-done');
    expect(button.element.disabled).toBe(true);

    await vi.advanceTimersByTimeAsync(1999);
    expect(wrapper.classes()).toContain('is-done');
    await vi.advanceTimersByTimeAsync(1);
    expect(wrapper.classes()).toContain('is-ready');
    expect(button.element.disabled).toBe(false);
    expect(button.attributes('title')).toBe('Copy to clipboard');
  });

  it('falls back to the copy command where the clipboard refuses', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: () => Promise.reject(new Error('denied')) } });
    document.execCommand = vi.fn(() => true);
    const wrapper = mount(UiCopyButton, { props: { text: 'abc' }, attachTo: document.body });
    await wrapper.find('button').trigger('click');
    await vi.advanceTimersByTimeAsync(200);
    await flushPromises();
    expect(document.execCommand).toHaveBeenCalledWith('copy');
    expect(document.querySelector('textarea')).toBeNull();
    delete document.execCommand;
    wrapper.unmount();
  });
});

describe('UiPathButton', () => {
  it('reveals its path in the file manager 0.2 s after the click', async () => {
    const post = vi.fn(() => Promise.resolve(null));
    window.__quorvel = { post };
    const wrapper = mount(UiPathButton, { props: { path: '/data/tasks.sqlite' } });
    const button = wrapper.find('button');
    expect(button.attributes('title')).toBe('Show in the file manager');
    expect(button.find('svg path').exists()).toBe(true);
    await button.trigger('click');
    vi.advanceTimersByTime(199);
    expect(post).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(post).toHaveBeenCalledWith('plugin:opener|reveal_item_in_dir', { path: '/data/tasks.sqlite' });
  });
});

describe('UiSectionList', () => {
  const items = [
    { label: 'User', items: [{ name: 'settings-general', label: 'General' }, { name: 'settings-editor', label: 'Editor' }] },
    { label: 'App', items: [{ name: 'settings-about', label: 'About' }] },
  ];

  it('shows each section\'s heading and items, ringing the selected one', () => {
    const wrapper = mount(UiSectionList, { props: { items, selected: 'settings-editor' } });
    expect(wrapper.findAll('.ui-section-list-heading').map((h) => h.text())).toEqual(['User', 'App']);
    expect(wrapper.findAll('button').map((b) => b.text())).toEqual(['General', 'Editor', 'About']);
    expect(wrapper.findAll('.is-selected').map((b) => b.text())).toEqual(['Editor']);
  });

  it('emits select with the item\'s name at once', async () => {
    const wrapper = mount(UiSectionList, { props: { items, selected: '' } });
    await wrapper.findAll('button')[2].trigger('click');
    expect(wrapper.emitted('select')).toEqual([['settings-about']]);
  });
});

describe('UiAppIcon', () => {
  it('shows the application icon picture from the page\'s own files', () => {
    const src = mount(UiAppIcon).find('img').attributes('src');
    expect(src).toMatch(/128x128\.png/);
    expect(src).not.toMatch(/^data:/);
  });
});
