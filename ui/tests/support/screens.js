// What the screens' tests share: the store as a freshly started page has it,
// time let run, and a screen mounted on its route over a router of its own.
// Each screen's fixtures.js adds its own records and re-exports these.
import { flushPromises, mount } from '@vue/test-utils';
import { vi } from 'vitest';
import { createMemoryHistory } from 'vue-router';
import { makeRouter, routes } from '@/router.js';
import { AppStore } from '@/store/app_store.js';
import { readLocalSettings } from '@/store/local_settings.js';
// The lists' scrolling boxes have a size.
import './layout.js';

// The store with no records and the local settings read from the browser
// storage as it stands, then `fields` over it.
export function emptyStore(fields = {}) {
  Object.assign(AppStore, {
    connections: [],
    extensions: [],
    extensions_available: [],
    extensions_installed: [],
    tasks: [],
    local_settings: readLocalSettings(),
    ...fields,
  });
  return AppStore;
}

// Lets timers (fake) and promises run.
export async function settle(seconds = 0) {
  await vi.advanceTimersByTimeAsync(seconds * 1000);
  await flushPromises();
}

// The component mounted on the route of `path`, over a router of its own
// (the page's routes) that has gone through the paths of `before` first.
export async function mountAt(component, path, { before = [] } = {}) {
  const router = makeRouter(createMemoryHistory());
  for (const earlier of before) await router.push(earlier);
  await router.push(path);
  await router.isReady();
  const wrapper = mount(component, { global: { plugins: [router] }, attachTo: document.body });
  await settle();
  return { wrapper, router };
}

// Answers, once the router's next navigation has ended, how it ended: its
// failure, or undefined for a route reached. A screen loaded on first use
// takes as long as its module takes to load, which no fixed wait bounds.
export function nextNavigation(router) {
  return new Promise((resolve) => {
    const stop = router.afterEach((to, from, failure) => {
      stop();
      resolve(failure);
    });
  });
}

// Loads every screen that the page's routes load on first use. A test file
// that navigates awaits it at its top, so that compiling them is done before
// its tests run and no test's own time limit is spent on it.
export function loadRoutedScreens() {
  const loads = routes
    .flatMap((route) => Object.values(route.components ?? {}))
    .filter((component) => typeof component === 'function');
  return Promise.all(loads.map((load) => load()));
}
