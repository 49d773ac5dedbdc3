// The quick search: what a text finds, in which order, and how the box
// runs a result from the keyboard or the pointer.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { markRaw } from 'vue';
import { createMemoryHistory } from 'vue-router';
import FormSearchInput from '@/components/form/FormSearchInput.vue';
import { labelScore, searchCandidates, searchResults } from '@/components/main/quick_search.js';
import { makeRouter } from '@/router.js';
import { AppStore } from '@/store/app_store.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { loadRoutedScreens, nextNavigation } from '../support/screens.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));
await loadRoutedScreens();

const store = (extra = {}) => ({ connections: [], extensions: [], tasks: [], ...extra });
const labels = (text, s = store()) => searchResults(text, searchCandidates(s)).map((r) => r.label);

describe('searchResults', () => {
  it.each([
    ['font', ['Settings', 'Settings > Editor']],
    ['FONT ', ['Settings', 'Settings > Editor']],
    ['sql', ['SQL Editor', 'SQL Storage']],
    ['licences', ['Settings > Open Source']],
    ['', []],
    ['   ', []],
    ['zzzz-nothing', []],
  ])('"%s" finds %j', (text, expected) => {
    expect(labels(text)).toEqual(expected);
  });

  it('ranks a fixed link before a connection of equal score', () => {
    const s = store({ connections: [{ connection_id: 'c1', extension_id: 'x', title: 'Logs', prefix: '' }] });
    expect(labels('logs', s)).toEqual(['Logs', 'Logs']);
    const [, second] = searchResults('logs', searchCandidates(s));
    expect(second.icon).toBe('connection');
  });

  it('finds connections, extensions and tasks by their other labels', () => {
    const s = store({
      connections: [{ connection_id: 'abc123', extension_id: 'x', title: 'Shop', prefix: '' }],
      extensions: [{ extension_id: 'pull', title: 'Demo Shop', short: 'Orders of the demo', long: 'Pulls' }],
      tasks: [{ task_id: 't9', title: 'Nightly orders' }],
    });
    expect(labels('abc123', s)).toEqual(['Shop']);
    expect(labels('orders', s)).toEqual(['Demo Shop', 'Nightly orders']);
  });

  it('ranks an exact label above one that only holds the text', () => {
    const s = store({ tasks: [{ task_id: 't1', title: 'Data' }] });
    // "Data" equals a label of Clear data and of the task; "Data providers" only holds it.
    expect(labels('data', s)).toEqual(['Settings > Clear data', 'Data']);
  });
});

describe('searchCandidates', () => {
  // Tasks whose title counts its reads.
  const countedTasks = (n) => {
    const reads = { count: 0 };
    const tasks = Array.from({ length: n }, (_, i) => ({
      task_id: `t${i}`,
      get title() {
        reads.count += 1;
        return `Nightly orders ${i}`;
      },
    }));
    return { tasks, reads };
  };

  it('makes the entries once while the lists stay the same, and again for a new list', () => {
    const { tasks, reads } = countedTasks(50);
    const s = store({ tasks });
    const first = searchCandidates(s);
    expect(searchCandidates(s)).toBe(first);
    expect(reads.count).toBe(50);
    const more = countedTasks(3);
    s.tasks = more.tasks;
    expect(labels('nightly orders 2', s)).toEqual(['Nightly orders 2']);
    s.connections = [{ connection_id: 'c1', title: 'Nightly orders 2' }];
    expect(labels('nightly orders 2', s)).toEqual(['Nightly orders 2', 'Nightly orders 2']);
    expect(searchResults('nightly orders 2', searchCandidates(s))[0].icon).toBe('connection');
  });

  // The ranking as it was first written: every candidate scored on its
  // labels, every match sorted.
  const sortedResults = (text, candidates, limit) => {
    const query = text.trim().toLowerCase();
    if (query === '') return [];
    return candidates
      .map((c, index) => ({ c, index, score: Math.max(0, ...c.labels.map((l) => labelScore(l, query))) }))
      .filter((x) => x.score > 0)
      .sort((x, y) => y.score - x.score || x.index - y.index)
      .slice(0, limit)
      .map((x) => x.c.labels[0]);
  };

  it.each([1, 2, 5])('ranks as a sort of every match would, keeping the best %i', (limit) => {
    const words = ['a', 'A', 'a a', 'a a a', 'Data', 'data data', 'Sql', 'Orders', 'orders a', 'Logs'];
    const s = store({
      connections: words.map((w, i) => ({ connection_id: `c${i}`, title: `${w}` })),
      tasks: Array.from({ length: 300 }, (_, i) => ({ task_id: `t${i}`, title: `${words[(i * 7) % words.length]} ${i % 3 ? '' : 'a'}` })),
    });
    for (const text of ['a', ' A ', 'a a', 'data', 'sql', 'orders', 'logs', 't1', 'c3', 'zz', 'set']) {
      const found = searchResults(text, searchCandidates(s), limit).map((r) => r.label);
      expect(found).toEqual(sortedResults(text, searchCandidates(s), limit));
    }
  });
});

