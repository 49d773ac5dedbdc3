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
const detached = () =>
  fakeBridge.emitted.filter((e) => e.event === 'app-event' && e.payload.event === 'editor_detached');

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
    fakeBridge.fire('update-editor', { connections: ['c1', 'c2'], sql_query: 'select 2' });
    fakeBridge.fire('update-editor', { connections: [], sql_query: 'select 3' });
    await settle();
    expect(wrapper.emitted('change')).toEqual([[{ connections: ['c1', 'c2'], sql_query: 'select 2' }]]);
    expect(fakeBridge.listening('update-editor')).toBe(0);
    // Answered: going away tells the editor nothing.
    wrapper.unmount();
    wrapper = null;
    await settle();
    expect(detached()).toEqual([]);
  });

  it('going away while its editor is open stops waiting and tells the editor window', async () => {
    field();
    await open();
    wrapper.unmount();
    wrapper = null;
    await settle();
    expect(fakeBridge.listening('update-editor')).toBe(0);
    expect(detached()).toEqual([{ event: 'app-event', payload: { event: 'editor_detached', value: 'e1' } }]);
    expect(detached()[0].payload.value).toBe(AppStore.lastEditorId);
  });

  it('leaving the editing state while its editor is open detaches it too, and later saves go nowhere', async () => {
    field();
    await open();
    await wrapper.setProps({ editing: false });
    await settle();
    expect(detached()).toHaveLength(1);
    fakeBridge.fire('update-editor', { connections: [], sql_query: 'select 2' });
    await settle();
    expect(wrapper.emitted('change')).toBeUndefined();
  });

  it('an editor window that is open already is only brought forward: nothing is awaited', async () => {
    fakeBridge.on('open_editor', () => fakeBridge.failure('Editor is already open'));
    field();
    await open();
    expect(fakeBridge.callsOf('open_editor')).toHaveLength(1);
    expect(fakeBridge.listening('update-editor')).toBe(0);
    wrapper.unmount();
    wrapper = null;
    await settle();
    expect(detached()).toEqual([]);
  });

  it('a second opening after an unsaved editor waits for the new editor only', async () => {
    let id = 0;
    fakeBridge.on('open_editor', () => `e${(id += 1)}`);
    field();
    await open();
    await open();
    expect(fakeBridge.listening('update-editor')).toBe(1);
    fakeBridge.fire('update-editor', { connections: [], sql_query: 'select 9' });
    await settle();
    expect(wrapper.emitted('change')).toEqual([[{ connections: [], sql_query: 'select 9' }]]);
  });
});
