// One task's pane: its fields, Edit / Save / Cancel, Remove, and a run
// followed until it stops.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import TaskPane from '@/screens/tasks/TaskPane.vue';
import { AppStore } from '@/store/app_store.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { TASK, TASKS, labelOf, loadScreens, mountAt, resetStore, run, serveRuns, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const HISTORY = [run('r3', { rows: 5 }), run('r2', { result: 'failure', error: 'no such table: x', rows: 0 }), run('r1')];

let stored;
let mounted;
beforeAll(loadScreens);
beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
  stored = structuredClone(TASK);
  fakeBridge.on('get_task', ({ task_id }) =>
    (task_id === stored.task_id ? structuredClone(stored) : fakeBridge.failure(`Task ${task_id} not found`)));
  fakeBridge.on('get_task_runs', () => structuredClone(HISTORY));
  fakeBridge.on('get_tasks', () => structuredClone(TASKS));
  fakeBridge.on('update_record', ({ record }) => {
    if (record.target_table.trim() === '') return fakeBridge.failure('Target table is required');
    if (record.title.trim() === '') return fakeBridge.failure('Name is required');
    Object.assign(stored, record);
    delete stored.record_type;
    return null;
  });
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

async function openPane(id = 't1', before = []) {
  mounted = await mountAt(TaskPane, `/tasks/${id}`, { before });
  return mounted.wrapper;
}

const header = (wrapper) => wrapper.findAll('.main-pane-header .ui-butcon--action').map((b) => b.text());
async function headerAction(wrapper, name) {
  await wrapper.find(`.main-pane-action-${name}`).trigger('click');
  await settle(0.1);
}
const textField = (wrapper, label) => wrapper.findAll('.form-text-input').find((f) => labelOf(f) === label);
const shown = (wrapper) => wrapper.findAll('.form-text-input-value').map((v) => v.text());
const runButton = (wrapper) =>
  wrapper.findAll('.task-pane-history button').find((b) => b.text() === 'Run');
const history = (wrapper) => wrapper.findAll('.form-history-list-item');
const firstDuration = (wrapper) => history(wrapper)[0].find('.form-history-list-duration').text();
async function cancel(wrapper) {
  await wrapper.find('.main-pane-close').trigger('click');
  await settle(0.2);
}

