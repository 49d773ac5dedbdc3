// The result table: how values read, the header, and a result far larger
// than the window, of which only the rows in view are in the document.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { isProxy, markRaw } from 'vue';
import UiTableData from '@/screens/editor/UiTableData.vue';
import { textSummary } from '@/screens/editor/text_summary.js';
import { AppUtil } from '@/store/app_util.js';
import { readQueryResult } from '@/store/query_result.js';
import { TABLE_VIEW } from './fixtures.js';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
});

async function mountTable(props) {
  wrapper = mount(UiTableData, { props, attachTo: document.body });
  await flushPromises();
  return wrapper;
}

const cells = (row) => row.findAll('[role="cell"]').map((c) => c.text());
const rowNumbers = (w) => w.findAll('.ui-table-data-row [role="rowheader"]').map((c) => Number(c.text()));

async function scrollTo(w, top) {
  const scroller = w.find('.ui-table-data').element;
  scroller.scrollTop = top;
  scroller.dispatchEvent(new Event('scroll'));
  await flushPromises();
}

describe('UiTableData values', () => {
  const long = (n) => 'abcdefghij'.repeat(Math.ceil(n / 10)).slice(0, n);

  it.each([
    ['a text of 1000 characters whole', long(1000), long(1000)],
    ['a text of 1001 characters as its start and size', long(1001), 'abcdefghijabcdefghij ... (1 KB) '],
    ['a text of 2500 characters', long(2500), 'abcdefghijabcdefghij ... (3 KB) '],
    ['null as NULL', null, 'NULL'],
    ['a number as written', 3.25, '3.25'],
    ['an integer beyond 2^53 with every digit', 9007199254740993n, '9007199254740993'],
    ['the smallest 64-bit integer with every digit', -9223372036854775808n, '-9223372036854775808'],
    ['the text NULL as itself', 'NULL', 'NULL'],
    ['the empty text as nothing', '', ''],
  ])('shows %s', async (_, value, shown) => {
    const w = await mountTable({ columns: ['v'], dtypes: ['text'], rows: [[value]] });
    const cell = w.find('.ui-table-data-row [role="cell"]');
    // textContent: the trailing blank after the size is part of the text.
    expect(cell.element.textContent).toBe(shown);
    expect(cell.classes('is-null')).toBe(value === null);
  });

  it('counts characters, not halves of a surrogate pair', async () => {
    const value = '😀'.repeat(1001);
    const w = await mountTable({ columns: ['v'], dtypes: ['text'], rows: [[value]] });
    expect(w.find('[role="cell"]').element.textContent).toBe(`${'😀'.repeat(20)} ... (1 KB) `);
    const whole = '😀'.repeat(600);
    await w.setProps({ rows: [[whole]] });
    expect(w.find('[role="cell"]').element.textContent).toBe(whole);
  });

  it('shows markup in values and names as text', async () => {
    const hostile = '<img src=x onerror="window.__hit=1"><b>b</b>';
    const w = await mountTable({ columns: [hostile], dtypes: ['text'], rows: [[hostile]] });
    expect(w.find('img').exists()).toBe(false);
    expect(w.find('b').exists()).toBe(false);
    expect(w.find('.ui-table-data-name').text()).toBe(hostile);
    expect(w.find('[role="cell"]').text()).toBe(hostile);
  });

  it('heads the columns with the row icon and each type icon, and numbers rows from 1', async () => {
    const w = await mountTable({
      columns: ['id', 'name', 'blob'],
      dtypes: ['int', 'text', 'blob'],
      rows: [[1, 'a', 'x'], [2, 'b', null]],
    });
    const heads = w.findAll('[role="columnheader"]');
    expect(heads.map((h) => h.text())).toEqual(['', 'id', 'name', 'blob']);
    // "blob" has no picture: its icon is empty.
    expect(heads.map((h) => h.findAll('path').length > 0)).toEqual([true, true, true, false]);
    expect(rowNumbers(w)).toEqual([1, 2]);
    expect(w.findAll('.ui-table-data-row').map(cells)).toEqual([['1', 'a', 'x'], ['2', 'b', 'NULL']]);
  });

  it('has no header cells for a result without columns', async () => {
    const w = await mountTable({ columns: [], dtypes: [], rows: [] });
    expect(w.findAll('[role="columnheader"]')).toHaveLength(0);
    expect(w.findAll('.ui-table-data-row')).toHaveLength(0);
  });

  it('sizes columns to their names and values, cuts them at 200 px of text, and gives the last one the rest', async () => {
    const w = await mountTable({
      columns: ['a', 'label', 'b'],
      dtypes: ['text', 'text', 'text'],
      rows: [['x'.repeat(500), 'ab', 'y']],
    });
    const tracks = w.find('.ui-table-data').element.style.getPropertyValue('--ui-table-columns');
    expect(tracks).toBe('calc(1ch + 17px) min(max(calc(1ch + 33px), calc(40ch + 17px)), 217px) '
      + 'min(max(calc(5ch + 33px), calc(2ch + 17px)), 217px) minmax(min(max(calc(1ch + 33px), calc(1ch + 17px)), 217px), 1fr)');
  });

  it('leaves room for a long text\'s whole summary', async () => {
    const w = await mountTable({ columns: ['body', 'n'], dtypes: ['text', 'int'], rows: [[long(5000), 1], ['s', 2]] });
    const tracks = w.find('.ui-table-data').element.style.getPropertyValue('--ui-table-columns');
    expect(tracks.split(' 1fr')[0]).toContain('max(min(max(calc(4ch + 33px), calc(1ch + 17px)), 217px), calc(32ch + 17px))');
    expect(w.find('.ui-table-data-row [role="cell"]').classes()).toContain('is-long');
  });
});

