// A "write_flags" value: the letters of the write kinds an extension may
// perform, "i" (inserts), "u" (updates) and "d" (deletions), always in this
// order and joined by ","; the empty text when none is allowed.
export const WRITE_LETTERS = ['i', 'u', 'd'];

// The letters (a Set) as one value: { 'd', 'i' } gives "i,d".
export function joinWriteFlags(letters) {
  return WRITE_LETTERS.filter((letter) => letters.has(letter)).join(',');
}

// The letters a value holds; anything that is not one of them is dropped.
export function splitWriteFlags(value) {
  const parts = typeof value === 'string' ? value.split(',').map((part) => part.trim()) : [];
  return new Set(WRITE_LETTERS.filter((letter) => parts.includes(letter)));
}
