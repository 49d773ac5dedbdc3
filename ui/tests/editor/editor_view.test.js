// The editor window's page: its start by editor type, Run with its status
// and rows, Save, Save as task, the connections, and the window's events.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isProxy } from 'vue';
import FormSqlInput from '@/components/form/FormSqlInput.vue';
import { SqlEditorHost } from '@/screens/editor/SqlEditorHost.js';
import { AppStore } from '@/store/app_store.js';
import { awaitHandBack } from '@/store/editor_hand_back.js';
import { fakeBridge } from '../support/fake_bridge.js';
import {
  appEvent, clearInput, clickAction, connection, editorShown, errorShown, hold, mountEditor, press, result, setup,
  statusShown, type, unmountAll,
} from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(async () => {
  await unmountAll();
  vi.useRealTimers();
});

const names = () => fakeBridge.calls.map((c) => c.name);
const button = (wrapper, name) => wrapper.find(`.editor-view-action-${name}`);
const shownRows = (wrapper) =>
  wrapper.findAll('.ui-table-data-row').map((r) => r.findAll('.ui-table-data-cell').map((c) => c.text()));
const sqlText = () => SqlEditorHost.view.state.doc.toString();
const UNHEARD = 'The task that opened this editor is no longer open, so the SQL cannot be saved to it. '
  + 'Copy the SQL, or open the editor again from the task.';
const handBackEvents = () => fakeBridge.emitted
  .filter((e) => e.event === 'app-event' && e.payload.event.startsWith('editor_'))
  .map((e) => [e.payload.event, e.payload.value]);

// Plays the task pane that waits for the SQL of that editor: it answers the
// editor's Save and, once update_editor has stored the SQL, says it has it.
async function paneTaking(editorId) {
  const pane = await awaitHandBack(editorId);
  fakeBridge.on('update_editor', () => {
    void pane.took();
    return null;
  });
  return pane;
}
const closeError = async (wrapper) => {
  await wrapper.find('.ui-error-box--editor button').trigger('click');
  // The button's pause, then the box's own.
  await vi.advanceTimersByTimeAsync(200);
};

describe('a "play" editor', () => {
  it('without connections shows no tree, and select 1 shows one row with its count and time', async () => {
    fakeBridge.on('editor_query', () => result());
    const wrapper = await mountEditor('play', 'e1');
    expect(wrapper.find('.editor-view-tree').exists()).toBe(false);
    expect(names()).toEqual(['get_connections', 'manage_editor', 'change_editor']);
    expect(fakeBridge.callsOf('manage_editor')).toEqual([{ editor_id: 'e1', step_name: 'connect' }]);
    expect(fakeBridge.callsOf('change_editor')).toEqual([{ editor_id: 'e1', connection_ids: [] }]);
    expect(wrapper.find('.editor-view-status').exists()).toBe(false);

    await type('select 1');
    press('Enter', { ctrl: true });
    await flushPromises();
    expect(fakeBridge.callsOf('editor_query')).toEqual([{ editor_id: 'e1', sql_query: 'select 1' }]);
    expect(statusShown(wrapper)).toBe('Found 1 rows in 0.00s');
    expect(wrapper.find('.ui-query-status b').text()).toBe('1');
    expect(wrapper.findAll('.ui-table-data-head [role="columnheader"]').map((h) => h.text())).toEqual(['', '1']);
    expect(shownRows(wrapper)).toEqual([['1', '1']]);
    // Ctrl-Enter ran the query and inserted no line.
    expect(sqlText()).toBe('select 1');
  });

  it('offers Run on the left and Save as task on the right, named for the keyboard', async () => {
    const wrapper = await mountEditor('play');
    const run = button(wrapper, 'run');
    expect(run.text()).toBe('Run');
    expect(run.attributes('aria-label')).toBe('Run (Ctrl Enter)');
    const task = button(wrapper, 'task');
    expect(task.text()).toBe('');
    expect(task.attributes('aria-label')).toBe('Save as task');
    expect(button(wrapper, 'save').exists()).toBe(false);
    expect(wrapper.find('.editor-view-header').findAll('button').map((b) => b.classes().join(' '))).toEqual([
      expect.stringContaining('editor-view-action-run'),
      expect.stringContaining('editor-view-action-task'),
    ]);
  });

  it('sends the whole text as typed, several statements and all', async () => {
    fakeBridge.on('editor_query', () => result());
    const wrapper = await mountEditor('play');
    await type('select 1;\n  select 2; -- two');
    await clickAction(wrapper, 'run');
    expect(fakeBridge.callsOf('editor_query')[0].sql_query).toBe('select 1;\n  select 2; -- two');
  });

  it('keeps a large result as the reply\'s text, reads only the rows shown, and counts every one', async () => {
    const rows = Array.from({ length: 50_000 }, (_, i) => [i]);
    fakeBridge.on('editor_query', () => result({ columns: ['n'], rows, total_rows: rows.length }));
    const wrapper = await mountEditor('play');
    await type('select n from big');
    await clickAction(wrapper, 'run');
    expect(statusShown(wrapper)).toBe('Found 50000 rows in 0.00s');
    expect(wrapper.findAll('.ui-table-data-row').length).toBeLessThan(40);
    const held = wrapper.vm.cmp_result;
    expect(isProxy(held)).toBe(false);
    expect(isProxy(held.rows)).toBe(false);
    expect(held.rows).not.toBeInstanceOf(Array);
    expect(held.rows.length).toBe(50_000);
    expect(held.rows.at(-1)).toEqual([49_999]);
  });

  it('shows integers beyond 2^53 with every digit, in the table as in the reply', async () => {
    fakeBridge.on('editor_query', () => fakeBridge.text(
      '{"columns":["a","b","c"],"duration":1,"data_types":["int","int","int"],'
      + '"rows":[[9007199254740993,-9223372036854775808,9223372036854775807],[-9007199254740993,9007199254740991,null]],'
      + '"total_rows":2}'));
    const wrapper = await mountEditor('play');
    await type('select big');
    await clickAction(wrapper, 'run');
    expect(statusShown(wrapper)).toBe('Found 2 rows in 0.00s');
    expect(shownRows(wrapper)).toEqual([
      ['1', '9007199254740993', '-9223372036854775808', '9223372036854775807'],
      ['2', '-9007199254740993', '9007199254740991', 'NULL'],
    ]);
  });
});

