// The helpers' examples, the minimum durations on a fake clock, and the
// zoom bounds.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppUtil } from '@/store/app_util.js';

describe('AppUtil formats', () => {
  it.each([
    [0, '0 B'],
    [1.25, '1.3 B'],
    [999.5, '999.5 B'],
    [1000, '1000 B'],
    [1001, '1 KB'],
    [1500, '2 KB'],
    [2500000, '2500 KB'],
  ])('formatFileSize(%j) is %j', (n, text) => {
    expect(AppUtil.formatFileSize(n)).toBe(text);
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1.0k'],
    [12345, '12.3k'],
    [999999, '1000.0k'],
  ])('formatNaturalNumber(%j) is %j', (n, text) => {
    expect(AppUtil.formatNaturalNumber(n)).toBe(text);
  });

  // Built from local parts, so the time zone of the machine does not move
  // the day or the hour. Blanks are folded: some locales put a narrow
  // no-break space before "PM".
  const moment = new Date(2024, 2, 5, 14, 7).getTime();
  const fold = (text) => text.replace(/\s/gu, ' ');

  it.each([
    ['formatDate', 'en-US', 'Mar 5, 2024'],
    ['formatDate', 'de-DE', '05.03.2024'],
    ['formatDateTime', 'en-US', 'Mar 5, 2:07 PM'],
    ['formatDateTime', 'de-DE', '5. März, 14:07'],
    ['formatTime', 'en-US', '2:07 PM'],
    ['formatTime', 'de-DE', '14:07'],
  ])('%s in %s', (helper, locale, text) => {
    expect(fold(AppUtil[helper](moment, locale))).toBe(text);
  });

  it('formats in the system locale by default, from milliseconds, texts and dates', () => {
    const system = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' }).format(moment);
    for (const value of [moment, String(moment), new Date(moment)]) {
      expect(AppUtil.formatDate(value)).toBe(system);
    }
    expect(AppUtil.formatDate(null)).toBe('');
    expect(AppUtil.formatTime('not a date')).toBe('');
  });

  it('toDateObject', () => {
    const date = new Date(moment);
    expect(AppUtil.toDateObject(date)).toBe(date);
    expect(AppUtil.toDateObject(moment).getTime()).toBe(moment);
    expect(AppUtil.toDateObject('2024-03-05T10:00:00Z').getTime()).toBe(Date.UTC(2024, 2, 5, 10));
  });
});

describe('AppUtil texts', () => {
  const fifty = 'x'.repeat(50);
  it.each([
    ['short', 'a short text', 'a short text'],
    ['n - 3 characters', 'x'.repeat(47), 'x'.repeat(47)],
    ['n - 2 characters: marked, nothing lost', 'x'.repeat(48), `${'x'.repeat(48)}...`],
    ['exactly n', fifty, `${fifty}...`],
    ['longer: first n kept', `${fifty}tail`, `${fifty}...`],
    ['blanks before the cut dropped', `${'x'.repeat(45)}     and more`, `${'x'.repeat(45)}...`],
    ['empty', '', ''],
  ])('truncate at 50: %s', (_, text, result) => {
    expect(AppUtil.truncate(text, 50)).toBe(result);
  });

  it.each([
    ['Target table is required', 'target_table'],
    ['SQL query is required', 'sql_query'],
    ['Title is required', 'title'],
    ['  Extension id  is required', 'extension_id'],
    ['Table name 2 is required', 'table_name 2'],
    ['Failed to get schema', null],
    [' is required', null],
    ['Target table is required.', null],
    ['Target-table is required', null],
    ['Target table is required\nor so', null],
    [null, null],
  ])('parseErrorField(%j) is %j', (message, field) => {
    expect(AppUtil.parseErrorField(message)).toBe(field);
  });

  it.each([
    ['Sales2024', 'sales_2024'],
    ['2024 report', 'i2024_report'],
    ['myTable', 'my_table'],
    ['q4', 'q_4'],
    ['report 2024', 'report_2024'],
    ['My Big  Table!', 'my_big_table'],
    ['HTTPServer logs', 'http_server_logs'],
    ['__a--b__', 'a_b'],
    ['Zürich Q3 Sales', 'z_rich_q_3_sales'],
    ['!!!', ''],
    ['', ''],
  ])('toSnakeId(%j) is %j', (title, id) => {
    expect(AppUtil.toSnakeId(title)).toBe(id);
  });

  it('mapWithKeys takes each key from the source, "" where missing or empty', () => {
    const source = { token: 'abc', region: '', extra: 'x', zero: 0, none: null };
    expect(AppUtil.mapWithKeys(source, ['token', 'region', 'account', 'zero', 'none'])).toEqual({
      token: 'abc',
      region: '',
      account: '',
      zero: 0,
      none: '',
    });
    expect(AppUtil.mapWithKeys({}, ['a', 'b'])).toEqual({ a: '', b: '' });
    expect(AppUtil.mapWithKeys(null, ['a'])).toEqual({ a: '' });
    expect(AppUtil.mapWithKeys(source, ['toString'])).toEqual({ toString: '' });
  });

  it('randomInt stays within both bounds and reaches each', () => {
    const seen = new Set();
    for (let i = 0; i < 500; i += 1) seen.add(AppUtil.randomInt(1, 4));
    expect([...seen].sort()).toEqual([1, 2, 3, 4]);
    expect(AppUtil.randomInt(7, 7)).toBe(7);
  });
});

