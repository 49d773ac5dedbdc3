// The main window's layout: the rail and its marks, the split with its
// stored width, the app events it answers, and the pane headers.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { createMemoryHistory, createRouter } from 'vue-router';
import MainView from '@/views/MainView.vue';
import MainPaneHeader from '@/components/main/MainPaneHeader.vue';
import MainPaneTools from '@/components/main/MainPaneTools.vue';
import { makeRouter } from '@/router.js';
import { AppStore } from '@/store/app_store.js';
import { readLocalSettings } from '@/store/local_settings.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { loadRoutedScreens, nextNavigation } from '../support/screens.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));
await loadRoutedScreens();

const appEvent = (event, value) => fakeBridge.fire('app-event', { event, value });

async function mountMain(path = '/connections') {
  localStorage.clear();
  Object.assign(AppStore, { connections: [], extensions: [], tasks: [], local_settings: readLocalSettings() });
  const router = makeRouter(createMemoryHistory());
  await router.push(path);
  const wrapper = mount(MainView, { global: { plugins: [router] }, attachTo: document.body });
  await flushPromises();
  return { wrapper, router };
}

let mounted;
afterEach(async () => {
  mounted?.wrapper.unmount();
  mounted = null;
  await AppStore.removeListeners();
});

describe('MainMenu', () => {
  it.each([
    ['/', 'main'],
    ['/extensions/pull', 'extensions'],
    ['/connections/add', 'connections'],
    ['/tasks/run', 'tasks'],
    ['/tasks/add', 'tasks'],
    ['/logs/e1', 'logs'],
    ['/settings/general', 'settings'],
    ['/settings/opensource', 'settings'],
  ])('on %s marks only %s', async (path, marked) => {
    mounted = await mountMain(path);
    const marks = mounted.wrapper.findAll('.main-menu-item.is-marked').map((b) => b.attributes('aria-label'));
    expect(marks).toEqual([{ main: 'Home', extensions: 'Extensions', connections: 'Connections', tasks: 'Tasks',
      logs: 'Logs', settings: 'Settings' }[marked]]);
    expect(mounted.wrapper.find('.main-menu-back').classes()).not.toContain('is-marked');
    expect(mounted.wrapper.find('.main-menu-editor').classes()).not.toContain('is-marked');
  });

  it('names every button and opens the editor of the type "play"', async () => {
    mounted = await mountMain();
    const names = mounted.wrapper.findAll('.main-menu button').map((b) => b.attributes('aria-label'));
    expect(names).toEqual(['Back', 'Home', 'Extensions', 'Connections', 'Tasks', 'Logs', 'Settings', 'SQL Editor']);
    await mounted.wrapper.find('.main-menu-editor').trigger('click');
    await flushPromises();
    expect(fakeBridge.callsOf('open_editor')).toEqual([{ editor_type: 'play', connections: [], sql_query: '' }]);
  });
});

