// The code editor behind the SQL input, one per page: CodeMirror 6 with the
// SQLite dialect, undo history, bracket closing, the line and selection
// colours of the page, and completion from the program's own list (the
// keywords, the workspace's tables with their columns, the extensions'
// functions), never from the SQL language's keyword list.
//
// Only the editor's modules import this file, and the router loads them
// lazily, so CodeMirror comes with the editor window alone.
import {
  acceptCompletion,
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  closeCompletion,
} from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentLess, indentMore } from '@codemirror/commands';
import { sql, SQLite } from '@codemirror/lang-sql';
import { defaultHighlightStyle, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { Compartment, EditorState, Prec } from '@codemirror/state';
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightSpecialChars,
  keymap,
} from '@codemirror/view';
import { tags } from '@lezer/highlight';
import { iconFor } from '@/components/ui/icons.js';

const SVG = 'http://www.w3.org/2000/svg';

// The pictures of the completion list by option type. Columns borrow the
// data-type icons; a keyword and a boolean column have pictures of their own.
const OWN_ICONS = {
  keyword: { paths: [{ d: 'M3.5 6.5h11l5.5 5.5-5.5 5.5h-11z', solid: false }, { d: 'M7.5 12h5', solid: false }] },
  'column-bool': {
    paths: [
      { d: 'M8 7h8a5 5 0 0 1 0 10H8A5 5 0 0 1 8 7z', solid: false },
      { d: 'M13.5 12a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0-5 0z', solid: true },
    ],
  },
};
const SHARED_ICONS = {
  function: 'function',
  table: 'table',
  'column-date': 'dtype-date',
  'column-datetime': 'dtype-datetime',
  'column-int': 'dtype-int',
  'column-real': 'dtype-real',
  'column-json': 'dtype-json',
  'column-null': 'dtype-null',
  'column-text': 'dtype-text',
};

// The picture of an option type, or null for a type that has none.
export function completionIcon(type) {
  if (Object.hasOwn(OWN_ICONS, type)) return OWN_ICONS[type];
  if (Object.hasOwn(SHARED_ICONS, type)) return iconFor(SHARED_ICONS[type]);
  return null;
}

// Built from path data with DOM calls: nothing here is parsed as markup.
function renderIcon(completion) {
  const icon = completionIcon(completion.type);
  const box = document.createElement('span');
  box.className = 'sql-input-option-icon';
  box.setAttribute('aria-hidden', 'true');
  if (!icon) return box;
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '11');
  svg.setAttribute('height', '11');
  svg.setAttribute('stroke-width', String(icon.width ?? 2));
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  for (const part of icon.paths) {
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', part.d);
    path.setAttribute('fill', part.solid ? 'currentColor' : 'none');
    path.setAttribute('stroke', part.solid ? 'none' : 'currentColor');
    if (part.solid) path.setAttribute('fill-rule', 'evenodd');
    svg.appendChild(path);
  }
  box.appendChild(svg);
  return box;
}

const isMac = () => /Mac|iPhone|iPad/.test(globalThis.navigator?.platform ?? '');

// The word completion works on: letters, digits, "_" and "$" (a function's
// name carries its connection's prefix).
const WORD = /[\w$]*/;
const WORD_ONLY = /^[\w$]*$/;

// Keywords in the page's keyword colour, numbers in its constant colour,
// quoted identifiers in its string colour; every other token keeps the
// editor's default colours. A later rule for a tag wins over an earlier one.
const highlightStyle = HighlightStyle.define([
  ...defaultHighlightStyle.specs,
  { tag: tags.keyword, color: 'var(--code-color-keyword)' },
  { tag: tags.number, color: 'var(--code-color-constant)' },
  { tag: tags.special(tags.string), color: 'var(--code-color-string)' },
]);

