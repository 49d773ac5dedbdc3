// The logs grid: entries grouped by day with their category icons, times
// and kinds as text; the mark, the disabled state and the choice.
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import UiLogsGrid from '@/components/ui/UiLogsGrid.vue';
import { AppUtil } from '@/store/app_util.js';
import { day, event } from './fixtures.js';

const HOSTILE = '<img src="x" onerror="window.__hit = 1"><b>bold</b>';

const groups = (wrapper) => wrapper.findAll('.ui-logs-grid-group').map((group) => ({
  title: group.find('.ui-logs-grid-date').text(),
  types: group.findAll('.ui-logs-grid-type').map((t) => t.text()),
}));

describe('UiLogsGrid', () => {
  it('groups by day in the order of each day\'s first entry, keeping the order within a day', () => {
    const items = [
      event({ event_type: 'a', created_at: day('2024-03-15', 18) }),
      event({ event_type: 'b', created_at: day('2024-03-15', 9) }),
      event({ event_type: 'c', created_at: day('2024-03-14', 23, 59) }),
      event({ event_type: 'd', created_at: day('2024-03-15', 0, 1) }),
      event({ event_type: 'e', created_at: day('2023-12-31', 8) }),
    ];
    const wrapper = mount(UiLogsGrid, { props: { items } });
    const date = (value) => AppUtil.formatDate(value);
    expect(groups(wrapper)).toEqual([
      { title: date(day('2024-03-15')), types: ['a', 'b', 'd'] },
      { title: date(day('2024-03-14')), types: ['c'] },
      { title: date(day('2023-12-31')), types: ['e'] },
    ]);
    expect(wrapper.findAll('.ui-logs-grid-time').map((t) => t.text())[0]).toBe(AppUtil.formatTime(items[0].created_at));
  });

  it('marks each entry by category: the warning sign for errors, coloured by error, write and info', () => {
    const items = ['error', 'write', 'info', 'surprise'].map((category) => event({ category }));
    const wrapper = mount(UiLogsGrid, { props: { items } });
    const marks = wrapper.findAll('.ui-log-icon').map((icon) => icon.attributes('data-category'));
    expect(marks).toEqual(['error', 'write', 'info', 'info']);
    const pictures = wrapper.findAll('.ui-log-icon svg').map((svg) => svg.html());
    expect(pictures[0]).not.toBe(pictures[1]);
    expect(pictures[1]).toBe(pictures[2]);
  });

  it('shows a kind it does not know as text, marks `selected`, and emits the entry clicked', async () => {
    const items = [event({ event_id: 'x1', event_type: HOSTILE }), event({ event_id: 'x2', event_type: 'task_run_failure' })];
    const wrapper = mount(UiLogsGrid, { props: { items, selected: 'x2' } });
    expect(wrapper.find('.ui-logs-grid b').exists()).toBe(false);
    expect(wrapper.find('.ui-logs-grid-type').text()).toBe(HOSTILE);
    const buttons = wrapper.findAll('.ui-logs-grid-item');
    expect(buttons.map((b) => b.classes().includes('is-selected'))).toEqual([false, true]);
    expect(buttons[1].attributes('aria-current')).toBe('page');
    await buttons[0].trigger('click');
    expect(wrapper.emitted('select')).toEqual([['x1']]);
    await wrapper.setProps({ disabled: true });
    expect(wrapper.findAll('.ui-logs-grid-item').every((b) => b.element.disabled)).toBe(true);
  });
});
