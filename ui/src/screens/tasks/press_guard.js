// The kit's buttons report a click a moment after the press, and a quick
// second press is reported too. A pane that must act once for a double
// click notes what each press means when the press arrives (note), and
// acts on the report by what was noted (take): a second press that comes
// while the first is still on its way is noted as nothing to do. A report
// that never comes, because its button went in the meantime, leaves no
// note behind.
import { useTimers } from '@/components/ui/delay.js';

// Longer than any button's own pause before it reports.
const NOTE_LIFE_SECONDS = 0.25;

export function usePresses() {
  const { later } = useTimers();
  const notes = [];

  function note(value) {
    const entry = { value };
    notes.push(entry);
    later(NOTE_LIFE_SECONDS, () => {
      const index = notes.indexOf(entry);
      if (index >= 0) notes.splice(index, 1);
    });
  }

  // The meaning of the oldest press on its way, or `fallback` when no press
  // was noted.
  function take(fallback) {
    return notes.length > 0 ? notes.shift().value : fallback;
  }

  const waiting = (value) => notes.some((entry) => entry.value === value);

  return { note, take, waiting };
}
