// The behaviour shared by the page's editable text blocks (the secret text
// area and the token input): they are editable elements, not native inputs,
// so their text is read from the element itself.
//
// The value follows every edit: an `input` event comes for typing, pasting
// from the keyboard or the Edit menu, cutting, dropping and undoing; a key
// release is read as well. A paste inserts the clipboard's plain text
// without its trailing white space. A lone line break (what an emptied
// block often keeps) counts as empty.
import { onMounted, ref, watch } from 'vue';
import { AppUtil } from '@/store/app_util.js';
import { useTimers } from '../ui/delay.js';

const BLOCKS = new Set(['DIV', 'P', 'LI']);

// The text of an editable element: its text nodes, a line break for each
// <br>, and one before a block that follows other text (the browser wraps
// new lines in blocks).
export function readEditableText(root) {
  let out = '';
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === 3) {
        out += child.data;
      } else if (child.nodeType === 1) {
        if (child.tagName === 'BR') {
          out += '\n';
          continue;
        }
        if (BLOCKS.has(child.tagName) && out !== '' && !out.endsWith('\n')) out += '\n';
        walk(child);
      }
    }
  };
  walk(root);
  return out === '\n' ? '' : out;
}

// Inserts plain text at the caret inside the element (at its end when the
// caret is elsewhere), for a browser whose editing command refused it.
function insertAtCaret(element, text) {
  const selection = window.getSelection?.();
  let range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
  if (!range || !element.contains(range.commonAncestorContainer)) {
    range = document.createRange();
    range.selectNodeContents(element);
    range.collapse(false);
  }
  range.deleteContents();
  const node = document.createTextNode(text);
  range.insertNode(node);
  range.setStartAfter(node);
  range.collapse(true);
  selection?.removeAllRanges();
  selection?.addRange(range);
}

// props: value and focus; emit: the component's emit, for change(text).
export function useEditableText(props, emit) {
  const element = ref(null);
  const { later } = useTimers();
  // The text last shown or reported: an edit is reported once, and a value
  // that comes back from the owner is not written over the caret again.
  let current = typeof props.value === 'string' ? props.value : '';

  function handleEdit() {
    if (!element.value) return;
    const text = readEditableText(element.value);
    if (text === current) return;
    current = text;
    emit('change', text);
  }

  function handlePaste(event) {
    event.preventDefault();
    const text = (event.clipboardData?.getData('text/plain') ?? '').trimEnd();
    if (text === '' || !element.value) return;
    let inserted = false;
    try {
      inserted = AppUtil.insertText(element.value, text) === true;
    } catch {
      inserted = false;
    }
    if (!inserted) insertAtCaret(element.value, text);
    handleEdit();
  }

  watch(
    () => props.value,
    (value) => {
      const text = typeof value === 'string' ? value : '';
      if (text === current) return;
      current = text;
      if (element.value) element.value.textContent = text;
    },
  );

  onMounted(() => {
    if (element.value) element.value.textContent = current;
    if (props.focus) later(0.1, () => element.value?.focus());
  });

  return { element, handleEdit, handlePaste };
}
