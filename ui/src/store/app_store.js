// The store of one window: the lists and facts the screens show, and the
// only place that calls the back end's commands and listens to events. Each
// window runs its own page and so has its own store; windows share only the
// browser storage and the broadcast events.
//
// Operations named refresh* read into the store; fetch* answer without
// storing. A failed command is thrown as a CommandError.
import { markRaw, reactive } from 'vue';
import { emit, invoke, invokeBytes, listen, opener } from '@/shell/bridge.js';
import { AppUtil } from './app_util.js';
import { CommandError } from './command_error.js';
import { readQueryResult } from './query_result.js';
import { readLocalSettings, writeLocalSetting } from './local_settings.js';

// Runs a bridge request, turning its failure value into a CommandError.
async function bridged(request) {
  try {
    return await request();
  } catch (failure) {
    throw new CommandError(failure);
  }
}

// Calls each stop function once, whatever the others do.
async function stopAll(stops) {
  for (const stop of stops) {
    try {
      await stop();
    } catch {
      // A listener the shell has already dropped is stopped too.
    }
  }
}

// Listens for the next event of that name only: the handler gets that
// event's payload, once. Answers the stop function, which may also be
// called before the event comes.
async function listenOnce(event, handler) {
  let fired = false;
  let stop = null;
  const release = async () => {
    const s = stop;
    stop = null;
    if (s) await stopAll([s]);
  };
  const stopListening = await listen(event, (e) => {
    if (fired) return;
    fired = true;
    void release();
    handler(e.payload);
  });
  stop = stopListening;
  // The event came while the listener was being set up.
  if (fired) await release();
  return async () => {
    fired = true;
    await release();
  };
}

const withRecordType = (type, fields) => ({ ...fields, record_type: type });

// The lists of records are replaced whole, never changed in place, and can
// hold thousands: they are kept out of deep reactivity, which would wrap
// every record the lists draw.
const keptRaw = (list) => (list !== null && typeof list === 'object' ? markRaw(list) : list);

