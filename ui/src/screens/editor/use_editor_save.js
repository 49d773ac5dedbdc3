// What keeps the editor's SQL: Save, in an "edit" editor, hands the SQL and
// the chosen connections back to the task pane that opened the editor
// (store/editor_hand_back.js) and closes the window once the pane has them;
// with no pane to take them the window stays, and the view is told why.
// Save as task names a new task in its dialog, adds it, has the main window
// show it and closes the window.
import { onBeforeUnmount, ref } from 'vue';
import { AppStore } from '@/store/app_store.js';
import { AppUtil } from '@/store/app_util.js';
import { handBackEditor } from '@/store/editor_hand_back.js';

// Said when Save finds no task pane waiting for the SQL (the pane was left,
// or the main window closed): the editor keeps it.
const UNHEARD_TEXT =
  'The task that opened this editor is no longer open, so the SQL cannot be saved to it. ' +
  'Copy the SQL, or open the editor again from the task.';
// Said when the pane waited but did not confirm that the SQL arrived.
const UNTAKEN_TEXT =
  'The task that opened this editor did not take the SQL, so this window stays open. ' +
  'Copy the SQL, or open the editor again from the task.';

// editorType, editorId: the route's; sql, selected: the SQL text and the
// chosen connections' ids; blocked(): the actions are off (no text);
// fail(error): a failure to show.
export function useEditorSave({ editorType, editorId, sql, selected, blocked, fail }) {
  // "new_task" while the task-name dialog is open.
  const cmp_dialog = ref(null);
  // A hand-back is under way: Save is off.
  const saving = ref(false);
  // A task is on its way to the back end: Save as task is off.
  const addingTask = ref(false);

  let gone = false;
  // Ends the hand-back's waits when the view goes.
  const leaving = new AbortController();
  onBeforeUnmount(() => {
    gone = true;
    leaving.abort();
  });

  const fields = () => ({ connections: [...selected.value], sql_query: sql.value });

  async function handleSave() {
    if (editorType !== 'edit' || blocked() || saving.value) return;
    saving.value = true;
    let outcome;
    try {
      outcome = await handBackEditor(editorId, fields(), { signal: leaving.signal });
    } catch (error) {
      fail(error);
      saving.value = false;
      return;
    }
    if (outcome === 'taken') {
      // The task has the SQL: Save stays off while the window goes.
      await AppStore.closeWindow('editor').catch(() => {});
      return;
    }
    if (gone) return;
    fail({ message: outcome === 'unheard' ? UNHEARD_TEXT : UNTAKEN_TEXT });
    saving.value = false;
  }

  function handleTask() {
    if (blocked() || cmp_dialog.value !== null || addingTask.value) return;
    cmp_dialog.value = 'new_task';
  }

  async function handleDialogClose(result) {
    cmp_dialog.value = null;
    if (!result || typeof result.name !== 'string' || addingTask.value) return;
    addingTask.value = true;
    try {
      const taskId = await AppStore.addRecord('task', {
        title: result.name,
        ...fields(),
        target_table: AppUtil.toSnakeId(result.name),
      });
      await AppStore.sendEvent('show_task', taskId);
      await AppStore.closeWindow('editor');
    } catch (error) {
      fail(error);
      addingTask.value = false;
    }
  }

  return { cmp_dialog, saving, addingTask, handleSave, handleTask, handleDialogClose };
}
