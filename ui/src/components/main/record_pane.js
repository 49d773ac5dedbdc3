// The state of a pane that makes, changes or removes a stored record (a
// connection, a task): busy while one of its steps runs, so that it runs
// one at a time, and the error box with the field its message names
// (highlight, as AppUtil.parseErrorField reads it). A step clears the box
// first and shows its failure there. Once the record is made or removed the
// pane is on its way out and takes no further step; a pane the user has
// left meanwhile (a Save can wait long for the back end) moves nothing.
// Failures that rise from the pane's widgets go to its error box too.
//
// refresh: reads the list of such records again; emit: the pane's emit,
// for update once the store has changed.
import { onBeforeUnmount, ref } from 'vue';
import { useRouter } from 'vue-router';
import { AppUtil } from '@/store/app_util.js';
import { useCapturedErrors } from './captured_errors.js';
import { failureMessage } from './list_column.js';

export function useRecordPane({ refresh, emit }) {
  const router = useRouter();
  const busy = ref(false);
  const error = ref(null);
  const highlight = ref(null);
  let leaving = false;
  let gone = false;
  onBeforeUnmount(() => {
    gone = true;
  });

  // Whether a step may start.
  const idle = () => !busy.value && !leaving;

  function clear() {
    error.value = null;
    highlight.value = null;
  }

  function fail(failure) {
    const message = failureMessage(failure);
    error.value = message;
    highlight.value = AppUtil.parseErrorField(message);
  }

  useCapturedErrors(fail);

  // Runs `step` with the pane busy.
  async function run(step) {
    clear();
    busy.value = true;
    try {
      await step();
    } catch (failure) {
      fail(failure);
    } finally {
      busy.value = false;
    }
  }

  // Changes the store with `write`, then reads the list again and says so.
  const store = (write) =>
    run(async () => {
      await write();
      await refresh();
      emit('update');
    });

  // Makes or removes the record with `write` as store does; once that went
  // through, goes where `leave(router, result of write)` takes it, even when
  // reading the list again failed, unless the pane is gone by then.
  async function storeAndLeave(write, leave) {
    let result;
    await run(async () => {
      result = await write();
      leaving = true;
      await refresh();
      emit('update');
    });
    if (leaving && !gone) await leave(router, result);
  }

  return { busy, error, highlight, idle, clear, fail, run, store, storeAndLeave };
}
