// The page build. Its output folder becomes the application's compiled-in
// page table: index.html, the theme script, and assets/<stem>-<hash>.<ext>.
// The build folder passes QUORVEL_PAGE_OUT so that the source tree stays
// clean; by hand the page lands in ui/dist.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// Components that get a script of their own, loaded when first shown (the
// screens) or shared between screens (the form widgets). A script of its
// own also takes in the modules it imports that no other script has, so
// what the entry imports is claimed for the entry first (entryModules).
const OWN_CHUNKS = new Set([
  'EditorView', 'ConnectionPane', 'DefaultPaneHeader', 'ExtensionPane', 'FormCredentialParams',
  'FormLabel', 'FormLabelAction', 'FormNumberStepper', 'FormReadProperty', 'FormSelectExtension',
  'FormSqlInput', 'FormTextInput', 'FormToggle', 'HomeList', 'LogPane', 'NewConnectionCredentialsPane',
  'NewConnectionPane', 'NewTaskPane', 'RunTasksPane', 'SettingsAboutPane', 'SettingsClearDataPane',
  'SettingsEditorPane', 'SettingsExtensionsPane', 'SettingsGeneralPane', 'SettingsOpenSourcePane',
  'TaskPane', 'UiAppIcon', 'UiCheck', 'UiStepper', 'UiToggle',
]);

// The modules the entry reaches through static imports: the framework, the
// router, the store, the views and the list columns. They load at the start
// of either window anyway, so they belong to the entry's script; left to a
// screen's script, they would make that screen load at every start.
const entryCache = new WeakMap();
function entryModules({ getModuleIds, getModuleInfo }) {
  if (entryCache.has(getModuleInfo)) return entryCache.get(getModuleInfo);
  const reached = new Set();
  const visit = (id) => {
    if (reached.has(id)) return;
    reached.add(id);
    for (const next of getModuleInfo(id)?.importedIds ?? []) visit(next);
  };
  for (const id of getModuleIds()) if (getModuleInfo(id)?.isEntry) visit(id);
  entryCache.set(getModuleInfo, reached);
  return reached;
}

export default defineConfig({
  base: '/',
  plugins: [vue()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: process.env.QUORVEL_PAGE_OUT || 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Every picture is a file of its own, never an inline data address.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        manualChunks(id, meta) {
          const match = /\/([A-Za-z]+)\.vue(\?.*)?$/.exec(id);
          if (match && OWN_CHUNKS.has(match[1])) return match[1];
          // The entry's own name: the chunk holding the entry module is the entry.
          return entryModules(meta).has(id) ? 'index' : undefined;
        },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.js'],
  },
});
