// The form widgets of the detail panes.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, ref } from 'vue';
import FormLabel from '@/components/form/FormLabel.vue';
import FormLabelAction from '@/components/form/FormLabelAction.vue';
import FormReadProperty from '@/components/form/FormReadProperty.vue';
import FormTextInput from '@/components/form/FormTextInput.vue';
import FormToggle from '@/components/form/FormToggle.vue';
import FormNumberStepper from '@/components/form/FormNumberStepper.vue';
import FormThemeColorInput from '@/components/form/FormThemeColorInput.vue';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('FormLabel', () => {
  it('labels the input it names, with a starred "Required" mark', () => {
    const wrapper = mount(FormLabel, { props: { label: 'Title', field: 'field-7', required: true } });
    expect(wrapper.element.tagName).toBe('LABEL');
    expect(wrapper.attributes('for')).toBe('field-7');
    const star = wrapper.find('.form-label-required');
    expect(star.text()).toBe('*');
    expect(star.attributes('title')).toBe('Required');
  });

  it('has no star unless required', () => {
    expect(mount(FormLabel, { props: { label: 'Title' } }).find('.form-label-required').exists()).toBe(false);
  });
});

describe('FormLabelAction', () => {
  it.each([
    ['New', 'plus'],
    ['Remove', 'remove'],
  ])('draws "%s" as the round "%s" button with the action as tooltip', (action, icon) => {
    const wrapper = mount(FormLabelAction, { props: { label: 'Credentials', action } });
    const button = wrapper.find('button');
    expect(button.classes()).toContain('ui-butcon--plain-line');
    expect(button.find(`[role="${icon}"]`).exists()).toBe(true);
    expect(button.attributes('title')).toBe(action);
  });

  it('draws any other action as a small line button labelled with it', () => {
    const button = mount(FormLabelAction, { props: { label: 'Token', action: 'Authorize' } }).find('button');
    expect(button.classes()).toEqual(expect.arrayContaining(['ui-button--line', 'ui-button--small']));
    expect(button.text()).toBe('Authorize');
  });

  it.each([
    [{}, false],
    [{ editing: true }, true],
    [{ disabled: true }, true],
  ])('with %j the action is disabled: %s', (props, disabled) => {
    const wrapper = mount(FormLabelAction, { props: { label: 'L', action: 'New', ...props } });
    expect(wrapper.find('button').element.disabled).toBe(disabled);
  });

  it('emits action after the button\'s pause', async () => {
    const wrapper = mount(FormLabelAction, { props: { label: 'L', action: 'Sync' } });
    await wrapper.find('button').trigger('click');
    vi.advanceTimersByTime(100);
    expect(wrapper.emitted('action')).toHaveLength(1);
  });
});

describe('FormReadProperty', () => {
  const read = (props) => mount(FormReadProperty, { props: { label: 'Label', ...props } });

  it.each([
    ['/home/me/.local/share/com.pellimore.quorvel/data/tasks.sqlite', 'tasks.sqlite'],
    ['/home/me/.local/share/com.pellimore.quorvel/sqlite/', 'sqlite'],
    ['tasks.sqlite', 'tasks.sqlite'],
  ])('in the theme "path" shows only the name after the last "/" of %s', (value, shown) => {
    const wrapper = read({ theme: 'path', value });
    expect(wrapper.find('.form-read-property-path').text()).toBe(shown);
    expect(wrapper.find('[aria-label="Show in the file manager"]').exists()).toBe(true);
  });

  it('shows "None" for an empty path, still with the folder button', () => {
    const wrapper = read({ theme: 'path', value: '' });
    expect(wrapper.find('.form-read-property-none').text()).toBe('None');
    expect(wrapper.find('[aria-label="Show in the file manager"]').exists()).toBe(true);
  });

  it('shows the value with a copy button in the theme "code"', () => {
    const wrapper = read({ theme: 'code', value: '3.50.4', description: 'Bundled.' });
    expect(wrapper.find('.form-read-property-code').text()).toBe('3.50.4');
    expect(wrapper.find('.ui-copy-button').exists()).toBe(true);
    expect(wrapper.find('.field-description').text()).toBe('Bundled.');
  });

  it.each([
    [{ value: 'plain text' }, 'plain text'],
    [{ value: 0 }, '0'],
    [{ value: 'x', theme: 'other' }, ''],
  ])('shows %j as "%s"', (props, text) => {
    const wrapper = read(props);
    expect(wrapper.text().replace('Label', '').trim()).toBe(text);
  });
});

