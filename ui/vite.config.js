// The page build. Its output folder becomes the application's compiled-in
// page table: index.html, the theme script, and assets/<stem>-<hash>.<ext>.
// The build folder passes QUORVEL_PAGE_OUT so that the source tree stays
// clean; by hand the page lands in ui/dist.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// Components that get a script of their own, loaded when first shown (the
// screens) or shared between screens (the form widgets).
const OWN_CHUNKS = new Set([
  'EditorView', 'ConnectionPane', 'DefaultPaneHeader', 'ExtensionPane', 'FormCredentialParams',
  'FormLabel', 'FormLabelAction', 'FormNumberStepper', 'FormReadProperty', 'FormSelectExtension',
  'FormSqlInput', 'FormTextInput', 'FormToggle', 'HomeList', 'LogPane', 'NewConnectionCredentialsPane',
  'NewConnectionPane', 'NewTaskPane', 'RunTasksPane', 'SettingsAboutPane', 'SettingsClearDataPane',
  'SettingsEditorPane', 'SettingsExtensionsPane', 'SettingsGeneralPane', 'SettingsOpenSourcePane',
  'TaskPane', 'UiAppIcon', 'UiCheck', 'UiStepper', 'UiToggle',
]);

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
        manualChunks(id) {
          const match = /\/([A-Za-z]+)\.vue(\?.*)?$/.exec(id);
          return match && OWN_CHUNKS.has(match[1]) ? match[1] : undefined;
        },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.js'],
  },
});