describe('AppUtil clocks', () => {
  afterEach(() => vi.useRealTimers());

  // Resolves when the promise settles, noting the fake clock at that time.
  function timed(promise) {
    const started = Date.now();
    return promise.then(
      (value) => ({ value, after: Date.now() - started }),
      (error) => ({ error, after: Date.now() - started }),
    );
  }
  const work = (ms, outcome) => () =>
    new Promise((resolve, reject) =>
      setTimeout(() => (outcome instanceof Error ? reject(outcome) : resolve(outcome)), ms),
    );

  it.each([
    ['quick work is stretched', 50, 'done', 300],
    ['long work is not', 1000, 'done', 1000],
    ['a quick failure is held back', 50, new Error('Failed'), 300],
  ])('call(0.3, …): %s', async (_, ms, outcome, after) => {
    vi.useFakeTimers();
    const result = timed(AppUtil.call(0.3, work(ms, outcome)));
    await vi.advanceTimersByTimeAsync(after - 1);
    let settled = false;
    result.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const { value, error, after: took } = await result;
    expect(took).toBe(after);
    if (outcome instanceof Error) expect(error).toBe(outcome);
    else expect(value).toBe(outcome);
  });

  it('call takes a promise as well as a function', async () => {
    vi.useFakeTimers();
    const result = timed(AppUtil.call(0.2, Promise.resolve(7)));
    await vi.advanceTimersByTimeAsync(200);
    expect(await result).toEqual({ value: 7, after: 200 });
  });

  it('sleep waits the seconds given, one by default, none for zero or less', async () => {
    vi.useFakeTimers();
    const one = timed(AppUtil.sleep());
    const half = timed(AppUtil.sleep(0.5));
    const none = timed(AppUtil.sleep(-1));
    await vi.advanceTimersByTimeAsync(1000);
    expect((await one).after).toBe(1000);
    expect((await half).after).toBe(500);
    expect((await none).after).toBe(0);
  });

  it('nowEpoch is whole seconds, rounded', () => {
    vi.useFakeTimers({ now: 1700000000499 });
    expect(AppUtil.now()).toBe(1700000000499);
    expect(AppUtil.nowEpoch()).toBe(1700000000);
    vi.setSystemTime(1700000000500);
    expect(AppUtil.nowEpoch()).toBe(1700000001);
  });
});

describe('AppUtil zoom', () => {
  it.each([
    [100, 100],
    [49, 50],
    [201, 200],
    [101.6, 102],
    ['120', 120],
    ['big', 100],
    [Number.NaN, 100],
    [null, 100],
  ])('clampZoom(%j) is %j', (percent, zoom) => {
    expect(AppUtil.clampZoom(percent)).toBe(zoom);
  });

  it.each([
    [100, '0', 100],
    [140, '0', 100],
    [100, '1', 102],
    [90, '-1', 88],
    [200, '1', 200],
    [51, '-1', 50],
    [100, '2', 104],
    [100, 'x', 100],
    [100, '', 100],
    [100, null, 100],
  ])('the zoom event from %j with step %j gives %j', (current, step, zoom) => {
    expect(AppUtil.nextZoom(current, step)).toBe(zoom);
  });
});
