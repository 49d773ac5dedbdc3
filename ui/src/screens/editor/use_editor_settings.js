// The editor window's own settings: the tree column's width and the SQL
// input's height (percent), kept in the browser storage at the end of each
// drag, and the input's font size. The settings panes of the main window
// broadcast "reload" (sizes) and "reload_editor" (font size); listen()
// starts answering them, and the changes of these settings in the browser
// storage, until the view goes.
import { onBeforeUnmount, ref } from 'vue';
import { AppStore } from '@/store/app_store.js';
import { readLocalSettings } from '@/store/local_settings.js';

// input: the SQL input's ref (it takes a new font size while it runs).
export function useEditorSettings({ input }) {
  const cmp_width = ref(AppStore.local_settings.editor_tree_width);
  const cmp_height = ref(AppStore.local_settings.editor_sql_height);
  const cmp_editor_font_size = ref(AppStore.local_settings.editor_font_size);

  let stopListening = null;
  let gone = false;

  // The stored values, read from the browser storage as it stands: the
  // window's store read it before this view listened, and a change made in
  // between was broadcast to no one here.
  function readStored() {
    AppStore.local_settings = readLocalSettings();
    const settings = AppStore.local_settings;
    cmp_editor_font_size.value = settings.editor_font_size;
    cmp_width.value = settings.editor_tree_width;
    cmp_height.value = settings.editor_sql_height;
  }

  function handleResize(key, value) {
    if (key === 'width') cmp_width.value = value;
    else cmp_height.value = value;
  }
  function handleResized(key, value) {
    handleResize(key, value);
    AppStore.updateLocalSetting('editor_tree_width', cmp_width.value);
    AppStore.updateLocalSetting('editor_sql_height', cmp_height.value);
  }

  // Whether the settings could be read again; if not, the view keeps its own.
  const refreshed = () => AppStore.refreshSettings().then(() => true, () => false);

  const appEvents = {
    async reload() {
      if (!(await refreshed())) return;
      cmp_width.value = AppStore.local_settings.editor_tree_width;
      cmp_height.value = AppStore.local_settings.editor_sql_height;
    },
    async reload_editor() {
      if (!(await refreshed())) return;
      cmp_editor_font_size.value = AppStore.local_settings.editor_font_size;
      input.value?.updateFontSize(cmp_editor_font_size.value);
    },
  };

  // The main window's change reaches this window's browser storage on a way
  // of its own, which the broadcast can overtake: the broadcast's re-read may
  // still find the old value. The storage event comes once this window's
  // storage holds the change (a key of null: the storage was cleared).
  const EDITOR_KEYS = new Set([null, 'editor_font_size', 'editor_tree_width', 'editor_sql_height']);
  function handleStorage(event) {
    if (!EDITOR_KEYS.has(event.key)) return;
    readStored();
    input.value?.updateFontSize(cmp_editor_font_size.value);
  }

  async function listen() {
    window.addEventListener('storage', handleStorage);
    try {
      const stop = await AppStore.addListeners(appEvents);
      if (gone) await AppStore.removeListener(stop);
      else stopListening = stop;
    } catch {
      // Without the shell's events the editor still works; settings changes
      // reach it with the next window.
    }
  }

  onBeforeUnmount(() => {
    gone = true;
    window.removeEventListener('storage', handleStorage);
    if (stopListening) void AppStore.removeListener(stopListening);
    stopListening = null;
  });

  return { cmp_width, cmp_height, cmp_editor_font_size, readStored, handleResize, handleResized, listen };
}
