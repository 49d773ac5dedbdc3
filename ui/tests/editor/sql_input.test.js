// The SQL input: completion from the program's own list, the keys it
// answers, bracket closing, undo, and the font size it follows.
import { flushPromises } from '@vue/test-utils';
import { CompletionContext, completionStatus, currentCompletions, startCompletion } from '@codemirror/autocomplete';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SqlEditorHost } from '@/screens/editor/SqlEditorHost.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { appEvent, editorShown, hold, mountEditor, press, result, setup, type, unmountAll } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(async () => {
  await unmountAll();
  vi.useRealTimers();
});

const KEYWORDS = ['asc', 'between', 'desc', 'from', 'in', 'join', 'limit', 'like', 'order', 'select', 'where'];
const WORKSPACE = setup({
  tables: [
    { table_id: 'sales', columns: [{ column_id: 'sale_id', data_type: 'int' }, { column_id: 'amount', data_type: 'REAL' }] },
    { table_id: 'notes', columns: [{ column_id: 'body', data_type: 'text' }] },
  ],
  functions: [{ function_id: 'gh_search', complete: 'gh_search(query)' }],
});

async function mountWithWorkspace(answer = WORKSPACE) {
  fakeBridge.on('change_editor', () => answer);
  return mountEditor('play');
}

const view = () => SqlEditorHost.view;
const text = () => view().state.doc.toString();
const shownOptions = () => [...document.querySelectorAll('.cm-tooltip-autocomplete li')];

// Opens the list as the editor does while typing, and waits for it.
async function openCompletion() {
  startCompletion(view());
  await vi.advanceTimersByTimeAsync(100);
  await flushPromises();
}

// The source's answer for a text with the caret at its end, from a context
// the editor itself would make.
function complete(doc, explicit = false) {
  const state = EditorState.create({ doc });
  return SqlEditorHost.complete(new CompletionContext(state, doc.length, explicit));
}

describe('the completion list', () => {
  it('is the keywords, then each table followed by its columns, then the functions with their text', async () => {
    await mountWithWorkspace();
    const answer = complete('select s');
    expect(answer.from).toBe('select '.length);
    expect(answer.options).toEqual([
      ...KEYWORDS.map((label) => ({ label, type: 'keyword' })),
      { label: 'sales', type: 'table' },
      { label: 'sale_id', type: 'column-int' },
      { label: 'amount', type: 'column-REAL' },
      { label: 'notes', type: 'table' },
      { label: 'body', type: 'column-text' },
      { label: 'gh_search', type: 'function', apply: 'gh_search(query)' },
    ]);
  });

  it('offers nothing before any word is typed, unless asked for', async () => {
    await mountWithWorkspace();
    expect(complete('select ')).toBe(null);
    expect(complete('select ', true).from).toBe('select '.length);
    expect(complete('select ', true).options).toHaveLength(17);
  });

  it('starts with the keywords alone and follows each change of the connections', async () => {
    const answers = [setup(), WORKSPACE];
    fakeBridge.on('get_connections', () => [{ connection_id: 'c1', title: 'GitHub', extension_id: 'x', prefix: 'gh' }]);
    fakeBridge.on('change_editor', () => answers.shift());
    const wrapper = await mountEditor('play');
    expect(complete('s').options.map((o) => o.label)).toEqual(KEYWORDS);
    await wrapper.find('.ui-connection-tree-item').trigger('click');
    await flushPromises();
    expect(complete('s').options.at(-1)).toEqual({ label: 'gh_search', type: 'function', apply: 'gh_search(query)' });
  });

  it('shows at most three options at once, each with the picture of its type', async () => {
    await mountWithWorkspace();
    await type('select ');
    // Asked for by key with no word typed: every option of the list.
    await openCompletion();
    expect(completionStatus(view().state)).toBe('active');
    expect(currentCompletions(view().state)).toHaveLength(17);
    expect(shownOptions()).toHaveLength(3);
    for (const option of shownOptions()) {
      expect(option.querySelector('.sql-input-option-icon')).not.toBe(null);
    }
  });

  it.each([
    ['keyword', 'limi', true],
    ['table', 'note', true],
    ['column-int', 'sale_i', true],
    ['function', 'gh_s', true],
    ['column-REAL', 'amoun', false],
  ])('draws the option of type %s with a picture: %s', async (_, typed, drawn) => {
    await mountWithWorkspace();
    await type(typed);
    await openCompletion();
    const [first] = shownOptions();
    expect(first.querySelector('.cm-completionLabel').textContent.startsWith(typed)).toBe(true);
    expect(first.querySelectorAll('.sql-input-option-icon path').length > 0).toBe(drawn);
  });

  it('inserts a function\'s completion text with Tab', async () => {
    await mountWithWorkspace();
    await type('select gh_');
    await openCompletion();
    await vi.advanceTimersByTimeAsync(100);
    press('Tab');
    await flushPromises();
    expect(text()).toBe('select gh_search(query)');
    expect(completionStatus(view().state)).toBe(null);
  });

  it('shows names as text', async () => {
    const hostile = 'x<img src=x onerror="window.__hit=1">';
    await mountWithWorkspace(setup({ tables: [{ table_id: hostile, columns: [] }] }));
    await type('x');
    await openCompletion();
    expect(document.querySelector('.cm-tooltip-autocomplete img')).toBe(null);
    expect(shownOptions()[0].querySelector('.cm-completionLabel').textContent).toBe(hostile);
  });
});

