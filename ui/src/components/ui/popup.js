// A list that opens on a click and closes on the next click anywhere in the
// page, 10 ms later. That click is caught on its way down, so it still
// reaches whatever it was meant for (an entry of the list, for one). The
// window listener belongs to the component and goes with it.
import { onBeforeUnmount, ref } from 'vue';
import { useTimers } from './delay.js';

export function usePopup() {
  const { later } = useTimers();
  const open = ref(false);
  let watching = false;

  function stopWatching() {
    if (!watching) return;
    watching = false;
    window.removeEventListener('click', handleAnyClick, true);
  }

  function handleAnyClick() {
    stopWatching();
    later(0.01, () => {
      open.value = false;
    });
  }

  // Opens the list; the click that opened it is let pass first.
  function show() {
    if (open.value) return;
    open.value = true;
    later(0.01, () => {
      if (!open.value || watching) return;
      watching = true;
      window.addEventListener('click', handleAnyClick, true);
    });
  }

  function hide() {
    stopWatching();
    open.value = false;
  }

  onBeforeUnmount(stopWatching);
  return { open, show, hide };
}
