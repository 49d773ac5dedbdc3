// Following a task run from a pane: the run's record is read again at a
// fixed interval until it says "stopped" or the reads, each counted as its
// interval, reach the poll limit; meanwhile a ticker reports the time since
// the run was asked for. Both belong to the component that calls
// useRunFollow and end with it, unless it asks them to outlive it (a
// sequence of runs that goes on when its pane is left); a follow can also
// be stopped for good, after which it neither reads nor ticks again and its
// answer goes nowhere.
import { onBeforeUnmount } from 'vue';
import { useTimers } from '@/components/ui/delay.js';
import { clock, elapsedTicks, POLL_LIMIT_MS, TICK_MS } from '@/components/form/task_run.js';

// Timers that do not end with a component.
const freeTimers = {
  later: (seconds, work) => setTimeout(work, seconds * 1000),
  cancel: (id) => {
    if (id !== null && id !== undefined) clearTimeout(id);
  },
};

export function useRunFollow({ outlive = false } = {}) {
  const owned = useTimers();
  const { later, cancel } = outlive ? freeTimers : owned;
  const active = new Set();
  let gone = false;

  onBeforeUnmount(() => {
    gone = true;
    if (outlive) return;
    for (const follow of [...active]) follow.stop();
  });

  // read: answers the run's record; interval: milliseconds between an
  // answer and the next read; since: the clock reading the ticker counts
  // from; tick(ms): writes the elapsed time. Answers { done, stop }: done
  // resolves with { record } (the last record read) or { stopped: true },
  // and rejects with the failure of a read.
  function follow({ read, interval, since, tick }) {
    let stopped = false;
    let ticker = null;
    let pause = null;

    const endTicker = () => {
      cancel(ticker);
      ticker = null;
    };
    const step = () => {
      ticker = later(TICK_MS / 1000, () => {
        tick(elapsedTicks(since, clock()));
        step();
      });
    };

    const wait = (ms) =>
      new Promise((resolve) => {
        pause = {
          resolve,
          id: later(ms / 1000, () => {
            pause = null;
            resolve(true);
          }),
        };
      });

    const handle = {
      stop() {
        stopped = true;
        endTicker();
        if (pause) {
          cancel(pause.id);
          pause.resolve(false);
          pause = null;
        }
      },
    };

    const run = async () => {
      let counted = 0;
      for (;;) {
        let record;
        try {
          record = await read();
        } catch (error) {
          if (stopped) return { stopped: true };
          throw error;
        }
        if (stopped) return { stopped: true };
        counted += interval;
        if (counted >= POLL_LIMIT_MS || record?.status === 'stopped') return { record };
        if (!(await wait(interval)) || stopped) return { stopped: true };
      }
    };

    if (gone && !outlive) {
      stopped = true;
      return { done: Promise.resolve({ stopped: true }), stop() {} };
    }
    active.add(handle);
    if (typeof tick === 'function') step();
    handle.done = run().finally(() => {
      endTicker();
      active.delete(handle);
    });
    return handle;
  }

  return { follow, isGone: () => gone };
}
