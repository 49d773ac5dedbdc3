// The SQL editor's query result, read from the reply's JSON bytes (UTF-8,
// as the shell hands a large reply over) without making JavaScript values
// of its rows: a table shows a few dozen rows at a time, and a million of
// them as arrays would cost half a second and hundreds of megabytes. Its
// other members (columns, duration, data_types, total_rows) are read whole;
// of `rows` only where each row starts is found, in one pass over the
// bytes, and a row is read (with exact integers, exact_json.js) when it is
// asked for.
import { markRaw } from 'vue';
import {
  BACKSLASH, CLOSE_ARRAY, CLOSE_OBJECT, COLON, COMMA, JsonCursor, OPEN_ARRAY, OPEN_OBJECT, QUOTE,
  readJson, setMember,
} from './exact_json.js';

const decoder = new TextDecoder();
const encoder = new TextEncoder();

const isSpace = (c) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

function fail(what, at) {
  throw new SyntaxError(`JSON: ${what} at offset ${at}`);
}

// The rows of a result, read one at a time from the reply's bytes: `length`
// and `at(index)` as an array has them (a negative index counts from the
// end), each row a fresh array of its values, undefined for an index that
// is no whole number in range. Never made reactive (its private fields
// could not be read through a proxy, and nothing in it changes).
export class ResultRows {
  #bytes;
  #starts;
  #count;
  #end;

  // `starts` holds where each of the `count` rows begins in `bytes`, `end`
  // where the last one ends.
  constructor(bytes = new Uint8Array(0), starts = new Uint32Array(0), count = 0, end = 0) {
    this.#bytes = bytes;
    this.#starts = starts;
    this.#count = count;
    this.#end = end;
    markRaw(this);
  }

  get length() {
    return this.#count;
  }

