// How a task run is shown: its state from the record's status and result,
// its duration in seconds and its row count. The run history and the
// run-all pane share these.
import { AppUtil } from '@/store/app_util.js';

// Runs are followed by reading their record again until it says "stopped"
// or the reads, each counted as its interval, add up to this many
// milliseconds.
export const POLL_LIMIT_MS = 60000;

// How often the duration of a followed run is written, in milliseconds.
export const TICK_MS = 100;

// "running", "success", "failure", or null for a record that shows neither
// (a run the run-all pane gave up on while it was still "started"). In the
// run history a "started" run is running; the run-all pane marks the run it
// follows with the result "running" and passes byStatus false.
export function runState(run, { byStatus = true } = {}) {
  if (!run) return null;
  if (run.result === 'success') return 'success';
  if (run.result === 'failure') return 'failure';
  if (run.result === 'running') return 'running';
  if (byStatus && run.status === 'started') return 'running';
  return null;
}

// 1200 gives "1.20s"; a missing duration counts as none.
export function formatRunDuration(ms) {
  const value = Number(ms);
  return `${(Number.isFinite(value) ? value / 1000 : 0).toFixed(2)}s`;
}

export function formatRunRows(rows) {
  const value = Number(rows);
  return `${Number.isFinite(value) ? value : 0} rows`;
}

// The start time in the short form, with the long form for its tooltip.
export function formatRunStart(created_at) {
  return { time: AppUtil.formatTime(created_at), title: AppUtil.formatDateTime(created_at) };
}

// The time since `since` (high-resolution clock, milliseconds) to the
// nearest tick.
export function elapsedTicks(since, now) {
  return Math.max(0, Math.round((now - since) / TICK_MS) * TICK_MS);
}

// The page's high-resolution clock, in milliseconds.
export const clock = () => globalThis.performance?.now?.() ?? Date.now();