describe('FormSearchInput', () => {
  let router;
  let wrapper;

  beforeEach(async () => {
    vi.useFakeTimers();
    Object.assign(AppStore, { connections: [], extensions: [], tasks: [] });
    router = makeRouter(createMemoryHistory());
    await router.push('/connections');
    wrapper = mount(FormSearchInput, { props: { focus: true }, global: { plugins: [router] }, attachTo: document.body });
  });
  afterEach(() => {
    wrapper.unmount();
    vi.useRealTimers();
  });

  const input = () => wrapper.find('input');
  const type = async (text) => {
    input().element.value = text;
    await input().trigger('input');
  };
  const key = (name) => input().trigger('keydown', { key: name });
  const results = () => wrapper.findAll('.form-search-input-result').map((r) => r.text());
  const settle = async (ms) => {
    vi.advanceTimersByTime(ms);
    await flushPromises();
  };

  it('reads the store\'s tasks once however many keys are typed', async () => {
    let reads = 0;
    AppStore.tasks = markRaw(Array.from({ length: 20 }, (_, i) => ({
      task_id: `t${i}`,
      get title() {
        reads += 1;
        return `Task ${i}`;
      },
    })));
    for (const text of ['t', 'ta', 'tas', 'task', 'task 1', 'task 19']) await type(text);
    expect(results()).toEqual(['Task 19']);
    expect(reads).toBe(20);
  });

  it('takes the focus 100 ms after it is asked to', async () => {
    expect(document.activeElement).not.toBe(input().element);
    await settle(100);
    expect(document.activeElement).toBe(input().element);
  });

  it('with two results and none selected, Enter runs neither and closes after 0.2 s', async () => {
    await type('sql');
    expect(results()).toEqual(['SQL Editor', 'SQL Storage']);
    await key('Enter');
    await settle(199);
    expect(wrapper.emitted('close')).toBeUndefined();
    await settle(1);
    expect(wrapper.emitted('close')).toHaveLength(1);
    expect(fakeBridge.callsOf('open_editor')).toEqual([]);
    expect(input().element.value).toBe('');
  });

  it('Arrow Down then Enter runs the first result; Arrow Up goes back to none', async () => {
    await type('sql');
    await key('ArrowDown');
    await key('ArrowDown');
    await key('ArrowDown');
    expect(wrapper.find('.is-selected').text()).toBe('SQL Storage');
    await key('ArrowUp');
    await key('ArrowUp');
    expect(wrapper.find('.is-selected').exists()).toBe(false);
    await key('ArrowDown');
    await key('Enter');
    await settle(200);
    expect(fakeBridge.callsOf('open_editor')).toEqual([{ editor_type: 'play', connections: [], sql_query: '' }]);
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it('Enter with one result runs it: the route opens and the search closes', async () => {
    const opened = nextNavigation(router);
    await type('licences');
    await key('Enter');
    await settle(200);
    expect(await opened).toBeUndefined();
    expect(router.currentRoute.value.name).toBe('settings-opensource');
    expect(wrapper.emitted('close')).toHaveLength(1);
    expect(results()).toEqual([]);
  });

  it('a second Enter while a result is running runs it once', async () => {
    await type('sql');
    await key('ArrowDown');
    await key('ArrowDown');
    await key('Enter');
    await key('Enter');
    await settle(500);
    expect(fakeBridge.callsOf('open_editor').map((a) => a.editor_type)).toEqual(['tasks']);
  });

  it('a long press on a result keeps the focus and still runs it', async () => {
    await settle(100);
    await type('sql');
    const second = wrapper.findAll('.form-search-input-result')[1];
    const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    second.element.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    await settle(400);
    expect(results()).toEqual(['SQL Editor', 'SQL Storage']);
    await second.trigger('click');
    await settle(200);
    expect(fakeBridge.callsOf('open_editor').map((a) => a.editor_type)).toEqual(['tasks']);
  });

  it('losing the focus closes the search 100 ms later', async () => {
    await settle(100);
    await type('font');
    await input().trigger('blur');
    await settle(99);
    expect(wrapper.emitted('close')).toBeUndefined();
    await settle(1);
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it('Escape closes at once and empties the text', async () => {
    await type('font');
    await key('Escape');
    expect(wrapper.emitted('close')).toHaveLength(1);
    expect(input().element.value).toBe('');
  });
});
