// What the quick search finds: the fixed links to the screens, then every
// connection, catalogue entry and task of the store, scored against the
// text typed. A result is { icon, label, run } where run(context) takes the
// router and the store.

const route = (name, params) => ({ router }) => router.push(params ? { name, params } : { name });
const editor = (type) => ({ store }) => store.openEditor({ type });

const FIXED_LINKS = [
  ['setting', ['Settings > About', 'Version', 'Feedback', 'User input', 'Help', 'Support'], route('settings-about')],
  ['heart', ['Settings > Open Source', 'Contributors', 'Licences'], route('settings-opensource')],
  ['setting', ['Settings', 'Preferences', 'Theme color', 'Appearance', 'Zoom', 'Font', 'Text size'], route('settings')],
  ['setting', ['Settings > Editor', 'Font', 'Text size'], route('settings-editor')],
  ['setting', ['Settings > Extensions', 'SQLite version'], route('settings-extensions')],
  ['setting', ['Settings > Clear data', 'Data', 'Reset app data', 'Remove cache'], route('settings-clear')],
  ['log', ['Logs', 'Event'], route('logs')],
  ['task', ['Tasks', 'Jobs', 'Schedule'], route('tasks')],
  ['connection', ['Connections', 'Keys', 'oAuth', 'API Key'], route('connections')],
  ['sql-editor', ['SQL Editor', 'Sql', 'Database', 'IDE'], editor('play')],
  ['database', ['SQL Storage', 'tasks.sqlite', 'Sql', 'Database', 'Storage'], editor('tasks')],
  ['extension', ['Extensions', 'Sources', 'Data providers'], route('extensions')],
  ['plus', ['Add task', 'New task'], route('task-new')],
  ['plus', ['Add connection', 'New connection'], route('connection-new')],
].map(([icon, labels, run]) => ({ icon, labels, run }));

const texts = (values) => values.map((v) => (typeof v === 'string' ? v : '')).filter((v) => v !== '');

// Every candidate, in the order that breaks ties.
export function searchCandidates(store) {
  const connections = (store.connections ?? []).map((c) => ({
    icon: 'connection',
    labels: texts([c.title, c.connection_id]),
    run: route('connection', { connectionId: c.connection_id }),
  }));
  const extensions = (store.extensions ?? []).map((e) => ({
    icon: 'extension',
    labels: texts([e.title, e.short, e.long]),
    run: route('extension', { extensionId: e.extension_id }),
  }));
  const tasks = (store.tasks ?? []).map((t) => ({
    icon: 'task',
    labels: texts([t.title, t.task_id]),
    run: route('task', { taskId: t.task_id }),
  }));
  return [...FIXED_LINKS, ...connections, ...extensions, ...tasks];
}

function occurrences(text, part) {
  let count = 0;
  for (let at = text.indexOf(part); at !== -1; at = text.indexOf(part, at + part.length)) count += 1;
  return count;
}

// 100 for a label equal to the text, 2 plus the number of occurrences for
// one that holds it, 2 more for one that begins with it; all on lower-cased
// text. `query` is already lower-cased and trimmed.
export function labelScore(label, query) {
  const text = label.toLowerCase();
  let score = text === query ? 100 : 0;
  if (text.includes(query)) score += 2 + occurrences(text, query);
  if (text.startsWith(query)) score += 2;
  return score;
}

// The best two candidates that match the text, highest score first, equal
// scores in candidate order; none for a blank text.
export function searchResults(text, candidates, limit = 2) {
  const query = String(text ?? '').trim().toLowerCase();
  if (query === '') return [];
  const scored = [];
  candidates.forEach((candidate, index) => {
    const score = Math.max(0, ...candidate.labels.map((label) => labelScore(label, query)));
    if (score > 0) scored.push({ candidate, score, index });
  });
  scored.sort((a, b) => b.score - a.score || a.index - b.index);
  return scored.slice(0, limit).map(({ candidate }) => ({
    icon: candidate.icon,
    label: candidate.labels[0],
    run: candidate.run,
  }));
}
