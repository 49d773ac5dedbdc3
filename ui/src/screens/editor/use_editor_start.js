// The start of the editor window's page, and the connections of its
// workspace. The start listens to the settings events first, then reads the
// connections and the stored settings, sets the view up for the editor's
// type ("edit" reads the editor's own SQL and connections), shows it,
// connects the editor's connections and asks the workspace for its tables
// and functions, which become the completion list. Listening before the
// first reply is awaited means that a size changed in the main window while
// the start waits on the back end is applied, not lost. A step that fails
// is reported and the start goes on where it can: a failed editor command
// stops the editor commands after it, since they act on the same editor.
//
// Choosing a connection toggles it in the page's own list and has the
// workspace load or drop it; only the answer to the latest choice (the
// start's own included) counts.
import { nextTick, onBeforeUnmount, onMounted, ref } from 'vue';
import { AppStore } from '@/store/app_store.js';

// The keywords offered for completion before the workspace's names.
const SUGGEST_BASE = Object.freeze([
  'asc', 'between', 'desc', 'from', 'in', 'join', 'limit', 'like', 'order', 'select', 'where',
]);

// editorType, editorId: the route's; sql: the SQL text (set from an "edit"
// editor); input: the SQL input's ref; settings: useEditorSettings;
// fail(error): a failed choice of a connection; reportStart(error): the
// first failure of the start.
export function useEditorStart({ editorType, editorId, sql, input, settings, fail, reportStart }) {
  const cmp_connections = ref([]);
  const cmp_selected_conn = ref([]);
  const cmp_tables = ref([]);
  const cmp_functions = ref([]);
  const cmp_editor_actions = ref([]);
  const cmp_view_actions = ref([]);
  const cmp_show_tree = ref(false);
  const cmp_show_connections = ref(true);
  const cmp_loaded = ref(false);

  // Only the answer to the latest choice of connections counts.
  let choice = 0;
  let gone = false;

  function buildCompletions() {
    const list = SUGGEST_BASE.map((label) => ({ label, type: 'keyword' }));
    for (const table of cmp_tables.value) {
      list.push({ label: table.table_id, type: 'table' });
      for (const column of table.columns ?? []) {
        list.push({ label: column.column_id, type: `column-${column.data_type}` });
      }
    }
    for (const fn of cmp_functions.value) {
      list.push({ label: fn.function_id, type: 'function', apply: fn.complete });
    }
    input.value?.updateCompletions(list);
  }

  function applySetup(setup) {
    cmp_tables.value = Array.isArray(setup?.tables) ? setup.tables : [];
    cmp_functions.value = Array.isArray(setup?.functions) ? setup.functions : [];
    buildCompletions();
  }

  async function handleSelect(connectionId) {
    const chosen = cmp_selected_conn.value;
    cmp_selected_conn.value = chosen.includes(connectionId)
      ? chosen.filter((id) => id !== connectionId)
      : [...chosen, connectionId];
    const mine = ++choice;
    try {
      const setup = await AppStore.changeEditor(editorId, [...cmp_selected_conn.value]);
      if (mine === choice) applySetup(setup);
    } catch (error) {
      if (mine === choice) fail(error);
    }
  }

  // The view for the editor's type; "edit" reads the editor. Answers
  // whether the editor answered.
  async function setUpType(attempt) {
    const hasConnections = cmp_connections.value.length > 0;
    if (editorType === 'edit') {
      cmp_show_tree.value = hasConnections;
      cmp_editor_actions.value = ['run', 'save'];
      return attempt(async () => {
        const editor = await AppStore.fetchEditor(editorId);
        cmp_selected_conn.value = Array.isArray(editor?.connections) ? [...editor.connections] : [];
        sql.value = typeof editor?.sql_query === 'string' ? editor.sql_query : '';
      });
    }
    if (editorType === 'tasks') {
      cmp_show_tree.value = true;
      cmp_show_connections.value = false;
      cmp_editor_actions.value = ['run'];
    } else {
      cmp_show_tree.value = hasConnections;
      cmp_editor_actions.value = ['run'];
      cmp_view_actions.value = ['task'];
    }
    return true;
  }

  // The workspace's tables and functions for the chosen connections. A
  // connection chosen while this runs sends its own choice after it: that
  // answer, not this one, says what the workspace holds.
  async function loadWorkspace() {
    const mine = ++choice;
    let setup;
    try {
      setup = await AppStore.changeEditor(editorId, [...cmp_selected_conn.value]);
    } catch (error) {
      if (mine === choice) throw error;
      return;
    }
    if (mine !== choice) return;
    if (Array.isArray(setup?.connections)) cmp_selected_conn.value = [...setup.connections];
    applySetup(setup);
  }

  async function start() {
    let firstError = null;
    const attempt = async (work) => {
      try {
        await work();
        return true;
      } catch (error) {
        firstError ??= error;
        return false;
      }
    };

    // The listeners stand before the first reply is awaited; the stored
    // settings are read once they stand, so that a change broadcast before
    // then is in what they read.
    const listening = settings.listen();
    await attempt(() => AppStore.refreshConnections());
    await listening;
    if (gone) return;
    settings.readStored();
    cmp_connections.value = Array.isArray(AppStore.connections) ? AppStore.connections : [];
    let editorReady = await setUpType(attempt);
    if (gone) return;

    cmp_loaded.value = true;
    await nextTick();

    if (editorReady && cmp_show_connections.value) editorReady = await attempt(() => AppStore.startEditor(editorId));
    if (editorReady) await attempt(loadWorkspace);
    if (gone) return;
    if (firstError !== null) reportStart(firstError);
  }

  onMounted(start);
  onBeforeUnmount(() => {
    gone = true;
  });

  return {
    cmp_connections, cmp_selected_conn, cmp_tables, cmp_functions, cmp_editor_actions, cmp_view_actions,
    cmp_show_tree, cmp_show_connections, cmp_loaded, handleSelect,
  };
}
