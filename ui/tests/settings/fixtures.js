// The settings screens' tests: the back end's settings as get_settings
// answers them, a window's store as a freshly started page has it, and a
// screen mounted on its route over a router of its own.
import { emptyStore } from '../support/screens.js';

// The screens the routes load on first use, loaded beforehand: a navigation
// to them ends within a settle().
export { loadRoutedScreens as loadScreens, mountAt, settle } from '../support/screens.js';

export const SETTINGS = {
  app_name: 'Quorvel',
  app_version: '0.2.4',
  app_copyright: '2026',
  app_feedback_url: 'https://pellimore.com/feedback#desktop',
  app_provider_name: 'Pellimore',
  app_provider_url: 'https://pellimore.com',
  app_support_url: 'https://pellimore.com/h/desktop',
  extensions_folder: '/home/me/.local/share/com.pellimore.quorvel/sqlite',
  sqlite_version: '3.50.4',
  default_task_db: '/home/me/.local/share/com.pellimore.quorvel/data/tasks.sqlite',
};

// Browser storage as given (key -> text), the store reading it as at start.
export function resetStore({ stored = {}, settings = SETTINGS } = {}) {
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  return emptyStore({
    settings: structuredClone(settings),
    setup: { has_secret_hash: true, has_secret_key: true },
    lastEditorId: null,
  });
}

// The app-events the page broadcast, as [event, value].
export function broadcasts(fakeBridge) {
  return fakeBridge.emitted.filter((e) => e.event === 'app-event').map((e) => [e.payload.event, e.payload.value]);
}
