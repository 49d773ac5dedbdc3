// Journal entries and a small router for the logs and home screens' tests.
import { mount } from '@vue/test-utils';
import { createMemoryHistory, createRouter } from 'vue-router';
import { AppStore } from '@/store/app_store.js';
import { readLocalSettings } from '@/store/local_settings.js';
import { settle } from '../support/screens.js';

export { settle };

// The routes these screens open, each with an empty view.
const EMPTY = { render: () => null };
const ROUTES = [
  ['/', 'main'],
  ['/logs', 'logs'],
  ['/logs/:logId', 'log'],
  ['/tasks', 'tasks'],
  ['/tasks/:taskId', 'task'],
  ['/connections', 'connections'],
  ['/extensions', 'extensions'],
].map(([path, name]) => ({ path, name, component: EMPTY }));

// Noon, local time, so that the day does not depend on the time zone.
export const day = (date, hours = 12, minutes = 0) => new Date(`${date}T00:00:00`).getTime()
  + (hours * 60 + minutes) * 60000;

let counter = 0;
export function event(fields = {}) {
  counter += 1;
  return {
    event_id: `e${String(counter).padStart(9, '0')}`,
    created_at: day('2024-03-15'),
    category: 'info',
    event_type: 'extensions_refresh',
    event_data: null,
    ...fields,
  };
}

// `count` entries a minute apart, newest first.
export function events(count, start = day('2024-03-15', 18)) {
  return Array.from({ length: count }, (_, i) => event({ event_id: `n${i}`, created_at: start - i * 60000 }));
}

// keepStorage: as after a restart, the settings read again from what the
// browser storage holds.
export function resetStore({ keepStorage = false } = {}) {
  if (!keepStorage) localStorage.clear();
  Object.assign(AppStore, { settings: {}, local_settings: readLocalSettings() });
}

export async function mountAt(component, path, options = {}) {
  const router = createRouter({ history: createMemoryHistory(), routes: ROUTES });
  await router.push(path);
  const wrapper = mount(component, { ...options, global: { plugins: [router] }, attachTo: document.body });
  await settle();
  return { wrapper, router };
}
