// Tasks, runs and a small back end of them for the tasks screens' tests,
// and the helpers that mount a screen over its own router.
import { fakeBridge } from '../support/fake_bridge.js';
import { emptyStore } from '../support/screens.js';

// The screens the routes load on first use, loaded beforehand: a navigation
// to them ends within a settle().
export { loadRoutedScreens as loadScreens, mountAt, settle } from '../support/screens.js';

export const AT = 1767225600000;

export const summary = (task_id, title, extra = {}) => ({
  task_id, title, target_table: `${task_id}_rows`, last_run_at: null, last_run_result: null, last_run_rows: null,
  ...extra,
});

export const TASKS = [
  summary('t1', 'Daily orders', { last_run_at: AT, last_run_result: 'success', last_run_rows: 42 }),
  summary('t2', 'Failing feed', { last_run_at: AT, last_run_result: 'failure', last_run_rows: 0 }),
  summary('t3', 'Never run'),
];

export const TASK = {
  task_id: 't1', title: 'Daily orders', target_path: '/home/me/.local/share/quorvel/tasks.sqlite',
  target_table: 'orders', connections: ['c1'], sql_query: 'select * from api_orders',
};

export const run = (task_run_id, extra = {}) => ({
  task_run_id, task_id: 't1', created_at: AT, status: 'stopped', duration: 1200, result: 'success', rows: 42,
  error: '', ...extra,
});

export function resetStore({ tasks = TASKS, settings = {} } = {}) {
  return emptyStore({ tasks: structuredClone(tasks), settings: structuredClone(settings), lastEditorId: null });
}

// A back end of task runs: run_task starts a run of the task, which stops
// once it has been read `reads` times (Infinity: never; a function of the
// task id), with `result` (a text, or a function of the task id). Every
// start and read is noted with the time of the (fake) clock. `failStart`
// and `failRead` (of the task id) give a failure message, or nothing.
export function serveRuns({
  reads = 2, result = 'success', rows = 7, error = '', failStart = () => null, failRead = () => null,
} = {}) {
  // gate: while set to a promise, reads wait for it before they answer.
  const back = { runs: new Map(), reads: [], started: [], count: 0, gate: null, answered: [] };
  const plan = typeof reads === 'function' ? reads : () => reads;
  fakeBridge.on('run_task', ({ task_id }) => {
    const refused = failStart(task_id);
    if (refused) return fakeBridge.failure(refused);
    back.count += 1;
    const record = {
      task_run_id: `r${back.count}`, task_id, created_at: AT + back.count, status: 'started', duration: 0, result: '',
      rows: 0, error: '',
    };
    back.runs.set(record.task_run_id, { record, left: plan(task_id), reads: 0 });
    back.started.push({ task_id, at: Date.now() });
    return { ...record };
  });
  fakeBridge.on('get_task_run', async ({ task_run_id }) => {
    const entry = back.runs.get(task_run_id);
    if (!entry) return fakeBridge.failure(`Task run ${task_run_id} not found`);
    entry.reads += 1;
    back.reads.push({ task_run_id, at: Date.now() });
    if (back.gate) await back.gate;
    back.answered.push({ task_run_id, at: Date.now() });
    const refused = failRead(entry.record.task_id);
    if (refused) return fakeBridge.failure(refused);
    if (entry.reads >= entry.left) {
      const failed = typeof result === 'function' ? result(entry.record.task_id) : result;
      return {
        ...entry.record, status: 'stopped', duration: 350, result: failed, rows: failed === 'success' ? rows : 0,
        error: failed === 'failure' ? error : '',
      };
    }
    return { ...entry.record };
  });
  return back;
}

// The label text of a form field, without its required mark.
export const labelOf = (block) => block.find('.form-label').text().replace('*', '').trim();

// A back end whose runs take time: a run of a task stops `lengths[task_id]`
// ms after run_task answered; each command answers after `latency()` ms.
// Answers the runs started, each { task_id, start, end }.
export function serveTimedRuns(lengths, latency = () => 0) {
  const runs = [];
  const answer = () => new Promise((resolve) => setTimeout(resolve, latency()));
  const recordOf = (r) => {
    const stopped = Date.now() >= r.end;
    return {
      task_run_id: r.task_run_id, task_id: r.task_id, created_at: AT, status: stopped ? 'stopped' : 'started',
      duration: 0, result: stopped ? 'success' : '', rows: 1, error: '',
    };
  };
  fakeBridge.on('run_task', async ({ task_id }) => {
    await answer();
    const r = { task_run_id: `r${runs.length + 1}`, task_id, start: Date.now(), end: Date.now() + lengths[task_id] };
    runs.push(r);
    return recordOf(r);
  });
  fakeBridge.on('get_task_run', async ({ task_run_id }) => {
    await answer();
    return recordOf(runs.find((r) => r.task_run_id === task_run_id));
  });
  return runs;
}
