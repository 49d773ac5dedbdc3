// JSON text read as JSON.parse reads it, with one difference: an integer
// that a double cannot hold exactly (beyond ±(2^53 − 1)) becomes a BigInt of
// exactly its digits, so that a 64-bit integer of SQLite reads as stored.
// A number written with a fraction or an exponent is a double, as JSON.parse
// makes it.
//
// readJson reads a whole text; JsonCursor reads one value at a time from any
// offset, so that a part of a large text can be read on its own. Malformed
// text throws a SyntaxError that names the offset.

// The characters of JSON's structure, by code (shared with query_result.js).
export const QUOTE = 0x22;
export const BACKSLASH = 0x5c;
export const COMMA = 0x2c;
export const COLON = 0x3a;
const MINUS = 0x2d;
const PLUS = 0x2b;
const DOT = 0x2e;
const ZERO = 0x30;
const NINE = 0x39;
export const OPEN_ARRAY = 0x5b;
export const CLOSE_ARRAY = 0x5d;
export const OPEN_OBJECT = 0x7b;
export const CLOSE_OBJECT = 0x7d;

// What a string needs more than a slice of the text for, or is refused for.
const ESCAPE_OR_CONTROL = /[\\\u0000-\u001f]/;

const SINGLE_ESCAPES = {
  0x22: '"',
  0x5c: '\\',
  0x2f: '/',
  0x62: '\b',
  0x66: '\f',
  0x6e: '\n',
  0x72: '\r',
  0x74: '\t',
};

const isDigit = (c) => c >= ZERO && c <= NINE;

function hexValue(c) {
  if (c >= ZERO && c <= NINE) return c - ZERO;
  const lower = c | 0x20;
  if (lower >= 0x61 && lower <= 0x66) return lower - 0x61 + 10;
  return -1;
}

// As JSON.parse does: an own member, even one named __proto__.
export function setMember(object, key, value) {
  if (key === '__proto__') {
    Object.defineProperty(object, key, { value, writable: true, enumerable: true, configurable: true });
  } else {
    object[key] = value;
  }
}

export class JsonCursor {
  constructor(text, at = 0) {
    if (typeof text !== 'string') throw new TypeError('JSON text must be a string');
    this.text = text;
    this.at = at;
  }

  fail(what) {
    const found = this.at < this.text.length ? `"${this.text[this.at]}"` : 'the end of the text';
    throw new SyntaxError(`JSON: ${what} expected at offset ${this.at}, found ${found}`);
  }

  // The code of the next character after white space, NaN at the end.
  peek() {
    const { text } = this;
    let at = this.at;
    for (;;) {
      const c = text.charCodeAt(at);
      if (c !== 0x20 && c !== 0x0a && c !== 0x0d && c !== 0x09) break;
      at += 1;
    }
    this.at = at;
    return text.charCodeAt(at);
  }

  // Steps over the character `code` after white space, or fails.
  expect(code, what) {
    if (this.peek() !== code) this.fail(what);
    this.at += 1;
  }

  // After a member or element: true for the comma before another, false
  // for the closing bracket `close`.
  more(close) {
    const c = this.peek();
    this.at += 1;
    if (c === COMMA) return true;
    if (c === close) return false;
    this.at -= 1;
    return this.fail(`"," or "${String.fromCharCode(close)}"`);
  }

  value() {
    const c = this.peek();
    if (c === QUOTE) return this.string();
    if (c === OPEN_ARRAY) return this.array();
    if (c === OPEN_OBJECT) return this.object();
    if (c === MINUS || isDigit(c)) return this.number();
    if (c === 0x6e) return this.word('null', null);
    if (c === 0x74) return this.word('true', true);
    if (c === 0x66) return this.word('false', false);
    return this.fail('a value');
  }

  word(spelling, meaning) {
    if (!this.text.startsWith(spelling, this.at)) this.fail(spelling);
    this.at += spelling.length;
    return meaning;
  }

  array() {
    this.expect(OPEN_ARRAY, '"["');
    const out = [];
    if (this.peek() === CLOSE_ARRAY) {
      this.at += 1;
      return out;
    }
    do out.push(this.value());
    while (this.more(CLOSE_ARRAY));
    return out;
  }

