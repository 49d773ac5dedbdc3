// The clear-data pane: the groups chosen in order, the removal and what
// follows it, and its busy guard.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import FormToggles from '@/components/form/FormToggles.vue';
import SettingsClearDataPane from '@/screens/settings/SettingsClearDataPane.vue';
import { AppStore } from '@/store/app_store.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { broadcasts, loadScreens, mountAt, resetStore, SETTINGS, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

let mounted;
beforeAll(loadScreens);
beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const GROUPS = [
  ['User interface settings', 'All your UI settings will be removed'],
  ['Connections', 'All connections and credentials will be removed'],
  ['Tasks', 'All configured tasks and run history will be removed'],
  ['Log entries', 'All log entries will be removed'],
];

async function pane() {
  mounted = await mountAt(SettingsClearDataPane, '/settings/clear');
  return mounted.wrapper;
}

const toggles = (wrapper) => wrapper.findAll('.form-toggle');
const toggle = (wrapper, label) => toggles(wrapper).find((t) => t.find('.form-toggle-label').text() === label);
const switchOf = (wrapper, label) => toggle(wrapper, label).find('[role="switch"]');
const removeButton = (wrapper) =>
  wrapper.findAll('button.ui-button').find((b) => b.find('.ui-button-label').text() === 'Remove');
const switchedOn = (wrapper) =>
  toggles(wrapper).filter((t) => t.find('[role="switch"]').attributes('aria-checked') === 'true')
    .map((t) => t.find('.form-toggle-label').text());

describe('SettingsClearDataPane', () => {
  it('offers the four groups with their descriptions, all off, and a disabled "Remove"', async () => {
    const wrapper = await pane();
    expect(toggles(wrapper).map((t) => [t.find('.form-toggle-label').text(), t.find('.field-description').text()]))
      .toEqual(GROUPS);
    expect(toggles(wrapper).every((t) => t.classes('form-toggle--block'))).toBe(true);
    expect(switchedOn(wrapper)).toEqual([]);
    expect(removeButton(wrapper).element.disabled).toBe(true);
    expect(removeButton(wrapper).classes()).toContain('ui-button--line');
    await removeButton(wrapper).trigger('click');
    await settle(1);
    expect(fakeBridge.calls).toEqual([]);
  });

  it('sends the groups in the order they were switched on; one switched off again is left out', async () => {
    const wrapper = await pane();
    await switchOf(wrapper, 'Tasks').trigger('click');
    await toggle(wrapper, 'Log entries').find('.form-toggle-text').trigger('click');
    await switchOf(wrapper, 'Connections').trigger('click');
    await switchOf(wrapper, 'Log entries').trigger('click');
    expect(switchedOn(wrapper)).toEqual(['Connections', 'Tasks']);
    expect(removeButton(wrapper).element.disabled).toBe(false);

    await removeButton(wrapper).trigger('click');
    await settle(0.6);
    expect(fakeBridge.callsOf('clear_data')).toEqual([{ names: ['tasks', 'connections'] }]);
  });

  it('then closes the editor window, reads the store again and tells every window to reload', async () => {
    const connections = [{ connection_id: 'c1', extension_id: 'e', title: 'Left over', prefix: '' }];
    fakeBridge.on('get_settings', () => SETTINGS);
    fakeBridge.on('get_setup', () => ({ has_secret_hash: true, has_secret_key: true }));
    fakeBridge.on('get_connections', () => connections);
    // What the removal of the UI settings leaves: nothing stored.
    fakeBridge.on('clear_data', () => {
      localStorage.clear();
      return null;
    });
    resetStore({ stored: { zoom_level: '120', theme_color: 'peachy' } });
    const wrapper = await pane();
    await switchOf(wrapper, 'User interface settings').trigger('click');
    await removeButton(wrapper).trigger('click');
    await settle(0.1);

    // Busy: the button shows its loading state for at least 0.5 s.
    expect(removeButton(wrapper).classes()).toContain('is-loading');
    await settle(0.3);
    expect(removeButton(wrapper).classes()).toContain('is-loading');
    await settle(0.2);

    expect(fakeBridge.calls.map((c) => c.name)).toEqual([
      'clear_data', 'close_window', 'get_setup', 'get_settings', 'get_connections', 'get_extensions', 'get_tasks',
    ]);
    expect(fakeBridge.callsOf('close_window')).toEqual([{ window_name: 'editor' }]);
    expect(fakeBridge.callsOf('get_extensions')).toEqual([{ refresh: false }]);
    expect(broadcasts(fakeBridge)).toEqual([['reload', null]]);
    expect(AppStore.connections).toEqual(connections);
    expect(AppStore.local_settings).toMatchObject({ zoom_level: 100, theme_color: '' });

    expect(removeButton(wrapper).classes()).not.toContain('is-loading');
    expect(switchedOn(wrapper)).toEqual([]);
    expect(removeButton(wrapper).element.disabled).toBe(true);
  });

  it('a double click on "Remove" removes once', async () => {
    const wrapper = await pane();
    await switchOf(wrapper, 'Log entries').trigger('click');
    await removeButton(wrapper).trigger('click');
    await removeButton(wrapper).trigger('click');
    await settle(0.05);
    await removeButton(wrapper).trigger('click');
    await settle(1);
    expect(fakeBridge.callsOf('clear_data')).toEqual([{ names: ['events'] }]);
    expect(fakeBridge.callsOf('close_window')).toHaveLength(1);
  });

  it('a store that cannot be read again: no message, no reload, the switches off and the button back', async () => {
    fakeBridge.on('get_settings', () => fakeBridge.failure(null));
    const wrapper = await pane();
    await switchOf(wrapper, 'Connections').trigger('click');
    await removeButton(wrapper).trigger('click');
    await settle(0.6);
    expect(fakeBridge.callsOf('clear_data')).toEqual([{ names: ['connections'] }]);
    expect(fakeBridge.callsOf('close_window')).toEqual([{ window_name: 'editor' }]);
    expect(fakeBridge.callsOf('get_connections')).toEqual([]);
    expect(broadcasts(fakeBridge)).toEqual([]);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    expect(switchedOn(wrapper)).toEqual([]);
    expect(removeButton(wrapper).classes()).not.toContain('is-loading');
  });
});

describe('FormToggles', () => {
  it('an optional label, one block toggle per item, on for the names in values; a switch emits name and state', async () => {
    const items = [
      { name: 'a', label: 'Alpha', description: 'First' },
      { name: 'b', label: 'Beta', description: 'Second' },
    ];
    const wrapper = mount(FormToggles, { props: { label: 'Groups', items, values: ['b'] } });
    expect(wrapper.find('.form-label').text()).toBe('Groups');
    const switches = wrapper.findAll('[role="switch"]');
    expect(switches.map((s) => s.attributes('aria-checked'))).toEqual(['false', 'true']);
    expect(switches.map((s) => s.attributes('aria-label'))).toEqual(['Alpha', 'Beta']);
    await switches[0].trigger('click');
    await switches[1].trigger('click');
    expect(wrapper.emitted('change')).toEqual([['a', true], ['b', false]]);

    const bare = mount(FormToggles, { props: { items } });
    expect(bare.find('.form-label').exists()).toBe(false);
  });
});
