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

// A candidate with its labels lower-cased once, for scoring.
const entry = (icon, labels, run) => ({ icon, labels, keys: labels.map((label) => label.toLowerCase()), run });

const FIXED_ENTRIES = FIXED_LINKS.map(({ icon, labels, run }) => entry(icon, labels, run));

const connectionEntry = (c) => entry('connection', texts([c.title, c.connection_id]),
  route('connection', { connectionId: c.connection_id }));
const extensionEntry = (e) => entry('extension', texts([e.title, e.short, e.long]),
  route('extension', { extensionId: e.extension_id }));
const taskEntry = (t) => entry('task', texts([t.title, t.task_id]), route('task', { taskId: t.task_id }));

// The entries are made once for each list the store holds, not at every
// key: at ten thousand tasks making them again cost tens of milliseconds a
// key. The store replaces a list when it reads it anew and never changes
// one in place, so a list that is the same array has the same entries.
let last = { connections: null, extensions: null, tasks: null, entries: FIXED_ENTRIES };

const listOf = (value) => (Array.isArray(value) ? value : []);

// Every candidate, in the order that breaks ties: the same array while the
// store's lists are the same ones.
export function searchCandidates(store) {
  const connections = listOf(store.connections);
  const extensions = listOf(store.extensions);
  const tasks = listOf(store.tasks);
  if (connections !== last.connections || extensions !== last.extensions || tasks !== last.tasks) {
    last = {
      connections,
      extensions,
      tasks,
      entries: [...FIXED_ENTRIES, ...connections.map(connectionEntry), ...extensions.map(extensionEntry),
        ...tasks.map(taskEntry)],
    };
  }
  return last.entries;
}

function occurrences(text, part) {
  let count = 0;
  for (let at = text.indexOf(part); at !== -1; at = text.indexOf(part, at + part.length)) count += 1;
  return count;
}

// 100 for a label equal to the text, 2 plus the number of occurrences for
// one that holds it, 2 more for one that begins with it; `key` is the
// label lower-cased, `query` the text lower-cased and trimmed.
function keyScore(key, query) {
  if (!key.includes(query)) return 0;
  return (key === query ? 100 : 0) + 2 + occurrences(key, query) + (key.startsWith(query) ? 2 : 0);
}

export function labelScore(label, query) {
  return keyScore(label.toLowerCase(), query);
}

// The best two candidates that match the text, highest score first, equal
// scores in candidate order; none for a blank text. Only the best `limit`
// are kept while scoring: sorting every match cost more than the scoring
// when a first letter matches thousands of tasks.
export function searchResults(text, candidates, limit = 2) {
  const query = String(text ?? '').trim().toLowerCase();
  if (query === '' || limit <= 0) return [];
  const best = []; // { candidate, score }, best first
  for (const candidate of candidates) {
    let score = 0;
    for (const key of candidate.keys) score = Math.max(score, keyScore(key, query));
    // A later candidate passes an earlier one only with a higher score.
    if (score > 0 && (best.length < limit || score > best[best.length - 1].score)) {
      let at = best.length;
      while (at > 0 && best[at - 1].score < score) at -= 1;
      best.splice(at, 0, { candidate, score });
      if (best.length > limit) best.pop();
    }
  }
  return best.map(({ candidate }) => ({
    icon: candidate.icon,
    label: candidate.labels[0],
    run: candidate.run,
  }));
}
