// What the result table shows of a long text: its first 20 characters and
// its size in characters, where a character is a code point as a string's
// iterator gives them (a surrogate pair is one, a lone half is one too).
// A value an outside service sent may be tens of millions of characters
// long, so neither figure walks the text into an array: the start comes
// from the iterator, stopped after 20, and the count is the text's length
// less one for each surrogate pair, which only a text holding a high half
// needs counting for.
import { AppUtil } from '@/store/app_util.js';

// A text over this many characters is summarised.
export const LONG_TEXT = 1000;
const KEPT = 20;

const HIGH_HALF = /[\uD800-\uDBFF]/;

const isHigh = (unit) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit) => unit >= 0xdc00 && unit <= 0xdfff;

// The number of code points of `text`.
export function codePointCount(text) {
  const from = text.search(HIGH_HALF);
  if (from < 0) return text.length;
  let pairs = 0;
  const end = text.length - 1;
  for (let i = from; i < end; i += 1) {
    if (isHigh(text.charCodeAt(i)) && isLow(text.charCodeAt(i + 1))) {
      pairs += 1;
      i += 1;
    }
  }
  return text.length - pairs;
}

function firstCodePoints(text, n) {
  let out = '';
  let taken = 0;
  for (const char of text) {
    if (taken === n) break;
    out += char;
    taken += 1;
  }
  return out;
}

// A text over LONG_TEXT characters as its first 20 and its size, else null
// (for a shorter text and for any other value).
export function textSummary(value) {
  // Fewer units than the limit are fewer characters too.
  if (typeof value !== 'string' || value.length <= LONG_TEXT) return null;
  const count = codePointCount(value);
  if (count <= LONG_TEXT) return null;
  return `${firstCodePoints(value, KEPT)} ... (${AppUtil.formatFileSize(count)}) `;
}
