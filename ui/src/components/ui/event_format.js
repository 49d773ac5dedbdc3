// How journal entries look wherever they are listed: the icon and tone of an
// entry's category, and durations in seconds.

// "error" entries get the warning sign; every other category, one the page
// does not know included, the plain info mark.
export function categoryIcon(category) {
  return category === 'error' ? 'log-error' : 'log-info';
}

// The colour class of a category: "error", "write", else "info" (faded).
export function categoryTone(category) {
  return category === 'error' || category === 'write' ? category : 'info';
}

// Milliseconds as seconds with two decimals ("1.50"), or null when there is
// no positive number of them to show.
export function secondsText(milliseconds) {
  if (typeof milliseconds !== 'number' || !Number.isFinite(milliseconds) || milliseconds <= 0) return null;
  return (milliseconds / 1000).toFixed(2);
}