describe('MainView', () => {
  it('gives the list column the stored width and the home route the whole area', async () => {
    localStorage.setItem('main_list_width', '30');
    mounted = await mountMain('/connections');
    expect(mounted.wrapper.find('.main-split-list').attributes('style')).toContain('width: 50%');
    mounted.wrapper.unmount();
    localStorage.clear();
    localStorage.setItem('main_list_width', '30');
    Object.assign(AppStore, { local_settings: readLocalSettings() });
    const router = makeRouter(createMemoryHistory());
    await router.push('/connections');
    const wrapper = mount(MainView, { global: { plugins: [router] } });
    await flushPromises();
    expect(wrapper.find('.main-split-list').attributes('style')).toContain('width: 30%');
    await router.push('/');
    await flushPromises();
    expect(wrapper.find('.main-split-pane').exists()).toBe(false);
    expect(wrapper.find('.ui-resize-line').exists()).toBe(false);
    mounted = { wrapper };
  });

  it.each([
    ['far left', -5000, 10],
    ['far right', 5000, 90],
    ['not at all', 500, 50],
  ])('a drag %s stores %s', async (_, x, stored) => {
    window.innerWidth = 1000;
    mounted = await mountMain('/connections');
    const line = mounted.wrapper.find('.ui-resize-line');
    await line.trigger('mousedown', { clientX: 500, button: 0 });
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: x }));
    window.dispatchEvent(new MouseEvent('mouseup', { clientX: x }));
    await flushPromises();
    expect(AppStore.local_settings.main_list_width).toBe(stored);
    expect(localStorage.getItem('main_list_width')).toBe(String(stored));
    expect(mounted.wrapper.find('.main-split-list').attributes('style')).toContain(`width: ${stored}%`);
  });

  it('keeps the settings split fixed: the line does not react', async () => {
    mounted = await mountMain('/settings/general');
    const line = mounted.wrapper.find('.ui-resize-line');
    expect(line.classes()).toContain('is-disabled');
    expect(mounted.wrapper.find('.main-split-list').attributes('style')).toBeUndefined();
    await line.trigger('mousedown', { clientX: 500, button: 0 });
    window.dispatchEvent(new MouseEvent('mouseup', { clientX: 900 }));
    expect(localStorage.getItem('main_list_width')).toBeNull();
  });

  it('toggles the quick search on find while focused and off the home route', async () => {
    mounted = await mountMain('/connections');
    const search = () => mounted.wrapper.find('.main-search').isVisible();
    expect(search()).toBe(false);
    appEvent('find', null);
    await flushPromises();
    expect(search()).toBe(true);
    appEvent('find', null);
    await flushPromises();
    expect(search()).toBe(false);
    appEvent('focus', 'editor');
    appEvent('find', null);
    await flushPromises();
    expect(search()).toBe(false);
    appEvent('focus', 'main');
    await mounted.router.push('/');
    appEvent('find', null);
    await flushPromises();
    expect(search()).toBe(false);
  });

  it('gives the keys back, when the quick search closes, to the control that had them', async () => {
    mounted = await mountMain('/connections');
    const before = mounted.wrapper.find('.main-menu button[aria-label="Tasks"]').element;
    before.focus();
    appEvent('find', null);
    await flushPromises();
    const input = mounted.wrapper.find('.main-search input');
    await vi.waitFor(() => expect(document.activeElement).toBe(input.element));
    await input.trigger('keydown', { key: 'Escape' });
    await flushPromises();
    expect(mounted.wrapper.find('.main-search').isVisible()).toBe(false);
    expect(document.activeElement).toBe(before);
  });

  it('answers reload, show_task and update', async () => {
    mounted = await mountMain('/connections');
    localStorage.setItem('main_list_width', '25');
    AppStore.local_settings = readLocalSettings();
    appEvent('reload', null);
    await flushPromises();
    expect(mounted.wrapper.find('.main-split-list').attributes('style')).toContain('width: 25%');

    fakeBridge.on('get_tasks', () => []);
    const toTask = nextNavigation(mounted.router);
    appEvent('show_task', 'abc');
    expect(await toTask).toBeUndefined();
    expect(fakeBridge.callsOf('get_tasks')).toHaveLength(1);
    expect(mounted.router.currentRoute.value.fullPath).toBe('/tasks/abc');

    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    const toAbout = nextNavigation(mounted.router);
    appEvent('update', null);
    expect(await toAbout).toBeUndefined();
    expect(mounted.router.currentRoute.value.name).toBe('settings-about');
    expect(mounted.router.currentRoute.value.query).toEqual({ refresh: '1700000002' });
    vi.restoreAllMocks();
  });

  it.each([
    ['the menu\'s update', () => appEvent('update', null), 'settings-about'],
    ['a click on the rail', () => mounted.wrapper.find('.main-menu button[aria-label="Logs"]').trigger('click'), 'logs'],
  ])('leaves the window where %s took it while show_task read the tasks', async (_, later, name) => {
    mounted = await mountMain('/connections');
    const tasks = [];
    fakeBridge.on('get_tasks', () => new Promise((resolve) => tasks.push(resolve)));
    appEvent('show_task', 'abc');
    await flushPromises();
    expect(tasks).toHaveLength(1);
    const moved = nextNavigation(mounted.router);
    later();
    expect(await moved).toBeUndefined();
    tasks[0]([]);
    await flushPromises();
    expect(mounted.router.currentRoute.value.name).toBe(name);
  });

  it('builds the list anew only when its pane emits update', async () => {
    let built = 0;
    const List = defineComponent({ setup: () => { built += 1; return () => h('div', 'list'); } });
    const Pane = defineComponent({ emits: ['update'], setup: (_, { emit }) => () => h('button', { class: 'p', onClick: () => emit('update') }) });
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', name: 'main', component: List },
        { path: '/l/:id', name: 'connection', components: { default: List, pane: Pane } },
      ],
    });
    await router.push('/l/1');
    Object.assign(AppStore, { local_settings: readLocalSettings() });
    const wrapper = mount(MainView, { global: { plugins: [router] } });
    await flushPromises();
    expect(built).toBe(1);
    await router.push('/l/2');
    await flushPromises();
    expect(built).toBe(1);
    await wrapper.find('.p').trigger('click');
    await flushPromises();
    expect(built).toBe(2);
    mounted = { wrapper };
  });
});

