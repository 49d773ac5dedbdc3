// The home screen: its search header, the welcome box closed for good, the
// three newest journal entries opening their log, and what a failed read
// leaves out.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import HomeList from '@/screens/home/HomeList.vue';
import { AppStore } from '@/store/app_store.js';
import { AppUtil } from '@/store/app_util.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { day, event, mountAt, resetStore, settle } from '../logs/fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const NOW = new Date('2024-03-16T09:00:00').getTime();
const SUPPORT_URL = 'https://quorvel.example/h/desktop';

const NEWEST = [
  event({ event_id: 'h1', category: 'error', event_type: 'task_run_failure', created_at: day('2024-03-16', 8) }),
  event({ event_id: 'h2', category: 'write', event_type: 'task_insert', created_at: day('2024-03-15', 17, 30) }),
  event({ event_id: 'h3', category: 'info', event_type: 'extensions_refresh', created_at: day('2024-03-14') }),
];

let mounted;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  resetStore();
  AppStore.settings = { app_support_url: SUPPORT_URL };
  fakeBridge.on('get_events', () => ({ items: NEWEST, total: 40 }));
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const welcome = (wrapper) => wrapper.find('.ui-home-welcome');

describe('HomeList', () => {
  it('has the search input in its page look, with the placeholder "Search"', async () => {
    mounted = await mountAt(HomeList, '/');
    const search = mounted.wrapper.find('.main-search-header .form-search-input');
    expect(search.classes()).toContain('form-search-input--page');
    expect(search.find('input').attributes('placeholder')).toBe('Search');
  });

  it('shows the welcome box until it is closed, then never again, in a new mount as well', async () => {
    mounted = await mountAt(HomeList, '/');
    expect(welcome(mounted.wrapper).find('h2').text()).toBe('Welcome');
    expect(welcome(mounted.wrapper).text()).toContain(
      'Quorvel helps you download and use our SQLite extensions to automate data extraction and browse remote data '
      + 'on your local computer.',
    );
    await welcome(mounted.wrapper).find('button[aria-label="Close"]').trigger('click');
    await settle(0.1);
    expect(welcome(mounted.wrapper).exists()).toBe(false);
    expect(localStorage.getItem('shown_welcome')).toBe('true');
    mounted.wrapper.unmount();

    resetStore({ keepStorage: true });
    mounted = await mountAt(HomeList, '/');
    expect(mounted.wrapper.find('.home-list-content').exists()).toBe(true);
    expect(welcome(mounted.wrapper).exists()).toBe(false);
    expect(mounted.wrapper.find('.ui-home-logs-grid').exists()).toBe(true);
  });

  it('"Watch tutorial" opens the support address in the browser', async () => {
    mounted = await mountAt(HomeList, '/');
    const link = welcome(mounted.wrapper).findAll('button').find((b) => b.text() === 'Watch tutorial');
    await link.trigger('click');
    await settle(0.1);
    expect(fakeBridge.opened).toEqual([{ url: SUPPORT_URL }]);
    expect(welcome(mounted.wrapper).exists()).toBe(true);
  });

  it('reads the three newest entries before now; each opens its log 0.2 s after the click', async () => {
    mounted = await mountAt(HomeList, '/');
    const { wrapper, router } = mounted;
    expect(fakeBridge.callsOf('get_events')).toEqual([{ before_at: NOW, offset: 0, limit: 3 }]);
    expect(wrapper.find('.home-list-heading').text()).toBe('Logs');
    const items = wrapper.findAll('.ui-home-logs-grid-item');
    expect(items.map((i) => i.find('.ui-home-logs-grid-type').text()))
      .toEqual(['task_run_failure', 'task_insert', 'extensions_refresh']);
    expect(items[1].find('.ui-home-logs-grid-time').text()).toBe(AppUtil.formatDateTime(NEWEST[1].created_at));
    expect(items.map((i) => i.find('.ui-log-icon').attributes('data-category'))).toEqual(['error', 'write', 'info']);

    await items[1].trigger('click');
    await settle(0.19);
    expect(router.currentRoute.value.name).toBe('main');
    await settle(0.01);
    expect(router.currentRoute.value.name).toBe('log');
    expect(router.currentRoute.value.params.logId).toBe('h2');
  });

  it('"More logs" opens the logs', async () => {
    mounted = await mountAt(HomeList, '/');
    const more = mounted.wrapper.findAll('.ui-route-link').find((b) => b.text() === 'More logs');
    await more.trigger('click');
    await settle(0.1);
    expect(mounted.router.currentRoute.value.name).toBe('logs');
  });

  it.each([
    ['no entries', () => ({ items: [], total: 0 })],
    ['a failed read', () => fakeBridge.failure('Failed to open system.sqlite')],
  ])('with %s, shows no "Logs" and reports nothing', async (_, answer) => {
    fakeBridge.on('get_events', answer);
    mounted = await mountAt(HomeList, '/');
    const { wrapper } = mounted;
    expect(welcome(wrapper).exists()).toBe(true);
    expect(wrapper.find('.home-list-heading').exists()).toBe(false);
    expect(wrapper.find('.ui-home-logs-grid').exists()).toBe(false);
    expect(wrapper.text()).not.toContain('More logs');
    expect(wrapper.text()).not.toContain('Failed');
  });

  it('a timer still waiting when the screen goes does nothing', async () => {
    mounted = await mountAt(HomeList, '/');
    const { wrapper, router } = mounted;
    const push = vi.spyOn(router, 'push');
    await wrapper.findAll('.ui-home-logs-grid-item')[0].trigger('click');
    wrapper.unmount();
    mounted = null;
    await settle(0.5);
    expect(push).not.toHaveBeenCalled();
  });
});