const pageTheme = EditorView.theme({
  '&': { height: '100%', backgroundColor: 'var(--color-body)', color: 'var(--color-text)' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { overflow: 'auto' },
  '.cm-content': { padding: '10px 0', caretColor: 'var(--color-text)' },
  '.cm-line': { padding: '0 10px' },
  '.cm-activeLine': { backgroundColor: 'var(--code-color-line)' },
  '.cm-selectionBackground, &.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground': {
    backgroundColor: 'var(--code-color-select)',
  },
  '.cm-tooltip.cm-tooltip-autocomplete': {
    border: '1px solid var(--color-border-1)',
    borderRadius: '4px',
    backgroundColor: 'white',
    boxShadow: '2px 2px 0 var(--color-border-2)',
    overflow: 'hidden',
  },
  '.cm-tooltip.cm-tooltip-autocomplete > ul': { fontFamily: 'var(--font-mono)', fontSize: '12px', maxHeight: 'none' },
  '.cm-tooltip.cm-tooltip-autocomplete > ul > li': {
    display: 'flex',
    alignItems: 'center',
    gap: '6px',
    height: '25px',
    lineHeight: '25px',
    padding: '0 8px',
    boxSizing: 'border-box',
    color: 'var(--color-text)',
  },
  '.cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]': {
    backgroundColor: 'var(--color-ready)',
    color: 'var(--color-text)',
  },
  '.sql-input-option-icon': {
    display: 'inline-flex',
    flex: 'none',
    width: '11px',
    height: '11px',
    color: 'var(--color-text-info)',
  },
});

const fontRule = new Compartment();

export const SqlEditorHost = {
  view: null,
  completions: [],

  // The font rule: the text in the monospace font at `size` pixels, each
  // line `size` + 9 pixels high.
  buildTheme(size) {
    const pixels = Number(size);
    return EditorView.theme({
      '.cm-scroller': {
        fontFamily: 'var(--font-mono)',
        fontSize: `${pixels}px`,
        lineHeight: `${pixels + 9}px`,
      },
    });
  },

  // The program's list as completion source: every option whose label
  // matches the word before the caret (the editor ranks them); nothing for
  // no word, unless asked for by key.
  complete(context) {
    const word = context.matchBefore(WORD);
    if (!word || (word.from === word.to && !context.explicit)) return null;
    return { from: word.from, options: SqlEditorHost.completions, validFor: WORD_ONLY };
  },

  // Every extension of the input. `on` holds the change, save and submit
  // callbacks.
  extensions(fontSize, on) {
    const priority = [
      { key: 'Mod-s', preventDefault: true, run: () => (on.save?.(), true) },
      {
        key: 'Mod-Enter',
        preventDefault: true,
        run: (view) => {
          closeCompletion(view);
          on.submit?.();
          return true;
        },
      },
    ];
    // Cmd-comma opens the settings on a Mac: the input takes it and does nothing.
    if (isMac()) priority.push({ key: 'Mod-,', preventDefault: true, run: () => true });
    return [
      Prec.highest(keymap.of(priority)),
      highlightSpecialChars(),
      history(),
      drawSelection(),
      highlightActiveLine(),
      closeBrackets(),
      autocompletion({
        override: [SqlEditorHost.complete],
        maxRenderedOptions: 3,
        icons: false,
        addToOptions: [{ render: renderIcon, position: 20 }],
      }),
      sql({ dialect: SQLite }),
      syntaxHighlighting(highlightStyle),
      keymap.of([
        ...closeBracketsKeymap,
        // Tab takes the chosen option while the list is open, else indents.
        { key: 'Tab', run: (view) => acceptCompletion(view) || indentMore(view), shift: indentLess },
        ...historyKeymap,
        ...defaultKeymap,
      ]),
      pageTheme,
      fontRule.of(SqlEditorHost.buildTheme(fontSize)),
      EditorView.contentAttributes.of({ 'aria-label': 'SQL query', spellcheck: 'false' }),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) on.change?.(update.state.doc.toString());
      }),
    ];
  },

  // Builds the editor in `parent` with the text, the completion list and
  // the font size; on: { change(text), save(), submit() }.
  init(parent, text, completions, fontSize, on = {}) {
    SqlEditorHost.destroy();
    SqlEditorHost.completions = Array.isArray(completions) ? completions : [];
    SqlEditorHost.view = new EditorView({
      parent,
      state: EditorState.create({ doc: text ?? '', extensions: SqlEditorHost.extensions(fontSize, on) }),
    });
    return SqlEditorHost.view;
  },

  focus() {
    SqlEditorHost.view?.focus();
  },

  updateFontSize(size) {
    SqlEditorHost.view?.dispatch({ effects: fontRule.reconfigure(SqlEditorHost.buildTheme(size)) });
  },

  // The next completion offers the new list.
  updateCompletions(list) {
    SqlEditorHost.completions = Array.isArray(list) ? list : [];
  },

  destroy() {
    SqlEditorHost.view?.destroy();
    SqlEditorHost.view = null;
    SqlEditorHost.completions = [];
  },
};
