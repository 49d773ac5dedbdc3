// Lists of thousands of records: the Tasks and Connections columns and the
// Run all pane keep only the rows in view in the document, reach their last
// row by scrolling, select it, follow the keyboard's arrows and count
// exactly.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { isReactive } from 'vue';
import ConnectionsList from '@/screens/connections/ConnectionsList.vue';
import RunTasksPane from '@/screens/tasks/RunTasksPane.vue';
import TasksList from '@/screens/tasks/TasksList.vue';
import { AppStore } from '@/store/app_store.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { LIST_VIEW, PANE_VIEW } from '../support/layout.js';
import { emptyStore, loadRoutedScreens, mountAt, settle } from '../support/screens.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));
// Ten thousand records take a while to build in happy-dom on a busy machine.
vi.setConfig({ testTimeout: 30000 });

const MANY = 10_000;
// The rows a view shows, the few drawn beyond each edge and the row that
// holds the focus.
const bound = (view, row) => Math.ceil(view / row) + 2 * 8 + 2;

const name = (i) => String(i).padStart(5, '0');
const task = (i) => ({
  task_id: `t${i}`, title: `Task ${name(i)}`, target_table: `table_${i}`, last_run_at: null,
  last_run_result: null, last_run_rows: null,
});
const connection = (i) => ({ connection_id: `c${i}`, extension_id: 'x', title: `Connection ${name(i)}`, prefix: '' });

