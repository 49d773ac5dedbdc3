// The store against the fake bridge: every operation sends its command with
// the arguments the description holds it to, and puts the answer where the
// screens read it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge } from '../support/fake_bridge.js';
import { createAppStore } from '@/store/app_store.js';
import { CommandError } from '@/store/command_error.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const NOW = 1717171717171;

let store;
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('theme_color', 'aqua');
  vi.spyOn(Date, 'now').mockReturnValue(NOW);
  store = createAppStore();
});
afterEach(() => vi.restoreAllMocks());

const lastCall = () => fakeBridge.calls.at(-1);

// operation, what it sends.
const OPERATIONS = [
  ['refreshSetup()', (s) => s.refreshSetup(), 'get_setup', {}],
  ['refreshSettings()', (s) => s.refreshSettings(), 'get_settings', {}],
  ['refreshConnections()', (s) => s.refreshConnections(), 'get_connections', {}],
  ['refreshExtensions()', (s) => s.refreshExtensions(), 'get_extensions', { refresh: false }],
  ['refreshExtensions(true)', (s) => s.refreshExtensions(true), 'get_extensions', { refresh: true }],
  ['refreshExtensions(a click)', (s) => s.refreshExtensions(new Event('click')), 'get_extensions', { refresh: false }],
  ['refreshTasks()', (s) => s.refreshTasks(), 'get_tasks', {}],
  ['fetchCredentials', (s) => s.fetchCredentials('c1'), 'get_credentials', { connection_id: 'c1' }],
  ['fetchEvents (all options)', (s) => s.fetchEvents({ before_at: 5, offset: 25, limit: 25 }), 'get_events', { before_at: 5, offset: 25, limit: 25 }],
  ['fetchEvents (a limit only)', (s) => s.fetchEvents({ limit: 3 }), 'get_events', { before_at: NOW, offset: 0, limit: 3 }],
  ['fetchEvent', (s) => s.fetchEvent('e1'), 'get_event', { event_id: 'e1' }],
  ['fetchMetrics', (s) => s.fetchMetrics(), 'get_metrics', {}],
  ['fetchLatest', (s) => s.fetchLatest(), 'get_latest', {}],
  ['fetchTask', (s) => s.fetchTask('t1'), 'get_task', { task_id: 't1' }],
  ['fetchTaskRuns', (s) => s.fetchTaskRuns('t1'), 'get_task_runs', { task_id: 't1', limit: 3 }],
  ['fetchTaskRun', (s) => s.fetchTaskRun('r1'), 'get_task_run', { task_run_id: 'r1' }],
  ['runTask', (s) => s.runTask('t1'), 'run_task', { task_id: 't1' }],
  [
    'addRecord',
    (s) => s.addRecord('task', { title: 'Sales', sql_query: 'select 1', connections: ['c1'], target_table: 'sales' }),
    'add_record',
    { record: { title: 'Sales', sql_query: 'select 1', connections: ['c1'], target_table: 'sales', record_type: 'task' } },
  ],
  [
    'addRecord (credential)',
    (s) => s.addRecord('credential', { connection_id: 'c1', params: { token: 'abc' } }),
    'add_record',
    { record: { connection_id: 'c1', params: { token: 'abc' }, record_type: 'credential' } },
  ],
  [
    'updateRecord',
    (s) => s.updateRecord('connection', { connection_id: 'c1', title: 'Main', prefix: 'main' }),
    'update_record',
    { record: { connection_id: 'c1', title: 'Main', prefix: 'main', record_type: 'connection' } },
  ],
  [
    'removeRecord',
    (s) => s.removeRecord('credential', { credential_id: 'k1' }),
    'remove_record',
    { record: { credential_id: 'k1', record_type: 'credential' } },
  ],
  ['removeAppData', (s) => s.removeAppData(['events', 'user_settings']), 'clear_data', { names: ['events', 'user_settings'] }],
  ['setSecretKey', (s) => s.setSecretKey('pw'), 'set_secret_key', { secret_key: 'pw' }],
  [
    'startAuthorize',
    (s) => s.startAuthorize({ extension_id: 'x1', title: 'Service' }),
    'start_authorize',
    { extension_id: 'x1', theme_color: 'aqua' },
  ],
  ['downloadExtension', (s) => s.downloadExtension({ extension_id: 'x1' }, () => {}), 'download_extension', { extension_id: 'x1' }],
  ['openEditor (type only)', (s) => s.openEditor({ type: 'play' }), 'open_editor', { editor_type: 'play', connections: [], sql_query: '' }],
  [
    'openEditor (everything)',
    (s) => s.openEditor({ type: 'edit', connections: ['c1'], sql_query: 'select 1', update: () => {} }),
    'open_editor',
    { editor_type: 'edit', connections: ['c1'], sql_query: 'select 1' },
  ],
  ['fetchEditor', (s) => s.fetchEditor('e1'), 'get_editor', { editor_id: 'e1' }],
  ['startEditor', (s) => s.startEditor('e1'), 'manage_editor', { editor_id: 'e1', step_name: 'connect' }],
  ['closeEditor', (s) => s.closeEditor('e1'), 'manage_editor', { editor_id: 'e1', step_name: 'close' }],
  ['changeEditor', (s) => s.changeEditor('e1', ['c1', 'c2']), 'change_editor', { editor_id: 'e1', connection_ids: ['c1', 'c2'] }],
  ['changeEditor (no ids)', (s) => s.changeEditor('e1'), 'change_editor', { editor_id: 'e1', connection_ids: null }],
  ['queryEditor', (s) => s.queryEditor('e1', 'select 1'), 'editor_query', { editor_id: 'e1', sql_query: 'select 1' }],
  [
    'updateEditor',
    (s) => s.updateEditor('e1', { connections: ['c1'], sql_query: 'select 2' }),
    'update_editor',
    { connections: ['c1'], sql_query: 'select 2', editor_id: 'e1' },
  ],
  ['closeWindow', (s) => s.closeWindow('editor'), 'close_window', { window_name: 'editor' }],
];

