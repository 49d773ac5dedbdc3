// The home screen's figures: which sections show, the number formats, and
// the links to the lists and to a failed task.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import UiHomeMetricsGrid from '@/components/ui/UiHomeMetricsGrid.vue';
import { fakeBridge } from '../support/fake_bridge.js';
import { mountAt, resetStore, settle } from '../logs/fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const NONE = {
  average_task_duration: null,
  last_task_failure: null,
  total_connections: 0,
  total_installed_extensions: 0,
  total_tasks: 0,
  total_task_runs: 0,
};

async function gridWith(metrics) {
  fakeBridge.on('get_metrics', () => ({ ...NONE, ...metrics }));
  return mountAt(UiHomeMetricsGrid, '/');
}

const boxes = (wrapper) => wrapper.findAll('.ui-home-metrics-box').map((box) => [
  box.attributes('data-metric'),
  box.find('.ui-home-metrics-value').text(),
  box.find('.ui-home-metrics-label').text(),
]);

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

describe('UiHomeMetricsGrid', () => {
  it.each([
    ['all zero', {}],
    ['a zero average', { average_task_duration: 0 }],
  ])('shows nothing at all with %s', async (_, metrics) => {
    mounted = await gridWith(metrics);
    expect(fakeBridge.callsOf('get_metrics')).toHaveLength(1);
    expect(mounted.wrapper.find('.ui-home-metrics-grid').exists()).toBe(false);
    expect(mounted.wrapper.text()).toBe('');
  });

  it('shows 1234 tasks as 1.2k while 1234 connections stay 1234, in the order connections, tasks, extensions', async () => {
    mounted = await gridWith({ total_connections: 1234, total_tasks: 1234, total_installed_extensions: 2 });
    expect(boxes(mounted.wrapper)).toEqual([
      ['connections', '1234', 'Connections'],
      ['tasks', '1.2k', 'Tasks'],
      ['extensions', '2', 'Extensions'],
    ]);
    expect(mounted.wrapper.find('.ui-home-metrics-failure').exists()).toBe(false);
  });

  it('leaves out each total of 0; 999 tasks stay 999', async () => {
    mounted = await gridWith({ total_tasks: 999 });
    expect(boxes(mounted.wrapper)).toEqual([['tasks', '999', 'Tasks']]);
  });

  it.each([
    ['connections', 'connections'],
    ['tasks', 'tasks'],
    ['extensions', 'extensions'],
  ])('"Show" of the %s opens route %s', async (metric, route) => {
    mounted = await gridWith({ total_connections: 1, total_tasks: 1, total_installed_extensions: 1 });
    const { wrapper, router } = mounted;
    await wrapper.find(`[data-metric="${metric}"] .ui-route-link`).trigger('click');
    await settle(0.1);
    expect(router.currentRoute.value.name).toBe(route);
  });

  it('shows the task runs through the thousands format and the average in seconds with two decimals', async () => {
    mounted = await gridWith({ total_task_runs: 12345, average_task_duration: 1500 });
    expect(boxes(mounted.wrapper)).toEqual([
      ['runs', '12.3k', 'Task runs'],
      ['speed', '1.50s', 'Task speed'],
    ]);
    const hints = mounted.wrapper.findAll('.ui-home-metrics-box .ui-home-metrics-hint').map((h) => h.text());
    expect(hints).toEqual(['Total', 'Average']);
    expect(mounted.wrapper.find('.ui-home-metrics-unit').text()).toBe('s');
  });

  it('with runs but a null average shows only the runs', async () => {
    mounted = await gridWith({ total_task_runs: 7, average_task_duration: null });
    expect(boxes(mounted.wrapper)).toEqual([['runs', '7', 'Task runs']]);
  });

  it('shows the last failure, cut to 50 characters, linking to its task', async () => {
    const error = 'HTTP 401 Unauthorized: the access token has expired, sign in again';
    mounted = await gridWith({ last_task_failure: { task_id: 'task000042', last_run_at: 1, last_run_error: error } });
    const { wrapper, router } = mounted;
    const section = wrapper.find('.ui-home-metrics-failure');
    expect(section.find('.ui-home-metrics-hint').text()).toBe('Task run failure');
    const link = section.find('.ui-route-link');
    expect(link.text()).toBe(`${error.slice(0, 50).trimEnd()}...`);
    await link.trigger('click');
    await settle(0.1);
    expect(router.currentRoute.value.name).toBe('task');
    expect(router.currentRoute.value.params.taskId).toBe('task000042');
  });

  it('shows nothing when the metrics cannot be read', async () => {
    fakeBridge.on('get_metrics', () => fakeBridge.failure('Failed to open system.sqlite'));
    mounted = await mountAt(UiHomeMetricsGrid, '/');
    expect(mounted.wrapper.text()).toBe('');
  });
});
