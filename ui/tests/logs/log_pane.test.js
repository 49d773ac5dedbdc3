// The log pane: one entry's time, kind and data under their labels, values
// as text, durations in seconds; an entry that cannot be read leaves it empty.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import LogPane from '@/screens/logs/LogPane.vue';
import { fieldLabel, formatDuration } from '@/screens/logs/log_properties.js';
import { AppUtil } from '@/store/app_util.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { day, event, mountAt, resetStore, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const HOSTILE = '<img src="x" onerror="window.__hit = 1"><b>bold</b>';

const properties = (wrapper) => wrapper.findAll('.form-read-property').map((p) => [
  p.find('.form-label, label').text(),
  p.find('.form-read-property-value').text(),
]);

async function paneFor(entry) {
  fakeBridge.on('get_event', ({ event_id }) => (event_id === entry.event_id
    ? entry
    : fakeBridge.failure(`Event ${event_id} not found`)));
  return mountAt(LogPane, `/logs/${entry.event_id}`);
}

let mounted;
beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('LogPane', () => {
  it('shows the time, the kind and each data field under its label, in the data\'s order', async () => {
    const created_at = day('2024-03-15', 14, 5);
    const entry = event({
      event_id: 'ev1', created_at, category: 'info', event_type: 'task_run_success',
      event_data: { task_run_id: 'run0000001', duration: 1500, rows: 42 },
    });
    mounted = await paneFor(entry);
    expect(fakeBridge.callsOf('get_event')).toEqual([{ event_id: 'ev1' }]);
    expect(properties(mounted.wrapper)).toEqual([
      ['Time', AppUtil.formatDateTime(created_at)],
      ['Event', 'task_run_success'],
      ['Task run ID', 'run0000001'],
      ['Duration', '1.50s'],
      ['Rows', '42'],
    ]);
  });

  it('leaves out null fields: an editor query has no "Task run ID"', async () => {
    const entry = event({
      event_id: 'ev2', event_type: 'sql_run_failure',
      event_data: { task_run_id: null, sql_query: 'select *\nfrom missing', error_text: 'no such table: missing' },
    });
    mounted = await paneFor(entry);
    expect(properties(mounted.wrapper).slice(2)).toEqual([
      ['SQL query', 'select *\nfrom missing'],
      ['Error', 'no such table: missing'],
    ]);
  });

  it('shows a key it has no label for as it is, and every value as text', async () => {
    const entry = event({
      event_id: 'ev3', event_type: HOSTILE,
      event_data: { task_id: 'task000001', [HOSTILE]: HOSTILE, extra: { nested: [1, 2] }, flag: false },
    });
    mounted = await paneFor(entry);
    const { wrapper } = mounted;
    expect(wrapper.find('.main-pane b').exists()).toBe(false);
    expect(wrapper.find('.main-pane img').exists()).toBe(false);
    expect(properties(wrapper).slice(1)).toEqual([
      ['Event', HOSTILE],
      ['task_id', 'task000001'],
      [HOSTILE, HOSTILE],
      ['extra', '{"nested":[1,2]}'],
      ['flag', 'false'],
    ]);
  });

  it('an entry that cannot be read leaves the pane empty, with no error box; close goes to the logs', async () => {
    fakeBridge.on('get_event', ({ event_id }) => fakeBridge.failure(`Event ${event_id} not found`));
    mounted = await mountAt(LogPane, '/logs/gone');
    const { wrapper, router } = mounted;
    expect(wrapper.find('.form-read-property').exists()).toBe(false);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    expect(wrapper.text()).not.toContain('not found');
    await wrapper.find('button[aria-label="Close"]').trigger('click');
    await settle(0.2);
    expect(router.currentRoute.value.name).toBe('logs');
  });
});

describe('log labels and durations', () => {
  it.each([
    ['connection_id', 'Connection ID'],
    ['credential_id', 'Credential ID'],
    ['duration', 'Duration'],
    ['extension_id', 'Extension ID'],
    ['error_text', 'Error'],
    ['rows', 'Rows'],
    ['sql_query', 'SQL query'],
    ['task_run_id', 'Task run ID'],
    ['version', 'Version'],
    ['task_id', 'task_id'],
    ['constructor', 'constructor'],
    ['Some Key', 'Some Key'],
  ])('%s is shown as %s', (key, label) => {
    expect(fieldLabel(key)).toBe(label);
  });

  it.each([
    [1500, '1.50s'],
    [0, '0s'],
    [1, '0.00s'],
    [1234, '1.23s'],
    [61000, '61.00s'],
    [-20, '0s'],
  ])('a duration of %i ms is %s', (milliseconds, text) => {
    expect(formatDuration(milliseconds)).toBe(text);
  });
});
