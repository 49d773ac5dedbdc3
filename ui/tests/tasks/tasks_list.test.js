// The tasks list column and its grid.
import { mount } from '@vue/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import UiTasksGrid from '@/components/ui/UiTasksGrid.vue';
import TasksList from '@/screens/tasks/TasksList.vue';
import { AppUtil } from '@/store/app_util.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { AT, TASKS, loadScreens, mountAt, resetStore, settle, summary } from './fixtures.js';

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

const headerButton = (wrapper, label) => wrapper.find(`.main-list-header [aria-label="${label}"]`);
const titles = (wrapper) => wrapper.findAll('.ui-tasks-grid-title').map((t) => t.text());

describe('TasksList', () => {
  it('shows the store\'s tasks under "Tasks", the route\'s one marked', async () => {
    mounted = await mountAt(TasksList, '/tasks/t2');
    const { wrapper } = mounted;
    expect(wrapper.find('.main-list-header-label').text()).toBe('Tasks');
    expect(['Run all', 'Open database', 'Add new'].map((l) => headerButton(wrapper, l).exists())).toEqual([true, true, true]);
    expect(headerButton(wrapper, 'Run all').element.disabled).toBe(false);
    expect(titles(wrapper)).toEqual(['Daily orders', 'Failing feed', 'Never run']);
    expect(wrapper.find('.ui-grid-header-amount').text()).toBe('3 items');
    expect(wrapper.find('.ui-tasks-grid-item.is-selected .ui-tasks-grid-title').text()).toBe('Failing feed');
  });

  it('without tasks, says so, offers no button and cannot run all', async () => {
    resetStore({ tasks: [] });
    mounted = await mountAt(TasksList, '/tasks');
    const { wrapper } = mounted;
    expect(wrapper.find('.ui-tasks-grid').exists()).toBe(false);
    expect(wrapper.find('.ui-no-items-text').text()).toBe('You do not have any tasks yet.');
    expect(wrapper.find('.ui-no-items button').exists()).toBe(false);
    expect(headerButton(wrapper, 'Run all').element.disabled).toBe(true);
  });

  it.each([
    ['Run all', 'tasks-run'],
    ['Add new', 'task-new'],
  ])('"%s" opens the route %s', async (label, name) => {
    mounted = await mountAt(TasksList, '/tasks');
    await headerButton(mounted.wrapper, label).trigger('click');
    await settle(0.1);
    expect(mounted.router.currentRoute.value.name).toBe(name);
  });

  it('"Open database" opens the editor on the tasks database, and nothing more when one is open', async () => {
    mounted = await mountAt(TasksList, '/tasks');
    fakeBridge.on('open_editor', () => fakeBridge.failure('Editor is already open'));
    await headerButton(mounted.wrapper, 'Open database').trigger('click');
    await settle(0.1);
    expect(fakeBridge.callsOf('open_editor')).toEqual([{ editor_type: 'tasks', connections: [], sql_query: '' }]);
    expect(mounted.wrapper.find('.ui-error-box').exists()).toBe(false);
    expect(mounted.router.currentRoute.value.name).toBe('tasks');
  });

  it('selecting marks and opens the task; a route without one clears the mark', async () => {
    mounted = await mountAt(TasksList, '/tasks');
    const { wrapper, router } = mounted;
    await wrapper.findAll('.ui-tasks-grid-item')[2].trigger('click');
    await settle();
    expect(router.currentRoute.value.params.taskId).toBe('t3');
    expect(wrapper.find('.ui-tasks-grid-item.is-selected .ui-tasks-grid-title').text()).toBe('Never run');
    await router.push('/tasks/add');
    await settle();
    expect(wrapper.find('.is-selected').exists()).toBe(false);
  });

  it('refresh reads the tasks again, the grid disabled for at least 0.2 s', async () => {
    mounted = await mountAt(TasksList, '/tasks');
    const { wrapper } = mounted;
    fakeBridge.on('get_tasks', () => [TASKS[2]]);
    await wrapper.find('.ui-grid-header button').trigger('click');
    await settle(0.1);
    expect(wrapper.find('.ui-tasks-grid-item').element.disabled).toBe(true);
    await settle(0.19);
    expect(wrapper.find('.ui-tasks-grid-item').element.disabled).toBe(true);
    await settle(0.01);
    expect(titles(wrapper)).toEqual(['Never run']);
    expect(wrapper.find('.ui-tasks-grid-item').element.disabled).toBe(false);
    expect(fakeBridge.callsOf('get_tasks')).toHaveLength(1);
  });
});

describe('UiTasksGrid', () => {
  const facts = (item) => item.find('.ui-tasks-grid-facts');

  it('shows the last run: its rows, its failure with the time, or only the table for a task never run', () => {
    const wrapper = mount(UiTasksGrid, { props: { items: TASKS } });
    const [ran, failed, never] = wrapper.findAll('.ui-tasks-grid-item');

    expect(facts(ran).find('svg').exists()).toBe(true);
    expect(ran.find('.ui-tasks-grid-table').text()).toBe('t1_rows');
    expect(ran.find('.ui-tasks-grid-rows').text()).toBe('(42)');

    expect(failed.classes()).toContain('is-failure');
    expect(failed.find('.ui-tasks-grid-table').exists()).toBe(false);
    expect(facts(failed).find('time').text()).toBe(AppUtil.formatTime(AT));
    expect(facts(failed).find('time').attributes('title')).toBe(AppUtil.formatDateTime(AT));

    expect(never.find('.ui-tasks-grid-table').text()).toBe('t3_rows');
    expect(never.find('.ui-tasks-grid-rows').exists()).toBe(false);
    expect(never.find('time').exists()).toBe(false);
  });

  it('a failed run without a time shows the mark alone; a run of 0 rows shows (0)', () => {
    const items = [
      summary('a', 'A', { last_run_result: 'failure', last_run_at: null }),
      summary('b', 'B', { last_run_result: 'success', last_run_at: AT, last_run_rows: 0 }),
    ];
    const [a, b] = mount(UiTasksGrid, { props: { items } }).findAll('.ui-tasks-grid-item');
    expect(facts(a).text()).toBe('');
    expect(facts(a).find('svg').exists()).toBe(true);
    expect(b.find('.ui-tasks-grid-rows').text()).toBe('(0)');
  });

  it('shows titles and tables as text and emits the one clicked; disabled, none', async () => {
    const HOSTILE = '<img src="x" onerror="window.__hit = 1"><b>bold</b>';
    const items = [summary('h', HOSTILE, { target_table: HOSTILE })];
    const wrapper = mount(UiTasksGrid, { props: { items } });
    expect(wrapper.find('b').exists()).toBe(false);
    expect(wrapper.find('img').exists()).toBe(false);
    expect(titles(wrapper)).toEqual([HOSTILE]);
    expect(wrapper.find('.ui-tasks-grid-item').attributes('title')).toBe(HOSTILE);
    await wrapper.find('.ui-tasks-grid-item').trigger('click');
    expect(wrapper.emitted('select')).toEqual([['h']]);
    await wrapper.setProps({ disabled: true });
    expect(wrapper.find('.ui-tasks-grid-item').element.disabled).toBe(true);
    expect(wrapper.find('.ui-grid-header button').element.disabled).toBe(true);
  });
});