// The summary as the table first made it, walking the whole text into an
// array of its characters: what the table shows must not change.
function arraySummary(value) {
  if (typeof value !== 'string' || value.length <= 1000) return null;
  const chars = Array.from(value);
  if (chars.length <= 1000) return null;
  return `${chars.slice(0, 20).join('')} ... (${AppUtil.formatFileSize(chars.length)}) `;
}

describe('a long text\'s summary', () => {
  const x = (n) => 'x'.repeat(n);
  const smile = '\u{1F600}';
  it.each([
    ['the empty text', ''],
    ['a short ASCII text', 'abc'],
    ['exactly 1000 characters', x(1000)],
    ['1001 characters', x(1001)],
    ['1499 and 1500 characters, either side of a rounding', x(1499), x(1500)],
    ['a pair at the 20th character', `${x(19)}${smile}${x(2000)}`],
    ['a pair across the cut (19 and a half units)', `${x(19)}${smile}${smile}${x(2000)}`],
    ['21 pairs', smile.repeat(21) + x(1000)],
    ['pairs that bring 1001 units down to 1000 characters', smile + x(999)],
    ['pairs that bring 2000 units down to 1000 characters', smile.repeat(1000)],
    ['1001 pairs', smile.repeat(1001)],
    ['lone halves, each one character', `\uD800${x(999)}\uDC00`],
    ['a high half before another high half and a low one', `\uD800\uD800\uDC00${x(1000)}`],
    ['a high half at the very end', `${x(1000)}\uDBFF`],
    ['combining marks, each its own character', 'e\u0301'.repeat(600)],
    ['exactly 20 characters kept from a text of 20-character words', 'abcdefghijklmnopqrst'.repeat(60)],
    ['a very long text', x(3_000_000)],
    ['a very long text of pairs and ASCII', `${smile}a`.repeat(1_000_000)],
  ].map(([name, ...values]) => [name, values]))('is the same for %s', (_, values) => {
    for (const value of values) expect(textSummary(value)).toBe(arraySummary(value));
  });

  it('is null for what is no text', () => {
    for (const value of [null, undefined, 12, 9007199254740993n, ['x'.repeat(2000)]]) {
      expect(textSummary(value)).toBeNull();
    }
  });
});

describe('UiTableData reading its rows', () => {
  // Rows as the editor's ResultRows give them, a fresh array each time,
  // each read counted.
  const countedRows = (n, value) => {
    const reads = new Map();
    const rows = markRaw({
      length: n,
      at(index) {
        reads.set(index, (reads.get(index) ?? 0) + 1);
        return index >= 0 && index < n ? [index, value] : undefined;
      },
    });
    return { rows, reads };
  };

  it('reads and summarises a row once while it stays in view or sized the columns', async () => {
    const long = 'y'.repeat(200_000);
    const { rows, reads } = countedRows(5, long);
    const w = await mountTable({ columns: ['n', 'body'], dtypes: ['int', 'text'], rows });
    expect(w.findAll('.ui-table-data-row [role="cell"].is-long')).toHaveLength(5);
    await scrollTo(w, 3);
    await scrollTo(w, 0);
    expect([...reads.values()]).toEqual([1, 1, 1, 1, 1]);
    expect(w.find('.ui-table-data-row [role="cell"].is-long').element.textContent).toBe(`${'y'.repeat(20)} ... (200 KB) `);
  });

  it('reads a row again only once it has left the view and comes back', async () => {
    const { rows, reads } = countedRows(10_000, 'v');
    const w = await mountTable({ columns: ['n', 'v'], dtypes: ['int', 'text'], rows });
    const mid = 5000;
    await scrollTo(w, mid * 24);
    await scrollTo(w, mid * 24 + 5);
    expect(reads.get(mid + 2)).toBe(1);
    await scrollTo(w, 0);
    await scrollTo(w, mid * 24);
    expect(reads.get(mid + 2)).toBe(2);
    expect(rowNumbers(w)).toContain(mid + 3);
  });

  it('reads a new result afresh', async () => {
    const first = countedRows(3, 'a');
    const w = await mountTable({ columns: ['n', 'v'], dtypes: ['int', 'text'], rows: first.rows });
    const second = countedRows(3, 'b');
    await w.setProps({ rows: second.rows });
    expect(w.findAll('.ui-table-data-row').map(cells)).toEqual([['0', 'b'], ['1', 'b'], ['2', 'b']]);
    expect([...second.reads.values()]).toEqual([1, 1, 1]);
  });
});

