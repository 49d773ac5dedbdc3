// Run: the whole SQL text against the editor's workspace, one query at a
// time, the seconds counted every 0.1 s while it runs; the answer becomes
// the result that the status line and the table show.
import { markRaw, ref, shallowRef } from 'vue';
import { useTimers } from '@/components/ui/delay.js';
import { AppStore } from '@/store/app_store.js';
import { ResultRows } from '@/store/query_result.js';

// The result as the view keeps it, from the reply of editor_query: its rows
// are read from the reply's text as they are shown, out of the framework's
// reach, and the duration is in seconds, with two decimals.
export function resultOf(answer) {
  const rows = answer?.rows instanceof ResultRows ? answer.rows : new ResultRows();
  return markRaw({
    columns: answer?.columns ?? [],
    data_types: answer?.data_types ?? [],
    rows: markRaw(rows),
    total_rows: answer?.total_rows ?? rows.length,
    duration: (Number(answer?.duration ?? 0) / 1000).toFixed(2),
  });
}

// editorId: the route's; sql: the SQL text; blocked(): the actions are off
// (no text); showResults: the results area's flag, set by the first Run;
// fail(error): a failed query.
export function useEditorRun({ editorId, sql, blocked, showResults, fail }) {
  const { later, cancel } = useTimers();
  // While a query runs: the elapsed seconds as text; else null.
  const cmp_running = ref(null);
  // The last result; its rows are read from the reply's text as they are shown.
  const cmp_result = shallowRef(null);
  // A query of this view runs: Run is off.
  const busy = ref(false);

  let ticker = null;
  function tick(started) {
    if (!busy.value) return;
    cmp_running.value = ((performance.now() - started) / 1000).toFixed(2);
    ticker = later(0.1, () => tick(started));
  }

  async function handleRun() {
    // Checked as the click or key comes: a second one while a query runs
    // starts nothing.
    if (blocked() || busy.value) return;
    showResults.value = true;
    cmp_running.value = '0.0';
    busy.value = true;
    const started = performance.now();
    ticker = later(0.1, () => tick(started));
    try {
      cmp_result.value = resultOf(await AppStore.queryEditor(editorId, sql.value));
      cmp_running.value = null;
    } catch (error) {
      fail(error);
    } finally {
      cancel(ticker);
      ticker = null;
      busy.value = false;
    }
  }

  return { cmp_running, cmp_result, busy, handleRun };
}
