// The extension list: its two grids, the empty state, Refresh, and the mark
// that follows the route.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ExtensionsList from '@/screens/extensions/ExtensionsList.vue';
import { fakeBridge } from '../support/fake_bridge.js';
import { extension, installed, routerAt, setCatalogue } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const EMPTY_TEXT = 'Please refresh extension list from Quorvel website.';

async function mountList(path = '/extensions') {
  const router = await routerAt(path);
  const wrapper = mount(ExtensionsList, { global: { plugins: [router] } });
  return { wrapper, router };
}

const headings = (wrapper) => wrapper.findAll('.main-list-heading').map((h) => h.text());
const titles = (wrapper) => wrapper.findAll('.ui-extensions-grid-title').map((t) => t.text());
const refreshAction = (wrapper) => wrapper.find('.main-list-header button[aria-label="Refresh"]');

// A get_extensions that answers when the test says so.
function holdCatalogue() {
  const held = {};
  fakeBridge.on('get_extensions', () => new Promise((resolve) => { held.answer = resolve; }));
  return held;
}

beforeEach(() => {
  vi.useFakeTimers();
  setCatalogue([]);
});
afterEach(() => vi.useRealTimers());

describe('ExtensionsList', () => {
  it('shows the installed and the available extensions, each heading only with its grid', async () => {
    setCatalogue([installed({ extension_id: 'a', title: 'Alpha' }), extension({ extension_id: 'b', title: 'Beta' })]);
    const { wrapper } = await mountList();
    expect(wrapper.find('.main-list-header-label').text()).toBe('Extensions');
    expect(headings(wrapper)).toEqual(['Installed', 'Available']);
    expect(titles(wrapper)).toEqual(['Alpha', 'Beta']);
    expect(wrapper.find('.ui-no-items').exists()).toBe(false);

    setCatalogue([extension({ extension_id: 'b', title: 'Beta' })]);
    await flushPromises();
    expect(headings(wrapper)).toEqual(['Available']);
  });

  it('refreshes from the service with the header action, the grids disabled meanwhile', async () => {
    setCatalogue([extension({ extension_id: 'b', title: 'Beta' })]);
    const held = holdCatalogue();
    const { wrapper } = await mountList();
    await refreshAction(wrapper).trigger('click');
    vi.advanceTimersByTime(100);
    await flushPromises();
    expect(fakeBridge.callsOf('get_extensions')).toEqual([{ refresh: true }]);
    expect(wrapper.find('.ui-extensions-grid-item').element.disabled).toBe(true);
    expect(refreshAction(wrapper).element.disabled).toBe(true);

    held.answer([installed({ extension_id: 'b', title: 'Beta' }), extension({ extension_id: 'c', title: 'Cobalt' })]);
    await flushPromises();
    expect(headings(wrapper)).toEqual(['Installed', 'Available']);
    expect(titles(wrapper)).toEqual(['Beta', 'Cobalt']);
    expect(wrapper.findAll('.ui-extensions-grid-item').every((b) => !b.element.disabled)).toBe(true);
  });

  it('shows the empty state when both lists are empty; a failed refresh shows the message and keeps it', async () => {
    const held = holdCatalogue();
    const { wrapper } = await mountList();
    expect(headings(wrapper)).toEqual([]);
    expect(wrapper.find('.ui-no-items-text').text()).toBe(EMPTY_TEXT);
    const button = wrapper.find('.ui-no-items button');
    expect(button.text()).toBe('Refresh');

    await button.trigger('click');
    vi.advanceTimersByTime(300);
    await flushPromises();
    expect(fakeBridge.callsOf('get_extensions')).toEqual([{ refresh: true }]);
    expect(wrapper.find('.ui-no-items button').element.disabled).toBe(true);

    held.answer(fakeBridge.failure('Failed to reach the service: timed out'));
    await flushPromises();
    const box = wrapper.find('.ui-error-box');
    expect(box.classes()).toContain('ui-error-box--list');
    expect(box.find('.ui-error-box-message').text()).toBe('Failed to reach the service: timed out');
    expect(wrapper.find('.ui-no-items-text').text()).toBe(EMPTY_TEXT);
    expect(wrapper.find('.ui-no-items button').element.disabled).toBe(false);

    // The next refresh clears the box first.
    await refreshAction(wrapper).trigger('click');
    vi.advanceTimersByTime(100);
    await flushPromises();
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    held.answer([]);
    await flushPromises();
  });

  it('a failed refresh keeps the lists it showed', async () => {
    setCatalogue([installed({ extension_id: 'a', title: 'Alpha' })]);
    fakeBridge.on('get_extensions', () => fakeBridge.failure('Service answered 503'));
    const { wrapper } = await mountList();
    await refreshAction(wrapper).trigger('click');
    vi.advanceTimersByTime(100);
    await flushPromises();
    expect(wrapper.find('.ui-error-box-message').text()).toBe('Service answered 503');
    expect(titles(wrapper)).toEqual(['Alpha']);
    expect(wrapper.find('.ui-extensions-grid-item').element.disabled).toBe(false);
  });

  it('marks the route\'s extension, opens a chosen one, and clears the mark on leaving', async () => {
    setCatalogue([installed({ extension_id: 'a', title: 'Alpha' }), extension({ extension_id: 'b', title: 'Beta' })]);
    const { wrapper, router } = await mountList('/extensions/a');
    const selected = () => wrapper.findAll('.ui-extensions-grid-item.is-selected').map((b) => b.text());
    expect(selected()).toEqual([expect.stringContaining('Alpha')]);

    await wrapper.findAll('.ui-extensions-grid-item')[1].trigger('click');
    await flushPromises();
    expect(router.currentRoute.value.name).toBe('extension');
    expect(router.currentRoute.value.params.extensionId).toBe('b');
    expect(selected()).toEqual([expect.stringContaining('Beta')]);

    await router.push({ name: 'extensions' });
    await flushPromises();
    expect(selected()).toEqual([]);
  });
});