describe('the actions follow the SQL text', () => {
  it.each([
    ['play', ['run', 'task']],
    ['edit', ['run', 'save']],
    ['tasks', ['run']],
  ])('in "%s" every action is off while the text is empty, and Ctrl-Enter and Ctrl-S do nothing', async (kind, shown) => {
    fakeBridge.on('get_editor', () => ({ connections: [], sql_query: '' }));
    const wrapper = await mountEditor(kind);
    const buttons = wrapper.find('.editor-view-header').findAll('button');
    expect(buttons).toHaveLength(shown.length);
    for (const name of shown) expect(button(wrapper, name).element.disabled).toBe(true);

    press('Enter', { ctrl: true });
    press('s', { ctrl: true });
    await clickAction(wrapper, 'run');
    expect(fakeBridge.callsOf('editor_query')).toEqual([]);
    expect(fakeBridge.callsOf('update_editor')).toEqual([]);

    await type('x');
    for (const name of shown) expect(button(wrapper, name).element.disabled).toBe(false);
    await clearInput();
    for (const name of shown) expect(button(wrapper, name).element.disabled).toBe(true);
  });
});

describe('Run', () => {
  it('counts the seconds while the query runs, then shows its duration with two decimals', async () => {
    const query = hold('editor_query');
    const wrapper = await mountEditor('play');
    await type('select 1');
    await clickAction(wrapper, 'run');
    expect(statusShown(wrapper)).toBe('0.0s');
    expect(wrapper.find('.editor-view-status .ui-spinner').exists()).toBe(true);
    expect(button(wrapper, 'run').element.disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    expect(statusShown(wrapper)).toBe('0.10s');
    await vi.advanceTimersByTimeAsync(200);
    expect(statusShown(wrapper)).toBe('0.30s');
    query.answer(result({ duration: 1234 }));
    await flushPromises();
    expect(statusShown(wrapper)).toBe('Found 1 rows in 1.23s');
    expect(button(wrapper, 'run').element.disabled).toBe(false);
    // The ticker has stopped with the query.
    await vi.advanceTimersByTimeAsync(500);
    expect(statusShown(wrapper)).toBe('Found 1 rows in 1.23s');
  });

  it('starts one query for a double click, or Ctrl-Enter while a query runs', async () => {
    const query = hold('editor_query');
    const wrapper = await mountEditor('play');
    await type('select 1');
    const run = button(wrapper, 'run');
    await run.trigger('click');
    await run.trigger('click');
    await vi.advanceTimersByTimeAsync(100);
    press('Enter', { ctrl: true });
    press('Enter', { ctrl: true });
    await flushPromises();
    expect(fakeBridge.callsOf('editor_query')).toHaveLength(1);
    query.answer(result());
    await flushPromises();
    press('Enter', { ctrl: true });
    await flushPromises();
    expect(fakeBridge.callsOf('editor_query')).toHaveLength(2);
    query.answer(result());
    await flushPromises();
  });

  it('shows a failed query in the error box and keeps the previous result, drawn faded while it runs', async () => {
    const query = hold('editor_query');
    const wrapper = await mountEditor('play');
    await type('select 1, 2');
    await clickAction(wrapper, 'run');
    query.answer(result({ columns: ['1', '2'], data_types: ['int', 'int'], rows: [[1, 2]], duration: 20 }));
    await flushPromises();

    await type('x');
    await clickAction(wrapper, 'run');
    expect(wrapper.find('.ui-table-data').classes()).toContain('is-disabled');
    query.answer(fakeBridge.failure('near "x": syntax error'));
    await flushPromises();
    expect(errorShown(wrapper)).toBe('near "x": syntax error');
    expect(statusShown(wrapper)).toBe('Found 1 rows in 0.02s');
    expect(shownRows(wrapper)).toEqual([['1', '1', '2']]);
    expect(wrapper.find('.ui-table-data').classes()).not.toContain('is-disabled');

    await closeError(wrapper);
    expect(errorShown(wrapper)).toBe(null);
  });

  it('shows the results area at the first failure, and the next Run clears the error', async () => {
    let fails = true;
    fakeBridge.on('editor_query', () => (fails ? fakeBridge.failure('no such table: t') : result()));
    const wrapper = await mountEditor('play');
    await type('select * from t');
    await clickAction(wrapper, 'run');
    expect(errorShown(wrapper)).toBe('no such table: t');
    expect(wrapper.find('.editor-view-status').exists()).toBe(true);
    expect(statusShown(wrapper)).toBe(null);
    fails = false;
    await clickAction(wrapper, 'run');
    expect(errorShown(wrapper)).toBe(null);
    expect(statusShown(wrapper)).toBe('Found 1 rows in 0.00s');
  });

  it('shows error texts as text', async () => {
    fakeBridge.on('editor_query', () => fakeBridge.failure('<img src=x onerror="window.__hit=1">'));
    const wrapper = await mountEditor('play');
    await type('select');
    await clickAction(wrapper, 'run');
    expect(errorShown(wrapper)).toBe('<img src=x onerror="window.__hit=1">');
    expect(wrapper.find('.ui-error-box img').exists()).toBe(false);
  });
});

describe('Save as task', () => {
  async function openDialog(sql = 'select * from sales') {
    const wrapper = await mountEditor('play', 'e1');
    await type(sql);
    await clickAction(wrapper, 'task');
    return wrapper;
  }
  const input = (wrapper) => wrapper.find('.new-task-dialog input');

  it('adds the task named "Sales 2024" with the table sales_2024, shows it in the main window and closes', async () => {
    fakeBridge.on('add_record', () => 't9');
    const wrapper = await openDialog();
    expect(wrapper.find('.new-task-dialog-title').text()).toBe('Task name');
    expect(input(wrapper).attributes('spellcheck')).toBe('false');
    await vi.advanceTimersByTimeAsync(100);
    expect(document.activeElement).toBe(input(wrapper).element);
    const submit = wrapper.find('.new-task-dialog button[type="submit"]');
    expect(submit.element.disabled).toBe(true);

    await input(wrapper).setValue('Sales 2024');
    expect(submit.element.disabled).toBe(false);
    await wrapper.find('.new-task-dialog form').trigger('submit');
    expect(wrapper.find('.new-task-dialog .ui-spinner').exists()).toBe(true);
    expect(fakeBridge.callsOf('add_record')).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    await flushPromises();
    expect(wrapper.find('.new-task-dialog').exists()).toBe(false);
    expect(fakeBridge.callsOf('add_record')).toEqual([{
      record: {
        title: 'Sales 2024', connections: [], sql_query: 'select * from sales', target_table: 'sales_2024',
        record_type: 'task',
      },
    }]);
    expect(fakeBridge.emitted).toEqual([{ event: 'app-event', payload: { event: 'show_task', value: 't9' } }]);
    expect(fakeBridge.callsOf('close_window')).toEqual([{ window_name: 'editor' }]);
    expect(names().slice(-2)).toEqual(['add_record', 'close_window']);
  });

  it('takes the keys from the SQL on the press: what is typed before the dialog shows starts its name', async () => {
    const wrapper = await mountEditor('play', 'e1');
    await type('select * from sales');
    await button(wrapper, 'task').trigger('click');
    expect(document.activeElement).not.toBe(SqlEditorHost.view.contentDOM);
    // The keys typed in the button's pause land where the focus now is.
    document.activeElement.value = 'Sales 2';
    await vi.advanceTimersByTimeAsync(100);
    await flushPromises();
    const field = input(wrapper).element;
    expect(document.activeElement).toBe(field);
    expect([field.value, field.selectionStart, field.selectionEnd]).toEqual(['Sales 2', 7, 7]);
    expect(sqlText()).toBe('select * from sales');

    // Escape, then the dialog again: it starts empty.
    await input(wrapper).trigger('keydown', { key: 'Escape' });
    expect(document.activeElement).toBe(SqlEditorHost.view.contentDOM);
    await clickAction(wrapper, 'task');
    expect(input(wrapper).element.value).toBe('');
  });

  it.each([
    ['Escape in the input', async (wrapper) => input(wrapper).trigger('keydown', { key: 'Escape' })],
    ['a click on the mask', async (wrapper) => wrapper.find('.new-task-dialog-mask').trigger('click')],
  ])('closes with nothing on %s', async (_, close) => {
    const wrapper = await openDialog();
    await input(wrapper).setValue('Kept back');
    // The input has taken the focus, as a person sees it do before typing.
    await vi.advanceTimersByTimeAsync(100);
    await close(wrapper);
    await vi.advanceTimersByTimeAsync(300);
    expect(wrapper.find('.new-task-dialog').exists()).toBe(false);
    expect(fakeBridge.callsOf('add_record')).toEqual([]);
    expect(fakeBridge.callsOf('close_window')).toEqual([]);
    // The keys go back to the SQL, not to the window's body.
    expect(document.activeElement).toBe(SqlEditorHost.view.contentDOM);
  });

  it('adds one task for Enter twice and a click, and opens one dialog for a double click', async () => {
    const adding = hold('add_record');
    const wrapper = await mountEditor('play');
    await type('select 1');
    const task = button(wrapper, 'task');
    await task.trigger('click');
    await task.trigger('click');
    await vi.advanceTimersByTimeAsync(100);
    expect(wrapper.findAll('.new-task-dialog')).toHaveLength(1);
    await input(wrapper).setValue('Daily');
    const form = wrapper.find('.new-task-dialog form');
    await form.trigger('submit');
    await form.trigger('submit');
    await wrapper.find('.new-task-dialog button[type="submit"]').trigger('click');
    await vi.advanceTimersByTimeAsync(400);
    await flushPromises();
    expect(adding.count).toBe(1);
    expect(fakeBridge.callsOf('add_record')).toHaveLength(1);
    adding.answer('t1');
    await flushPromises();
    expect(fakeBridge.callsOf('close_window')).toHaveLength(1);
  });

  it('shows the back end\'s refusal of a name of punctuation only, and stays open', async () => {
    fakeBridge.on('add_record', () => fakeBridge.failure('Target table is required'));
    const wrapper = await openDialog();
    await input(wrapper).setValue('!!!');
    await wrapper.find('.new-task-dialog form').trigger('submit');
    await vi.advanceTimersByTimeAsync(200);
    await flushPromises();
    expect(fakeBridge.callsOf('add_record')[0].record.target_table).toBe('');
    expect(errorShown(wrapper)).toBe('Target table is required');
    expect(fakeBridge.emitted).toEqual([]);
    expect(fakeBridge.callsOf('close_window')).toEqual([]);
    // The user opens the dialog again.
    await clickAction(wrapper, 'task');
    expect(errorShown(wrapper)).toBe(null);
    expect(wrapper.find('.new-task-dialog').exists()).toBe(true);
  });
});

describe('connections', () => {
  const TABLES = [{ table_id: 'gh_repos', columns: [{ column_id: 'repo_id', data_type: 'TEXT' }] }];
  const FUNCTIONS = [{ function_id: 'gh_search', complete: 'gh_search(query)' }];

  async function mountWithConnections() {
    fakeBridge.on('get_connections', () => [connection('c1', 'GitHub'), connection('c2', 'Stripe')]);
    return mountEditor('play', 'e1');
  }
  const toggles = (wrapper) => wrapper.findAll('.ui-connection-tree .ui-toggle').map((t) => t.attributes('aria-checked'));
  const headings = (wrapper) => wrapper.findAll('.editor-view-heading').map((h) => h.text());
  // The connections of the task that Save as task makes of "select 1".
  async function connectionsSavedAsTask(wrapper) {
    fakeBridge.on('add_record', () => 't2');
    await type('select 1');
    await clickAction(wrapper, 'task');
    await wrapper.find('.new-task-dialog input').setValue('Chosen');
    await wrapper.find('.new-task-dialog form').trigger('submit');
    await vi.advanceTimersByTimeAsync(200);
    await flushPromises();
    return fakeBridge.callsOf('add_record')[0].record.connections;
  }

  it('lists the store\'s connections; choosing one loads it and shows its functions and tables', async () => {
    fakeBridge.on('change_editor', ({ connection_ids }) =>
      setup(connection_ids.length ? { connections: connection_ids, functions: FUNCTIONS, tables: TABLES } : {}));
    const wrapper = await mountWithConnections();
    expect(wrapper.find('.editor-view-tree').attributes('style')).toContain('width: 20%');
    expect(headings(wrapper)).toEqual(['Connections (2)']);
    expect(wrapper.findAll('.ui-connection-tree-item').map((i) => i.text())).toEqual(['GitHub', 'Stripe']);
    expect(toggles(wrapper)).toEqual(['false', 'false']);

    await wrapper.findAll('.ui-connection-tree-item')[1].trigger('click');
    await flushPromises();
    expect(fakeBridge.callsOf('change_editor').at(-1)).toEqual({ editor_id: 'e1', connection_ids: ['c2'] });
    expect(toggles(wrapper)).toEqual(['false', 'true']);
    expect(wrapper.find('.ui-connection-tree-item.is-selected').text()).toBe('Stripe');
    expect(headings(wrapper)).toEqual(['Connections (2)', 'Functions (1)', 'Tables (1)']);
    expect(wrapper.find('.ui-functions-tree').text()).toBe('gh_search');

    // Chosen in the order of the clicks; a second click drops it.
    await wrapper.findAll('.ui-connection-tree-item')[0].trigger('click');
    await flushPromises();
    expect(fakeBridge.callsOf('change_editor').at(-1).connection_ids).toEqual(['c2', 'c1']);
    await wrapper.findAll('.ui-connection-tree-item')[1].trigger('click');
    await flushPromises();
    expect(fakeBridge.callsOf('change_editor').at(-1).connection_ids).toEqual(['c1']);
  });

  it('shows a library that fails to load, keeps the connection chosen and the trees as they were', async () => {
    fakeBridge.on('change_editor', ({ connection_ids }) => (connection_ids.includes('c1')
      ? fakeBridge.failure('Extension file github.dylib was not found')
      : setup({ connections: connection_ids, tables: TABLES })));
    const wrapper = await mountWithConnections();
    await wrapper.findAll('.ui-connection-tree-item')[1].trigger('click');
    await flushPromises();
    await wrapper.findAll('.ui-connection-tree-item')[0].trigger('click');
    await flushPromises();
    expect(errorShown(wrapper)).toBe('Extension file github.dylib was not found');
    expect(toggles(wrapper)).toEqual(['true', 'true']);
    expect(headings(wrapper)).toEqual(['Connections (2)', 'Tables (1)']);

    // Save as task sends the page's own list.
    expect(await connectionsSavedAsTask(wrapper)).toEqual(['c2', 'c1']);
  });

  it('keeps a connection chosen while the start still loads the editor\'s own, as the workspace does', async () => {
    const changes = hold('change_editor');
    fakeBridge.on('get_connections', () => [connection('c1', 'GitHub'), connection('c2', 'Stripe')]);
    const wrapper = await mountEditor('play', 'e1');
    expect(changes.count).toBe(1);
    await wrapper.findAll('.ui-connection-tree-item')[0].trigger('click');
    await flushPromises();
    expect(fakeBridge.callsOf('change_editor').map((c) => c.connection_ids)).toEqual([[], ['c1']]);
    // The back end answers in the order asked: the start's first.
    changes.answer(setup({ connections: [] }));
    await flushPromises();
    changes.answer(setup({ connections: ['c1'], tables: TABLES }));
    await flushPromises();
    expect(toggles(wrapper)).toEqual(['true', 'false']);
    expect(headings(wrapper)).toEqual(['Connections (2)', 'Tables (1)']);

    expect(await connectionsSavedAsTask(wrapper)).toEqual(['c1']);
  });

  it('opens a table to show its columns with their type icons', async () => {
    fakeBridge.on('change_editor', () => setup({
      tables: [{ table_id: 'sales', columns: [
        { column_id: 'amount', data_type: 'real' }, { column_id: 'note', data_type: 'VARCHAR' },
      ] }],
    }));
    const wrapper = await mountEditor('tasks');
    const table = wrapper.find('.ui-tables-tree-table');
    expect(table.attributes('aria-expanded')).toBe('false');
    expect(wrapper.find('.ui-tables-tree-columns').exists()).toBe(false);
    await table.trigger('click');
    expect(table.attributes('aria-expanded')).toBe('true');
    const columns = wrapper.findAll('.ui-tables-tree-columns li');
    expect(columns.map((c) => c.text())).toEqual(['amount', 'note']);
    // A declared type without a picture of its own shows none.
    expect(columns.map((c) => c.findAll('path').length > 0)).toEqual([true, false]);
    await table.trigger('click');
    expect(wrapper.find('.ui-tables-tree-columns').exists()).toBe(false);
  });
});

describe('a "tasks" editor', () => {
  it('shows the tasks database\'s tables without a connections section, and connects nothing', async () => {
    fakeBridge.on('get_connections', () => [connection('c1', 'GitHub')]);
    fakeBridge.on('change_editor', () => setup({ tables: [
      { table_id: 'gh_repos', columns: [] }, { table_id: 'stripe_charges', columns: [] },
    ] }));
    const wrapper = await mountEditor('tasks', 'e7');
    expect(names()).toEqual(['get_connections', 'change_editor']);
    expect(fakeBridge.callsOf('change_editor')).toEqual([{ editor_id: 'e7', connection_ids: [] }]);
    expect(wrapper.findAll('.editor-view-heading').map((h) => h.text())).toEqual(['Tables (2)']);
    expect(wrapper.find('.ui-connection-tree').exists()).toBe(false);
    expect(wrapper.findAll('.ui-tables-tree-table').map((t) => t.text())).toEqual(['gh_repos', 'stripe_charges']);
  });
});

describe('an "edit" editor', () => {
  async function mountEdit({ sql = 'select * from gh_repos', connections = ['c1'] } = {}) {
    fakeBridge.on('get_connections', () => [connection('c1', 'GitHub'), connection('c2', 'Stripe')]);
    fakeBridge.on('get_editor', () => ({ connections, sql_query: sql }));
    fakeBridge.on('change_editor', ({ connection_ids }) => setup({ connections: connection_ids }));
    return mountEditor('edit', 'e3');
  }

  it('starts with the SQL and connections it was opened with', async () => {
    const wrapper = await mountEdit();
    expect(names()).toEqual(['get_connections', 'get_editor', 'manage_editor', 'change_editor']);
    expect(fakeBridge.callsOf('change_editor')).toEqual([{ editor_id: 'e3', connection_ids: ['c1'] }]);
    expect(sqlText()).toBe('select * from gh_repos');
    expect(wrapper.findAll('.ui-connection-tree .ui-toggle').map((t) => t.attributes('aria-checked')))
      .toEqual(['true', 'false']);
    expect(button(wrapper, 'save').element.disabled).toBe(false);
    expect(button(wrapper, 'task').exists()).toBe(false);
  });

  it('hands the SQL and connections back to the task that waits for them, then closes; a second Save does nothing',
    async () => {
      const pane = await awaitHandBack('e3');
      const saving = hold('update_editor');
      const wrapper = await mountEdit();
      await type(' limit 5');
      const save = button(wrapper, 'save');
      await save.trigger('click');
      await save.trigger('click');
      await vi.advanceTimersByTimeAsync(100);
      press('s', { ctrl: true });
      await flushPromises();
      expect(handBackEvents()).toEqual([['editor_save', 'e3'], ['editor_waiting', 'e3']]);
      expect(fakeBridge.callsOf('update_editor')).toEqual([
        { connections: ['c1'], sql_query: 'select * from gh_repos limit 5', editor_id: 'e3' },
      ]);
      saving.answer(null);
      await flushPromises();
      // Saved, but the task has not said it has the SQL yet.
      expect(fakeBridge.callsOf('close_window')).toEqual([]);
      await pane.took();
      await flushPromises();
      expect(fakeBridge.callsOf('close_window')).toEqual([{ window_name: 'editor' }]);
      press('s', { ctrl: true });
      await flushPromises();
      expect(fakeBridge.callsOf('update_editor')).toHaveLength(1);
      expect(fakeBridge.listening('app-event')).toBe(2);
    });

  it('saves with Ctrl-S', async () => {
    await paneTaking('e3');
    await mountEdit();
    const event = press('s', { ctrl: true });
    await flushPromises();
    expect(event.defaultPrevented).toBe(true);
    expect(fakeBridge.callsOf('update_editor')).toHaveLength(1);
    expect(fakeBridge.callsOf('close_window')).toHaveLength(1);
  });

  it('stays open when the save fails, and saves again', async () => {
    const pane = await awaitHandBack('e3');
    let fails = true;
    fakeBridge.on('update_editor', () => {
      if (fails) return fakeBridge.failure('');
      void pane.took();
      return null;
    });
    const wrapper = await mountEdit();
    await clickAction(wrapper, 'save');
    expect(errorShown(wrapper)).toBe('This editor is no longer open. Close the window and open the editor again.');
    expect(fakeBridge.callsOf('close_window')).toEqual([]);
    fails = false;
    await clickAction(wrapper, 'save');
    expect(errorShown(wrapper)).toBe(null);
    expect(fakeBridge.callsOf('close_window')).toHaveLength(1);
  });

  it.each([
    ['no task waits at all (the main window was closed)', null],
    ['the task that waits is another editor\'s', 'e4'],
  ])('when %s, keeps the window, the editor and the SQL, and says why', async (_, waitingFor) => {
    if (waitingFor) await paneTaking(waitingFor);
    const wrapper = await mountEdit();
    await type(' limit 1');
    await clickAction(wrapper, 'save');
    await vi.advanceTimersByTimeAsync(2900);
    expect(errorShown(wrapper)).toBe(null);
    await vi.advanceTimersByTimeAsync(100);
    await flushPromises();
    expect(errorShown(wrapper)).toBe(UNHEARD);
    expect(fakeBridge.callsOf('update_editor')).toEqual([]);
    expect(fakeBridge.callsOf('close_window')).toEqual([]);
    expect(sqlText()).toBe('select * from gh_repos limit 1');
    // The editor is still the back end's: Run works on the text, and Save
    // may be tried again.
    fakeBridge.on('editor_query', () => result());
    await clickAction(wrapper, 'run');
    expect(fakeBridge.callsOf('editor_query')).toHaveLength(1);
    expect(button(wrapper, 'save').element.disabled).toBe(false);
    expect(fakeBridge.listening('app-event')).toBe(waitingFor ? 2 : 1);
  });

  it('keeps the window when the task that waited does not say it took the SQL', async () => {
    await awaitHandBack('e3');
    const wrapper = await mountEdit();
    await clickAction(wrapper, 'save');
    expect(fakeBridge.callsOf('update_editor')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3000);
    await flushPromises();
    expect(errorShown(wrapper)).toBe('The task that opened this editor did not take the SQL, so this window stays '
      + 'open. Copy the SQL, or open the editor again from the task.');
    expect(fakeBridge.callsOf('close_window')).toEqual([]);
    expect(sqlText()).toBe('select * from gh_repos');
  });

  it('that goes while Save waits for an answer sends nothing more', async () => {
    const wrapper = await mountEdit();
    await clickAction(wrapper, 'save');
    wrapper.unmount();
    await flushPromises();
    expect(fakeBridge.listening('app-event')).toBe(0);
    await paneTaking('e3');
    await vi.advanceTimersByTimeAsync(5000);
    expect(fakeBridge.callsOf('update_editor')).toEqual([]);
    expect(fakeBridge.callsOf('close_window')).toEqual([]);
  });
});

describe('the hand-back between the task\'s SQL field and its "edit" editor', () => {
  // Both windows' pages in one: the field of a task pane opens the editor,
  // the back end stores the saved editor and broadcasts it, as its
  // update_editor does.
  async function fieldAndEditor() {
    fakeBridge.on('open_editor', () => 'e3');
    fakeBridge.on('update_editor', ({ connections, sql_query }) => {
      fakeBridge.fire('update-editor', { connections, sql_query });
      return null;
    });
    const field = mount(FormSqlInput, {
      props: { label: 'SQL query', editing: true, connections: ['c1'], sql_query: 'select 1' },
      attachTo: document.body,
    });
    await field.find('button[aria-label="Open in editor"]').trigger('click');
    await vi.advanceTimersByTimeAsync(100);
    await flushPromises();
    fakeBridge.on('get_editor', () => ({ connections: ['c1'], sql_query: 'select 1' }));
    fakeBridge.on('change_editor', ({ connection_ids }) => setup({ connections: connection_ids }));
    const editor = await mountEditor('edit', 'e3');
    return { field, editor };
  }

  it('closes the editor once the field has the SQL', async () => {
    const { field, editor } = await fieldAndEditor();
    await type(' as one');
    await clickAction(editor, 'save');
    expect(field.emitted('change')).toEqual([[{ connections: ['c1'], sql_query: 'select 1 as one' }]]);
    expect(handBackEvents()).toEqual([['editor_save', 'e3'], ['editor_waiting', 'e3'], ['editor_taken', 'e3']]);
    expect(fakeBridge.callsOf('close_window')).toEqual([{ window_name: 'editor' }]);
    field.unmount();
  });

  it.each([
    ['the field is gone', (field) => field.unmount()],
    ['its task pane stopped editing', (field) => field.setProps({ editing: false })],
  ])('keeps the editor open with its SQL once %s', async (_, leave) => {
    const { field, editor } = await fieldAndEditor();
    await leave(field);
    await flushPromises();
    await clickAction(editor, 'save');
    await vi.advanceTimersByTimeAsync(3000);
    await flushPromises();
    expect(errorShown(editor)).toBe(UNHEARD);
    expect(fakeBridge.callsOf('update_editor')).toEqual([]);
    expect(fakeBridge.callsOf('close_window')).toEqual([]);
    expect(field.emitted('change')).toBeUndefined();
    field.unmount();
  });
});

describe('Ctrl-S where there is nothing to save to', () => {
  it.each(['play', 'tasks', 'other'])('in "%s" saves nothing and only clears the error box', async (kind) => {
    fakeBridge.on('editor_query', () => fakeBridge.failure('no such column: y'));
    const wrapper = await mountEditor(kind);
    await type('select y');
    await clickAction(wrapper, 'run');
    expect(errorShown(wrapper)).toBe('no such column: y');
    const before = fakeBridge.calls.length;
    press('s', { ctrl: true });
    await flushPromises();
    expect(errorShown(wrapper)).toBe(null);
    expect(fakeBridge.calls.length).toBe(before);
    expect(sqlText()).toBe('select y');
  });
});

describe('a start that fails', () => {
  it.each([
    ['get_editor', 'edit', '', ['get_connections', 'get_editor'],
      'This editor is no longer open. Close the window and open the editor again.'],
    ['manage_editor', 'play', 'Extension file feed.dylib was not found', ['get_connections', 'manage_editor'],
      'Extension file feed.dylib was not found'],
    ['change_editor', 'edit', 'Extension file feed.dylib error: bad ELF', [
      'get_connections', 'get_editor', 'manage_editor', 'change_editor'], 'Extension file feed.dylib error: bad ELF'],
    ['change_editor', 'tasks', 'unable to open database file', ['get_connections', 'change_editor'],
      'unable to open database file'],
  ])('at %s ("%s") shows why, and the editor still follows its text and its events', async (
    failing, kind, failure, sent, shown,
  ) => {
    fakeBridge.on('get_editor', () => ({ connections: [], sql_query: '' }));
    fakeBridge.on(failing, () => fakeBridge.failure(failure));
    const wrapper = await mountEditor(kind, 'e5');
    expect(names()).toEqual(sent);
    expect(errorShown(wrapper)).toBe(shown);
    expect(button(wrapper, 'run').element.disabled).toBe(true);
    await type('select 2');
    expect(button(wrapper, 'run').element.disabled).toBe(false);
    if (kind === 'edit') expect(button(wrapper, 'save').element.disabled).toBe(false);
    expect(fakeBridge.listening('app-event')).toBe(1);

    localStorage.setItem('editor_font_size', '19');
    appEvent('reload_editor', null);
    await flushPromises();
    expect(fakeBridge.callsOf('get_settings')).toHaveLength(1);
    expect(wrapper.vm.cmp_editor_font_size).toBe(19);
  });
});

describe('sizes and settings', () => {
  async function mountSized() {
    fakeBridge.on('get_connections', () => [connection('c1', 'GitHub')]);
    fakeBridge.on('editor_query', () => result());
    const wrapper = await mountEditor('play');
    await type('select 1');
    await clickAction(wrapper, 'run');
    return wrapper;
  }
  const treeWidth = (wrapper) => wrapper.find('.editor-view-tree').element.style.width;
  const inputHeight = (wrapper) => wrapper.find('.editor-view-input').element.style.flexBasis;

  it('takes the stored sizes, and stores both at the end of a drag', async () => {
    localStorage.setItem('editor_tree_width', '25');
    localStorage.setItem('editor_sql_height', '40');
    const wrapper = await mountSized();
    expect(treeWidth(wrapper)).toBe('25%');
    expect(inputHeight(wrapper)).toBe('40%');

    const line = wrapper.find('.editor-view-main > .ui-resize-line--w');
    await line.trigger('mousedown', { button: 0, clientX: 200 });
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 200 + window.innerWidth / 10 }));
    await flushPromises();
    expect(treeWidth(wrapper)).toBe('35%');
    expect(localStorage.getItem('editor_tree_width')).toBe('25');
    window.dispatchEvent(new MouseEvent('mouseup'));
    await flushPromises();
    expect(localStorage.getItem('editor_tree_width')).toBe('35');
    expect(localStorage.getItem('editor_sql_height')).toBe('40');

    const rule = wrapper.find('.editor-view-status > .ui-resize-line--h');
    await rule.trigger('mousedown', { button: 0, clientY: 300 });
    window.dispatchEvent(new MouseEvent('mousemove', { clientY: 300 + window.innerHeight / 5 }));
    window.dispatchEvent(new MouseEvent('mouseup'));
    await flushPromises();
    expect(inputHeight(wrapper)).toBe('60%');
    expect(localStorage.getItem('editor_sql_height')).toBe('60');
  });

  it('takes new sizes on "reload", and the next drag starts from them', async () => {
    const wrapper = await mountSized();
    localStorage.setItem('editor_tree_width', '30');
    localStorage.setItem('editor_sql_height', '70');
    appEvent('reload', null);
    await flushPromises();
    expect(treeWidth(wrapper)).toBe('30%');
    expect(inputHeight(wrapper)).toBe('70%');
    const line = wrapper.find('.editor-view-main > .ui-resize-line--w');
    await line.trigger('mousedown', { button: 0, clientX: 100 });
    window.dispatchEvent(new MouseEvent('mouseup'));
    await flushPromises();
    expect(localStorage.getItem('editor_tree_width')).toBe('30');
  });

  it('takes new sizes broadcast while its start still waits on the workspace', async () => {
    fakeBridge.on('get_connections', () => [connection('c1', 'GitHub')]);
    const changes = hold('change_editor');
    const wrapper = await mountEditor('play', 'e1', { settle: false });
    await editorShown();
    expect(changes.count).toBe(1);
    localStorage.setItem('editor_tree_width', '30');
    appEvent('reload', null);
    await flushPromises();
    changes.answer(setup());
    await flushPromises();
    expect(treeWidth(wrapper)).toBe('30%');
  });

  it('stops answering events when it goes', async () => {
    const wrapper = await mountSized();
    expect(fakeBridge.listening('app-event')).toBe(1);
    wrapper.unmount();
    await flushPromises();
    expect(fakeBridge.listening('app-event')).toBe(0);
    expect(AppStore.listeners).toHaveLength(0);
  });
});
