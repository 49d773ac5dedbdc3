// The empty-list box and the error band.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import UiNoItems from '@/components/ui/UiNoItems.vue';
import UiErrorBox from '@/components/ui/UiErrorBox.vue';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('UiNoItems', () => {
  it('shows the text and a line button with the label', () => {
    const wrapper = mount(UiNoItems, { props: { text: 'No tasks yet', label: 'Add task' } });
    expect(wrapper.find('.ui-no-items-text').text()).toBe('No tasks yet');
    const button = wrapper.find('button');
    expect(button.text()).toBe('Add task');
    expect(button.classes()).toContain('ui-button--line');
  });

  it('has no button without a label', () => {
    expect(mount(UiNoItems, { props: { text: 'Nothing' } }).find('button').exists()).toBe(false);
  });

  it('emits click 0.2 s after the button\'s own 0.1 s', async () => {
    const wrapper = mount(UiNoItems, { props: { text: 't', label: 'Add' } });
    await wrapper.find('button').trigger('click');
    vi.advanceTimersByTime(299);
    expect(wrapper.emitted('click')).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(wrapper.emitted('click')).toHaveLength(1);
  });

  it('shows the spinner on a disabled button', () => {
    const wrapper = mount(UiNoItems, { props: { text: 't', label: 'Add', disabled: true } });
    expect(wrapper.find('button').element.disabled).toBe(true);
    expect(wrapper.find('.ui-spinner').exists()).toBe(true);
  });

  it('picks one of three pictures at random when created', () => {
    const drawn = new Set();
    for (const chance of [0, 0.34, 0.67, 0.99]) {
      vi.spyOn(Math, 'random').mockReturnValue(chance);
      const wrapper = mount(UiNoItems, { props: { text: 't' } });
      const picture = wrapper.findAll('svg path').map((p) => p.attributes('d')).join(' ');
      expect(picture).not.toBe('');
      drawn.add(picture);
    }
    expect(drawn.size).toBe(3);
  });
});

describe('UiErrorBox', () => {
  it('shows the message as selectable text in a band with a close button', () => {
    const wrapper = mount(UiErrorBox, { props: { message: 'Failed to get schema', theme: 'list' } });
    const message = wrapper.find('.ui-error-box-message');
    expect(message.text()).toBe('Failed to get schema');
    expect(message.classes()).toContain('ui-selectable');
    expect(wrapper.classes()).toContain('ui-error-box--list');
    expect(wrapper.find('[role="close"] svg').attributes('width')).toBe('15');
  });

  it('asks to clear its message 0.2 s after the close click (0.1 s of the button, 0.1 s its own)', async () => {
    const wrapper = mount(UiErrorBox, { props: { message: 'Title is required' } });
    await wrapper.find('button').trigger('click');
    vi.advanceTimersByTime(199);
    expect(wrapper.emitted('update:message')).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(wrapper.emitted('update:message')).toEqual([[null]]);
  });

  it('goes when the screen clears the message, and shows an empty failure text as a band', async () => {
    const wrapper = mount(UiErrorBox, { props: { message: null } });
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    await wrapper.setProps({ message: '' });
    expect(wrapper.find('.ui-error-box').exists()).toBe(true);
  });
});