describe('store operations', () => {
  it.each(OPERATIONS)('%s sends %s', async (_, operation, name, args) => {
    await operation(store);
    expect(fakeBridge.calls).toHaveLength(1);
    expect(lastCall()).toEqual({ name, args });
  });

  it('reach every command of the description', () => {
    const reached = new Set(OPERATIONS.map(([, , name]) => name));
    expect([...reached].sort()).toEqual([...fakeBridge.commandNames].sort());
  });
});

describe('refreshing', () => {
  it('stores the lists, the setup and the settings', async () => {
    const connection = { connection_id: 'c1', title: 'Main' };
    const task = { task_id: 't1', title: 'Sales' };
    fakeBridge.on('get_connections', () => [connection]);
    fakeBridge.on('get_tasks', () => [task]);
    fakeBridge.on('get_setup', () => ({ has_secret_hash: true, has_secret_key: false }));
    fakeBridge.on('get_settings', () => ({ app_name: 'Quorvel', app_version: '0.2.4' }));
    await store.refreshBase();
    await store.refreshConnections();
    await store.refreshTasks();
    expect(fakeBridge.calls.map((c) => c.name)).toEqual(['get_setup', 'get_settings', 'get_connections', 'get_tasks']);
    expect(store.connections).toEqual([connection]);
    expect(store.tasks).toEqual([task]);
    expect(store.setup).toEqual({ has_secret_hash: true, has_secret_key: false });
    expect(store.settings.app_version).toBe('0.2.4');
  });

  it('splits the catalogue by is_installed, exactly true or exactly false', async () => {
    const entries = [
      { extension_id: 'a', is_installed: true },
      { extension_id: 'b', is_installed: false },
      { extension_id: 'c', is_installed: 1 },
      { extension_id: 'd' },
      { extension_id: 'e', is_installed: false },
    ];
    fakeBridge.on('get_extensions', () => entries);
    await store.refreshExtensions();
    expect(store.extensions.map((e) => e.extension_id)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(store.extensions_installed.map((e) => e.extension_id)).toEqual(['a']);
    expect(store.extensions_available.map((e) => e.extension_id)).toEqual(['b', 'e']);
  });

  it('re-reads the local settings after the settings', async () => {
    localStorage.setItem('zoom_level', '104');
    localStorage.setItem('shown_welcome', 'true');
    expect(store.local_settings.zoom_level).toBe(100);
    await store.refreshSettings();
    expect(store.local_settings).toMatchObject({ zoom_level: 104, shown_welcome: true, theme_color: 'aqua' });
    localStorage.clear();
    await store.refreshSettings();
    expect(store.local_settings).toMatchObject({ zoom_level: 100, shown_welcome: false, theme_color: '' });
  });

  it('refreshes the content one list after another, stopping at a failure', async () => {
    await store.refreshContent();
    expect(fakeBridge.calls).toEqual([
      { name: 'get_connections', args: {} },
      { name: 'get_extensions', args: { refresh: false } },
      { name: 'get_tasks', args: {} },
    ]);
    fakeBridge.reset();
    fakeBridge.on('get_extensions', () => fakeBridge.failure('Rate limiting error'));
    await expect(store.refreshContent()).rejects.toThrow('Rate limiting error');
    expect(fakeBridge.calls.map((c) => c.name)).toEqual(['get_connections', 'get_extensions']);
  });

  it('keeps the last answer of a list when a refresh fails', async () => {
    fakeBridge.on('get_extensions', () => [{ extension_id: 'a', is_installed: true }]);
    await store.refreshExtensions();
    fakeBridge.on('get_extensions', () => fakeBridge.failure('Failed to send request'));
    await expect(store.refreshExtensions(true)).rejects.toBeInstanceOf(CommandError);
    expect(store.extensions_installed).toHaveLength(1);
  });
});

describe('failures', () => {
  it.each([
    ['a text', 'get_task', { task_id: 't' }, 'Task t not found', 'Task t not found'],
    ['the empty text', 'get_editor', { editor_id: 'e' }, '', ''],
    ['null', 'get_settings', {}, null, 'null'],
  ])('with %s become a CommandError of that message', async (_, name, args, failure, message) => {
    fakeBridge.on(name, () => fakeBridge.failure(failure));
    const error = await store.invokeCommand(name, args).catch((e) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(message);
  });

  it('CommandError texts', () => {
    expect(new CommandError('Editor is already open').message).toBe('Editor is already open');
    expect(new CommandError('').message).toBe('');
    expect(new CommandError(null).message).toBe('null');
    expect(new CommandError(new Error('no shell')).message).toBe('no shell');
    expect(new CommandError('x').name).toBe('CommandError');
  });

  it('answer what the command answers on success', async () => {
    fakeBridge.on('add_record', () => 'a1b2c3d4e5');
    fakeBridge.on('set_secret_key', () => true);
    const fields = { connection_id: 'c1', params: {} };
    expect(await store.addRecord('credential', fields)).toBe('a1b2c3d4e5');
    expect(fields).toEqual({ connection_id: 'c1', params: {} });
    expect(await store.setSecretKey('pw')).toBe(true);
    expect(await store.removeAppData([])).toBeUndefined();
  });
});

describe('openEditor', () => {
  const payload = { connections: ['c1'], sql_query: 'select 3' };

  it('keeps the editor id and hands the next saved editor to update, once', async () => {
    fakeBridge.on('open_editor', () => 'e1');
    const update = vi.fn();
    const stop = await store.openEditor({ type: 'play', update });
    expect(store.lastEditorId).toBe('e1');
    expect(stop).toBeTypeOf('function');
    expect(fakeBridge.listening('update-editor')).toBe(1);
    expect(fakeBridge.fire('update-editor', payload)).toBe(1);
    fakeBridge.fire('update-editor', { connections: [], sql_query: 'later' });
    expect(update).toHaveBeenCalledTimes(1);
    expect(update).toHaveBeenCalledWith(payload);
    await Promise.resolve();
    expect(fakeBridge.listening('update-editor')).toBe(0);
    await stop();
  });

  it('takes one event when editors are saved while it starts listening', async () => {
    fakeBridge.on('open_editor', () => 'e1');
    fakeBridge.whileListening('update-editor', () => {
      fakeBridge.fire('update-editor', payload);
      fakeBridge.fire('update-editor', { connections: [], sql_query: 'later' });
    });
    const update = vi.fn();
    await store.openEditor({ type: 'play', update });
    expect(update).toHaveBeenCalledExactlyOnceWith(payload);
    expect(fakeBridge.listening('update-editor')).toBe(0);
  });

  it('registers nothing when stopped before an editor is saved', async () => {
    fakeBridge.on('open_editor', () => 'e1');
    const update = vi.fn();
    const stop = await store.openEditor({ type: 'tasks', update });
    await stop();
    expect(fakeBridge.listening('update-editor')).toBe(0);
    fakeBridge.fire('update-editor', payload);
    expect(update).not.toHaveBeenCalled();
  });

  it('answers null on a refusal, registering nothing and keeping lastEditorId', async () => {
    fakeBridge.on('open_editor', () => 'e1');
    await store.openEditor({ type: 'play' });
    fakeBridge.on('open_editor', () => fakeBridge.failure('Editor is already open'));
    const update = vi.fn();
    expect(await store.openEditor({ type: 'edit', update })).toBeNull();
    expect(store.lastEditorId).toBe('e1');
    expect(fakeBridge.listening('update-editor')).toBe(0);
  });

  it('without update answers null and listens to nothing', async () => {
    fakeBridge.on('open_editor', () => 'e2');
    expect(await store.openEditor({ type: 'play' })).toBeNull();
    expect(store.lastEditorId).toBe('e2');
    expect(fakeBridge.listening('update-editor')).toBe(0);
  });

  it('closeEditor closes the last opened editor, and nothing in a window that opened none', async () => {
    await store.closeEditor();
    expect(fakeBridge.calls).toEqual([]);
    fakeBridge.on('open_editor', () => 'e3');
    await store.openEditor({ type: 'play' });
    await store.closeEditor();
    expect(lastCall()).toEqual({ name: 'manage_editor', args: { editor_id: 'e3', step_name: 'close' } });
  });
});

describe('downloadExtension', () => {
  const progressEvent = (downloaded, total_size) => ({ downloaded, total_size, speed: 1.5 });

  it('reports per cent while downloading and stops listening afterwards', async () => {
    const seen = [];
    fakeBridge.on('download_extension', () => {
      // The listener is there before the download starts.
      expect(fakeBridge.listening('download-progress')).toBe(1);
      fakeBridge.fire('download-progress', progressEvent(256, 1024));
      fakeBridge.fire('download-progress', progressEvent(1, 3));
      fakeBridge.fire('download-progress', progressEvent(1024, 1024));
      return null;
    });
    await store.downloadExtension({ extension_id: 'x1' }, (p) => seen.push(p));
    expect(seen).toHaveLength(3);
    expect(seen[0]).toBe(25);
    expect(seen[1]).toBeCloseTo(33.333, 3);
    expect(seen[2]).toBe(100);
    expect(fakeBridge.listening('download-progress')).toBe(0);
  });

  it('stops listening and throws on a failure', async () => {
    const seen = [];
    fakeBridge.on('download_extension', () => {
      fakeBridge.fire('download-progress', progressEvent(10, 100));
      return fakeBridge.failure('Timeout after 30 seconds');
    });
    const error = await store.downloadExtension({ extension_id: 'x1' }, (p) => seen.push(p)).catch((e) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect(error.message).toBe('Timeout after 30 seconds');
    expect(seen).toEqual([10]);
    expect(fakeBridge.listening('download-progress')).toBe(0);
  });

  it('ignores progress without a size', async () => {
    const seen = [];
    fakeBridge.on('download_extension', () => {
      fakeBridge.fire('download-progress', progressEvent(0, 0));
      return null;
    });
    await store.downloadExtension({ extension_id: 'x1' }, (p) => seen.push(p));
    expect(seen).toEqual([]);
  });
});

describe('events', () => {
  const appEvent = (event, value) => fakeBridge.fire('app-event', { event, value });

  it('calls the handler an event names, with the whole event', async () => {
    const zoom = vi.fn();
    const close = vi.fn();
    await store.addListeners({ zoom, close });
    appEvent('zoom', '1');
    appEvent('focus', 'main');
    appEvent('toString', '');
    appEvent('__proto__', '');
    expect(zoom).toHaveBeenCalledExactlyOnceWith({ event: 'app-event', payload: { event: 'zoom', value: '1' } });
    expect(close).not.toHaveBeenCalled();
  });

  it('keeps one stop function per addListeners, until removeListeners', async () => {
    const theme = vi.fn();
    await store.addListeners({ theme });
    await store.addListeners({ theme });
    expect(store.listeners).toHaveLength(2);
    expect(fakeBridge.listening('app-event')).toBe(2);
    appEvent('theme', 'aqua');
    expect(theme).toHaveBeenCalledTimes(2);
    await store.removeListeners();
    expect(store.listeners).toEqual([]);
    expect(fakeBridge.listening('app-event')).toBe(0);
    appEvent('theme', 'aqua');
    expect(theme).toHaveBeenCalledTimes(2);
  });

  it('broadcasts to every window, this one included', async () => {
    const reload = vi.fn();
    await store.addListeners({ reload });
    await store.sendEvent('reload', null);
    expect(fakeBridge.emitted).toEqual([{ event: 'app-event', payload: { event: 'reload', value: null } }]);
    expect(reload).toHaveBeenCalledWith({ event: 'app-event', payload: { event: 'reload', value: null } });
  });

  it('a close event in a window that opened no editor closes nothing', async () => {
    await store.addListeners({
      close: ({ payload }) => (payload.value === 'editor' ? store.closeEditor() : undefined),
    });
    appEvent('close', 'editor');
    await Promise.resolve();
    expect(fakeBridge.calls).toEqual([]);
  });
});

describe('store lookups and the shell', () => {
  it('fetchConnection and fetchExtension look up the lists', async () => {
    fakeBridge.on('get_connections', () => [{ connection_id: 'c1', title: 'Main' }]);
    fakeBridge.on('get_extensions', () => [{ extension_id: 'x1', is_installed: true }]);
    await store.refreshConnections();
    await store.refreshExtensions();
    const same = store.fetchConnection('c1');
    const copy = store.fetchConnection('c1', true);
    expect(same).toBe(store.connections[0]);
    expect(copy).toEqual(same);
    copy.title = 'Changed';
    expect(store.connections[0].title).toBe('Main');
    expect(store.fetchConnection('nope')).toBeNull();
    expect(store.fetchExtension('x1')).toBe(store.extensions[0]);
    expect(store.fetchExtension('nope')).toBeNull();
    expect(fakeBridge.calls).toHaveLength(2);
  });

  it('updateLocalSetting writes the store and browser storage as text', () => {
    store.updateLocalSetting('zoom_level', 102);
    store.updateLocalSetting('shown_welcome', true);
    expect(store.local_settings).toMatchObject({ zoom_level: 102, shown_welcome: true });
    expect(localStorage.getItem('zoom_level')).toBe('102');
    expect(localStorage.getItem('shown_welcome')).toBe('true');
    store.updateLocalSetting('zoom_level', 250);
    expect(store.local_settings.zoom_level).toBe(200);
    expect(localStorage.getItem('zoom_level')).toBe('200');
    expect(() => store.updateLocalSetting('no_such_key', 1)).toThrow();
  });

  it('startAuthorize sends the theme of the local settings', async () => {
    store.updateLocalSetting('theme_color', 'pumpkin');
    await store.startAuthorize({ extension_id: 'x1' });
    expect(lastCall().args).toEqual({ extension_id: 'x1', theme_color: 'pumpkin' });
  });

  it('openPath and openUrl go to the shell opener', async () => {
    await store.openPath('/home/u/.local/share/com.pellimore.quorvel/sqlite');
    await store.openUrl('https://example.com/h/desktop');
    expect(fakeBridge.opened).toEqual([
      { path: '/home/u/.local/share/com.pellimore.quorvel/sqlite' },
      { url: 'https://example.com/h/desktop' },
    ]);
    expect(fakeBridge.calls).toEqual([]);
  });
});
