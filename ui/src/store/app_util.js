// Helpers every screen shares: minimum durations and waits, clocks, the
// display formats, the table name derived from a task name, and reading the
// field out of a back-end validation message.
import { clampZoom, ZOOM_DEFAULT } from './local_settings.js';

const clock = () => globalThis.performance?.now?.() ?? Date.now();

const DIGITS = /^\s*\d+\s*$/;

// "<label> is required", the label of letters, digits, "_" and blanks.
const REQUIRED = /^([\p{L}\p{Nd}_\s]+) is required$/u;

const DATE = { dateStyle: 'medium' };
// Abbreviated month, day of month, hour and minute.
const DATE_TIME = { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' };
const TIME = { timeStyle: 'short' };

function formatWith(options, value, locale) {
  const date = AppUtil.toDateObject(value);
  if (Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(locale, options).format(date);
}

export const AppUtil = {
  // Runs work (a function or a promise) and answers its result no sooner
  // than `seconds` after the start, so that a quick answer does not make a
  // spinner flash. A failure is held back just as long, then thrown.
  async call(seconds, work) {
    const started = clock();
    let outcome;
    try {
      outcome = { value: await (typeof work === 'function' ? work() : work) };
    } catch (error) {
      outcome = { error };
    }
    await AppUtil.sleep(seconds - (clock() - started) / 1000);
    if ('error' in outcome) throw outcome.error;
    return outcome.value;
  },

  sleep(seconds = 1) {
    if (!(seconds > 0)) return Promise.resolve();
    return new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  },

  now() {
    return Date.now();
  },

  nowEpoch() {
    return Math.round(AppUtil.now() / 1000);
  },

  // Milliseconds since the epoch (as a number, or as a text of digits) or
  // a date text become a Date; a Date passes through.
  toDateObject(value) {
    if (value instanceof Date) return value;
    if (typeof value === 'string' && DIGITS.test(value)) return new Date(Number(value));
    if (typeof value === 'number' || typeof value === 'string') return new Date(value);
    return new Date(Number.NaN);
  },

  // The date formats follow the system's locale; `locale` is there for the
  // tests. A value that is no date gives the empty text.
  formatDate: (value, locale = undefined) => formatWith(DATE, value, locale),
  formatDateTime: (value, locale = undefined) => formatWith(DATE_TIME, value, locale),
  formatTime: (value, locale = undefined) => formatWith(TIME, value, locale),

  // Bytes up to 1000 as "<n> B" (one decimal, a ".0" dropped), above that
  // whole kilobytes of 1000 bytes: there is no larger unit.
  formatFileSize(n) {
    const bytes = Number(n);
    if (bytes <= 1000) return `${bytes.toFixed(1).replace(/\.0$/, '')} B`;
    return `${Math.round(bytes / 1000)} KB`;
  },

  formatNaturalNumber(n) {
    if (n < 1000) return String(n);
    return `${(n / 1000).toFixed(1)}k`;
  },

  // A text longer than n - 3 characters keeps its first n characters,
  // without trailing blanks, followed by "...". So a text within three
  // characters of the limit is marked as long although nothing of it is
  // lost, and no text is cut short of n characters.
  truncate(text, n) {
    const value = typeof text === 'string' ? text : String(text ?? '');
    if (value.length <= n - 3) return value;
    return `${value.slice(0, n).trimEnd()}...`;
  },

  // The form field a validation message names: "Target table is required"
  // gives target_table; any other message gives null.
  parseErrorField(message) {
    if (typeof message !== 'string') return null;
    const match = REQUIRED.exec(message);
    if (!match) return null;
    const label = match[1].trim();
    if (label === '') return null;
    return label.toLowerCase().replace(/\s/, '_');
  },

  // A table name from a task name: Sales2024 gives sales_2024, myTable
  // my_table, "2024 report" i2024_report. Each step acts at every place.
  // The result is empty for a name of punctuation only.
  toSnakeId(title) {
    return String(title ?? '')
      .replace(/(?<=.)(?=\p{Lu}\p{Ll})/gsu, '_')
      .toLowerCase()
      .replace(/(\p{Ll})\s*(\d)/gu, '$1_$2')
      .replace(/[^A-Za-z0-9_]+/g, '_')
      .replace(/_{2,}/g, '_')
      .replace(/^_+|_+$/g, '')
      .replace(/^(\d)/, 'i$1');
  },

  // Every key of `keys` with the value of the same key in `source`, or ""
  // where that is missing or empty.
  mapWithKeys(source, keys) {
    const out = {};
    for (const key of keys ?? []) {
      const value = source != null && Object.hasOwn(source, key) ? source[key] : undefined;
      out[key] = value === undefined || value === null || value === '' ? '' : value;
    }
    return out;
  },

  // A whole number from low to high, both included, each equally likely.
  randomInt(low, high) {
    const min = Math.ceil(Math.min(low, high));
    const max = Math.floor(Math.max(low, high));
    return min + Math.floor(Math.random() * (max - min + 1));
  },

  // Inserts the text at the caret of the editable element as typing would,
  // so that the browser's undo takes it back.
  insertText(element, text) {
    if (element && document.activeElement !== element) element.focus?.();
    return document.execCommand('insertText', false, text);
  },

  // The zoom bounds of local_settings.js.
  clampZoom,

  // The zoom after the menu's step "1", "-1" (two per cent up or down) or
  // "0" (back to 100), within the bounds; an unknown step keeps the zoom.
  nextZoom(current, step) {
    const steps = Number(step);
    if (step === null || step === '' || !Number.isInteger(steps)) return clampZoom(current);
    return steps === 0 ? ZOOM_DEFAULT : clampZoom(clampZoom(current) + 2 * steps);
  },
};
