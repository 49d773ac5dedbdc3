// One connection's pane with its credentials, and the new-credential pane.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import ConnectionPane from '@/screens/connections/ConnectionPane.vue';
import NewConnectionCredentialsPane from '@/screens/connections/NewConnectionCredentialsPane.vue';
import { AppStore } from '@/store/app_store.js';
import { AppUtil } from '@/store/app_util.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { CONNECTION, loadScreens, mountAt, resetStore, settle, typeInto } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const CREATED = [1767225600000, 1764547200000, 1761955200000];

// The back end's credentials of c1, newest first; remove_record takes them away.
let credentials;
function serveCredentials(ids = ['k3', 'k2', 'k1']) {
  credentials = ids.map((credential_id, i) => ({ credential_id, connection_id: 'c1', created_at: CREATED[i] }));
  fakeBridge.on('get_credentials', ({ connection_id }) => credentials.filter((c) => c.connection_id === connection_id));
  fakeBridge.on('remove_record', ({ record }) => {
    credentials = credentials.filter((c) => c.credential_id !== record.credential_id);
    return null;
  });
}

let mounted;
beforeAll(loadScreens);
beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
  serveCredentials();
  fakeBridge.on('get_connections', () => JSON.parse(JSON.stringify(AppStore.connections)));
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

async function openPane(id = 'c1', before = []) {
  mounted = await mountAt(ConnectionPane, `/connections/${id}`, { before });
  return mounted.wrapper;
}

const header = (wrapper) => wrapper.findAll('.main-pane-header .ui-butcon--action').map((b) => b.text());
async function headerAction(wrapper, name) {
  await wrapper.find(`.main-pane-action-${name}`).trigger('click');
  await settle(0.1);
}
// Remove, the tools menu's one entry, chosen as a user does, and its pauses.
async function removeFromTools(wrapper) {
  await wrapper.find('.main-pane-tools .ui-butmenu-caret').trigger('click');
  await settle(0.01);
  await wrapper.find('.ui-butmenu-item').trigger('click');
  await settle(0.2);
}
const field = (wrapper, label) =>
  wrapper.findAll('.form-text-input').find((f) => f.find('.form-label').text().replace('*', '').trim() === label);
const shown = (wrapper) => wrapper.findAll('.form-text-input-value').map((v) => v.text());
const gridRows = (wrapper) =>
  wrapper.findAll('.ui-credentials-grid-item').map((row) => [
    row.find('.ui-credentials-grid-kind').text(),
    row.find('.ui-credentials-grid-id').text(),
  ]);
const gridAction = (wrapper) => wrapper.find('.ui-credentials-grid .form-label-action button');

