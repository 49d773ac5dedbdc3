// The user's interface settings, kept in the page's browser storage. Every
// value is stored as text and parsed when read; a key that is absent, or
// whose text does not parse, reads as its default. Both windows share the
// storage, so a window re-reads it when told that the settings changed.

// The page's zoom, in per cent, stays within these bounds wherever it is
// stored or applied: the menu's zoom steps have no bound of their own.
export const ZOOM_MIN = 50;
export const ZOOM_MAX = 200;
export const ZOOM_DEFAULT = 100;

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// A zoom level in whole per cent within ZOOM_MIN..ZOOM_MAX; anything that is
// not a finite number is the default zoom.
export function clampZoom(percent) {
  const value = typeof percent === 'string' && percent.trim() !== '' ? Number(percent) : percent;
  if (typeof value !== 'number' || !Number.isFinite(value)) return ZOOM_DEFAULT;
  return clamp(Math.round(value), ZOOM_MIN, ZOOM_MAX);
}

const WHOLE = /^\s*[+-]?\d+\s*$/;
const DECIMAL = /^\s*[+-]?(\d+\.?\d*|\.\d+)\s*$/;

const text = (stored) => stored;
const whole = (low, high) => (stored) =>
  WHOLE.test(stored) ? clamp(Number.parseInt(stored, 10), low, high) : undefined;
const decimal = (low, high) => (stored) =>
  DECIMAL.test(stored) ? clamp(Number.parseFloat(stored), low, high) : undefined;
// True only for the exact text "true": "TRUE" or "1" are false.
const flag = (stored) => stored === 'true';

// key: [default, parse]. parse answers undefined for text it cannot read.
// The ranges are those the screens offer; a value stored outside them (by
// hand, or by an older page) is brought back to the nearest bound.
const KEYS = {
  theme_color: ['', text],
  zoom_level: [ZOOM_DEFAULT, whole(ZOOM_MIN, ZOOM_MAX)],
  main_list_width: [50.0, decimal(10, 90)],
  editor_tree_width: [20.0, decimal(10, 90)],
  editor_sql_height: [50.0, decimal(10, 90)],
  editor_font_size: [14, whole(10, 20)],
  shown_welcome: [false, flag],
};

export const LOCAL_SETTING_KEYS = Object.freeze(Object.keys(KEYS));

export function isLocalSettingKey(key) {
  return typeof key === 'string' && Object.hasOwn(KEYS, key);
}

export function defaultLocalSettings() {
  return Object.fromEntries(LOCAL_SETTING_KEYS.map((key) => [key, KEYS[key][0]]));
}

// The value a stored text reads as; null (nothing stored) is the default.
export function parseLocalSetting(key, stored) {
  if (!isLocalSettingKey(key)) throw new Error(`Unknown local setting ${key}`);
  const [fallback, parse] = KEYS[key];
  if (typeof stored !== 'string') return fallback;
  const value = parse(stored);
  return value === undefined ? fallback : value;
}

// Browser storage can be switched off or full; the page then keeps going
// with the defaults and the values of this run.
function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readStored(key) {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// All seven settings, read from browser storage with defaults applied.
export function readLocalSettings() {
  return Object.fromEntries(
    LOCAL_SETTING_KEYS.map((key) => [key, parseLocalSetting(key, readStored(key))]),
  );
}

// Stores the value as text and answers what it reads back as, so that the
// caller's copy matches what the next reader sees (a zoom of 300 is stored
// and read as 200).
export function writeLocalSetting(key, value) {
  if (!isLocalSettingKey(key)) throw new Error(`Unknown local setting ${key}`);
  const stored = key === 'zoom_level' ? String(clampZoom(value)) : String(value ?? '');
  try {
    storage()?.setItem(key, stored);
  } catch {
    // Kept for this run only.
  }
  return parseLocalSetting(key, stored);
}