describe('MainPaneHeader and MainPaneTools', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function header(props) {
    const router = makeRouter(createMemoryHistory());
    await router.push('/tasks/t1');
    const wrapper = mount(MainPaneHeader, { props, global: { plugins: [router] } });
    return { wrapper, router };
  }
  const closeIt = async (wrapper) => {
    await wrapper.find('.main-pane-close').trigger('click');
    vi.advanceTimersByTime(200);
    await flushPromises();
  };

  it('while editing, close emits exit then cancel and stays on the route', async () => {
    const { wrapper, router } = await header({ actions: ['save'], close: 'tasks' });
    await closeIt(wrapper);
    expect(wrapper.emitted('exit')).toHaveLength(1);
    expect(wrapper.emitted('action')).toEqual([['cancel']]);
    expect(router.currentRoute.value.name).toBe('task');
  });

  it('outside editing, close opens the route it names', async () => {
    const { wrapper, router } = await header({ actions: ['edit'], close: 'tasks' });
    expect(wrapper.find('.main-pane-action-edit').text()).toBe('Edit');
    await closeIt(wrapper);
    expect(wrapper.emitted('action')).toBeUndefined();
    expect(router.currentRoute.value.name).toBe('tasks');
  });

  it('labels its actions and disables them together', async () => {
    const { wrapper } = await header({ actions: ['download', 'next', 'update', 'run'], disabled: true });
    const buttons = wrapper.findAll('.ui-butcon--action');
    expect(buttons.map((b) => b.text())).toEqual(['Download', 'Next', 'Update', 'run']);
    expect(buttons.every((b) => b.element.disabled)).toBe(true);
    expect(wrapper.find('.main-pane-close').exists()).toBe(false);
  });

  it('pane tools send the chosen item 0.2 s after the click, and nothing while disabled', async () => {
    const wrapper = mount(MainPaneTools, { props: { actions: [{ name: 'remove', label: 'Remove' }] },
      attachTo: document.body });
    await wrapper.find('.ui-butmenu-caret').trigger('click');
    vi.advanceTimersByTime(20);
    await wrapper.find('.ui-butmenu-item').trigger('click');
    vi.advanceTimersByTime(199);
    expect(wrapper.emitted('action')).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(wrapper.emitted('action')).toEqual([['remove']]);
    await wrapper.setProps({ disabled: true });
    await wrapper.find('.ui-butmenu-caret').trigger('click');
    await flushPromises();
    expect(wrapper.find('.ui-butmenu-list').exists()).toBe(false);
    wrapper.unmount();
  });
});