  // An index that is no whole number finds no row: the offsets of a
  // fraction or a text would take the whole reply for one row.
  at(index) {
    if (!Number.isInteger(index)) return undefined;
    const i = index < 0 ? this.#count + index : index;
    if (!(i >= 0 && i < this.#count)) return undefined;
    const end = i + 1 < this.#count ? this.#starts[i + 1] : this.#end;
    // The slice up to the next row's start holds the comma between them,
    // which the cursor leaves after the row's value.
    return new JsonCursor(decoder.decode(this.#bytes.subarray(this.#starts[i], end))).value();
  }
}

function skipSpace(b, at) {
  let i = at;
  while (isSpace(b[i])) i += 1;
  return i;
}

// The offset after the string whose opening quote is at `at`.
function stringEnd(b, at) {
  const n = b.length;
  for (let i = at + 1; i < n; i += 1) {
    const c = b[i];
    if (c === BACKSLASH) {
      i += 1;
    } else if (c === QUOTE) {
      return i + 1;
    }
  }
  return fail('a string that is not closed', at);
}

// The offset after the array or object that opens at `at`. Only brackets
// and strings are looked at; the values between them are checked when the
// row is read.
function containerEnd(b, at) {
  const n = b.length;
  let depth = 0;
  for (let i = at; i < n; i += 1) {
    const c = b[i];
    if (c === QUOTE) {
      for (i += 1; i < n; i += 1) {
        const d = b[i];
        if (d === BACKSLASH) {
          i += 1;
        } else if (d === QUOTE) {
          break;
        }
      }
    } else if (c === OPEN_ARRAY || c === OPEN_OBJECT) {
      depth += 1;
    } else if ((c === CLOSE_ARRAY || c === CLOSE_OBJECT) && (depth -= 1) === 0) {
      return i + 1;
    }
  }
  return fail('a value that is not closed', at);
}

// The offset after the value that starts at `at` (after white space).
function valueEnd(b, at) {
  const c = b[at];
  if (c === QUOTE) return stringEnd(b, at);
  if (c === OPEN_ARRAY || c === OPEN_OBJECT) return containerEnd(b, at);
  let i = at;
  while (i < b.length && !isSpace(b[i]) && b[i] !== COMMA && b[i] !== CLOSE_ARRAY
    && b[i] !== CLOSE_OBJECT) i += 1;
  return i === at ? fail('a value expected', at) : i;
}

// The rows array opening at `at`: its rows, and the offset after it. The
// hot part of reading a large result, so one function's loops pass over
// every byte (the engine compiles a loop that runs long sooner than a
// function called a million times): inside a row only strings and brackets
// matter, between rows the comma or the end.
function scanRows(b, at) {
  const n = b.length;
  let starts = new Uint32Array(1024);
  let count = 0;
  let depth = 0; // of brackets inside the row being passed over
  let rowEnd = 0; // the offset after the last row passed over
  let i = skipSpace(b, at + 1);
  if (b[i] === CLOSE_ARRAY) return { rows: new ResultRows(b, starts, 0, i), next: i + 1 };
  for (;;) {
    // At a row's first byte.
    if (count === starts.length) {
      const grown = new Uint32Array(starts.length * 2);
      grown.set(starts);
      starts = grown;
    }
    starts[count] = i;
    count += 1;
    const first = b[i];
    if (first === OPEN_ARRAY || first === OPEN_OBJECT) {
      depth = 1;
      for (i += 1; i < n; i += 1) {
        const c = b[i];
        if (c === QUOTE) {
          for (i += 1; i < n; i += 1) {
            const d = b[i];
            if (d === BACKSLASH) {
              i += 1;
            } else if (d === QUOTE) {
              break;
            }
          }
        } else if (c === OPEN_ARRAY || c === OPEN_OBJECT) {
          depth += 1;
        } else if ((c === CLOSE_ARRAY || c === CLOSE_OBJECT) && (depth -= 1) === 0) {
          break;
        }
      }
      if (depth !== 0) fail('a row that is not closed', starts[count - 1]);
      rowEnd = i + 1;
    } else {
      rowEnd = valueEnd(b, i);
    }
    i = skipSpace(b, rowEnd);
    if (b[i] === CLOSE_ARRAY) return { rows: new ResultRows(b, starts, count, rowEnd), next: i + 1 };
    if (b[i] !== COMMA) fail('"," or "]" expected', i);
    i = skipSpace(b, i + 1);
  }
}

// The value whose bytes run from `from` to `to`, read exactly.
const valueOf = (b, from, to) => readJson(decoder.decode(b.subarray(from, to)));

// The reply as the result: a plain object of its members, `rows` a
// ResultRows. It comes as its UTF-8 bytes (a Uint8Array) or as its text; a
// reply that is no object reads as its value.
export function readQueryResult(reply) {
  const b = typeof reply === 'string' ? encoder.encode(reply) : reply;
  let i = skipSpace(b, 0);
  if (b[i] !== OPEN_OBJECT) return valueOf(b, 0, b.length);
  const result = {};
  i = skipSpace(b, i + 1);
  if (b[i] === CLOSE_OBJECT) {
    i += 1;
  } else {
    for (;;) {
      if (b[i] !== QUOTE) fail('a member name expected', i);
      const keyEnd = stringEnd(b, i);
      const key = valueOf(b, i, keyEnd);
      i = skipSpace(b, keyEnd);
      if (b[i] !== COLON) fail('":" expected', i);
      i = skipSpace(b, i + 1);
      if (key === 'rows' && b[i] === OPEN_ARRAY) {
        const { rows, next } = scanRows(b, i);
        setMember(result, key, rows);
        i = next;
      } else {
        const end = valueEnd(b, i);
        setMember(result, key, valueOf(b, i, end));
        i = end;
      }
      i = skipSpace(b, i);
      if (b[i] === CLOSE_OBJECT) {
        i += 1;
        break;
      }
      if (b[i] !== COMMA) fail('"," or "}" expected', i);
      i = skipSpace(b, i + 1);
    }
  }
  if (skipSpace(b, i) !== b.length) fail('the end of the text expected', i);
  return result;
}