describe('FormTextInput', () => {
  it('ties its label to its own input by a "field-" id of its own', () => {
    const one = mount(FormTextInput, { props: { label: 'Title', editing: true } });
    const two = mount(FormTextInput, { props: { label: 'Title', editing: true } });
    const id = one.find('input').attributes('id');
    expect(id).toMatch(/^field-\d+$/);
    expect(one.find('label').attributes('for')).toBe(id);
    expect(two.find('input').attributes('id')).not.toBe(id);
  });

  it('edits with spell checking off, emitting update:value and then change with the text', async () => {
    const wrapper = mount(FormTextInput, {
      props: { label: 'Title', value: 'Old', editing: true, placeholder: 'Name', required: true },
    });
    const input = wrapper.find('input');
    expect(input.element.value).toBe('Old');
    expect(input.attributes('spellcheck')).toBe('false');
    expect(input.attributes('placeholder')).toBe('Name');
    expect(wrapper.find('.form-label-required').exists()).toBe(true);
    await input.setValue('New');
    const order = Object.keys(wrapper.emitted()).filter((name) => name === 'update:value' || name === 'change');
    expect(order).toEqual(['update:value', 'change']);
    expect(wrapper.emitted('update:value')).toEqual([['New']]);
    expect(wrapper.emitted('change')).toEqual([['New']]);
  });

  it.each([
    [{ value: 'Sales' }, 'Sales'],
    [{ value: '', placeholder: 'Not set' }, 'Not set'],
  ])('without editing shows %j as text "%s"', (props, text) => {
    const wrapper = mount(FormTextInput, { props: { label: 'Title', ...props } });
    expect(wrapper.find('input').exists()).toBe(false);
    expect(wrapper.find('.form-text-input-value').text()).toBe(text);
  });

  it('takes the focus 100 ms after it is mounted when asked to', async () => {
    const wrapper = mount(FormTextInput, { props: { label: 'T', editing: true, focus: true }, attachTo: document.body });
    vi.advanceTimersByTime(99);
    expect(document.activeElement).not.toBe(wrapper.find('input').element);
    vi.advanceTimersByTime(1);
    expect(document.activeElement).toBe(wrapper.find('input').element);
  });

  it('marks the field when highlighted, and disables the input', () => {
    const wrapper = mount(FormTextInput, { props: { label: 'T', editing: true, highlight: true, disabled: true } });
    expect(wrapper.classes()).toContain('is-highlight');
    expect(wrapper.find('input').element.disabled).toBe(true);
  });

  it('shows the screen\'s value, not the text typed before, when editing starts again after a cancel', async () => {
    // A pane that keeps the stored title and a draft; cancel drops the draft.
    const Pane = defineComponent({
      setup(_, { expose }) {
        const editing = ref(true);
        const stored = ref('Sales');
        const draft = ref('Sales');
        expose({
          cancel: () => {
            draft.value = stored.value;
            editing.value = false;
          },
          edit: () => (editing.value = true),
        });
        return () =>
          h(FormTextInput, {
            label: 'Title',
            editing: editing.value,
            value: draft.value,
            'onUpdate:value': (text) => (draft.value = text),
          });
      },
    });
    const wrapper = mount(Pane);
    await wrapper.find('input').setValue('Typed');
    wrapper.vm.cancel();
    await wrapper.vm.$nextTick();
    expect(wrapper.find('.form-text-input-value').text()).toBe('Sales');
    wrapper.vm.edit();
    await wrapper.vm.$nextTick();
    expect(wrapper.find('input').element.value).toBe('Sales');
  });
});

