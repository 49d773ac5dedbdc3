// The SQL editor's query result, read from the reply's JSON text without
// making JavaScript values of its rows: a table shows a few dozen rows at a
// time, and a million of them as arrays would cost half a second and
// hundreds of megabytes. Its other members (columns, duration, data_types,
// total_rows) are read whole; of `rows` only where each row starts is found,
// in one pass over the text, and a row is read (with exact integers,
// exact_json.js) when it is asked for.
import { markRaw } from 'vue';
import { JsonCursor, setMember } from './exact_json.js';

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const OPEN_ARRAY = 0x5b;
const CLOSE_ARRAY = 0x5d;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;

// The rows of a result, read one at a time from the reply's text: `length`
// and `at(index)` as an array has them (a negative index counts from the
// end), each row a fresh array of its values. Never made reactive (its
// private fields could not be read through a proxy, and nothing in it
// changes).
export class ResultRows {
  #text;
  #starts;
  #count;

  constructor(text = '', starts = new Uint32Array(0), count = 0) {
    this.#text = text;
    this.#starts = starts;
    this.#count = count;
    markRaw(this);
  }

  get length() {
    return this.#count;
  }

  at(index) {
    const i = index < 0 ? this.#count + index : index;
    if (!(i >= 0 && i < this.#count)) return undefined;
    return new JsonCursor(this.#text, this.#starts[i]).value();
  }
}

// The offset after the string whose opening quote is at `at`: the first
// quote after it that no odd run of backslashes escapes.
function stringEnd(text, at) {
  let quote = at;
  for (;;) {
    quote = text.indexOf('"', quote + 1);
    if (quote < 0) throw new SyntaxError(`JSON: the string at offset ${at} is not closed`);
    let before = quote - 1;
    while (text.charCodeAt(before) === BACKSLASH) before -= 1;
    if ((quote - 1 - before) % 2 === 0) return quote + 1;
  }
}

// The offset after the array or object that opens at `at`. Only brackets
// and strings are looked at; the values between them are checked when the
// row is read.
function containerEnd(text, at) {
  let depth = 0;
  let i = at;
  const n = text.length;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) {
      i = stringEnd(text, i);
      continue;
    }
    i += 1;
    if (c === OPEN_ARRAY || c === OPEN_OBJECT) {
      depth += 1;
    } else if ((c === CLOSE_ARRAY || c === CLOSE_OBJECT) && --depth === 0) {
      return i;
    }
  }
  throw new SyntaxError(`JSON: the row at offset ${at} is not closed`);
}

// The elements of the array at the cursor: where each starts, and the
// cursor moved past the array.
function scanRows(cursor) {
  const { text } = cursor;
  cursor.expect(OPEN_ARRAY, '"["');
  let starts = new Uint32Array(1024);
  let count = 0;
  if (cursor.peek() === CLOSE_ARRAY) {
    cursor.at += 1;
    return new ResultRows(text, starts, 0);
  }
  for (;;) {
    const c = cursor.peek();
    if (count === starts.length) {
      const grown = new Uint32Array(starts.length * 2);
      grown.set(starts);
      starts = grown;
    }
    starts[count] = cursor.at;
    count += 1;
    if (c === OPEN_ARRAY || c === OPEN_OBJECT) {
      cursor.at = containerEnd(text, cursor.at);
    } else {
      cursor.value();
    }
    const next = cursor.peek();
    cursor.at += 1;
    if (next === CLOSE_ARRAY) break;
    if (next !== COMMA) {
      cursor.at -= 1;
      cursor.fail('"," or "]"');
    }
  }
  return new ResultRows(text, starts, count);
}

// The reply's text as the result: a plain object of its members, `rows` a
// ResultRows. A text that is no object reads as its value.
export function readQueryResult(text) {
  const cursor = new JsonCursor(text);
  if (cursor.peek() !== OPEN_OBJECT) {
    const value = cursor.value();
    cursor.end();
    return value;
  }
  cursor.at += 1;
  const result = {};
  if (cursor.peek() === CLOSE_OBJECT) {
    cursor.at += 1;
  } else {
    do {
      const key = cursor.key();
      setMember(result, key, key === 'rows' && cursor.peek() === OPEN_ARRAY ? scanRows(cursor) : cursor.value());
    } while (cursor.more(CLOSE_OBJECT));
  }
  cursor.end();
  return result;
}