describe('the keys', () => {
  it('Tab indents and Shift-Tab takes the indent back while no list is open', async () => {
    await mountEditor('play');
    await type('select 1');
    press('Tab');
    expect(text()).toBe('  select 1');
    press('Tab', { shift: true });
    expect(text()).toBe('select 1');
  });

  it('Ctrl-Enter closes an open list and runs the query', async () => {
    fakeBridge.on('editor_query', () => result());
    await mountWithWorkspace();
    await type('select sa');
    await openCompletion();
    expect(completionStatus(view().state)).toBe('active');
    press('Enter', { ctrl: true });
    await flushPromises();
    expect(completionStatus(view().state)).toBe(null);
    expect(fakeBridge.callsOf('editor_query')).toEqual([{ editor_id: 'e1', sql_query: 'select sa' }]);
    expect(text()).toBe('select sa');
  });

  it('Ctrl-Z takes typing back, Ctrl-Shift-Z brings it again', async () => {
    await mountEditor('play');
    await type('select 1');
    press('z', { ctrl: true });
    expect(text()).toBe('');
    press('z', { ctrl: true, shift: true });
    expect(text()).toBe('select 1');
  });

  it('closes brackets and quotes as they are typed', async () => {
    await mountEditor('play');
    const typeChar = (ch) => {
      const at = view().state.selection.main.head;
      const handled = view().state.facet(EditorView.inputHandler)
        .some((handler) => handler(view(), at, at, ch, () => view().state.update({ changes: { from: at, insert: ch } })));
      if (!handled) view().dispatch({ changes: { from: at, insert: ch }, selection: { anchor: at + 1 } });
    };
    for (const ch of 'count(') typeChar(ch);
    expect(text()).toBe('count()');
    typeChar("'");
    expect(text()).toBe("count('')");
  });
});

describe('the font size', () => {
  // The size and line height of the font rule that the editor's own classes
  // carry, read from the style sheet the editor writes.
  function fontRule() {
    const css = [...document.querySelectorAll('style')].map((tag) => tag.textContent).join('\n');
    let found = null;
    for (const name of view().dom.classList) {
      const escaped = name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      const rule = new RegExp(`\\.${escaped} \\.cm-scroller\\s*\\{[^}]*font-size:\\s*(\\d+px);\\s*line-height:\\s*(\\d+px)`);
      const match = rule.exec(css);
      if (match) found = { size: match[1], line: match[2] };
    }
    return found;
  }

  it('starts at the stored size, lines 9 px higher, and "reload_editor" applies a new size keeping the text', async () => {
    localStorage.setItem('editor_font_size', '16');
    await mountEditor('play');
    expect(fontRule()).toEqual({ size: '16px', line: '25px' });
    await type('select 1');
    localStorage.setItem('editor_font_size', '11');
    appEvent('reload_editor', null);
    await flushPromises();
    expect(fontRule()).toEqual({ size: '11px', line: '20px' });
    expect(text()).toBe('select 1');
  });

  // The start waits on the back end several times; a size chosen in the
  // main window while it waits is not lost, whichever reply is late.
  it.each([
    ['get_connections', []],
    ['manage_editor', null],
    ['change_editor', setup()],
  ])('applies a size broadcast while the start waits on %s', async (late, answer) => {
    const reply = hold(late);
    await mountEditor('play', 'e1', { settle: false });
    await flushPromises();
    expect(reply.count).toBe(1);
    localStorage.setItem('editor_font_size', '17');
    appEvent('reload_editor', null);
    await flushPromises();
    reply.answer(answer);
    await editorShown();
    expect(fontRule()).toEqual({ size: '17px', line: '26px' });
    await type('select 1');
    expect(text()).toBe('select 1');
  });

  it('applies a size that reaches the browser storage after its broadcast', async () => {
    await mountEditor('play');
    await type('select 1');
    // The broadcast came first and found the old size.
    appEvent('reload_editor', null);
    await flushPromises();
    expect(fontRule()).toEqual({ size: '14px', line: '23px' });
    localStorage.setItem('editor_font_size', '12');
    window.dispatchEvent(new StorageEvent('storage', { key: 'editor_font_size', newValue: '12' }));
    await flushPromises();
    expect(fontRule()).toEqual({ size: '12px', line: '21px' });
    expect(text()).toBe('select 1');
  });

  it('takes a size changed after the window read its settings and before the editor listened', async () => {
    await mountEditor('play', 'e1', {
      beforeStart: () => {
        localStorage.setItem('editor_font_size', '18');
        // Broadcast to a window whose editor is not listening yet.
        expect(appEvent('reload_editor', null)).toBe(0);
      },
    });
    expect(fontRule()).toEqual({ size: '18px', line: '27px' });
  });
});