describe('FormToggle', () => {
  it.each([
    ['the switch', '.ui-toggle'],
    ['the label', '.form-toggle-text'],
  ])('a click on %s asks for the opposite value, keeping none itself', async (_, where) => {
    const wrapper = mount(FormToggle, { props: { label: 'Tasks', description: 'All tasks', value: false } });
    await wrapper.find(where).trigger('click');
    await wrapper.find(where).trigger('click');
    expect(wrapper.emitted('change')).toEqual([[true], [true]]);
    expect(wrapper.find('.ui-toggle').attributes('aria-checked')).toBe('false');
  });

  it('shows the label in bold with the description; "block" as a paragraph', () => {
    const plain = mount(FormToggle, { props: { label: 'Tasks', description: 'All tasks', value: true } });
    expect(plain.find('.form-toggle-label').text()).toBe('Tasks');
    expect(plain.find('.form-toggle-description').text()).toBe('All tasks');
    const block = mount(FormToggle, { props: { label: 'Tasks', description: 'All tasks', theme: 'block' } });
    expect(block.find('p.field-description').text()).toBe('All tasks');
  });

  it('passes its colour to the switch', () => {
    const wrapper = mount(FormToggle, { props: { value: true, color: 'warning' } });
    expect(wrapper.find('.ui-toggle').classes()).toEqual(expect.arrayContaining(['ui-toggle--warning', 'is-on']));
    expect(wrapper.find('.form-toggle-text').exists()).toBe(false);
  });
});

describe('FormNumberStepper', () => {
  const stepper = (props) => mount(FormNumberStepper, { props: { label: 'Zoom', min: 90, max: 110, unit: '%', ...props } });

  it('shows the value, a blank and the unit', () => {
    expect(stepper({ value: 100 }).find('.form-number-stepper-value').text()).toBe('100 %');
    expect(stepper({ value: 14, unit: '' }).find('.form-number-stepper-value').text()).toBe('14');
  });

  it.each([
    [110, false, true],
    [90, true, false],
    [100, false, false],
    [120, false, true],
  ])('at %i: minus disabled %s, plus disabled %s', (value, minus, plus) => {
    const [down, up] = stepper({ value }).findAll('button');
    expect([down.element.disabled, up.element.disabled]).toEqual([minus, plus]);
  });

  it('at its maximum, minus asks for one less after the button\'s pause', async () => {
    const wrapper = stepper({ value: 110 });
    await wrapper.findAll('button')[0].trigger('click');
    vi.advanceTimersByTime(100);
    expect(wrapper.emitted('change')).toEqual([[109]]);
  });

  it('asks for one more, without changing what it shows', async () => {
    const wrapper = stepper({ value: 100 });
    await wrapper.findAll('button')[1].trigger('click');
    vi.advanceTimersByTime(100);
    expect(wrapper.emitted('change')).toEqual([[101]]);
    expect(wrapper.find('.form-number-stepper-value').text()).toBe('100 %');
  });
});

describe('FormThemeColorInput', () => {
  it('offers the six themes in order, each in its swatch colour with its label', () => {
    const swatches = mount(FormThemeColorInput, { props: { label: 'Theme', value: '' } }).findAll('.form-theme-swatch');
    expect(swatches.map((s) => s.attributes('title'))).toEqual(['Mossy', 'Aqua', 'Smokey', 'Lavender', 'Pumpkin', 'Peachy']);
    expect(swatches[1].attributes('style')).toMatch(/background-color: (#62a5b9|rgb\(98, 165, 185\))/);
  });

  it.each([
    ['', 'Mossy'],
    ['lavender', 'Lavender'],
  ])('rings the swatch of "%s"', (value, label) => {
    const wrapper = mount(FormThemeColorInput, { props: { value } });
    expect(wrapper.findAll('.form-theme-swatch.is-selected').map((s) => s.attributes('title'))).toEqual([label]);
  });

  it('emits the theme name 0.1 s after the click', async () => {
    const wrapper = mount(FormThemeColorInput, { props: { value: '' } });
    await wrapper.findAll('.form-theme-swatch')[4].trigger('click');
    vi.advanceTimersByTime(99);
    expect(wrapper.emitted('change')).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(wrapper.emitted('change')).toEqual([['pumpkin']]);
    await wrapper.findAll('.form-theme-swatch')[0].trigger('click');
    vi.advanceTimersByTime(100);
    expect(wrapper.emitted('change')[1]).toEqual(['']);
  });
});
