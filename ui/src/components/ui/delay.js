// Timers that belong to a component: whatever is still waiting when the
// component goes is dropped, so a pause never acts for a widget that is gone.
import { onBeforeUnmount } from 'vue';

export function useTimers() {
  const waiting = new Set();

  onBeforeUnmount(() => {
    for (const id of waiting) clearTimeout(id);
    waiting.clear();
  });

  // Runs work after the given seconds; answers an id for cancel.
  function later(seconds, work) {
    const id = setTimeout(() => {
      waiting.delete(id);
      work();
    }, seconds * 1000);
    waiting.add(id);
    return id;
  }

  function cancel(id) {
    if (id === null || id === undefined) return;
    clearTimeout(id);
    waiting.delete(id);
  }

  return { later, cancel };
}
