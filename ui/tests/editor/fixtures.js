// What the editor window's tests share: the editor mounted on its route with
// the fake bridge behind it, typing and keys through the code editor, and
// the back end's answers.
import { flushPromises, mount } from '@vue/test-utils';
import { vi } from 'vitest';
import { createMemoryHistory } from 'vue-router';
import EditorView from '@/screens/editor/EditorView.vue';
// Loaded by the page with the first result; here once, before any test.
import '@/screens/editor/UiTableData.vue';
import { SqlEditorHost } from '@/screens/editor/SqlEditorHost.js';
import { makeRouter } from '@/router.js';
import { AppStore } from '@/store/app_store.js';
import { readLocalSettings } from '@/store/local_settings.js';
import { fakeBridge } from '../support/fake_bridge.js';

export const connection = (id, title) => ({ connection_id: id, title, extension_id: 'x1', prefix: '' });

export const result = (fields = {}) => ({
  columns: ['1'],
  duration: 4,
  data_types: ['int'],
  rows: [[1]],
  total_rows: 1,
  ...fields,
});

export const setup = (fields = {}) => ({ connections: [], functions: [], tables: [], ...fields });

// happy-dom tells of a selection change on every selection call, and from
// inside the code editor's own update, which the editor refuses (and, told
// later, answers by setting the selection again, without end). The tests
// drive the editor through its state, so the page does without the event.
if (!document.__quietSelection) {
  const dispatch = document.dispatchEvent.bind(document);
  document.dispatchEvent = (event) => (event.type === 'selectionchange' ? true : dispatch(event));
  document.__quietSelection = true;
}

export { TABLE_VIEW } from '../support/layout.js';

let mounted = [];

// Lets the editor's start run until its input holds the code editor.
export async function editorShown() {
  await flushPromises();
  // The input fetches its code editor when it is first shown.
  await vi.waitFor(() => {
    if (!SqlEditorHost.view) throw new Error('The SQL input has no editor yet');
  });
  await flushPromises();
}

// Mounts the editor of that type and id; answers the wrapper once its start
// has run (unless settle is false). The store reads the settings first, as
// the window's own start does; beforeStart() runs between that read and the
// view's start.
export async function mountEditor(type = 'play', id = 'e1', { settle = true, beforeStart } = {}) {
  AppStore.connections = [];
  AppStore.local_settings = readLocalSettings();
  const router = makeRouter(createMemoryHistory());
  await router.push(`/editor/${type}/${id}`);
  await beforeStart?.();
  const wrapper = mount(EditorView, { global: { plugins: [router] }, attachTo: document.body });
  mounted.push(wrapper);
  if (settle) await editorShown();
  return wrapper;
}

export async function unmountAll() {
  for (const wrapper of mounted) wrapper.unmount();
  mounted = [];
  await AppStore.removeListeners();
}

// Types text at the end of the input, as the keyboard would.
export async function type(text) {
  const view = SqlEditorHost.view;
  const end = view.state.doc.length;
  view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: 'input.type' });
  await flushPromises();
}

export async function clearInput() {
  const view = SqlEditorHost.view;
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: '' } });
  await flushPromises();
}

// A key pressed in the input: "Mod" is Ctrl here, as on Linux.
export function press(key, { ctrl = false, shift = false } = {}) {
  const event = new KeyboardEvent('keydown', { key, ctrlKey: ctrl, shiftKey: shift, bubbles: true, cancelable: true });
  SqlEditorHost.view.contentDOM.dispatchEvent(event);
  return event;
}

// A header button's click, reported by the button 0.1 s later.
export async function clickAction(wrapper, name) {
  await wrapper.find(`.editor-view-action-${name}`).trigger('click');
  await vi.advanceTimersByTimeAsync(100);
  await flushPromises();
}

export const appEvent = (event, value) => fakeBridge.fire('app-event', { event, value });

export const errorShown = (wrapper) => {
  const box = wrapper.find('.ui-error-box--editor .ui-error-box-message');
  return box.exists() ? box.text() : null;
};

export const statusShown = (wrapper) => {
  const status = wrapper.find('.ui-query-status .ui-query-status-text');
  return status.exists() ? status.text() : null;
};

// Holds the answers of a command until the test gives them.
export function hold(name) {
  const waiting = [];
  fakeBridge.on(name, () => new Promise((resolve) => waiting.push(resolve)));
  return {
    get count() {
      return waiting.length;
    },
    answer(value = null) {
      waiting.shift()(value);
    },
  };
}
