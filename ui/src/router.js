// The page's routes, kept in the address's fragment (hash history), so that
// the shell moves the main window to a route by setting the fragment. Each
// route names the component of the view "default" (the list column, or the
// whole page) and of the view "pane" (the detail column). The list columns
// and the blank pane come with the page's first script; every other screen
// is loaded the first time it is shown, the editor's only in its window.
import { createRouter, createWebHashHistory } from 'vue-router';
import ConnectionsList from './screens/connections/ConnectionsList.vue';
import ExtensionsList from './screens/extensions/ExtensionsList.vue';
import LogsList from './screens/logs/LogsList.vue';
import BlankPane from './screens/main/BlankPane.vue';
import SettingsList from './screens/settings/SettingsList.vue';
import TasksList from './screens/tasks/TasksList.vue';

const HomeList = () => import('./screens/home/HomeList.vue');
const EditorView = () => import('./screens/editor/EditorView.vue');
const NewConnectionPane = () => import('./screens/connections/NewConnectionPane.vue');
const NewConnectionCredentialsPane = () => import('./screens/connections/NewConnectionCredentialsPane.vue');
const ConnectionPane = () => import('./screens/connections/ConnectionPane.vue');
const LogPane = () => import('./screens/logs/LogPane.vue');
const ExtensionPane = () => import('./screens/extensions/ExtensionPane.vue');
const SettingsAboutPane = () => import('./screens/settings/SettingsAboutPane.vue');
const SettingsExtensionsPane = () => import('./screens/settings/SettingsExtensionsPane.vue');
const SettingsGeneralPane = () => import('./screens/settings/SettingsGeneralPane.vue');
const SettingsClearDataPane = () => import('./screens/settings/SettingsClearDataPane.vue');
const SettingsEditorPane = () => import('./screens/settings/SettingsEditorPane.vue');
const SettingsOpenSourcePane = () => import('./screens/settings/SettingsOpenSourcePane.vue');
const RunTasksPane = () => import('./screens/tasks/RunTasksPane.vue');
const NewTaskPane = () => import('./screens/tasks/NewTaskPane.vue');
const TaskPane = () => import('./screens/tasks/TaskPane.vue');

const split = (path, name, list, pane) => ({ path, name, components: { default: list, pane } });

// A fixed segment is listed before the parameter beside it; the router
// ranks static segments first in any case.
export const routes = [
  { path: '/', name: 'main', components: { default: HomeList } },
  { path: '/editor/:editorType/:editorId', name: 'editor', components: { default: EditorView } },
  split('/connections', 'connections', ConnectionsList, BlankPane),
  split('/connections/add', 'connection-new', ConnectionsList, NewConnectionPane),
  split('/connections/:connectionId/credentials/add', 'connection-credentials', ConnectionsList,
    NewConnectionCredentialsPane),
  split('/connections/:connectionId', 'connection', ConnectionsList, ConnectionPane),
  split('/logs', 'logs', LogsList, BlankPane),
  split('/logs/:logId', 'log', LogsList, LogPane),
  split('/extensions', 'extensions', ExtensionsList, BlankPane),
  split('/extensions/:extensionId', 'extension', ExtensionsList, ExtensionPane),
  { path: '/settings', name: 'settings', redirect: { name: 'settings-general' } },
  split('/settings/about', 'settings-about', SettingsList, SettingsAboutPane),
  split('/settings/extensions', 'settings-extensions', SettingsList, SettingsExtensionsPane),
  split('/settings/general', 'settings-general', SettingsList, SettingsGeneralPane),
  split('/settings/clear', 'settings-clear', SettingsList, SettingsClearDataPane),
  split('/settings/editor', 'settings-editor', SettingsList, SettingsEditorPane),
  split('/settings/opensource', 'settings-opensource', SettingsList, SettingsOpenSourcePane),
  split('/tasks', 'tasks', TasksList, BlankPane),
  split('/tasks/run', 'tasks-run', TasksList, RunTasksPane),
  split('/tasks/add', 'task-new', TasksList, NewTaskPane),
  split('/tasks/:taskId', 'task', TasksList, TaskPane),
];

export const makeRouter = (history = createWebHashHistory()) => createRouter({ history, routes });

export const router = makeRouter();
