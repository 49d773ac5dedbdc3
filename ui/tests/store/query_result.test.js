// The reader of JSON text with exact integers, and the editor's query result
// read from its reply's text with its rows found in one pass and read one by
// one: every value reads as JSON.parse reads it but for integers beyond
// 2^53, which keep their digits.
import { describe, expect, it } from 'vitest';
import { reactive } from 'vue';
import { readJson } from '@/store/exact_json.js';
import { readQueryResult, ResultRows } from '@/store/query_result.js';

describe('readJson', () => {
  it.each([
    ['2^53 - 1', '9007199254740991', 9007199254740991],
    ['-(2^53 - 1)', '-9007199254740991', -9007199254740991],
    ['2^53', '9007199254740992', 9007199254740992n],
    ['2^53 + 1', '9007199254740993', 9007199254740993n],
    ['-(2^53 + 1)', '-9007199254740993', -9007199254740993n],
    ['the largest 64-bit integer', '9223372036854775807', 9223372036854775807n],
    ['the smallest 64-bit integer', '-9223372036854775808', -9223372036854775808n],
    ['zero', '0', 0],
    ['minus zero', '-0', -0],
    ['a float beyond 2^53 stays a double', '9007199254740993.0', 9007199254740992],
    ['an exponent makes a double', '1e300', 1e300],
    ['a negative exponent', '-2.5E-7', -2.5e-7],
    ['a signed exponent on an integer', '1e+2', 100],
    ['a decimal', '0.1', 0.1],
    ['a double as the back end writes it', '250000.1', 250000.1],
  ])('reads %s', (_, text, expected) => {
    const value = readJson(text);
    expect(typeof value).toBe(typeof expected);
    expect(Object.is(value, expected) || value === expected).toBe(true);
  });

  it('keeps every digit of a large integer in its text form', () => {
    expect(String(readJson('[-9223372036854775808]')[0])).toBe('-9223372036854775808');
    expect(String(readJson('9007199254740993'))).toBe('9007199254740993');
  });

  it.each([
    ['escapes', String.raw`["a\"b\\c\/d\b\f\n\r\t", "\\\"", "x\\"]`],
    ['\\u escapes', String.raw`"\u0041\u00e9\u4e2d\u0000\u001F"`],
    ['a surrogate pair written as two escapes', String.raw`"\ud83d\ude00 and \uD83D\uDE00"`],
    ['a lone half of a pair', String.raw`["\ud800", "\udfff x"]`],
    ['characters as they are', '"😀 ü ẞ \u2028"'],
    ['nesting', '{"a":[{"b":[[],{}]},"[\\"]",null],"c":{"d":"}"}}'],
    ['white space everywhere', ' \n\t{ "a" : [ 1 , true , false , null ] }\r\n'],
    ['a member named __proto__', '{"__proto__":{"x":1},"y":2}'],
    ['a later member of the same name wins', '{"a":1,"a":2}'],
    ['a long text', JSON.stringify(['x'.repeat(100_000) + '\\"'])],
  ])('reads %s as JSON.parse does', (_, text) => {
    const value = readJson(text);
    expect(value).toStrictEqual(JSON.parse(text));
    if (text.includes('__proto__')) expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
  });

  it.each([
    ['a trailing comma in an array', '[1,]'],
    ['a trailing comma in an object', '{"a":1,}'],
    ['an unknown escape', String.raw`"\x41"`],
    ['a short \\u escape', String.raw`"\u12G4"`],
    ['a string that does not end', '"abc'],
    ['a string ending in an escaped quote', String.raw`"abc\"`],
    ['a raw control character', '"a\nb"'],
    ['a leading zero', '01'],
    ['a point without digits', '1.'],
    ['a minus alone', '-'],
    ['an exponent without digits', '1e'],
    ['a word cut short', 'tru'],
    ['elements without a comma', '[1 2]'],
    ['a member without a colon', '{"a" 1}'],
    ['a member name that is no string', '{a:1}'],
    ['text after the value', '1 2'],
    ['nothing', ''],
  ])('refuses %s', (_, text) => {
    expect(() => JSON.parse(text)).toThrow(SyntaxError);
    expect(() => readJson(text)).toThrow(SyntaxError);
  });
});

// A reply's text as the back end writes it (compact, keys in this order).
const replyText = (rows, fields = {}) =>
  `{"columns":${JSON.stringify(fields.columns ?? ['v'])},"duration":${fields.duration ?? 7},`
  + `"data_types":${JSON.stringify(fields.data_types ?? ['text'])},"rows":[${rows.join(',')}],`
  + `"total_rows":${rows.length}}`;

const allRows = (rows) => Array.from({ length: rows.length }, (_, i) => rows.at(i));

