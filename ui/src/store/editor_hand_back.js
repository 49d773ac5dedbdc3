// How an "edit" editor hands its SQL back to the task pane that opened it.
// The editor window and the main window share nothing but broadcasts, and a
// broadcast that no page hears is simply lost (a main window closed, a pane
// left before the editor was ready), so the hand-back is an exchange of
// "app-event"s, each carrying the editor's id, that the editor waits on:
//
//   editor: HAND_BACK.ask     is the SQL of this editor still awaited?
//   pane:   HAND_BACK.waiting it is (the pane still waits for it)
//   editor: update_editor     the back end stores it and broadcasts it as
//                             "update-editor", which the pane takes
//   pane:   HAND_BACK.taken   the pane has the SQL
//
// Only after the last answer may the editor close its window. Asking first
// keeps the editor's workspace when no one waits, since update_editor ends
// the editor.
import { AppStore } from './app_store.js';

export const HAND_BACK = Object.freeze({ ask: 'editor_save', waiting: 'editor_waiting', taken: 'editor_taken' });

// How long the editor waits for each answer: the two windows' pages answer
// within milliseconds, unless there is no one to answer.
export const ANSWER_SECONDS = 3;

// Answers of one kind for one editor, noted as they come, each awaited with
// a time limit; `signal` (an AbortSignal) ends every wait at once.
function answerBook(signal) {
  const heard = new Set();
  const waiters = new Map();

  function note(kind) {
    heard.add(kind);
    waiters.get(kind)?.(true);
  }

  // Whether the answer came within the given seconds.
  function wait(kind, seconds) {
    if (heard.has(kind)) return Promise.resolve(true);
    if (signal?.aborted) return Promise.resolve(false);
    return new Promise((resolve) => {
      const end = (came) => {
        clearTimeout(timer);
        waiters.delete(kind);
        signal?.removeEventListener('abort', abandon);
        resolve(came);
      };
      const abandon = () => end(false);
      const timer = setTimeout(abandon, seconds * 1000);
      signal?.addEventListener('abort', abandon);
      waiters.set(kind, end);
    });
  }

  return { note, wait };
}

// The editor's side: hands `fields` ({ connections, sql_query }) of the
// editor back. Answers "taken" once the pane has the SQL; "unheard" when no
// pane waits for it (nothing is sent and the editor stays as it was);
// "untaken" when the editor was saved but no pane said it took the SQL. A
// failure of update_editor is thrown.
export async function handBackEditor(editorId, fields, { signal, seconds = ANSWER_SECONDS } = {}) {
  const answers = answerBook(signal);
  const mine = (e) => e.payload?.value === editorId;
  const stop = await AppStore.addListeners({
    [HAND_BACK.waiting]: (e) => mine(e) && answers.note('waiting'),
    [HAND_BACK.taken]: (e) => mine(e) && answers.note('taken'),
  });
  try {
    await AppStore.sendEvent(HAND_BACK.ask, editorId);
    if (!(await answers.wait('waiting', seconds))) return 'unheard';
    await AppStore.updateEditor(editorId, fields);
    return (await answers.wait('taken', seconds)) ? 'taken' : 'untaken';
  } finally {
    await AppStore.removeListener(stop);
  }
}

// The pane's side, for as long as it waits for the SQL of editor
// `editorId`: it answers the editor's question. Answers { stop, took }:
// stop ends the answering, took tells the editor the SQL has arrived.
// Nothing here fails: an answer that does not arrive is the editor's to
// report.
export async function awaitHandBack(editorId) {
  const answer = (kind) => AppStore.sendEvent(kind, editorId).catch(() => {});
  const stop = await AppStore.addListeners({
    [HAND_BACK.ask]: (e) => e.payload?.value === editorId && answer(HAND_BACK.waiting),
  });
  return {
    stop: () => AppStore.removeListener(stop),
    took: () => answer(HAND_BACK.taken),
  };
}
