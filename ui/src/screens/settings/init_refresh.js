// Whether a pane should run its check by itself when it is created. The main
// window asks for it with the route's query `refresh`: the time in seconds
// since the epoch, a little ahead of now, when the menu's update item was
// chosen. So the check starts only right after that choice; the same
// address reached again later (history, a reload) does not check again.
import { useRoute } from 'vue-router';
import { AppUtil } from '@/store/app_util.js';

const WHOLE = /^\d+$/;

export function refreshRequested(value, now = AppUtil.nowEpoch()) {
  if (typeof value !== 'string' || !WHOLE.test(value)) return false;
  const at = Number(value);
  return Number.isSafeInteger(at) && at >= now;
}

export function useInitRefresh() {
  const route = useRoute();
  return refreshRequested(route.query.refresh);
}
