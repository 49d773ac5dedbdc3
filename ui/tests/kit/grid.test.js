// The grid header's count and the pager's pending moves.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import UiGridHeader from '@/components/ui/UiGridHeader.vue';
import UiGridPaginate from '@/components/ui/UiGridPaginate.vue';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('UiGridHeader', () => {
  it.each([
    [0, '0 items'],
    [1, '1 items'],
    [25, '25 items'],
  ])('shows %i as "%s"', (amount, text) => {
    expect(mount(UiGridHeader, { props: { amount } }).find('.ui-grid-header-amount').text()).toBe(text);
  });

  it('offers refresh in the theme "grid", emitting after the button\'s pause', async () => {
    const wrapper = mount(UiGridHeader, { props: { amount: 3 } });
    const refresh = wrapper.find('[role="refresh"]');
    expect(refresh.exists()).toBe(true);
    await wrapper.find('button').trigger('click');
    vi.advanceTimersByTime(100);
    expect(wrapper.emitted('refresh')).toHaveLength(1);
  });

  it('disables refresh while disabled and has none inline', () => {
    expect(mount(UiGridHeader, { props: { amount: 3, disabled: true } }).find('button').element.disabled).toBe(true);
    expect(mount(UiGridHeader, { props: { amount: 3, theme: 'inline' } }).find('button').exists()).toBe(false);
  });
});

describe('UiGridPaginate', () => {
  // The pager in a screen that moves its offset where the pager says.
  function pager(props) {
    const wrapper = mount(UiGridPaginate, {
      props: { per_page: 25, ...props, 'onMove': (offset) => wrapper.setProps({ offset }) },
    });
    const [back, forward] = wrapper.findAll('button');
    return { wrapper, back, forward, page: () => wrapper.find('.ui-grid-paginate-page').text() };
  }
  // A user's click: the step button's own 100 ms, then the pager's logic.
  async function press(button) {
    await button.trigger('click');
    await vi.advanceTimersByTimeAsync(100);
  }

  it('from 0 of 30 shows page 1, back disabled; forward moves to 25 after 200 ms and is then disabled', async () => {
    const { wrapper, back, forward, page } = pager({ amount: 30, offset: 0 });
    expect(page()).toBe('1');
    expect(back.element.disabled).toBe(true);
    expect(forward.element.disabled).toBe(false);
    await press(forward);
    expect(page()).toBe('2');
    await vi.advanceTimersByTimeAsync(199);
    expect(wrapper.emitted('move')).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(wrapper.emitted('move')).toEqual([[25]]);
    expect(forward.element.disabled).toBe(true);
    expect(back.element.disabled).toBe(false);
  });

  it('two quick forward clicks over 60 emit one move, to 50', async () => {
    const { wrapper, forward, page } = pager({ amount: 60, offset: 0 });
    await forward.trigger('click');
    await forward.trigger('click');
    await vi.advanceTimersByTimeAsync(100);
    expect(page()).toBe('3');
    await vi.advanceTimersByTimeAsync(300);
    expect(wrapper.emitted('move')).toEqual([[50]]);
  });

  it('back and then forward from 25 within 200 ms emit one move, to 25', async () => {
    const { wrapper, back, forward } = pager({ amount: 60, offset: 25 });
    await press(back);
    await press(forward);
    await vi.advanceTimersByTimeAsync(300);
    expect(wrapper.emitted('move')).toEqual([[25]]);
  });

  it('restarts its wait on every click', async () => {
    const { wrapper, forward } = pager({ amount: 200, offset: 0 });
    await press(forward);
    await vi.advanceTimersByTimeAsync(50);
    await press(forward);
    await vi.advanceTimersByTimeAsync(150);
    expect(wrapper.emitted('move')).toBeUndefined();
    await vi.advanceTimersByTimeAsync(50);
    expect(wrapper.emitted('move')).toEqual([[50]]);
  });

  it.each([
    [{ amount: 100, offset: 0 }, '1'],
    [{ amount: 100, offset: 24 }, '2'],
    [{ amount: 100, offset: 25 }, '2'],
    [{ amount: 100, offset: 26 }, '3'],
  ])('numbers the page of %j as %s', (props, shown) => {
    expect(pager(props).page()).toBe(shown);
  });

  it('disables both steps while disabled', () => {
    const { back, forward } = pager({ amount: 100, offset: 50, disabled: true });
    expect([back.element.disabled, forward.element.disabled]).toEqual([true, true]);
  });

  it('drops a pending move when it goes away', async () => {
    const { wrapper, forward } = pager({ amount: 100, offset: 0 });
    const emitted = wrapper.emitted();
    await press(forward);
    wrapper.unmount();
    await vi.advanceTimersByTimeAsync(500);
    expect(emitted.move).toBeUndefined();
  });
});
