// What the log pane shows of one journal entry: its time, its kind, then
// each field of its data under a readable label, in the data's order.
import { secondsText } from '@/components/ui/event_format.js';
import { AppUtil } from '@/store/app_util.js';

export const FIELD_LABELS = Object.freeze({
  connection_id: 'Connection ID',
  credential_id: 'Credential ID',
  duration: 'Duration',
  extension_id: 'Extension ID',
  error_text: 'Error',
  rows: 'Rows',
  sql_query: 'SQL query',
  task_run_id: 'Task run ID',
  version: 'Version',
});

// A field the page has no label for is shown under its own key.
export function fieldLabel(key) {
  return Object.hasOwn(FIELD_LABELS, key) ? FIELD_LABELS[key] : key;
}

// Milliseconds as seconds with two decimals: 1500 is "1.50s"; 0 (or less) is "0s".
export function formatDuration(milliseconds) {
  return `${secondsText(milliseconds) ?? '0'}s`;
}

// A value as text, as it came: texts unchanged, numbers and flags written
// out, anything else as its JSON.
function valueText(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    return String(value);
  }
}

function fieldValue(key, value) {
  if (key === 'duration' && typeof value === 'number' && Number.isFinite(value)) return formatDuration(value);
  return valueText(value);
}

// [{ key, label, value }] for the entry: "Time" and "Event", then every
// data field that is not null.
export function logProperties(event) {
  const properties = [
    { key: ':time', label: 'Time', value: AppUtil.formatDateTime(event?.created_at) },
    { key: ':event', label: 'Event', value: valueText(event?.event_type ?? '') },
  ];
  const data = event?.event_data;
  if (data !== null && typeof data === 'object' && !Array.isArray(data)) {
    for (const [key, value] of Object.entries(data)) {
      if (value === null || value === undefined) continue;
      properties.push({ key: `data:${key}`, label: fieldLabel(key), value: fieldValue(key, value) });
    }
  }
  return properties;
}