describe('ConnectionPane', () => {
  it('shows the extension, the name, the table prefix and the credentials', async () => {
    const wrapper = await openPane();
    expect(wrapper.find('.form-read-property').text()).toContain('Api Source');
    expect(shown(wrapper)).toEqual(['My Api Source', 'api_']);
    expect(header(wrapper)).toEqual(['Edit']);
    expect(gridRows(wrapper)).toEqual([['Default', 'k3'], ['Previous', 'k2'], ['Previous', 'k1']]);
    expect(wrapper.find('.ui-credentials-grid-date').text()).toBe(AppUtil.formatDateTime(CREATED[0]));
    expect(wrapper.findAll('.ui-credentials-grid-item.is-previous')).toHaveLength(2);
  });

  it('has no "Table prefix" for an extension without a prefix', async () => {
    const wrapper = await openPane('c2');
    expect(wrapper.findAll('.form-text-input .form-label').map((l) => l.text().replace('*', '').trim()))
      .toEqual(['Name']);
  });

  it('leaves the pane empty for a connection that is not there', async () => {
    const wrapper = await openPane('gone');
    expect(wrapper.find('form').exists()).toBe(false);
    expect(header(wrapper)).toEqual([]);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
  });

  it('edits and saves the name and prefix, then refreshes the list and reports the change', async () => {
    const wrapper = await openPane();
    await headerAction(wrapper, 'edit');
    expect(header(wrapper)).toEqual(['Save']);
    expect(gridAction(wrapper).element.disabled).toBe(true);
    await field(wrapper, 'Name').find('input').setValue('Renamed');
    await field(wrapper, 'Table prefix').find('input').setValue('r_');
    await headerAction(wrapper, 'save');
    expect(fakeBridge.callsOf('update_record')).toEqual([
      { record: { record_type: 'connection', connection_id: 'c1', title: 'Renamed', prefix: 'r_' } },
    ]);
    expect(fakeBridge.callsOf('get_connections')).toHaveLength(1);
    expect(wrapper.emitted('update')).toHaveLength(1);
    expect(header(wrapper)).toEqual(['Edit']);
    expect(shown(wrapper)).toEqual(['Renamed', 'r_']);
  });

  it('Save with an empty name shows "Name is required", marks Name and stays editing', async () => {
    fakeBridge.on('update_record', ({ record }) => (record.title === '' ? fakeBridge.failure('Name is required') : null));
    const wrapper = await openPane();
    await headerAction(wrapper, 'edit');
    await field(wrapper, 'Name').find('input').setValue('');
    await headerAction(wrapper, 'save');
    expect(wrapper.find('.ui-error-box').text()).toBe('Name is required');
    expect(field(wrapper, 'Name').classes()).toContain('is-highlight');
    expect(field(wrapper, 'Table prefix').classes()).not.toContain('is-highlight');
    expect(header(wrapper)).toEqual(['Save']);
    expect(field(wrapper, 'Name').find('input').element.disabled).toBe(false);
    expect(wrapper.emitted('update')).toBeUndefined();
    // The next action clears the box and the mark.
    await field(wrapper, 'Name').find('input').setValue('Back');
    await headerAction(wrapper, 'save');
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    expect(field(wrapper, 'Name').classes()).not.toContain('is-highlight');
  });

  it('Save by submitting the form while editing, once for a quick second click', async () => {
    const wrapper = await openPane();
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(fakeBridge.callsOf('update_record')).toEqual([]);
    await headerAction(wrapper, 'edit');
    await field(wrapper, 'Name').find('input').setValue('Entered');
    await wrapper.find('.main-pane-action-save').trigger('click');
    await wrapper.find('.main-pane-action-save').trigger('click');
    await wrapper.find('form').trigger('submit');
    await settle(0.1);
    expect(fakeBridge.callsOf('update_record').map((a) => a.record.title)).toEqual(['Entered']);
  });

  it('Cancel (the close button while editing) restores the stored values', async () => {
    const wrapper = await openPane();
    await headerAction(wrapper, 'edit');
    await field(wrapper, 'Name').find('input').setValue('Changed');
    await wrapper.find('.main-pane-close').trigger('click');
    await settle(0.2);
    expect(header(wrapper)).toEqual(['Edit']);
    expect(shown(wrapper)).toEqual(['My Api Source', 'api_']);
    expect(mounted.router.currentRoute.value.path).toBe('/connections/c1');
    await headerAction(wrapper, 'edit');
    expect(field(wrapper, 'Name').find('input').element.value).toBe('My Api Source');
    expect(fakeBridge.callsOf('update_record')).toEqual([]);
  });

  it('Remove removes at once and replaces the route, so going back skips it', async () => {
    const wrapper = await openPane('c1', ['/tasks']);
    fakeBridge.on('get_connections', () => [JSON.parse(JSON.stringify(AppStore.connections[1]))]);
    await removeFromTools(wrapper);
    expect(fakeBridge.callsOf('remove_record')).toEqual([{ record: { record_type: 'connection', connection_id: 'c1' } }]);
    expect(AppStore.connections.map((c) => c.connection_id)).toEqual(['c2']);
    expect(wrapper.emitted('update')).toHaveLength(1);
    const { router } = mounted;
    expect(router.currentRoute.value.name).toBe('connections');
    router.back();
    await settle();
    expect(router.currentRoute.value.path).toBe('/tasks');
  });

  it('a Remove that ends after the pane was left moves nowhere', async () => {
    let answer;
    fakeBridge.on('remove_record', () => new Promise((resolve) => { answer = resolve; }));
    const wrapper = await openPane();
    await removeFromTools(wrapper);
    // Gone with its route (the router itself is reset when its page goes).
    const moves = [vi.spyOn(mounted.router, 'push'), vi.spyOn(mounted.router, 'replace')];
    wrapper.unmount();
    answer(null);
    await settle();
    for (const move of moves) expect(move).not.toHaveBeenCalled();
  });

  it('a failed Remove shows its message and stays', async () => {
    fakeBridge.on('remove_record', () => fakeBridge.failure('Connection c1 not found'));
    const wrapper = await openPane();
    await removeFromTools(wrapper);
    expect(wrapper.find('.ui-error-box').text()).toBe('Connection c1 not found');
    expect(mounted.router.currentRoute.value.path).toBe('/connections/c1');
    expect(wrapper.find('.main-pane-action-edit').element.disabled).toBe(false);
  });
});

