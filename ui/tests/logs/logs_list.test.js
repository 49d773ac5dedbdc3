// The logs list: its pages under a fixed time limit, the pager, Refresh,
// the empty and failed reads, and the mark that follows the route.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import LogsList from '@/screens/logs/LogsList.vue';
import { fakeBridge } from '../support/fake_bridge.js';
import { events, mountAt, resetStore, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const NOW = new Date('2024-03-16T09:00:00').getTime();

// get_events over a journal of `all` entries (newest first) and the ones
// written after the list was built, which only a later time limit sees.
function journal(all) {
  fakeBridge.on('get_events', ({ before_at, offset, limit }) => {
    const before = all.filter((e) => e.created_at < before_at);
    const items = before.slice(offset, offset + limit);
    return { items, total: items.length ? before.length : 0 };
  });
}

const refresh = (wrapper) => wrapper.find('.main-list-header button[aria-label="Refresh"]');
const rows = (wrapper) => wrapper.findAll('.ui-logs-grid-item');
const forward = (wrapper) => wrapper.find('.ui-grid-paginate button[aria-label="Next page"]');

let mounted;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  resetStore();
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('LogsList', () => {
  it('reads the first 25 entries before the moment it was built, under "Logs" with Refresh', async () => {
    journal(events(3, NOW - 1000));
    mounted = await mountAt(LogsList, '/logs');
    const { wrapper } = mounted;
    expect(fakeBridge.callsOf('get_events')).toEqual([{ before_at: NOW, offset: 0, limit: 25 }]);
    expect(wrapper.find('.main-list-header-label').text()).toBe('Logs');
    expect(refresh(wrapper).exists()).toBe(true);
    expect(wrapper.find('.ui-grid-header').text()).toBe('3 items');
    expect(wrapper.find('.ui-grid-header button').exists()).toBe(false);
    expect(rows(wrapper)).toHaveLength(3);
  });

  it.each([
    [25, false],
    [26, true],
  ])('with %i entries the pager is shown: %s', async (count, paged) => {
    journal(events(count, NOW - 1000));
    mounted = await mountAt(LogsList, '/logs');
    const { wrapper } = mounted;
    expect(wrapper.find('.ui-grid-header').text()).toBe(`${count} items`);
    expect(rows(wrapper)).toHaveLength(25);
    expect(wrapper.find('.ui-grid-paginate').exists()).toBe(paged);
  });

  it('pages under the same time limit, the list disabled for at least 0.2 s', async () => {
    journal(events(30, NOW - 1000));
    mounted = await mountAt(LogsList, '/logs');
    const { wrapper } = mounted;
    vi.setSystemTime(NOW + 60000);
    await forward(wrapper).trigger('click');
    await settle(0.1 + 0.2);
    expect(fakeBridge.callsOf('get_events').at(-1)).toEqual({ before_at: NOW, offset: 25, limit: 25 });
    expect(rows(wrapper)[0].element.disabled).toBe(true);
    expect(refresh(wrapper).element.disabled).toBe(true);
    await settle(0.2);
    expect(rows(wrapper)).toHaveLength(5);
    expect(rows(wrapper)[0].element.disabled).toBe(false);
    expect(wrapper.find('.ui-grid-paginate-page').text()).toBe('2');
    expect(wrapper.find('.ui-grid-header').text()).toBe('30 items');
  });

  it('lists an entry written after it was built only after Refresh, which renews the time limit', async () => {
    const all = events(26, NOW - 1000);
    journal(all);
    mounted = await mountAt(LogsList, '/logs');
    const { wrapper } = mounted;
    const first = rows(wrapper)[0].text();

    vi.setSystemTime(NOW + 5000);
    all.unshift({ ...all[0], event_id: 'late', created_at: NOW + 2000, event_type: 'task_insert' });
    await forward(wrapper).trigger('click');
    await settle(0.5);
    // The second page starts where the first ended: nothing shifted.
    expect(rows(wrapper)).toHaveLength(1);
    expect(rows(wrapper)[0].text()).not.toContain('task_insert');
    expect(wrapper.find('.ui-grid-header').text()).toBe('26 items');

    vi.setSystemTime(NOW + 10000);
    await refresh(wrapper).trigger('click');
    await settle(0.1 + 0.2);
    // The limit is taken when the button acts, 0.1 s after the click.
    expect(fakeBridge.callsOf('get_events').at(-1)).toEqual({ before_at: NOW + 10100, offset: 0, limit: 25 });
    expect(wrapper.find('.ui-grid-header').text()).toBe('27 items');
    expect(rows(wrapper)[0].text()).toContain('task_insert');
    expect(rows(wrapper)[1].text()).toBe(first);
    expect(wrapper.find('.ui-grid-paginate-page').text()).toBe('1');

    // Paging now keeps the renewed limit.
    await forward(wrapper).trigger('click');
    await settle(0.5);
    expect(fakeBridge.callsOf('get_events').at(-1).before_at).toBe(NOW + 10100);
  });

  it('says so when there are no logs, with no button', async () => {
    journal([]);
    mounted = await mountAt(LogsList, '/logs');
    const { wrapper } = mounted;
    expect(wrapper.find('.ui-no-items-text').text()).toBe('You do not have any logs yet.');
    expect(wrapper.find('.ui-no-items button').exists()).toBe(false);
    expect(wrapper.find('.ui-logs-grid').exists()).toBe(false);
    expect(wrapper.find('.ui-grid-header').exists()).toBe(false);
  });

  it('a failed first read leaves the list empty and silent; a failed refresh is shown and cleared by the next read', async () => {
    fakeBridge.on('get_events', () => fakeBridge.failure('Failed to open system.sqlite'));
    mounted = await mountAt(LogsList, '/logs');
    const { wrapper } = mounted;
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    expect(wrapper.find('.ui-no-items').exists()).toBe(false);
    expect(wrapper.find('.ui-logs-grid').exists()).toBe(false);

    await refresh(wrapper).trigger('click');
    await settle(0.1 + 0.2);
    expect(wrapper.find('.ui-error-box').text()).toContain('Failed to open system.sqlite');
    expect(refresh(wrapper).element.disabled).toBe(false);

    journal(events(2, NOW));
    await refresh(wrapper).trigger('click');
    await settle(0.1);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    await settle(0.2);
    expect(rows(wrapper)).toHaveLength(2);
  });

  it('a failed page read keeps the page shown and its place', async () => {
    journal(events(30, NOW - 1000));
    mounted = await mountAt(LogsList, '/logs');
    const { wrapper } = mounted;
    fakeBridge.on('get_events', () => fakeBridge.failure('database is locked'));
    await forward(wrapper).trigger('click');
    await settle(0.1 + 0.2 + 0.2);
    expect(wrapper.find('.ui-error-box').text()).toContain('database is locked');
    expect(rows(wrapper)).toHaveLength(25);
    expect(wrapper.find('.ui-grid-paginate-page').text()).toBe('1');
    expect(rows(wrapper)[0].element.disabled).toBe(false);
  });

  it('a quick second Refresh while reading makes one read', async () => {
    journal(events(2, NOW - 1000));
    mounted = await mountAt(LogsList, '/logs');
    const { wrapper } = mounted;
    await refresh(wrapper).trigger('click');
    await refresh(wrapper).trigger('click');
    await settle(0.5);
    expect(fakeBridge.callsOf('get_events')).toHaveLength(2);
  });

  it('selecting marks the entry and opens it; a route without a logId clears the mark', async () => {
    journal(events(3, NOW - 1000));
    mounted = await mountAt(LogsList, '/logs/n2');
    const { wrapper, router } = mounted;
    expect(wrapper.find('.ui-logs-grid-item.is-selected').exists()).toBe(true);
    expect(rows(wrapper)[2].classes()).toContain('is-selected');
    await rows(wrapper)[0].trigger('click');
    await settle();
    expect(router.currentRoute.value.name).toBe('log');
    expect(router.currentRoute.value.params.logId).toBe('n0');
    expect(wrapper.findAll('.is-selected').map((r) => r.element)).toEqual([rows(wrapper)[0].element]);
    await router.push('/logs');
    await settle();
    expect(wrapper.find('.is-selected').exists()).toBe(false);
  });
});
