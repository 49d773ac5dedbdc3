// Catalogue entries as get_extensions answers them, a window's store as a
// freshly loaded page has it, and a router over the page's routes.
import { createMemoryHistory, createRouter } from 'vue-router';
import { routes } from '@/router.js';
import { AppStore } from '@/store/app_store.js';

// A small picture, as the catalogue sends icons.
export const ICON = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

export function extension(fields = {}) {
  return {
    extension_id: 'x1',
    title: 'Weather',
    short: 'Forecasts as tables',
    long: 'Reads the forecast of a place into tables',
    about_url: 'https://example.com/weather',
    version: '1.2.0',
    features: [],
    params: {},
    icon_color: '3366cc',
    icon_base64: ICON,
    is_installed: false,
    has_update: false,
    download_path: '',
    ...fields,
  };
}

export const installed = (fields = {}) =>
  extension({ is_installed: true, download_path: '/data/download/weather-1.2.0.zip', ...fields });

// Puts the catalogue into the store as refreshExtensions would.
export function setCatalogue(extensions) {
  Object.assign(AppStore, {
    extensions,
    extensions_installed: extensions.filter((e) => e.is_installed === true),
    extensions_available: extensions.filter((e) => e.is_installed === false),
  });
}

export async function routerAt(path) {
  const router = createRouter({ history: createMemoryHistory(), routes });
  await router.push(path);
  await router.isReady();
  return router;
}