describe('TaskPane', () => {
  it('shows the name, the SQL, the destination, the target table and the three newest runs', async () => {
    const wrapper = await openPane();
    expect(header(wrapper)).toEqual(['Edit']);
    expect(shown(wrapper)).toEqual(['Daily orders', 'orders']);
    expect(wrapper.find('.form-sql-input .form-label').text()).toBe('SQL query');
    expect(wrapper.find('.form-sql-input-text').text()).toBe('select * from api_orders');
    expect(wrapper.find('.form-read-property-path').text()).toBe('tasks.sqlite');
    expect(fakeBridge.callsOf('get_task_runs')).toEqual([{ task_id: 't1', limit: 3 }]);
    expect(history(wrapper).map((r) => r.classes().find((c) => c.startsWith('is-')))).toEqual([
      'is-success', 'is-failure', 'is-success',
    ]);
    expect(runButton(wrapper).element.disabled).toBe(false);
  });

  it('a task that never ran shows the label "Run history" and a Run button', async () => {
    fakeBridge.on('get_task_runs', () => []);
    const wrapper = await openPane();
    expect(wrapper.find('.task-pane-history .form-label').text()).toBe('Run history');
    expect(history(wrapper)).toHaveLength(0);
    expect(runButton(wrapper).classes()).toEqual(expect.arrayContaining(['ui-button--line', 'ui-button--small']));
  });

  it('a task that cannot be read leaves the pane empty and reports nothing', async () => {
    const wrapper = await openPane('gone');
    expect(wrapper.find('form').exists()).toBe(false);
    expect(header(wrapper)).toEqual([]);
    expect(wrapper.find('.main-pane-tools').exists()).toBe(false);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
  });

  it('edits and saves the fields with the editor\'s SQL, then refreshes the list and reports the change', async () => {
    fakeBridge.on('open_editor', () => 'e1');
    const wrapper = await openPane();
    await headerAction(wrapper, 'edit');
    expect(header(wrapper)).toEqual(['Save']);
    expect(runButton(wrapper).element.disabled).toBe(true);
    await textField(wrapper, 'Name').find('input').setValue('Weekly orders');
    await textField(wrapper, 'Target table').find('input').setValue('weekly');
    await wrapper.find('button[aria-label="Open in editor"]').trigger('click');
    await settle(0.1);
    expect(fakeBridge.callsOf('open_editor')).toEqual([
      { editor_type: 'edit', connections: ['c1'], sql_query: 'select * from api_orders' },
    ]);
    fakeBridge.fire('update-editor', { connections: ['c1', 'c2'], sql_query: 'select 2' });
    await settle();
    expect(wrapper.find('.form-sql-input-text').text()).toBe('select 2');
    await headerAction(wrapper, 'save');
    expect(fakeBridge.callsOf('update_record')).toEqual([{
      record: {
        record_type: 'task', task_id: 't1', title: 'Weekly orders', target_table: 'weekly', connections: ['c1', 'c2'],
        sql_query: 'select 2',
      },
    }]);
    expect(fakeBridge.callsOf('get_tasks')).toHaveLength(1);
    expect(wrapper.emitted('update')).toHaveLength(1);
    expect(header(wrapper)).toEqual(['Edit']);
    expect(shown(wrapper)).toEqual(['Weekly orders', 'weekly']);
    // Saved: a later Edit and Cancel come back to what was stored.
    await headerAction(wrapper, 'edit');
    await textField(wrapper, 'Name').find('input').setValue('Scratch');
    await cancel(wrapper);
    expect(shown(wrapper)).toEqual(['Weekly orders', 'weekly']);
  });

  it.each([
    ['Target table', 'Target table is required', 'Name'],
    ['Name', 'Name is required', 'Target table'],
  ])('Save with an empty %s shows "%s" and marks that field only', async (label, message, other) => {
    const wrapper = await openPane();
    await headerAction(wrapper, 'edit');
    await textField(wrapper, label).find('input').setValue('  ');
    await headerAction(wrapper, 'save');
    expect(wrapper.find('.ui-error-box').text()).toBe(message);
    expect(textField(wrapper, label).classes()).toContain('is-highlight');
    expect(textField(wrapper, other).classes()).not.toContain('is-highlight');
    expect(header(wrapper)).toEqual(['Save']);
    expect(textField(wrapper, label).find('input').element.disabled).toBe(false);
    expect(wrapper.emitted('update')).toBeUndefined();
    // The next action clears the box and the mark.
    await textField(wrapper, label).find('input').setValue('filled');
    await headerAction(wrapper, 'save');
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    expect(textField(wrapper, label).classes()).not.toContain('is-highlight');
  });

  it('Cancel puts back the task as last read: name, table and the editor\'s SQL alike', async () => {
    fakeBridge.on('open_editor', () => 'e1');
    const wrapper = await openPane();
    await headerAction(wrapper, 'edit');
    await textField(wrapper, 'Name').find('input').setValue('Changed');
    await textField(wrapper, 'Target table').find('input').setValue('changed');
    await wrapper.find('button[aria-label="Open in editor"]').trigger('click');
    await settle(0.1);
    fakeBridge.fire('update-editor', { connections: [], sql_query: 'select changed' });
    await settle();
    await cancel(wrapper);
    expect(header(wrapper)).toEqual(['Edit']);
    expect(shown(wrapper)).toEqual(['Daily orders', 'orders']);
    expect(wrapper.find('.form-sql-input-text').text()).toBe('select * from api_orders');
    expect(mounted.router.currentRoute.value.path).toBe('/tasks/t1');
    await headerAction(wrapper, 'edit');
    expect(textField(wrapper, 'Name').find('input').element.value).toBe('Daily orders');
    expect(fakeBridge.callsOf('update_record')).toEqual([]);
    expect(fakeBridge.callsOf('get_task')).toHaveLength(1);
  });

  it('a double-clicked Save, and a submit beside it, store once', async () => {
    const wrapper = await openPane();
    await headerAction(wrapper, 'edit');
    await textField(wrapper, 'Name').find('input').setValue('Entered');
    await wrapper.find('.main-pane-action-save').trigger('click');
    await settle(0.05);
    await wrapper.find('.main-pane-action-save').trigger('click');
    await wrapper.find('form').trigger('submit');
    await settle(0.1);
    expect(fakeBridge.callsOf('update_record').map((a) => a.record.title)).toEqual(['Entered']);
  });

  it('Remove removes at once and replaces the route', async () => {
    const wrapper = await openPane('t1', ['/logs']);
    fakeBridge.on('get_tasks', () => structuredClone(TASKS.slice(1)));
    await wrapper.find('.main-pane-tools .ui-butmenu-caret').trigger('click');
    await settle(0.01);
    await wrapper.find('.ui-butmenu-item').trigger('click');
    await settle(0.2);
    expect(fakeBridge.callsOf('remove_record')).toEqual([{ record: { record_type: 'task', task_id: 't1' } }]);
    expect(AppStore.tasks.map((t) => t.task_id)).toEqual(['t2', 't3']);
    expect(wrapper.emitted('update')).toHaveLength(1);
    const { router } = mounted;
    expect(router.currentRoute.value.name).toBe('tasks');
    router.back();
    await settle();
    expect(router.currentRoute.value.path).toBe('/logs');
  });
});

