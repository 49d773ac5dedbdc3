// The rows of a long list or table that are in view, for lists whose rows
// all have one height: which rows follow from the scroll position alone, so
// a list of a million rows costs what the rows in view cost, and nothing is
// kept per row. The rows are drawn in a body as high as all of them (each
// at its `top` inside it), within a box that scrolls; what the box holds
// above the body (a header, a list's own heading) is `start` pixels high,
// or measured from the body when `start` is not given.
//
// WebKit paints nothing of a scrolled box beyond about 16.7 million pixels
// down. Rows taller than SCROLL_LIMIT scroll through a body of that height
// instead, each pixel of the box's scrolling standing for a few pixels of
// rows; the rows in view are found in the rows' own pixels and drawn where
// the shorter body shows them. Both ends meet: the box scrolled to its end
// shows the last row at the foot of the view.
//
// A row that holds the keyboard focus stays in the document while it is
// scrolled away, so that the focus is not lost; the rows carry their index
// as `data-row` for that, and for focusRow. Arrow Up and Down lead from a
// row to the one before or after it (arrowStep), which the list moves to.
import { computed, nextTick, onBeforeUnmount, onMounted, ref } from 'vue';

export const SCROLL_LIMIT = 15_000_000;

// Rows drawn beyond each edge of the view, so that a short scroll shows no
// gap and the keyboard's Tab finds the next row in the document.
const OVERSCAN = 8;

// While the box keeps scrolling, more rows are drawn ahead of it. WebKit
// moves a scrolled box on its own thread and paints what the document
// already holds; the page's script hears of the move a few frames later, so
// a fast wheel showed the box's background where rows were still to come,
// often the whole view. Ahead of a scroll go as many pixels of rows as
// LEAD_STEPS of its last steps (a step is the distance between two scroll
// events, one a frame at most), at most LEAD_VIEWS views; behind it only
// OVERSCAN. A scroll is a step that follows another within STEP_GAP_MS, so
// that a single jump (End, a click in the scroll bar) draws no more than
// before; SETTLE_MS after the last step the rows ahead are let go.
const LEAD_STEPS = 8;
const LEAD_VIEWS = 3;
const STEP_GAP_MS = 100;
const SETTLE_MS = 200;

const STEPS = { ArrowUp: -1, ArrowDown: 1 };

// The row in `body` that holds the keyboard focus, by the index its element
// carries as `data-<attribute>` (-1 for none), followed from the focus
// events; and the keys that lead from it to another row.
export function useFocusedRow(body, attribute) {
  const held = ref(-1);

  // The index of the row that holds `element`, or -1.
  function rowOf(element) {
    const row = element?.closest?.(`[data-${attribute}]`);
    return row && body.value?.contains(row) ? Number(row.dataset[attribute]) : -1;
  }

  // For Arrow Up or Down pressed on a row: the index of the row before or
  // after it among `count`, the key's own scrolling prevented; null for
  // another key, a key from outside the rows or a step past either end.
  function arrowStep(event, count) {
    const step = STEPS[event.key];
    const from = step ? rowOf(event.target) : -1;
    if (from < 0) return null;
    event.preventDefault();
    const to = from + step;
    return to >= 0 && to < count ? to : null;
  }

  const handleFocusIn = (event) => {
    held.value = rowOf(event.target);
  };
  const handleFocusOut = (event) => {
    if (rowOf(event.relatedTarget) < 0) held.value = -1;
  };
  let element = null;
  onMounted(() => {
    element = body.value;
    element?.addEventListener('focusin', handleFocusIn);
    element?.addEventListener('focusout', handleFocusOut);
  });
  onBeforeUnmount(() => {
    element?.removeEventListener('focusin', handleFocusIn);
    element?.removeEventListener('focusout', handleFocusOut);
  });

  return { held, rowOf, arrowStep };
}