let mounted;
beforeAll(loadRoutedScreens);
beforeEach(() => {
  vi.useFakeTimers();
  emptyStore({ tasks: Array.from({ length: MANY }, (_, i) => task(i)) });
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

async function scrollTo(box, top) {
  box.scrollTop = top;
  box.dispatchEvent(new Event('scroll'));
  await settle();
}

// Where a row is drawn, measured from the top of the view (the rows start
// at the top of the scrolled content: happy-dom lays nothing out).
const placeOf = (row, box) => Number(/translateY\((-?[\d.]+)px\)/.exec(row.attributes('style'))[1]) - box.scrollTop;

const COLUMNS = [
  ['Tasks', TasksList, '/tasks', 'task', 'taskId', 51, () => AppStore.tasks],
  ['Connections', ConnectionsList, '/connections', 'connection', 'connectionId', 35, () => AppStore.connections],
];

describe.each(COLUMNS)('the %s column with 10,000 records', (_, List, path, kind, param, height, records) => {
  beforeEach(() => {
    if (kind === 'connection') emptyStore({ connections: Array.from({ length: MANY }, (_, i) => connection(i)) });
  });

  const rows = (wrapper) => wrapper.findAll(`.ui-${kind}s-grid-item`);
  const title = (row) => row.find(`.ui-${kind}s-grid-title`).text();
  const rowOf = (wrapper, text) => rows(wrapper).find((row) => title(row) === text);
  const id = (i) => records()[i][`${kind}_id`];
  const label = (i) => records()[i].title;

  it('draws the rows in view, counts them all and reaches the last one by scrolling', async () => {
    mounted = await mountAt(List, path);
    const { wrapper, router } = mounted;
    const box = wrapper.find('.main-list').element;
    expect(wrapper.find('.ui-grid-header-amount').text()).toBe('10000 items');
    expect(rows(wrapper).length).toBeGreaterThan(LIST_VIEW.height / height);
    expect(rows(wrapper).length).toBeLessThanOrEqual(bound(LIST_VIEW.height, height));
    expect(title(rows(wrapper)[0])).toBe(label(0));
    expect(wrapper.find('.main-list-rows').element.style.height).toBe(`${MANY * height}px`);

    await scrollTo(box, MANY * height - LIST_VIEW.height);
    expect(rows(wrapper).length).toBeLessThanOrEqual(bound(LIST_VIEW.height, height));
    const last = rowOf(wrapper, label(MANY - 1));
    expect(placeOf(last, box)).toBe(LIST_VIEW.height - height);
    expect(placeOf(rowOf(wrapper, label(MANY - 2)), box)).toBe(LIST_VIEW.height - 2 * height);

    await last.trigger('click');
    await settle();
    expect(router.currentRoute.value.params[param]).toBe(id(MANY - 1));
    expect(wrapper.findAll('.is-selected').map(title)).toEqual([label(MANY - 1)]);
    expect(wrapper.find('.ui-grid-header-amount').text()).toBe('10000 items');
  });

  it('marks the route\'s record only where it is drawn', async () => {
    mounted = await mountAt(List, `${path}/${id(5000)}`);
    const { wrapper } = mounted;
    const box = wrapper.find('.main-list').element;
    expect(wrapper.find('.is-selected').exists()).toBe(false);
    await scrollTo(box, 5000 * height - 100);
    expect(wrapper.findAll('.is-selected').map(title)).toEqual([label(5000)]);
  });
});

describe('the Tasks column scrolled on and on', () => {
  const drawn = (wrapper) => wrapper.findAll('.ui-tasks-grid-item').map((r) => Number(r.attributes('data-row')));
  // One scroll event a frame, as the wheel gives them.
  const scrollBy = async (box, step, frames) => {
    for (let i = 0; i < frames; i += 1) {
      vi.advanceTimersByTime(16);
      await scrollTo(box, box.scrollTop + step);
    }
  };

  it.each([['down', 120], ['up', -120]])('draws rows ahead of a scroll %s, and only the view\'s once it stops',
    async (_, step) => {
      mounted = await mountAt(TasksList, '/tasks');
      const { wrapper } = mounted;
      const box = wrapper.find('.main-list').element;
      await scrollTo(box, 5000 * 51);
      vi.advanceTimersByTime(1000);
      await settle();
      const atRest = drawn(wrapper);
      expect(atRest.length).toBeLessThanOrEqual(bound(LIST_VIEW.height, 51));
      await scrollBy(box, step, 10);
      const viewFirst = Math.floor(box.scrollTop / 51);
      const viewLast = Math.floor((box.scrollTop + LIST_VIEW.height) / 51);
      const rows = drawn(wrapper);
      // Ahead: at least eight of the last steps' pixels, past the usual few.
      if (step > 0) expect(Math.max(...rows)).toBeGreaterThanOrEqual(viewLast + Math.floor((8 * step) / 51));
      else expect(Math.min(...rows)).toBeLessThanOrEqual(viewFirst - Math.floor((8 * -step) / 51));
      // Behind: no more than the usual few; and never more than three views ahead.
      if (step > 0) expect(Math.min(...rows)).toBeGreaterThanOrEqual(viewFirst - 8);
      else expect(Math.max(...rows)).toBeLessThanOrEqual(viewLast + 8);
      expect(rows.length).toBeLessThanOrEqual(bound(LIST_VIEW.height, 51) + Math.ceil((3 * LIST_VIEW.height) / 51));
      await settle(0.2);
      expect(drawn(wrapper).length).toBeLessThanOrEqual(bound(LIST_VIEW.height, 51));
    });

  it('draws no more than the view\'s for a single jump', async () => {
    mounted = await mountAt(TasksList, '/tasks');
    const { wrapper } = mounted;
    const box = wrapper.find('.main-list').element;
    await scrollTo(box, 9000 * 51);
    expect(drawn(wrapper).length).toBeLessThanOrEqual(bound(LIST_VIEW.height, 51));
  });
});

describe('the Tasks column\'s keyboard with 10,000 tasks', () => {
  const rowAt = (wrapper, i) => wrapper.find(`.ui-tasks-grid-item[data-row="${i}"]`);
  const press = async (row, key) => {
    await row.trigger('keydown', { key });
    await settle();
  };
  const focused = () => document.activeElement?.querySelector('.ui-tasks-grid-title')?.textContent;

  it('Arrow Down and Up select the next and the previous task, scrolled into view, and stop at the ends', async () => {
    mounted = await mountAt(TasksList, '/tasks/t0');
    const { wrapper, router } = mounted;
    const box = wrapper.find('.main-list').element;
    rowAt(wrapper, 0).element.focus();
    await press(rowAt(wrapper, 0), 'ArrowUp');
    expect(router.currentRoute.value.params.taskId).toBe('t0');
    expect(box.scrollTop).toBe(0);
    for (let i = 0; i < 30; i += 1) await press(wrapper.find('.ui-tasks-grid-item:focus'), 'ArrowDown');
    expect(router.currentRoute.value.params.taskId).toBe('t30');
    expect(focused()).toBe('Task 00030');
    expect(wrapper.findAll('.is-selected').map((r) => r.attributes('data-row'))).toEqual(['30']);
    // The 31st row sits at the foot of the view.
    expect(placeOf(rowAt(wrapper, 30), box)).toBe(LIST_VIEW.height - 51);
    expect(wrapper.findAll('.ui-tasks-grid-item').length).toBeLessThanOrEqual(bound(LIST_VIEW.height, 51));
    await press(rowAt(wrapper, 30), 'ArrowUp');
    expect(router.currentRoute.value.params.taskId).toBe('t29');
    expect(focused()).toBe('Task 00029');
  });

  it('the focused row stays while scrolled away; its arrow then brings the next one into view', async () => {
    mounted = await mountAt(TasksList, '/tasks');
    const { wrapper, router } = mounted;
    const box = wrapper.find('.main-list').element;
    rowAt(wrapper, 5).element.focus();
    await scrollTo(box, MANY * 51 - LIST_VIEW.height);
    expect(rowAt(wrapper, 5).exists()).toBe(true);
    expect(rowAt(wrapper, 6).exists()).toBe(false);
    await press(rowAt(wrapper, 5), 'ArrowDown');
    expect(router.currentRoute.value.params.taskId).toBe('t6');
    expect(focused()).toBe('Task 00006');
    expect(placeOf(rowAt(wrapper, 6), box)).toBe(0);
    await press(rowAt(wrapper, 6), 'End');
    expect(router.currentRoute.value.params.taskId).toBe('t6');
  });

  it('keeps the store\'s records out of deep reactivity', async () => {
    fakeBridge.on('get_tasks', () => Array.from({ length: MANY }, (_, i) => task(i)));
    await AppStore.refreshTasks();
    expect(AppStore.tasks).toHaveLength(MANY);
    expect(isReactive(AppStore.tasks)).toBe(false);
    expect(isReactive(AppStore.tasks[0])).toBe(false);
  });
});

describe('the Run all pane with 10,000 tasks', () => {
  const items = (wrapper) => wrapper.findAll('.run-tasks-pane-item');
  const itemAt = (wrapper, i) => wrapper.find(`[data-index="${i}"] .run-tasks-pane-item`);
  const runButton = (wrapper) => wrapper.find('.run-tasks-pane-run button');

  it('draws the items in view, selects and counts them all, and reaches the last one by scrolling', async () => {
    mounted = await mountAt(RunTasksPane, '/tasks/run');
    const { wrapper } = mounted;
    const box = wrapper.find('.main-pane').element;
    expect(items(wrapper).length).toBeGreaterThan(PANE_VIEW.height / 37);
    expect(items(wrapper).length).toBeLessThanOrEqual(bound(PANE_VIEW.height, 37));
    expect(wrapper.find('.run-tasks-pane-select').text()).toBe('Unselect all');
    expect(runButton(wrapper).element.disabled).toBe(false);

    await scrollTo(box, MANY * 37 - PANE_VIEW.height);
    expect(items(wrapper).length).toBeLessThanOrEqual(bound(PANE_VIEW.height, 37));
    const last = itemAt(wrapper, MANY - 1);
    expect(last.find('.run-tasks-pane-title').text()).toBe('Task 09999');
    await last.trigger('click');
    expect(itemAt(wrapper, MANY - 1).attributes('aria-pressed')).toBe('false');
    expect(wrapper.find('.run-tasks-pane-select').text()).toBe('Select all');
    await wrapper.find('.run-tasks-pane-select').trigger('click');
    await settle(0.1);
    expect(wrapper.find('.run-tasks-pane-select').text()).toBe('Unselect all');
    await wrapper.find('.run-tasks-pane-select').trigger('click');
    await settle(0.1);
    expect(runButton(wrapper).element.disabled).toBe(true);
    await itemAt(wrapper, MANY - 1).trigger('click');
    expect(runButton(wrapper).element.disabled).toBe(false);
    expect(wrapper.find('.run-tasks-pane-select').text()).toBe('Select all');
  });

  it('Arrow Down moves the focus from item to item, scrolled into view', async () => {
    mounted = await mountAt(RunTasksPane, '/tasks/run');
    const { wrapper } = mounted;
    const box = wrapper.find('.main-pane').element;
    // The virtualizer scrolls no further than the box's content reaches.
    const list = wrapper.find('.run-tasks-pane-items').element;
    Object.defineProperty(box, 'scrollHeight', { get: () => Number.parseFloat(list.style.height) });
    itemAt(wrapper, 0).element.focus();
    for (let i = 0; i < 40; i += 1) {
      await wrapper.find('.run-tasks-pane-item:focus').trigger('keydown', { key: 'ArrowDown' });
      // The browser tells of the scrolling it was asked for.
      box.dispatchEvent(new Event('scroll'));
      await settle(0.02);
    }
    expect(document.activeElement.querySelector('.run-tasks-pane-title').textContent).toBe('Task 00040');
    expect(box.scrollTop).toBeGreaterThan(40 * 37 - PANE_VIEW.height);
    expect(items(wrapper).length).toBeLessThanOrEqual(bound(PANE_VIEW.height, 37));
    // Arrows move the focus, not the selection.
    expect(itemAt(wrapper, 40).attributes('aria-pressed')).toBe('true');
  });
});