  object() {
    this.expect(OPEN_OBJECT, '"{"');
    const out = {};
    if (this.peek() === CLOSE_OBJECT) {
      this.at += 1;
      return out;
    }
    do {
      const key = this.key();
      setMember(out, key, this.value());
    } while (this.more(CLOSE_OBJECT));
    return out;
  }

  // A member's name and the colon after it.
  key() {
    if (this.peek() !== QUOTE) this.fail('a member name');
    const key = this.string();
    this.expect(COLON, '":"');
    return key;
  }

  string() {
    const { text } = this;
    if (this.peek() !== QUOTE) this.fail('a string');
    const start = this.at + 1;
    // Most strings are their text between the quotes, with nothing to undo.
    const close = text.indexOf('"', start);
    if (close >= 0) {
      const plain = text.slice(start, close);
      if (!ESCAPE_OR_CONTROL.test(plain)) {
        this.at = close + 1;
        return plain;
      }
    }
    return this.escapedString(start);
  }

  escapedString(start) {
    const { text } = this;
    let out = '';
    let run = start;
    let at = start;
    for (;;) {
      const c = text.charCodeAt(at);
      if (c === QUOTE) break;
      if (c === BACKSLASH) {
        out += text.slice(run, at);
        at += 1;
        const e = text.charCodeAt(at);
        if (e === 0x75) {
          let unit = 0;
          for (let i = 1; i <= 4; i += 1) {
            const h = hexValue(text.charCodeAt(at + i));
            if (h < 0) {
              this.at = at + i;
              this.fail('a hexadecimal digit');
            }
            unit = unit * 16 + h;
          }
          // Each \u is one UTF-16 unit: a pair of them makes one character
          // beyond the BMP, a lone half stays as JSON.parse keeps it.
          out += String.fromCharCode(unit);
          at += 5;
        } else {
          const single = SINGLE_ESCAPES[e];
          if (single === undefined) {
            this.at = at;
            this.fail('an escape');
          }
          out += single;
          at += 1;
        }
        run = at;
      } else if (c < 0x20 || Number.isNaN(c)) {
        this.at = at;
        this.fail(Number.isNaN(c) ? 'the closing quote' : 'an escaped control character');
      } else {
        at += 1;
      }
    }
    this.at = at + 1;
    return out + text.slice(run, at);
  }

  number() {
    const { text } = this;
    const start = this.at;
    let at = start;
    if (text.charCodeAt(at) === MINUS) at += 1;
    const first = text.charCodeAt(at);
    if (first === ZERO) {
      at += 1;
    } else if (isDigit(first)) {
      while (isDigit(text.charCodeAt(at))) at += 1;
    } else {
      this.at = at;
      this.fail('a digit');
    }
    let integral = true;
    if (text.charCodeAt(at) === DOT) {
      integral = false;
      at += 1;
      at = this.digits(at);
    }
    const e = text.charCodeAt(at) | 0x20;
    if (e === 0x65) {
      integral = false;
      at += 1;
      const sign = text.charCodeAt(at);
      if (sign === PLUS || sign === MINUS) at += 1;
      at = this.digits(at);
    }
    this.at = at;
    const spelled = text.slice(start, at);
    const number = Number(spelled);
    // Every integer within ±(2^53 − 1) is exact as a double; any other one
    // would be rounded.
    return integral && !Number.isSafeInteger(number) ? BigInt(spelled) : number;
  }

  // One or more digits from `at`; answers the offset after them.
  digits(at) {
    const { text } = this;
    if (!isDigit(text.charCodeAt(at))) {
      this.at = at;
      this.fail('a digit');
    }
    let end = at + 1;
    while (isDigit(text.charCodeAt(end))) end += 1;
    return end;
  }

  // Nothing but white space to the end.
  end() {
    if (!Number.isNaN(this.peek())) this.fail('the end of the text');
  }
}

// The value of a whole JSON text.
export function readJson(text) {
  const cursor = new JsonCursor(text);
  const value = cursor.value();
  cursor.end();
  return value;
}
