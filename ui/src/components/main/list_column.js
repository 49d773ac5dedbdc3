// The state a list column keeps when its rows open in the pane: the row the
// route's `param` names, marked at once on a click and following the route
// after; the list's busy flag, which disables it; and the message of its
// error box. Every step started from the column clears the box first and
// shows its failure there.
import { ref, watch } from 'vue';
import { useRoute, useRouter } from 'vue-router';
import { AppUtil } from '@/store/app_util.js';

// The shortest a refresh asked for by the user takes, so that the list is
// seen to read again.
const REFRESH_SECONDS = 0.2;

export const failureMessage = (error) => error?.message ?? String(error);

export function useListColumn(param) {
  const route = useRoute();
  const router = useRouter();
  const routeId = () => {
    const id = route.params[param];
    return typeof id === 'string' ? id : '';
  };

  const selected = ref(routeId());
  const busy = ref(false);
  const error = ref(null);

  watch(routeId, (id) => {
    selected.value = id;
  });

  // Runs `step`; its failure goes to the error box.
  async function attempt(step) {
    error.value = null;
    try {
      await step();
    } catch (failure) {
      error.value = failureMessage(failure);
    }
  }

  // Reads the list again with `read`, the list disabled for at least
  // REFRESH_SECONDS; a refresh asked for while one runs is dropped.
  async function refresh(read) {
    if (busy.value) return;
    busy.value = true;
    try {
      await attempt(() => AppUtil.call(REFRESH_SECONDS, read));
    } finally {
      busy.value = false;
    }
  }

  // Marks the row `id` and opens it: the route `name` with it as `param`.
  function select(name, id) {
    selected.value = id;
    return attempt(() => router.push({ name, params: { [param]: id } }));
  }

  return { selected, busy, error, attempt, refresh, select };
}
