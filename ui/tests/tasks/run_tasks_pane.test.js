// The run-all pane: the selection, tasks run one after another, the first
// failure ending the sequence, and Stop.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import RunTasksPane from '@/screens/tasks/RunTasksPane.vue';
import { fakeBridge } from '../support/fake_bridge.js';
import { loadScreens, mountAt, resetStore, serveRuns, serveTimedRuns, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

let mounted;
beforeAll(loadScreens);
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

async function openPane() {
  mounted = await mountAt(RunTasksPane, '/tasks/run');
  return mounted.wrapper;
}

const selectButton = (wrapper) => wrapper.find('.run-tasks-pane-select');
const runButton = (wrapper) => wrapper.find('.run-tasks-pane-run button');
const items = (wrapper) => wrapper.findAll('.run-tasks-pane-item');
const item = (wrapper, title) => items(wrapper).find((i) => i.find('.run-tasks-pane-title').text() === title);
// Each item as the user sees it: its look and its text.
const looks = (wrapper) =>
  items(wrapper).map((i) => {
    const state = ['running', 'success', 'failure'].find((s) => i.classes().includes(`is-${s}`)) ?? 'none';
    const text = [i.find('.run-tasks-pane-fact'), i.find('.run-tasks-pane-error')]
      .filter((t) => t.exists()).map((t) => t.text()).join(' ');
    return text ? `${state} ${text}` : state;
  });
async function press(wrapper) {
  await runButton(wrapper).trigger('click');
  await settle(0.1);
}

describe('RunTasksPane selection', () => {
  it('starts with every task selected; "Unselect all" / "Select all" follow the selection', async () => {
    const wrapper = await openPane();
    expect(items(wrapper).map((i) => i.find('.run-tasks-pane-title').text()))
      .toEqual(['Daily orders', 'Failing feed', 'Never run']);
    expect(items(wrapper).map((i) => i.attributes('aria-pressed'))).toEqual(['true', 'true', 'true']);
    expect(selectButton(wrapper).text()).toBe('Unselect all');
    await item(wrapper, 'Failing feed').trigger('click');
    expect(item(wrapper, 'Failing feed').attributes('aria-pressed')).toBe('false');
    expect(item(wrapper, 'Failing feed').find('.ui-check').classes()).not.toContain('is-checked');
    expect(selectButton(wrapper).text()).toBe('Select all');
    await selectButton(wrapper).trigger('click');
    await settle(0.1);
    expect(selectButton(wrapper).text()).toBe('Unselect all');
    await selectButton(wrapper).trigger('click');
    await settle(0.1);
    expect(items(wrapper).map((i) => i.attributes('aria-pressed'))).toEqual(['false', 'false', 'false']);
    expect(runButton(wrapper).element.disabled).toBe(true);
  });
});

describe('RunTasksPane runs', () => {
  it('runs the selected tasks in order, each started only once the one before has stopped', async () => {
    const back = serveRuns({ reads: 2 });
    const wrapper = await openPane();
    await item(wrapper, 'Failing feed').trigger('click');
    await press(wrapper);
    expect(runButton(wrapper).text()).toBe('Stop');
    expect(looks(wrapper)).toEqual(['running 0.00s', 'none', 'none']);
    expect(items(wrapper).every((i) => i.element.disabled)).toBe(true);
    expect(selectButton(wrapper).element.disabled).toBe(true);
    await settle(0.3);
    expect(looks(wrapper)).toEqual(['running 0.30s', 'none', 'none']);
    await settle(0.2);
    expect(looks(wrapper)).toEqual(['success 7 rows', 'none', 'running 0.00s']);
    await settle(0.5);
    expect(looks(wrapper)).toEqual(['success 7 rows', 'none', 'success 7 rows']);
    expect(runButton(wrapper).text()).toBe('Run');
    expect(back.started.map((s) => s.task_id)).toEqual(['t1', 't3']);
    // Read at once and 500 ms after each answer; t3 starts after r1's last read.
    expect(back.reads.map((r) => [r.task_run_id, r.at - back.reads[0].at])).toEqual([
      ['r1', 0], ['r1', 500], ['r2', 500], ['r2', 1000],
    ]);
    expect(fakeBridge.calls.map((c) => c.name).filter((n) => n === 'get_tasks')).toEqual([]);
    // The text of a look is shown for selected tasks only.
    await item(wrapper, 'Never run').trigger('click');
    expect(looks(wrapper)).toEqual(['success 7 rows', 'none', 'success']);
  });

  it('a run that fails in the back end shows its error; the next task still runs', async () => {
    serveRuns({ reads: 1, result: (id) => (id === 't1' ? 'failure' : 'success'), error: 'no such table: <b>x</b>' });
    const wrapper = await openPane();
    await press(wrapper);
    await settle(1);
    expect(looks(wrapper)).toEqual(['failure no such table: <b>x</b>', 'success 7 rows', 'success 7 rows']);
    expect(wrapper.find('.run-tasks-pane-error b').exists()).toBe(false);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
  });

  it.each([
    ['starting', { failStart: (id) => (id === 't2' ? 'Task t2 not found' : null) }, 'none'],
    ['reading', { failRead: (id) => (id === 't2' ? 'Task run r2 not found' : null) }, 'running 0.00s'],
  ])('the first failure %s a run ends the sequence: the rest is not started', async (_, options, second) => {
    const back = serveRuns({ reads: 1, ...options });
    const wrapper = await openPane();
    await press(wrapper);
    await settle(2);
    expect(back.started.map((s) => s.task_id)).toEqual(options.failStart ? ['t1'] : ['t1', 't2']);
    expect(wrapper.find('.ui-error-box').text()).toMatch(/^Task (run r2|t2) not found$/);
    expect(looks(wrapper)).toEqual(['success 7 rows', second, 'none']);
    expect(runButton(wrapper).text()).toBe('Run');
    // The next Run clears the box and every entry.
    fakeBridge.on('run_task', () => new Promise(() => {}));
    await press(wrapper);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    expect(looks(wrapper)).toEqual(['none', 'none', 'none']);
  });

  it('Stop during the second of three tasks drops its entry, starts no third and shows Run again', async () => {
    const back = serveRuns({ reads: (id) => (id === 't2' ? Infinity : 1) });
    const wrapper = await openPane();
    await press(wrapper);
    await settle(0.7);
    expect(looks(wrapper)).toEqual(['success 7 rows', 'running 0.70s', 'none']);
    await press(wrapper);
    expect(runButton(wrapper).text()).toBe('Run');
    expect(looks(wrapper)).toEqual(['success 7 rows', 'none', 'none']);
    const reads = back.reads.length;
    await settle(5);
    expect(back.started.map((s) => s.task_id)).toEqual(['t1', 't2']);
    expect(back.reads).toHaveLength(reads);
    expect(items(wrapper).every((i) => !i.element.disabled)).toBe(true);
  });

  it('Stop while a read is on its way: the answer is dropped and nothing is read again', async () => {
    const back = serveRuns({ reads: Infinity });
    const wrapper = await openPane();
    await press(wrapper);
    let open;
    back.gate = new Promise((resolve) => {
      open = resolve;
    });
    await settle(0.5);
    expect(back.reads).toHaveLength(2);
    await press(wrapper);
    expect(runButton(wrapper).text()).toBe('Run');
    back.gate = null;
    open();
    await settle(2);
    expect(looks(wrapper)).toEqual(['none', 'none', 'none']);
    expect(back.reads).toHaveLength(2);
    expect(back.started).toHaveLength(1);
  });

  it('Stop then Run: the new sequence starts once the stopped one has had its last answer and its run has stopped', async () => {
    const back = serveRuns({ reads: (id) => (id === 't1' ? 5 : 2) });
    const wrapper = await openPane();
    await press(wrapper);
    await settle(0.5);
    // r1's third read hangs on its way while Stop and Run come.
    let open;
    back.gate = new Promise((resolve) => {
      open = resolve;
    });
    await settle(0.5);
    expect([back.reads.length, back.answered.length]).toEqual([3, 2]);
    await press(wrapper);
    await press(wrapper);
    expect(runButton(wrapper).text()).toBe('Stop');
    expect(looks(wrapper)).toEqual(['none', 'none', 'none']);
    back.gate = null;
    open();
    await settle();
    // r1 still runs in the back end: the new sequence reads it until it
    // has stopped, and only then starts t1 again.
    expect(back.started.map((s) => s.task_id)).toEqual(['t1']);
    await settle(0.5);
    expect(back.reads.map((r) => r.task_run_id)).toEqual(['r1', 'r1', 'r1', 'r1', 'r1', 'r2']);
    expect(back.started.map((s) => s.task_id)).toEqual(['t1', 't1']);
    expect(looks(wrapper)).toEqual(['running 0.00s', 'none', 'none']);
    await settle(10);
    expect(back.started.map((s) => s.task_id)).toEqual(['t1', 't1', 't2', 't3']);
    // Each run's reads are one block, and each run started after the one
    // before had been read stopped: no two runs were ever going at once.
    const blocks = back.reads.map((r) => r.task_run_id).filter((id, k, all) => k === 0 || all[k - 1] !== id);
    expect(blocks).toEqual(['r1', 'r2', 'r3', 'r4']);
    const lastRead = (id) => back.answered.filter((r) => r.task_run_id === id).at(-1).at;
    expect(back.started.slice(1).map((s, k) => s.at >= lastRead(`r${k + 1}`))).toEqual([true, true, true]);
    expect(vi.getTimerCount()).toBe(0);
  }, 30000);

  it('a Run stopped while it waits for the run left going hands that run on to the next Run', async () => {
    const back = serveRuns({ reads: (id) => (id === 't1' ? 8 : 1) });
    const wrapper = await openPane();
    await press(wrapper);
    await settle(0.5);
    await press(wrapper); // Stop: r1 goes on
    await press(wrapper); // Run: waits for r1
    await settle(0.5);
    await press(wrapper); // Stop while waiting
    await press(wrapper); // Run: waits for r1 still
    await settle(5);
    expect(back.started.map((s) => s.task_id)).toEqual(['t1', 't1', 't2', 't3']);
    const blocks = back.reads.map((r) => r.task_run_id).filter((id, k, all) => k === 0 || all[k - 1] !== id);
    expect(blocks).toEqual(['r1', 'r2', 'r3', 'r4']);
    expect(back.reads.filter((r) => r.task_run_id === 'r1')).toHaveLength(8);
  }, 30000);

  it.each([
    ['a sequence that is still running', 2, 'Stop'],
    ['a sequence that has ended before the second click is reported', 1, 'Run'],
  ])('a double click on Run starts one sequence and does not stop it: %s', async (_, reads, label) => {
    const back = serveRuns({ reads });
    const wrapper = await openPane();
    await runButton(wrapper).trigger('click');
    await settle(0.05);
    await runButton(wrapper).trigger('click');
    await settle(0.1);
    expect(runButton(wrapper).text()).toBe(label);
    await settle(3);
    expect(back.started.map((s) => s.task_id)).toEqual(['t1', 't2', 't3']);
    expect(looks(wrapper)).toEqual(['success 7 rows', 'success 7 rows', 'success 7 rows']);
  });

  it('a task still started after 120 reads keeps the record last read, shown plain, and the next one runs', async () => {
    const back = serveRuns({ reads: (id) => (id === 't1' ? Infinity : 1) });
    const wrapper = await openPane();
    await item(wrapper, 'Never run').trigger('click');
    await press(wrapper);
    await settle(120 * 0.5);
    expect(back.reads.filter((r) => r.task_run_id === 'r1')).toHaveLength(120);
    expect(looks(wrapper)).toEqual(['none', 'success 7 rows', 'none']);
    const check = item(wrapper, 'Daily orders').find('.ui-check');
    expect(check.classes()).not.toContain('is-checked');
  }, 30000);

  it('leaving the pane lets the sequence go on: the remaining tasks still run, and nothing waits once it ends', async () => {
    const back = serveRuns({ reads: 3 });
    const wrapper = await openPane();
    await press(wrapper);
    await settle(0.7);
    expect(back.started).toHaveLength(1);
    wrapper.unmount();
    mounted = null;
    await settle(10);
    expect(back.started.map((s) => s.task_id)).toEqual(['t1', 't2', 't3']);
    expect(vi.getTimerCount()).toBe(0);
  });

  // Stop clicked twice 130 ms apart while the first task runs, then Run a
  // moment later, three times over; with commands that answer slowly or at
  // once, and the Run coming soon or late. Whatever the clicks turn out to
  // mean, a run starts only once every run this pane started before has
  // stopped in the back end.
  it('Stop twice and then Run, three times over, never has two runs going at once', async () => {
    let seed = 7;
    const random = () => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
    const overlaps = [];
    for (let round = 0; round < 60; round++) {
      resetStore();
      const slowest = [0, 40, 250][round % 3];
      const runs = serveTimedRuns({ t1: 3000, t2: 1200, t3: 600 }, () => Math.floor(random() * slowest));
      const wrapper = await openPane();
      await runButton(wrapper).trigger('click');
      for (let k = 0; k < 3; k++) {
        await settle(0.6 + random());
        await runButton(wrapper).trigger('click');
        await settle(0.13);
        await runButton(wrapper).trigger('click');
        await settle(0.2 + random() * 0.8);
        await runButton(wrapper).trigger('click');
      }
      await settle(20);
      runs.forEach((later, k) => {
        const going = runs.slice(0, k).filter((earlier) => earlier.end > later.start);
        if (going.length) overlaps.push({ round, later, going });
      });
      wrapper.unmount();
    }
    mounted = null;
    expect(overlaps).toEqual([]);
  }, 120000);
});
