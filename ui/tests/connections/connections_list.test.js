// The connections list column and its grid.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import ConnectionsList from '@/screens/connections/ConnectionsList.vue';
import UiConnectionsGrid from '@/components/ui/UiConnectionsGrid.vue';
import { fakeBridge } from '../support/fake_bridge.js';
import { API, BARE, CONNECTION, CONNECTION_BARE, loadScreens, mountAt, resetStore, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const HOSTILE = '<img src="x" onerror="window.__hit = 1"><b>bold</b>';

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

const titles = (wrapper) => wrapper.findAll('.ui-connections-grid-title').map((t) => t.text());

describe('ConnectionsList', () => {
  it('shows the store\'s connections under "Connections", the route\'s one marked', async () => {
    mounted = await mountAt(ConnectionsList, '/connections/c2');
    const { wrapper } = mounted;
    expect(wrapper.find('.main-list-header-label').text()).toBe('Connections');
    expect(wrapper.find('.main-list-header [aria-label="Add new"]').exists()).toBe(true);
    expect(titles(wrapper)).toEqual(['My Api Source', 'Feed']);
    expect(wrapper.find('.ui-grid-header-amount').text()).toBe('2 items');
    expect(wrapper.find('.ui-connections-grid-item.is-selected').text()).toBe('Feed');
  });

  it('selecting marks and opens the connection; a route without one clears the mark', async () => {
    mounted = await mountAt(ConnectionsList, '/connections');
    const { wrapper, router } = mounted;
    expect(wrapper.find('.is-selected').exists()).toBe(false);
    await wrapper.findAll('.ui-connections-grid-item')[0].trigger('click');
    await settle();
    expect(router.currentRoute.value.params.connectionId).toBe('c1');
    expect(wrapper.find('.ui-connections-grid-item.is-selected').text()).toBe('My Api Source');
    await router.push('/connections/add');
    await settle();
    expect(wrapper.find('.is-selected').exists()).toBe(false);
  });

  it('"Add new" in the header opens the wizard', async () => {
    mounted = await mountAt(ConnectionsList, '/connections');
    await mounted.wrapper.find('.main-list-header [aria-label="Add new"]').trigger('click');
    await settle(0.1);
    expect(mounted.router.currentRoute.value.name).toBe('connection-new');
  });

  it('without connections, says so and offers "Add new"', async () => {
    resetStore({ connections: [] });
    mounted = await mountAt(ConnectionsList, '/connections');
    const { wrapper, router } = mounted;
    expect(wrapper.find('.ui-connections-grid').exists()).toBe(false);
    expect(wrapper.find('.ui-no-items-text').text()).toBe('You do not have any connections yet.');
    await wrapper.find('.ui-no-items button').trigger('click');
    await settle(0.3);
    expect(router.currentRoute.value.name).toBe('connection-new');
  });

  it('refresh reads the list again, the grid disabled for at least 0.2 s', async () => {
    mounted = await mountAt(ConnectionsList, '/connections');
    const { wrapper } = mounted;
    fakeBridge.on('get_connections', () => [CONNECTION_BARE]);
    await wrapper.find('.ui-grid-header button').trigger('click');
    await settle(0.1);
    expect(fakeBridge.callsOf('get_connections')).toHaveLength(1);
    expect(wrapper.find('.ui-connections-grid-item').element.disabled).toBe(true);
    await wrapper.find('.ui-grid-header button').trigger('click');
    await settle(0.19);
    expect(wrapper.find('.ui-connections-grid-item').element.disabled).toBe(true);
    await settle(0.01);
    expect(titles(wrapper)).toEqual(['Feed']);
    expect(wrapper.find('.ui-connections-grid-item').element.disabled).toBe(false);
    expect(fakeBridge.callsOf('get_connections')).toHaveLength(1);
  });
});

describe('UiConnectionsGrid', () => {
  it('draws each connection\'s square from its extension, and none for an unknown extension', () => {
    resetStore({
      extensions: [
        { ...API, icon_color: 'ff8800', icon_base64: 'data:image/svg+xml;base64,PHN2Zz4=' },
        { ...BARE, icon_color: 'url(x)', icon_base64: 'https://tracker.example/i.png' },
      ],
    });
    const items = [CONNECTION, CONNECTION_BARE, { ...CONNECTION, connection_id: 'c3', extension_id: 'gone', title: 'Lost' }];
    const wrapper = mount(UiConnectionsGrid, { props: { items, selected: '' } });
    const rows = wrapper.findAll('.ui-connections-grid-item');
    const api = rows[0].find('.ui-connections-grid-icon');
    expect(api.attributes('style')).toMatch(/#ff8800|255, 136, 0/);
    expect(api.find('img').attributes('src')).toBe('data:image/svg+xml;base64,PHN2Zz4=');
    const bare = rows[1].find('.ui-connections-grid-icon');
    expect(bare.classes()).toContain('is-plain');
    expect(bare.attributes('style')).toBeUndefined();
    expect(bare.find('img').exists()).toBe(false);
    expect(rows[2].find('.ui-connections-grid-icon').exists()).toBe(false);
    expect(wrapper.html()).not.toContain('tracker.example');
  });

  it('shows titles as text and emits the one clicked; disabled, none', async () => {
    const items = [{ ...CONNECTION, title: HOSTILE }];
    const wrapper = mount(UiConnectionsGrid, { props: { items } });
    expect(wrapper.find('b').exists()).toBe(false);
    expect(titles(wrapper)).toEqual([HOSTILE]);
    await wrapper.find('.ui-connections-grid-item').trigger('click');
    expect(wrapper.emitted('select')).toEqual([['c1']]);
    await wrapper.setProps({ disabled: true });
    expect(wrapper.find('.ui-connections-grid-item').element.disabled).toBe(true);
    expect(wrapper.find('.ui-grid-header button').element.disabled).toBe(true);
  });
});