describe('UiCredentialsGrid', () => {
  async function mark(wrapper, id) {
    await wrapper.findAll('.ui-credentials-grid-item').find((r) => r.text().includes(id)).trigger('click');
  }

  it('marking switches "New" to "Remove", unmarking all back to "New"', async () => {
    const wrapper = await openPane();
    expect(gridAction(wrapper).attributes('aria-label')).toBe('New');
    await mark(wrapper, 'k2');
    expect(gridAction(wrapper).attributes('aria-label')).toBe('Remove');
    const row = wrapper.findAll('.ui-credentials-grid-item')[1];
    expect(row.attributes('aria-pressed')).toBe('true');
    expect(row.find('.ui-check').classes()).toEqual(expect.arrayContaining(['ui-check--failure', 'is-checked']));
    await mark(wrapper, 'k2');
    expect(gridAction(wrapper).attributes('aria-label')).toBe('New');
  });

  it('"New" opens the new-credential pane of the connection', async () => {
    const wrapper = await openPane();
    await gridAction(wrapper).trigger('click');
    await settle(0.1);
    expect(mounted.router.currentRoute.value.name).toBe('connection-credentials');
    expect(mounted.router.currentRoute.value.params.connectionId).toBe('c1');
  });

  it('removes the marked ones in marking order; the next newest becomes "Default"', async () => {
    const wrapper = await openPane();
    await mark(wrapper, 'k1');
    await mark(wrapper, 'k3');
    await gridAction(wrapper).trigger('click');
    await settle(0.1);
    expect(fakeBridge.callsOf('remove_record').map((a) => a.record)).toEqual([
      { record_type: 'credential', credential_id: 'k1' },
      { record_type: 'credential', credential_id: 'k3' },
    ]);
    expect(gridRows(wrapper)).toEqual([['Default', 'k2']]);
    expect(gridAction(wrapper).attributes('aria-label')).toBe('New');
  });

  it('a failure stops the removal, reaches the pane\'s error box and keeps the marks not yet removed', async () => {
    const wrapper = await openPane();
    fakeBridge.on('remove_record', ({ record }) => {
      if (record.credential_id === 'k2') return fakeBridge.failure('Credential k2 not found');
      credentials = credentials.filter((c) => c.credential_id !== record.credential_id);
      return null;
    });
    await mark(wrapper, 'k3');
    await mark(wrapper, 'k2');
    await mark(wrapper, 'k1');
    await gridAction(wrapper).trigger('click');
    await settle(0.1);
    expect(fakeBridge.callsOf('remove_record').map((a) => a.record.credential_id)).toEqual(['k3', 'k2']);
    expect(wrapper.find('.ui-error-box').text()).toBe('Credential k2 not found');
    expect(gridRows(wrapper)).toEqual([['Default', 'k2'], ['Previous', 'k1']]);
    expect(wrapper.findAll('.ui-credentials-grid-item').map((r) => r.attributes('aria-pressed')))
      .toEqual(['true', 'true']);
    expect(gridAction(wrapper).attributes('aria-label')).toBe('Remove');

    // The next Remove clears the box as it starts.
    fakeBridge.on('remove_record', () => new Promise(() => {}));
    await gridAction(wrapper).trigger('click');
    await settle(0.1);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
  });

  it.each([[0], [60]])('two clicks %i ms apart on Remove remove the marked credential once and open nothing', async (gap) => {
    const wrapper = await openPane();
    await mark(wrapper, 'k2');
    await gridAction(wrapper).trigger('click');
    await settle(gap / 1000);
    await gridAction(wrapper).trigger('click');
    await settle(1);
    expect(fakeBridge.callsOf('remove_record').map((a) => a.record.credential_id)).toEqual(['k2']);
    expect(mounted.router.currentRoute.value.name).toBe('connection');
    expect(gridRows(wrapper)).toEqual([['Default', 'k3'], ['Previous', 'k1']]);
    expect(gridAction(wrapper).attributes('aria-label')).toBe('New');
  });
});