describe('readQueryResult', () => {
  it('reads the members whole and the rows one by one', () => {
    const result = readQueryResult(replyText(['[1,"a",null]', '[2,"b",2.5]'], {
      columns: ['n', 's', 'x'], data_types: ['int', 'text', 'real'], duration: 1234,
    }));
    expect(result.columns).toEqual(['n', 's', 'x']);
    expect(result.data_types).toEqual(['int', 'text', 'real']);
    expect(result.duration).toBe(1234);
    expect(result.total_rows).toBe(2);
    expect(result.rows).toBeInstanceOf(ResultRows);
    expect(result.rows.length).toBe(2);
    expect(allRows(result.rows)).toEqual([[1, 'a', null], [2, 'b', 2.5]]);
    // As an array's at(): from the end, and nothing beyond either end.
    expect(result.rows.at(-1)).toEqual([2, 'b', 2.5]);
    expect(result.rows.at(2)).toBeUndefined();
    expect(result.rows.at(-3)).toBeUndefined();
    // Each read is a fresh row: changing one changes nothing kept.
    result.rows.at(0)[0] = 99;
    expect(result.rows.at(0)[0]).toBe(1);
  });

  it.each([0.5, -0.5, 1.5, NaN, Infinity, -Infinity, '0', '1', null, undefined, 1n, {}])(
    'finds no row at an index that is no whole number of its range: %s',
    (index) => {
      const result = readQueryResult(replyText(['[1]', '[2]'], { columns: ['n'] }));
      expect(result.rows.at(index)).toBeUndefined();
    },
  );

  it.each([
    ['brackets and commas inside texts', ['["],[", "[[", "{"]', '["}", "a,b"]']],
    ['escaped quotes and backslashes before a closing quote', [String.raw`["\\", "\"]\"", "a\\\\"]`, String.raw`["\\\"", "]"]`]],
    ['\\u escapes and surrogate pairs', [String.raw`["\u005d\u0022", "\ud83d\ude00"]`, '["😀]"]']],
    ['NULLs only', ['[null,null]', '[null,null]']],
    ['one column', ['[1]', '[2]', '[3]']],
    ['an empty row', ['[]', '[1]']],
    ['a long text', [JSON.stringify(['y'.repeat(50_000) + ']"', 1])]],
    ['floats with exponents', ['[1e300,-2.5E-7,0.1,1.0e+2]']],
  ])('finds every row through %s', (_, rows) => {
    const result = readQueryResult(replyText(rows));
    expect(result.rows.length).toBe(rows.length);
    expect(allRows(result.rows)).toStrictEqual(rows.map((r) => JSON.parse(r)));
  });

  it('reads the UTF-8 bytes of a reply as its text, characters of every width included', () => {
    const text = replyText(['["ü ẞ",1]', '["😀 \\u00e9 \u00e9",2]', '["",3]'], { columns: ['s', 'n'] });
    const fromBytes = readQueryResult(new TextEncoder().encode(text));
    const fromText = readQueryResult(text);
    expect(fromBytes.columns).toEqual(['s', 'n']);
    expect(allRows(fromBytes.rows)).toStrictEqual(allRows(fromText.rows));
    expect(fromBytes.rows.at(1)).toStrictEqual(['😀 é é', 2]);
    expect(fromBytes.rows.at(-1)).toStrictEqual(['', 3]);
  });

  it('keeps 64-bit integers exactly, among other values', () => {
    const rows = ['[9007199254740993,-9223372036854775808,"9223372036854775807"]',
      '[9223372036854775807,-9007199254740993,9007199254740991]'];
    const result = readQueryResult(replyText(rows, { columns: ['a', 'b', 'c'] }));
    expect(allRows(result.rows)).toStrictEqual([
      [9007199254740993n, -9223372036854775808n, '9223372036854775807'],
      [9223372036854775807n, -9007199254740993n, 9007199254740991],
    ]);
  });

  it('stays itself inside reactive state, where a proxy could not read it', () => {
    const state = reactive({ result: readQueryResult(replyText(['[1]', '[2]'])) });
    expect(state.result.rows.length).toBe(2);
    expect(state.result.rows.at(1)).toEqual([2]);
  });

  it('reads an empty result', () => {
    const result = readQueryResult('{"columns":[],"duration":0,"data_types":[],"rows":[],"total_rows":0}');
    expect(result.rows.length).toBe(0);
    expect(result.rows.at(0)).toBeUndefined();
    expect(result.columns).toEqual([]);
  });

  it('reads a result written with white space and its members in another order', () => {
    const value = { total_rows: 2, rows: [[1, 'a b'], [2, '']], columns: ['n', 's'], duration: 3, data_types: ['int', 'text'] };
    const result = readQueryResult(JSON.stringify(value, null, 2));
    expect(allRows(result.rows)).toEqual(value.rows);
    expect(result.total_rows).toBe(2);
  });

  it('reads a reply that is no object as its value', () => {
    expect(readQueryResult(' null ')).toBe(null);
    expect(readQueryResult('[1]')).toEqual([1]);
  });

  it('finds a million rows and reads the last one as written', { timeout: 60000 }, () => {
    const count = 1_000_000;
    const middle = '["id",7,0.25,"a [text], \\"quoted\\""]';
    const text = replyText([
      '["first",0,0.5,"x"]',
      `${middle},`.repeat(count - 3) + middle,
      '["last",9223372036854775807,-1.5e-300,"x\\"]"]',
    ], { columns: ['id', 'n', 'x', 's'] }).replace('"total_rows":3', `"total_rows":${count}`);
    const result = readQueryResult(text);
    expect(result.rows.length).toBe(count);
    expect(result.total_rows).toBe(count);
    expect(result.rows.at(0)).toEqual(['first', 0, 0.5, 'x']);
    expect(result.rows.at(500_000)).toEqual(['id', 7, 0.25, 'a [text], "quoted"']);
    expect(result.rows.at(-1)).toStrictEqual(['last', 9223372036854775807n, -1.5e-300, 'x"]']);
  });

  it.each([
    ['rows that do not end', '{"columns":[],"rows":[[1,2'],
    ['a string in a row that does not end', '{"rows":[["a]]}'],
    ['rows without a comma between them', '{"rows":[[1][2]]}'],
    ['text after the object', '{"rows":[]} x'],
    ['an object that does not end', '{"rows":[]'],
  ])('refuses %s', (_, text) => {
    expect(() => readQueryResult(text)).toThrow(SyntaxError);
  });

  it('reads a row that is malformed inside only when it is asked for, and then refuses it', () => {
    const result = readQueryResult('{"rows":[[1],[1,,2],[3]]}');
    expect(result.rows.length).toBe(3);
    expect(result.rows.at(2)).toEqual([3]);
    expect(() => result.rows.at(1)).toThrow(SyntaxError);
  });
});
