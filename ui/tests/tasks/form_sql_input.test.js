// The SQL field of the task panes and its round trip through the editor
// window.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import FormSqlInput from '@/components/form/FormSqlInput.vue';
import { AppStore } from '@/store/app_store.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { resetStore, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

let wrapper;
beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
  fakeBridge.on('open_editor', () => 'e1');
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

function field(props = {}) {
  wrapper = mount(FormSqlInput, {
    props: { label: 'SQL query', required: true, editing: true, connections: ['c1'], sql_query: 'select 1', ...props },
    attachTo: document.body,
  });
  return wrapper;
}
const openButton = () => wrapper.find('button[aria-label="Open in editor"]');
async function open() {
  await openButton().trigger('click');
  await settle(0.1);
}
// The field's answers to its editor, as [event, editor id].
const answers = () => fakeBridge.emitted
  .filter((e) => e.event === 'app-event' && e.payload.event !== 'editor_save')
  .map((e) => [e.payload.event, e.payload.value]);
// The editor's Save asks whether its SQL is still awaited.
async function editorSaves(editorId = 'e1') {
  fakeBridge.fire('app-event', { event: 'editor_save', value: editorId });
  await settle();
}

describe('FormSqlInput', () => {
  it('shows its label with the required mark, and the SQL cut to 50 characters, as text', () => {
    const long = `select '<b>x</b>' as a, ${'b, '.repeat(30)}c from t`;
    field({ sql_query: long });
    expect(wrapper.find('.form-label').text()).toBe('SQL query*');
    expect(wrapper.find('.form-label-required').exists()).toBe(true);
    expect(wrapper.find('.form-sql-input-text').text()).toBe(`${long.slice(0, 50).trimEnd()}...`);
    expect(wrapper.find('b').exists()).toBe(false);
  });

  it('shows "None" for no SQL, and offers the editor only while editing', async () => {
    field({ sql_query: '', editing: false });
    expect(wrapper.find('.form-sql-input-none').text()).toBe('None');
    expect(openButton().exists()).toBe(false);
    await wrapper.setProps({ editing: true });
    expect(openButton().attributes('title')).toBe('Open in editor');
    expect(openButton().find('[role="sql-editor-solid"]').exists()).toBe(true);
  });

  it('opens the editor of type "edit" on its SQL and connections; the saved editor comes back once as change', async () => {
    field();
    await open();
    expect(fakeBridge.callsOf('open_editor')).toEqual([{ editor_type: 'edit', connections: ['c1'], sql_query: 'select 1' }]);
    expect(AppStore.lastEditorId).toBe('e1');
    expect(fakeBridge.listening('update-editor')).toBe(1);
    await editorSaves();
    fakeBridge.fire('update-editor', { connections: ['c1', 'c2'], sql_query: 'select 2' });
    fakeBridge.fire('update-editor', { connections: [], sql_query: 'select 3' });
    await settle();
    expect(wrapper.emitted('change')).toEqual([[{ connections: ['c1', 'c2'], sql_query: 'select 2' }]]);
    // The editor is told its SQL has arrived, and the field waits no more.
    expect(answers()).toEqual([['editor_waiting', 'e1'], ['editor_taken', 'e1']]);
    expect(fakeBridge.listening('update-editor')).toBe(0);
    expect(fakeBridge.listening('app-event')).toBe(0);
    await editorSaves();
    expect(answers()).toHaveLength(2);
  });

  it('answers the Save of its own editor only, and no longer once it is gone', async () => {
    field();
    await open();
    await editorSaves('e9');
    expect(answers()).toEqual([]);
    await editorSaves('e1');
    expect(answers()).toEqual([['editor_waiting', AppStore.lastEditorId]]);
    wrapper.unmount();
    wrapper = null;
    await settle();
    expect(fakeBridge.listening('update-editor')).toBe(0);
    expect(fakeBridge.listening('app-event')).toBe(0);
    await editorSaves('e1');
    expect(answers()).toHaveLength(1);
  });

  it('leaving the editing state while its editor is open stops waiting: the editor is not answered', async () => {
    field();
    await open();
    await wrapper.setProps({ editing: false });
    await settle();
    await editorSaves();
    fakeBridge.fire('update-editor', { connections: [], sql_query: 'select 2' });
    await settle();
    expect(wrapper.emitted('change')).toBeUndefined();
    expect(answers()).toEqual([]);
  });

  it('an editor window that is open already is only brought forward: nothing is awaited', async () => {
    fakeBridge.on('open_editor', () => fakeBridge.failure('Editor is already open'));
    field();
    await open();
    expect(fakeBridge.callsOf('open_editor')).toHaveLength(1);
    expect(fakeBridge.listening('update-editor')).toBe(0);
    await editorSaves();
    expect(answers()).toEqual([]);
  });

  it('a second opening after an unsaved editor waits for the new editor only', async () => {
    let id = 0;
    fakeBridge.on('open_editor', () => `e${(id += 1)}`);
    field();
    await open();
    await open();
    expect(fakeBridge.listening('update-editor')).toBe(1);
    await editorSaves('e1');
    await editorSaves('e2');
    expect(answers()).toEqual([['editor_waiting', 'e2']]);
    fakeBridge.fire('update-editor', { connections: [], sql_query: 'select 9' });
    await settle();
    expect(wrapper.emitted('change')).toEqual([[{ connections: [], sql_query: 'select 9' }]]);
  });
});