describe('NewConnectionCredentialsPane', () => {
  async function openCredentials(before = ['/connections/c1']) {
    fakeBridge.on('add_record', () => 'k4');
    mounted = await mountAt(NewConnectionCredentialsPane, '/connections/c1/credentials/add', { before });
    return mounted.wrapper;
  }
  const save = (wrapper) => wrapper.find('.main-pane-action-save');

  it('enables Save once the form is complete and saves the credential, then opens the connection', async () => {
    const wrapper = await openCredentials();
    expect(save(wrapper).element.disabled).toBe(true);
    await typeInto(wrapper.find('.form-text-area-block'), 'sk-new');
    expect(save(wrapper).element.disabled).toBe(false);
    await save(wrapper).trigger('click');
    await settle(0.1);
    expect(fakeBridge.callsOf('add_record')).toEqual([{ record: { record_type: 'credential', connection_id: 'c1',
      params: { prefix: '', api_key: 'sk-new', account: '', writes: '', colour: '' } } }]);
    expect(wrapper.emitted('update')).toBeUndefined();
    expect(mounted.router.currentRoute.value.path).toBe('/connections/c1');
  });

  it('submitting the form while a required field is empty saves nothing', async () => {
    const wrapper = await openCredentials();
    await wrapper.find('input.form-text-input-field').setValue('acct');
    await wrapper.find('form').trigger('submit');
    await settle(0.1);
    expect(fakeBridge.callsOf('add_record')).toEqual([]);
  });

  it('makes one credential for a double click on Save, or Save and Enter', async () => {
    let answer;
    const wrapper = await openCredentials();
    fakeBridge.on('add_record', () => new Promise((resolve) => { answer = resolve; }));
    await typeInto(wrapper.find('.form-text-area-block'), 'sk-new');
    await save(wrapper).trigger('click');
    await save(wrapper).trigger('click');
    await settle(0.1);
    await wrapper.find('form').trigger('submit');
    expect(fakeBridge.callsOf('add_record')).toHaveLength(1);
    answer('k4');
    await settle();
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(fakeBridge.callsOf('add_record')).toHaveLength(1);
  });

  it('a failure shows its message and enables the form again', async () => {
    const wrapper = await openCredentials();
    fakeBridge.on('add_record', () => fakeBridge.failure('No password is unlocked'));
    await typeInto(wrapper.find('.form-text-area-block'), 'sk-new');
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(wrapper.find('.ui-error-box').text()).toBe('No password is unlocked');
    expect(save(wrapper).element.disabled).toBe(false);
    expect(wrapper.find('.form-text-area-block').attributes('contenteditable')).toBe('plaintext-only');
    expect(mounted.router.currentRoute.value.name).toBe('connection-credentials');
  });

  it('holds the write switches still while it saves: after a failure they show what the next Save sends', async () => {
    let answer;
    const wrapper = await openCredentials();
    fakeBridge.on('add_record', () => new Promise((resolve) => { answer = resolve; }));
    const switches = () => wrapper.findAll('.form-write-options .form-toggle');
    const shownOn = () => switches().map((s) => s.find('.ui-toggle').attributes('aria-checked'));
    await typeInto(wrapper.find('.form-text-area-block'), 'sk-new');
    await switches()[2].find('.ui-toggle').trigger('click');
    await wrapper.find('form').trigger('submit');
    await switches()[0].find('.ui-toggle').trigger('click');
    await switches()[1].find('.form-toggle-text').trigger('click');
    expect(shownOn()).toEqual(['false', 'false', 'true']);
    answer(fakeBridge.failure('No password is unlocked'));
    await settle();
    expect(shownOn()).toEqual(['false', 'false', 'true']);
    fakeBridge.on('add_record', () => 'k4');
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(fakeBridge.callsOf('add_record').map((a) => a.record.params.writes)).toEqual(['d', 'd']);
  });

  it('a Save that ends after the pane was left moves nowhere', async () => {
    let answer;
    const wrapper = await openCredentials();
    fakeBridge.on('add_record', () => new Promise((resolve) => { answer = resolve; }));
    await typeInto(wrapper.find('.form-text-area-block'), 'sk-new');
    await wrapper.find('form').trigger('submit');
    // Gone with its route (the router itself is reset when its page goes).
    const moves = [vi.spyOn(mounted.router, 'push'), vi.spyOn(mounted.router, 'replace')];
    wrapper.unmount();
    answer('k4');
    await settle();
    for (const move of moves) expect(move).not.toHaveBeenCalled();
  });

  it('in vault mode, shows why a new token or the help page could not be had; the next try clears the box',
    async () => {
      resetStore({ connections: [{ connection_id: 'c3', extension_id: 'ext-sample', title: 'Samples', prefix: '' }] });
      mounted = await mountAt(NewConnectionCredentialsPane, '/connections/c3/credentials/add');
      const { wrapper } = mounted;
      const shownError = () => wrapper.find('.ui-error-box-message');
      await wrapper.find('.ui-select-menu-toggle').trigger('click');
      await wrapper.findAll('.ui-select-menu-item')[1].trigger('click');
      await settle(0.1);
      const newToken = () => wrapper.find('[aria-label="New Vault token"]');

      fakeBridge.on('start_authorize', () => fakeBridge.failure('Rate limiting error'));
      await newToken().trigger('click');
      await settle(0.1);
      expect(shownError().text()).toBe('Rate limiting error');

      fakeBridge.failOpening('The address is outside opener.open_url\'s scope');
      await wrapper.find('.form-token-input-foreword .ui-text-link').trigger('click');
      await settle(0.1);
      expect(shownError().text()).toBe('The address is outside opener.open_url\'s scope');

      fakeBridge.failOpening(undefined);
      fakeBridge.on('start_authorize', () => ({ authorize_url: 'https://service.example/authorize/42' }));
      await newToken().trigger('click');
      await settle(0.1);
      expect(shownError().exists()).toBe(false);
      expect(fakeBridge.opened.at(-1)).toEqual({ url: 'https://service.example/authorize/42' });
    });

  it('the close button goes back one step', async () => {
    const wrapper = await openCredentials(['/tasks']);
    await wrapper.find('.main-pane-close').trigger('click');
    await settle(0.2);
    expect(mounted.router.currentRoute.value.path).toBe('/tasks');
  });
});