describe('TaskPane runs', () => {
  it('runs the task: the new run ticks first in the history, then shows what the back end stored', async () => {
    const back = serveRuns({ reads: Infinity });
    const wrapper = await openPane();
    await runButton(wrapper).trigger('click');
    await settle(0.1);
    expect(fakeBridge.callsOf('run_task')).toEqual([{ task_id: 't1' }]);
    expect(history(wrapper)).toHaveLength(4);
    expect(history(wrapper)[0].classes()).toContain('is-running');
    expect(header(wrapper)).toEqual(['Edit']);
    expect(wrapper.find('.main-pane-action-edit').element.disabled).toBe(true);
    expect(runButton(wrapper).element.disabled).toBe(true);
    const seen = [firstDuration(wrapper)];
    for (let i = 0; i < 3; i += 1) {
      await settle(0.1);
      seen.push(firstDuration(wrapper));
    }
    expect(seen).toEqual(['0.00s', '0.10s', '0.20s', '0.30s']);
    // Read at once, then 200 ms after each answer.
    expect(back.reads.map((r) => r.at - back.reads[0].at)).toEqual([0, 200]);
    // The run stops in the back end: the next read says so.
    back.runs.get('r1').left = 3;
    await settle(0.2);
    expect(back.reads).toHaveLength(3);
    const first = history(wrapper)[0];
    expect(first.classes()).toContain('is-success');
    expect(first.find('.form-history-list-rows').text()).toBe('7 rows');
    expect(first.find('.form-history-list-duration').text()).toBe('0.35s');
    expect(runButton(wrapper).element.disabled).toBe(false);
    expect(wrapper.find('.main-pane-action-edit').element.disabled).toBe(false);
    // The ticker has stopped, and nothing is read any more.
    await settle(1);
    expect(first.find('.form-history-list-duration').text()).toBe('0.35s');
    expect(back.reads).toHaveLength(3);
    // A run does not refresh the list.
    expect(fakeBridge.callsOf('get_tasks')).toEqual([]);
  });

  it('a run failing in the back end shows its error in the history', async () => {
    serveRuns({ reads: 1, result: 'failure', error: 'no such table: api_orders' });
    const wrapper = await openPane();
    await runButton(wrapper).trigger('click');
    await settle(0.1);
    expect(history(wrapper)[0].find('.form-history-list-error').text()).toBe('no such table: api_orders');
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
  });

  it('a run that outlasts 300 reads stays shown as running once the pane is usable again', async () => {
    const back = serveRuns({ reads: Infinity });
    const wrapper = await openPane();
    await runButton(wrapper).trigger('click');
    await settle(0.1);
    await settle(300 * 0.2);
    expect(back.reads).toHaveLength(300);
    expect(runButton(wrapper).element.disabled).toBe(false);
    expect(history(wrapper)[0].classes()).toContain('is-running');
    await settle(1);
    expect(back.reads).toHaveLength(300);
  }, 120000);

  it.each([
    ['run_task', 'Task t1 not found'],
    ['get_task_run', 'Task run r1 not found'],
  ])('a failure of %s shows its message and frees the pane', async (command, message) => {
    serveRuns({ reads: Infinity });
    fakeBridge.on(command, () => fakeBridge.failure(message));
    const wrapper = await openPane();
    await runButton(wrapper).trigger('click');
    await settle(0.1);
    expect(wrapper.find('.ui-error-box').text()).toBe(message);
    expect(runButton(wrapper).element.disabled).toBe(false);
    expect(wrapper.find('.main-pane-action-edit').element.disabled).toBe(false);
  });

  it.each([
    ['while the run goes on', 3],
    ['when the run has ended before the second click is reported', 1],
  ])('a double click on Run starts one run %s', async (_, reads) => {
    serveRuns({ reads });
    const wrapper = await openPane();
    await runButton(wrapper).trigger('click');
    await settle(0.05);
    await runButton(wrapper).trigger('click');
    await settle(1);
    expect(fakeBridge.callsOf('run_task')).toHaveLength(1);
    expect(history(wrapper)).toHaveLength(4);
    // The next press is a run of its own.
    await runButton(wrapper).trigger('click');
    await settle(1);
    expect(fakeBridge.callsOf('run_task')).toHaveLength(2);
  });

  it('leaving the pane ends the polling and the ticker', async () => {
    const back = serveRuns({ reads: Infinity });
    const wrapper = await openPane();
    await runButton(wrapper).trigger('click');
    await settle(0.5);
    const reads = back.reads.length;
    wrapper.unmount();
    mounted = null;
    await settle(2);
    expect(back.reads).toHaveLength(reads);
    expect(vi.getTimerCount()).toBe(0);
  });
});
