// Dragging the resize line: percentages of the window, clamped to 10..90.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import UiResizeLine from '@/components/ui/UiResizeLine.vue';

const mouse = (type, x, y = 0) => window.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0 }));

let size;
beforeEach(() => {
  size = { w: window.innerWidth, h: window.innerHeight };
  window.innerWidth = 1000;
  window.innerHeight = 800;
});
afterEach(() => {
  window.innerWidth = size.w;
  window.innerHeight = size.h;
});

async function press(wrapper, x, y = 0) {
  await wrapper.find('.ui-resize-line').trigger('mousedown', { clientX: x, clientY: y, button: 0 });
}

describe('UiResizeLine', () => {
  it('follows the pointer against the window width and ends with the last percentage', async () => {
    const wrapper = mount(UiResizeLine, { props: { width: 50 } });
    await press(wrapper, 500);
    mouse('mousemove', 600);
    mouse('mousemove', 450);
    mouse('mouseup', 450);
    expect(wrapper.emitted('update')).toEqual([[60], [45]]);
    expect(wrapper.emitted('change')).toEqual([[45]]);
  });

  it.each([
    ['far left', -5000, 10],
    ['far right', 5000, 90],
  ])('stops at the edge when dragged %s', async (_, x, edge) => {
    const wrapper = mount(UiResizeLine, { props: { width: 50 } });
    await press(wrapper, 500);
    mouse('mousemove', x);
    mouse('mouseup', x);
    expect(wrapper.emitted('update')).toEqual([[edge]]);
    expect(wrapper.emitted('change')).toEqual([[edge]]);
  });

  it('reports the width it was given when released without moving', async () => {
    const wrapper = mount(UiResizeLine, { props: { width: 37.5 } });
    await press(wrapper, 300);
    mouse('mouseup', 300);
    expect(wrapper.emitted('update')).toBeUndefined();
    expect(wrapper.emitted('change')).toEqual([[37.5]]);
  });

  it('resizes a height against the window height', async () => {
    const wrapper = mount(UiResizeLine, { props: { height: 50 } });
    expect(wrapper.classes()).toContain('ui-resize-line--h');
    await press(wrapper, 0, 400);
    mouse('mousemove', 900, 480);
    mouse('mouseup', 900, 480);
    expect(wrapper.emitted('change')).toEqual([[60]]);
  });

  it('masks the window only while dragging, and then forgets the pointer', async () => {
    const wrapper = mount(UiResizeLine, { props: { width: 50 } });
    expect(wrapper.find('.ui-mask').exists()).toBe(false);
    await press(wrapper, 500);
    expect(wrapper.find('.ui-mask').exists()).toBe(true);
    mouse('mouseup', 500);
    await wrapper.vm.$nextTick();
    expect(wrapper.find('.ui-mask').exists()).toBe(false);
    mouse('mousemove', 700);
    mouse('mouseup', 700);
    expect(wrapper.emitted('update')).toBeUndefined();
    expect(wrapper.emitted('change')).toHaveLength(1);
  });

  it('starts each drag from the percentage it is given at that moment', async () => {
    const wrapper = mount(UiResizeLine, { props: { width: 50 } });
    await wrapper.setProps({ width: 20 });
    await press(wrapper, 100);
    mouse('mousemove', 200);
    mouse('mouseup', 200);
    expect(wrapper.emitted('change')).toEqual([[30]]);
  });

  it('does not react while disabled', async () => {
    const wrapper = mount(UiResizeLine, { props: { width: 50, disabled: true } });
    await press(wrapper, 500);
    mouse('mousemove', 800);
    mouse('mouseup', 800);
    expect(wrapper.emitted()).not.toHaveProperty('update');
    expect(wrapper.emitted()).not.toHaveProperty('change');
    expect(wrapper.find('.ui-mask').exists()).toBe(false);
  });
});
