// The new-task wizard: the allowed step, the editor's answer, Save kept on
// its step, and a double-clicked Save making one task.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import NewTaskPane from '@/screens/tasks/NewTaskPane.vue';
import { AppStore } from '@/store/app_store.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { TASKS, labelOf, loadScreens, mountAt, resetStore, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const DB = '/home/me/.local/share/quorvel/tasks.sqlite';

let mounted;
beforeAll(loadScreens);
beforeEach(() => {
  vi.useFakeTimers();
  resetStore({ settings: { default_task_db: DB } });
  fakeBridge.on('open_editor', () => 'e1');
  fakeBridge.on('add_record', () => 't9');
  fakeBridge.on('get_tasks', () => [...structuredClone(TASKS), { ...TASKS[2], task_id: 't9', title: 'Orders' }]);
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

async function openWizard() {
  mounted = await mountAt(NewTaskPane, '/tasks/add');
  return mounted.wrapper;
}

const stepBar = (wrapper) => ({
  label: wrapper.find('.ui-stepper-label').text(),
  enabled: wrapper.findAll('.ui-stepper-step').filter((b) => !b.element.disabled).length,
  next: wrapper.find('.ui-stepper-next').text(),
  nextEnabled: !wrapper.find('.ui-stepper-next').element.disabled,
});
// The step bar's Next / Save waits its own pause and the bar's.
async function next(wrapper) {
  await wrapper.find('.ui-stepper-next').trigger('click');
  await settle(0.2);
}
const textField = (wrapper, label) => wrapper.findAll('.form-text-input').find((f) => labelOf(f) === label);
const input = (wrapper, label) => textField(wrapper, label)?.find('input');
async function answerFromEditor(wrapper, sql_query = 'select * from api_orders', connections = ['c1']) {
  await wrapper.find('button[aria-label="Open in editor"]').trigger('click');
  await settle(0.1);
  fakeBridge.fire('update-editor', { connections, sql_query });
  await settle();
}
async function toStorage(wrapper) {
  await answerFromEditor(wrapper);
  await next(wrapper);
}
const sent = () => fakeBridge.callsOf('add_record').map((args) => args.record);

describe('NewTaskPane', () => {
  it('starts on "Source" with the name "New task", focused, and no SQL: Next stays disabled', async () => {
    const wrapper = await openWizard();
    await settle(0.1);
    expect(stepBar(wrapper)).toEqual({ label: 'Source', enabled: 1, next: 'Next', nextEnabled: false });
    expect(input(wrapper, 'Name').element.value).toBe('New task');
    expect(document.activeElement).toBe(input(wrapper, 'Name').element);
    expect(wrapper.find('.form-sql-input .form-label').text()).toBe('SQL Query*');
    expect(wrapper.find('.form-sql-input-none').text()).toBe('None');
  });

  it('the editor\'s answer with SQL allows step 2; an empty name takes it back', async () => {
    const wrapper = await openWizard();
    await answerFromEditor(wrapper);
    expect(fakeBridge.callsOf('open_editor')).toEqual([{ editor_type: 'edit', connections: [], sql_query: '' }]);
    expect(wrapper.find('.form-sql-input-text').text()).toBe('select * from api_orders');
    expect(stepBar(wrapper)).toEqual({ label: 'Source', enabled: 2, next: 'Next', nextEnabled: true });
    await input(wrapper, 'Name').setValue('');
    expect(stepBar(wrapper).nextEnabled).toBe(false);
    await next(wrapper);
    expect(stepBar(wrapper).label).toBe('Source');
  });

  it('"Storage" shows the destination and asks for the target table before Save', async () => {
    const wrapper = await openWizard();
    await toStorage(wrapper);
    expect(stepBar(wrapper)).toEqual({ label: 'Storage', enabled: 2, next: 'Save', nextEnabled: false });
    expect(wrapper.find('.form-read-property-path').text()).toBe('tasks.sqlite');
    expect(wrapper.find('.form-read-property-path').attributes('title')).toBe(DB);
    await input(wrapper, 'Target table').setValue('orders');
    expect(stepBar(wrapper).nextEnabled).toBe(true);
    // Back to step 1 and forward again keeps what was typed.
    await wrapper.findAll('.ui-stepper-step')[0].trigger('click');
    await settle(0.1);
    expect(input(wrapper, 'Name').element.value).toBe('New task');
    await next(wrapper);
    expect(input(wrapper, 'Target table').element.value).toBe('orders');
  });

  it('Save makes the task, refreshes the list, reports the change and opens the new task', async () => {
    const wrapper = await openWizard();
    await input(wrapper, 'Name').setValue('Orders');
    await toStorage(wrapper);
    await input(wrapper, 'Target table').setValue('orders');
    await next(wrapper);
    expect(sent()).toEqual([{
      record_type: 'task', title: 'Orders', connections: ['c1'], sql_query: 'select * from api_orders',
      target_table: 'orders',
    }]);
    expect(AppStore.tasks.map((t) => t.task_id)).toContain('t9');
    expect(wrapper.emitted('update')).toHaveLength(1);
    expect(mounted.router.currentRoute.value.name).toBe('task');
    expect(mounted.router.currentRoute.value.params.taskId).toBe('t9');
  });

  it('while saving, step 2 stays with its fields as text; a failure makes them editable there again', async () => {
    let answer;
    fakeBridge.on('add_record', () => new Promise((resolve) => {
      answer = resolve;
    }));
    const wrapper = await openWizard();
    await input(wrapper, 'Name').setValue('   ');
    await toStorage(wrapper);
    await input(wrapper, 'Target table').setValue('orders');
    await next(wrapper);
    expect(stepBar(wrapper).label).toBe('Storage');
    expect(input(wrapper, 'Target table').exists()).toBe(false);
    expect(textField(wrapper, 'Target table').find('.form-text-input-value').text()).toBe('orders');
    answer(fakeBridge.failure('Name is required'));
    await settle();
    expect(wrapper.find('.ui-error-box').text()).toBe('Name is required');
    expect(stepBar(wrapper)).toEqual({ label: 'Storage', enabled: 2, next: 'Save', nextEnabled: true });
    expect(input(wrapper, 'Target table').element.disabled).toBe(false);
    expect(wrapper.emitted('update')).toBeUndefined();
    expect(mounted.router.currentRoute.value.name).toBe('task-new');
    // The name it names is marked on its own step.
    await wrapper.findAll('.ui-stepper-step')[0].trigger('click');
    await settle(0.1);
    expect(textField(wrapper, 'Name').classes()).toContain('is-highlight');
    await input(wrapper, 'Name').setValue('Orders');
    await next(wrapper);
    fakeBridge.on('add_record', () => 't9');
    await next(wrapper);
    expect(mounted.router.currentRoute.value.params.taskId).toBe('t9');
  });

  it('a double-clicked Save, or Enter pressed twice, makes one task', async () => {
    const wrapper = await openWizard();
    await toStorage(wrapper);
    await input(wrapper, 'Target table').setValue('orders');
    await wrapper.find('.ui-stepper-next').trigger('click');
    await settle(0.05);
    await wrapper.find('.ui-stepper-next').trigger('click');
    await wrapper.find('form').trigger('submit');
    await wrapper.find('form').trigger('submit');
    await settle(0.3);
    expect(sent()).toHaveLength(1);
  });

  it('Enter goes from step 1 to step 2 and then saves', async () => {
    const wrapper = await openWizard();
    await answerFromEditor(wrapper);
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(stepBar(wrapper).label).toBe('Storage');
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(stepBar(wrapper).label).toBe('Storage');
    expect(sent()).toEqual([]);
    await input(wrapper, 'Target table').setValue('orders');
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(sent().map((r) => r.target_table)).toEqual(['orders']);
  });
});
