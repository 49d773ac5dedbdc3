// The fake bridge refuses what the back end would refuse, and what the
// back end would never answer; otherwise the store's tests prove nothing.
import { describe, expect, it } from 'vitest';
import { appWindow, emit, fakeBridge, invoke, listen, opener } from './fake_bridge.js';

async function refusal(promise) {
  await expect(promise).rejects.toThrow();
  const refusals = fakeBridge.takeRefusals();
  expect(refusals).toHaveLength(1);
  return refusals[0];
}

describe('fake bridge', () => {
  it('describes the 28 commands', () => {
    expect(fakeBridge.commandNames).toHaveLength(28);
  });

  it.each([
    ['an unknown name', 'get_taskz', {}, /not described/],
    ['a name in other letter case', 'Get_tasks', {}, /not described/],
    ['a missing key', 'get_task_runs', { task_id: 't' }, /lacks the key limit/],
    ['an extra key', 'get_task', { task_id: 't', extra: 1 }, /key extra/],
    ['an undefined value', 'get_task', { task_id: undefined }, /undefined/],
    ['a text for a number', 'get_task_runs', { task_id: 't', limit: '3' }, /limit should be unsigned/],
    ['a negative number', 'get_task_runs', { task_id: 't', limit: -1 }, /limit/],
    ['a fraction', 'get_events', { before_at: 1.5, offset: 0, limit: 1 }, /before_at/],
    ['a number too large for JSON integers', 'get_events', { before_at: 2 ** 64, offset: 0, limit: 1 }, /before_at/],
    ['a list with a number', 'clear_data', { names: ['events', 1] }, /names/],
    ['null for a required list', 'open_editor', { editor_type: 'play', connections: null, sql_query: '' }, /connections/],
    ['a text for a boolean', 'get_extensions', { refresh: 'true' }, /refresh/],
    ['no object', 'get_tasks', [], /object/],
    ['an unknown record kind', 'remove_record', { record: { record_type: 'event', event_id: 'e' } }, /record_type/],
    ['a record field of another kind', 'remove_record', { record: { record_type: 'task', connection_id: 'c' } }, /connection_id/],
    ['a record missing a field', 'add_record', { record: { record_type: 'credential', connection_id: 'c' } }, /params/],
    ['a map of texts holding a number', 'add_record', { record: { record_type: 'credential', connection_id: 'c', params: { a: 1 } } }, /params/],
  ])('refuses %s', async (_, name, args, message) => {
    expect(await refusal(invoke(name, args))).toMatch(message);
    expect(fakeBridge.calls).toEqual([]);
  });

  it('takes what the description allows', async () => {
    await invoke('change_editor', { editor_id: 'e' });
    await invoke('change_editor', { editor_id: 'e', connection_ids: null });
    await invoke('update_record', { record: { record_type: 'task', task_id: 't', title: 'T' } });
    await invoke('get_tasks');
    expect(fakeBridge.calls.map((c) => c.name)).toEqual([
      'change_editor',
      'change_editor',
      'update_record',
      'get_tasks',
    ]);
  });

  it('answers from handlers, by default an empty value of the kind', async () => {
    fakeBridge.on('get_task', ({ task_id }) => ({ task_id }));
    expect(await invoke('get_task', { task_id: 't' })).toEqual({ task_id: 't' });
    expect(await invoke('get_tasks')).toEqual([]);
    expect(await invoke('set_secret_key', { secret_key: 's' })).toBe(false);
    expect(await invoke('clear_data', { names: [] })).toBeNull();
  });

  it('rejects with the failure value as sent', async () => {
    fakeBridge.on('get_editor', () => fakeBridge.failure(''));
    fakeBridge.on('get_settings', () => fakeBridge.failure(null));
    await expect(invoke('get_editor', { editor_id: 'e' })).rejects.toBe('');
    await expect(invoke('get_settings')).rejects.toBeNull();
  });

  it.each([
    ['a failure the command never gives', 'get_tasks', {}, () => fakeBridge.failure('nope')],
    ['null where a text is the failure', 'get_task', { task_id: 't' }, () => fakeBridge.failure(null)],
    ['an answer of the wrong kind', 'get_tasks', {}, () => ({})],
    ['a value where nothing is answered', 'clear_data', { names: [] }, () => 'done'],
    ['a thrown error', 'get_task', { task_id: 't' }, () => { throw new Error('bug'); }],
  ])('refuses a handler giving %s', async (_, name, args, handler) => {
    fakeBridge.on(name, handler);
    expect(await refusal(invoke(name, args))).toContain(name);
  });

  it('fires events to the listeners until they stop', async () => {
    const seen = [];
    const stop = await listen('update-editor', (e) => seen.push(e));
    expect(fakeBridge.fire('update-editor', { connections: ['c'], sql_query: 'q' })).toBe(1);
    expect(fakeBridge.listening('update-editor')).toBe(1);
    await stop();
    expect(fakeBridge.listening('update-editor')).toBe(0);
    fakeBridge.fire('update-editor', { connections: [], sql_query: '' });
    expect(seen).toEqual([{ event: 'update-editor', payload: { connections: ['c'], sql_query: 'q' } }]);
    expect(() => fakeBridge.fire('update-editor', { sql_query: '' })).toThrow(/connections/);
    expect(() => fakeBridge.fire('no-event', {})).toThrow();
  });

  it('delivers what the page emits to its own listeners too', async () => {
    const seen = [];
    await listen('app-event', (e) => seen.push(e.payload));
    await emit('app-event', { event: 'reload', value: null });
    expect(seen).toEqual([{ event: 'reload', value: null }]);
    expect(fakeBridge.emitted).toEqual([{ event: 'app-event', payload: { event: 'reload', value: null } }]);
    expect(await refusal(emit('app-event', { event: 'reload' }))).toMatch(/value/);
    await expect(listen('app-events', () => {})).rejects.toThrow();
    expect(fakeBridge.takeRefusals()).toHaveLength(1);
  });

  it('records opener and window requests', async () => {
    await opener.openUrl('https://example.com');
    await opener.revealItemInDir('/tmp/x');
    await appWindow.show();
    expect(fakeBridge.opened).toEqual([{ url: 'https://example.com' }, { path: '/tmp/x' }]);
    expect(fakeBridge.windowRequests).toEqual(['show']);
  });
});
