// One press, one action. The kit's buttons act a moment after a press, so
// that the pressed look shows first; by then the screen may have changed
// what the button means (Next has become Save, Remove has become New).
// A press therefore fixes its meaning when it arrives: the value the button
// showed then is what it acts on when its pause ends. A second press that
// arrives while the pause runs does nothing more. And a press that was
// made before the button's present look reached the document (it waited in
// the queue while the page was busy) was aimed at what the button showed
// before: it does nothing either. A button whose presses are meant to add
// up (a pager's steps) asks for `repeats`: each press then counts, still
// with the meaning it had when it arrived.
//
// usePress(looks): `looks` answers what the button shows (label, icon,
// value, enabled state); a change of it counts as a new meaning from the
// moment the document holds it; `repeats` (a function) answers whether
// presses add up. Answers press(event, seconds, value, act):
// runs act(value) `seconds` after the press unless the press is refused,
// and answers whether it was taken. The pause belongs to the component and
// is dropped when it goes.
import { watch } from 'vue';
import { useTimers } from './delay.js';

// When the input event was made, on the clock the page's own times use. An
// event without a believable time of its own (a click from a script) counts
// as made now.
function madeAt(event, now) {
  const stamp = event?.timeStamp;
  return Number.isFinite(stamp) && stamp > 0 && stamp <= now ? stamp : now;
}

export function usePress(looks, repeats = () => false) {
  const { later } = useTimers();
  let pending = false;
  let shownAt = -Infinity;

  watch(
    looks,
    () => {
      shownAt = performance.now();
    },
    { flush: 'post' },
  );

  function press(event, seconds, value, act) {
    const adds = repeats();
    if (pending && !adds) return false;
    if (madeAt(event, performance.now()) < shownAt) return false;
    pending = !adds;
    later(seconds, () => {
      pending = false;
      act(value);
    });
    return true;
  }

  return { press };
}

// An act that emits `name` with the press's value, or with nothing when the
// button was given none.
export const emitting = (emit, name) => (value) => (value === undefined ? emit(name) : emit(name, value));