// count: () => the number of rows; rowHeight: pixels; scroller: () => the
// box that scrolls; body: ref of the element the rows are drawn in.
export function useRowWindow({ count, rowHeight, scroller, body, start = null }) {
  const scrollTop = ref(0);
  // Pixels of rows drawn ahead of a scroll that goes on: below the view
  // for a scroll down, above it (negative) for one up.
  const lead = ref(0);
  const viewHeight = ref(0);
  const measuredStart = ref(0);
  const { held, arrowStep } = useFocusedRow(body, 'row');

  const rowsHeight = computed(() => count() * rowHeight);
  const bodyHeight = computed(() => Math.min(rowsHeight.value, SCROLL_LIMIT));
  const above = () => start ?? measuredStart.value;

  // How many pixels of rows one pixel of the box's scrolling stands for: 1
  // unless the rows are taller than the limit.
  function scale() {
    const view = viewHeight.value;
    const rowsMax = above() + rowsHeight.value - view;
    const boxMax = above() + bodyHeight.value - view;
    return boxMax > 0 && rowsMax > boxMax ? rowsMax / boxMax : 1;
  }

  // The rows in view, OVERSCAN more at each end and those ahead of a
  // scroll that goes on, and the row that holds the focus, in their order,
  // each at its place in the body: its own offset, less what the box's
  // scaled scrolling has skipped.
  const rows = computed(() => {
    const n = count();
    if (n === 0) return [];
    const k = scale();
    const top = scrollTop.value;
    const offset = top * k; // in the rows' own pixels
    const skipped = k > 1 ? top * (k - 1) : 0;
    const ahead = lead.value;
    const first = Math.max(0, Math.floor((offset + Math.min(ahead, 0) - above()) / rowHeight) - OVERSCAN);
    const last = Math.min(n - 1,
      Math.ceil((offset + Math.max(ahead, 0) + viewHeight.value - above()) / rowHeight) - 1 + OVERSCAN);
    const at = (index) => ({ index, top: index * rowHeight - skipped });
    const shown = [];
    const kept = held.value;
    if (kept >= 0 && kept < first) shown.push(at(kept));
    for (let index = first; index <= last; index += 1) shown.push(at(index));
    if (kept > last && kept < n) shown.push(at(kept));
    return shown;
  });

  function measure() {
    const box = scroller();
    if (!box) return;
    viewHeight.value = box.clientHeight;
    scrollTop.value = box.scrollTop;
    if (start === null && body.value) {
      measuredStart.value = body.value.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    }
  }

  let lastStep = null; // { top, at } of the last scroll event
  let settling = null;
  function endLead() {
    clearTimeout(settling);
    settling = null;
    lastStep = null;
    lead.value = 0;
  }

  function handleScroll(event) {
    const top = event.target.scrollTop;
    const at = performance.now();
    const step = lastStep && at - lastStep.at <= STEP_GAP_MS ? (top - lastStep.top) * scale() : 0;
    const most = LEAD_VIEWS * viewHeight.value;
    // Rows ahead are only added while the scroll goes on; a turn drops them.
    if (step !== 0) {
      const wanted = Math.max(-most, Math.min(most, step * LEAD_STEPS));
      lead.value = Math.sign(wanted) === Math.sign(lead.value) && Math.abs(lead.value) > Math.abs(wanted)
        ? lead.value : wanted;
    }
    lastStep = { top, at };
    scrollTop.value = top;
    clearTimeout(settling);
    settling = setTimeout(endLead, SETTLE_MS);
  }

  // The box scrolled to `top` (its own pixels), the rows following at once.
  function scrollTo(top) {
    const box = scroller();
    if (box) box.scrollTop = top;
    scrollTop.value = box ? box.scrollTop : top;
  }

  // Scrolls the least that shows row `index` whole.
  function reveal(index) {
    const k = scale();
    const offset = scrollTop.value * k;
    const rowTop = above() + index * rowHeight;
    const view = viewHeight.value;
    if (rowTop < offset) scrollTo(rowTop / k);
    else if (rowTop + rowHeight > offset + view) scrollTo((rowTop + rowHeight - view) / k);
  }

  const rowElement = (index) => body.value?.querySelector(`[data-row="${index}"]`) ?? null;

  // Shows row `index` and gives it the focus once it is in the document.
  async function focusRow(index) {
    reveal(index);
    held.value = index;
    await nextTick();
    rowElement(index)?.focus();
  }

  let resizing = null;
  let box = null;
  onMounted(() => {
    box = scroller();
    measure();
    box?.addEventListener('scroll', handleScroll, { passive: true });
    if (box && typeof ResizeObserver !== 'undefined') {
      resizing = new ResizeObserver(measure);
      resizing.observe(box);
    }
  });
  onBeforeUnmount(() => {
    resizing?.disconnect();
    box?.removeEventListener('scroll', handleScroll);
    endLead();
  });

  return { rows, bodyHeight, scrollTo, reveal, focusRow, arrowStep };
}