export function createAppStore() {
  const store = reactive({
    connections: [],
    extensions: [],
    extensions_available: [],
    extensions_installed: [],
    tasks: [],
    settings: {},
    setup: {},
    local_settings: readLocalSettings(),
    lastEditorId: null,
    listeners: [],

    invokeCommand(name, args = {}) {
      return bridged(() => invoke(name, args));
    },

    async refreshSetup() {
      store.setup = await store.invokeCommand('get_setup');
    },
    async refreshSettings() {
      store.settings = await store.invokeCommand('get_settings');
      store.local_settings = readLocalSettings();
    },
    async refreshBase() {
      await store.refreshSetup();
      await store.refreshSettings();
    },
    async refreshConnections() {
      store.connections = keptRaw(await store.invokeCommand('get_connections'));
    },
    // Only an explicit true asks the back end to fetch the catalogue anew
    // (a click handler's event object does not).
    async refreshExtensions(refresh = false) {
      const extensions = await store.invokeCommand('get_extensions', { refresh: refresh === true });
      store.extensions = extensions;
      store.extensions_available = extensions.filter((e) => e.is_installed === false);
      store.extensions_installed = extensions.filter((e) => e.is_installed === true);
    },
    async refreshTasks() {
      store.tasks = keptRaw(await store.invokeCommand('get_tasks'));
    },
    async refreshContent() {
      await store.refreshConnections();
      await store.refreshExtensions(false);
      await store.refreshTasks();
    },

    fetchCredentials(connection_id) {
      return store.invokeCommand('get_credentials', { connection_id });
    },
    // options: before_at (milliseconds; now when absent), offset (0) and
    // limit (a page of the logs list, 25, when absent).
    fetchEvents(options = {}) {
      return store.invokeCommand('get_events', {
        before_at: options.before_at ?? AppUtil.now(),
        offset: options.offset ?? 0,
        limit: options.limit ?? 25,
      });
    },
    fetchEvent(event_id) {
      return store.invokeCommand('get_event', { event_id });
    },
    fetchMetrics() {
      return store.invokeCommand('get_metrics');
    },
    fetchLatest() {
      return store.invokeCommand('get_latest');
    },
    fetchTask(task_id) {
      return store.invokeCommand('get_task', { task_id });
    },
    fetchTaskRuns(task_id) {
      return store.invokeCommand('get_task_runs', { task_id, limit: 3 });
    },
    fetchTaskRun(task_run_id) {
      return store.invokeCommand('get_task_run', { task_run_id });
    },
    runTask(task_id) {
      return store.invokeCommand('run_task', { task_id });
    },

    addRecord(type, fields) {
      return store.invokeCommand('add_record', { record: withRecordType(type, fields) });
    },
    updateRecord(type, fields) {
      return store.invokeCommand('update_record', { record: withRecordType(type, fields) });
    },
    removeRecord(type, fields) {
      return store.invokeCommand('remove_record', { record: withRecordType(type, fields) });
    },
    async removeAppData(names) {
      await store.invokeCommand('clear_data', { names });
    },
    setSecretKey(secret) {
      return store.invokeCommand('set_secret_key', { secret_key: secret });
    },
    startAuthorize(extension) {
      return store.invokeCommand('start_authorize', {
        extension_id: extension.extension_id,
        theme_color: store.local_settings.theme_color,
      });
    },

    // Calls progress with the per cent received (a decimal) while the
    // extension downloads and installs; the progress listener is stopped
    // however the download ends, and a failure is thrown on.
    async downloadExtension(extension, progress) {
      const stop = await bridged(() =>
        listen('download-progress', ({ payload }) => {
          const { downloaded, total_size } = payload ?? {};
          if (typeof progress !== 'function' || !(total_size > 0)) return;
          progress((downloaded / total_size) * 100);
        }),
      );
      try {
        await store.invokeCommand('download_extension', { extension_id: extension.extension_id });
      } finally {
        await stopAll([stop]);
      }
    },

    // options: type ("play", "tasks" or "edit"), connections, sql_query and
    // update. Opens the editor window; with `update`, the next saved editor
    // ("update-editor") is handed to it once, and the answer is the stop
    // function of that listener. Answers null when the editor does not
    // open (an open editor window is brought forward instead) or when no
    // `update` was given.
    async openEditor(options = {}) {
      let editorId;
      try {
        editorId = await store.invokeCommand('open_editor', {
          editor_type: options.type,
          connections: options.connections ?? [],
          sql_query: options.sql_query ?? '',
        });
      } catch {
        return null;
      }
      store.lastEditorId = editorId;
      if (typeof options.update !== 'function') return null;
      try {
        return await listenOnce('update-editor', options.update);
      } catch {
        return null;
      }
    },
    fetchEditor(editor_id) {
      return store.invokeCommand('get_editor', { editor_id });
    },
    async startEditor(editor_id) {
      await store.invokeCommand('manage_editor', { editor_id, step_name: 'connect' });
    },
    // Closes the given editor, else the one this window opened last; a
    // window that opened none has nothing to close.
    async closeEditor(editor_id) {
      const id = editor_id ?? store.lastEditorId;
      if (typeof id !== 'string') return;
      await store.invokeCommand('manage_editor', { editor_id: id, step_name: 'close' });
    },
    // Without connection ids the editor is left with no connections.
    changeEditor(editor_id, connection_ids) {
      return store.invokeCommand('change_editor', {
        editor_id,
        connection_ids: connection_ids ?? null,
      });
    },
    // The result read from the reply's text: its rows are read one by one
    // as they are shown, each integer exactly (beyond 2^53 too).
    queryEditor(editor_id, sql_query) {
      return bridged(async () => readQueryResult(await invokeBytes('editor_query', { editor_id, sql_query })));
    },
    // fields: connections and sql_query, sent beside editor_id.
    async updateEditor(editor_id, fields) {
      await store.invokeCommand('update_editor', { ...fields, editor_id });
    },
    async closeWindow(label) {
      await store.invokeCommand('close_window', { window_name: label });
    },

    fetchConnection(connection_id, copy = false) {
      const found = store.connections.find((c) => c.connection_id === connection_id);
      if (!found) return null;
      return copy ? { ...found } : found;
    },
    fetchExtension(extension_id) {
      return store.extensions.find((e) => e.extension_id === extension_id) ?? null;
    },
    updateLocalSetting(key, value) {
      store.local_settings[key] = writeLocalSetting(key, value);
    },

    // handlers: event name -> function. Each "app-event" whose payload's
    // `event` names one of them calls it with the whole event
    // ({ event, payload }). Answers the stop function, also kept in
    // `listeners` for removeListeners.
    async addListeners(handlers) {
      const stop = await bridged(() =>
        listen('app-event', (e) => {
          const name = e?.payload?.event;
          if (typeof name !== 'string' || !Object.hasOwn(handlers, name)) return;
          const handler = handlers[name];
          if (typeof handler === 'function') handler(e);
        }),
      );
      store.listeners.push(stop);
      return stop;
    },
    async removeListeners() {
      await stopAll(store.listeners.splice(0));
    },
    // Stops one listener that addListeners answered. Never fails: a listener
    // the shell has already dropped counts as stopped.
    async removeListener(stop) {
      const at = store.listeners.indexOf(stop);
      if (at >= 0) store.listeners.splice(at, 1);
      await stopAll([stop]);
    },
    // To every window, this one included.
    async sendEvent(event, value) {
      await bridged(() => emit('app-event', { event, value }));
    },
    // Shows the file or folder in the system's file manager.
    async openPath(path) {
      await bridged(() => opener.revealItemInDir(path));
    },
    // Opens the address in the default browser.
    async openUrl(url) {
      await bridged(() => opener.openUrl(url));
    },
  });
  return store;
}

// This window's store.
export const AppStore = createAppStore();