// A million rows take a while to build in happy-dom on a busy machine.
describe('UiTableData with a million rows', { timeout: 60000 }, () => {
  const count = 1_000_000;
  const ROW = 24;
  const HEADER = 28;
  // As the editor gives them: read from the reply's text as they are shown.
  const manyRows = () => {
    const rows = new Array(count);
    for (let i = 0; i < count; i += 1) rows[i] = `[${i * 2},"row ${i}"]`;
    return markRaw(readQueryResult(`{"rows":[${rows.join(',')}]}`).rows);
  };
  // Where a row is drawn, measured from the top of the view.
  const inView = (w, number) => {
    const row = w.findAll('.ui-table-data-row').find((r) => r.find('[role="rowheader"]').text() === String(number));
    if (!row) return null;
    const top = Number(/translateY\((-?[\d.e+-]+)px\)/.exec(row.attributes('style'))[1]);
    return { row, top: top + HEADER - w.find('.ui-table-data').element.scrollTop };
  };

  it('keeps only the rows in view in the document, within a scroll height the browser can paint', async () => {
    const w = await mountTable({ columns: ['n', 'label'], dtypes: ['int', 'text'], rows: manyRows() });
    const shown = w.findAll('.ui-table-data-row');
    expect(shown.length).toBeGreaterThan(5);
    expect(shown.length).toBeLessThan(40);
    expect(rowNumbers(w)[0]).toBe(1);
    expect(inView(w, 1).top).toBe(HEADER);
    expect(inView(w, 2).top).toBe(HEADER + ROW);
    // 24 million pixels of rows scroll through 15 million.
    expect(w.find('.ui-table-data-body').element.style.height).toBe('15000000px');
    expect(w.find('.ui-table-data').attributes('aria-rowcount')).toBe(String(count + 1));
  });

  it.each([
    ['the end', 1, count],
    ['the middle', 0.5, 500_001],
    ['a tenth', 0.1, 100_001],
  ])('reaches %s, rows one under another', async (_, fraction, expected) => {
    const w = await mountTable({ columns: ['n', 'label'], dtypes: ['int', 'text'], rows: manyRows() });
    const boxMax = HEADER + 15_000_000 - TABLE_VIEW.height;
    await scrollTo(w, Math.round(boxMax * fraction));
    const numbers = rowNumbers(w);
    expect(numbers.length).toBeLessThan(40);
    const first = Math.min(...numbers.filter((n) => inView(w, n).top >= HEADER - ROW));
    expect(expected - first).toBeLessThan(TABLE_VIEW.height / ROW);
    const target = inView(w, expected);
    expect(target.top).toBeGreaterThanOrEqual(HEADER - ROW);
    expect(target.top).toBeLessThanOrEqual(TABLE_VIEW.height);
    expect(inView(w, numbers[1]).top - inView(w, numbers[0]).top).toBeCloseTo(ROW, 5);
    if (expected === count) {
      // The last row sits at the foot of the view, with its values.
      expect(target.top).toBeCloseTo(TABLE_VIEW.height - ROW, 0);
      expect(cells(target.row)).toEqual([String((count - 1) * 2), `row ${count - 1}`]);
    }
  });

  it('needs no scaling for a result the browser can paint', async () => {
    const rows = markRaw(Array.from({ length: 1000 }, (_, i) => [i]));
    const w = await mountTable({ columns: ['n'], dtypes: ['int'], rows });
    expect(w.find('.ui-table-data-body').element.style.height).toBe('24000px');
    await scrollTo(w, 24000 + HEADER - TABLE_VIEW.height);
    expect(inView(w, 1000).top).toBe(TABLE_VIEW.height - ROW);
    expect(isProxy(rows)).toBe(false);
  });
});
