// One press, one action: a kit button fixes what a press means when the
// press arrives, a second press in its pause does nothing more, and a press
// made before the button's present look was in the document does nothing.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory, createRouter } from 'vue-router';
import { nextTick } from 'vue';
import FormLabelAction from '@/components/form/FormLabelAction.vue';
import FormNumberStepper from '@/components/form/FormNumberStepper.vue';
import FormThemeColorInput from '@/components/form/FormThemeColorInput.vue';
import MainPaneHeader from '@/components/main/MainPaneHeader.vue';
import MainPaneTools from '@/components/main/MainPaneTools.vue';
import UiButCon from '@/components/ui/UiButCon.vue';
import UiButton from '@/components/ui/UiButton.vue';
import UiCopyButton from '@/components/ui/UiCopyButton.vue';
import UiFieldButton from '@/components/ui/UiFieldButton.vue';
import UiNoItems from '@/components/ui/UiNoItems.vue';
import UiStepper from '@/components/ui/UiStepper.vue';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

// Two clicks on the target `gap` ms apart, then time for both to act.
async function twoClicks(target, gap) {
  await target().trigger('click');
  await vi.advanceTimersByTimeAsync(gap);
  await target().trigger('click');
  await vi.advanceTimersByTimeAsync(1000);
}

describe('a second press', () => {
  it.each([
    ['UiButton', 100, UiButton, { label: 'Save' }],
    ['UiButCon', 100, UiButCon, { icon: 'remove' }],
    ['UiFieldButton', 200, UiFieldButton, { icon: 'edit' }],
    ['UiNoItems', 300, UiNoItems, { text: 'None', label: 'Refresh' }],
  ])('of %s does nothing while the first one\'s %i ms pause runs, and counts once it has acted', async (_, pause, component, props) => {
    for (const gap of [0, 60, 120, 180, pause - 1, pause]) {
      const wrapper = mount(component, { props });
      await twoClicks(() => wrapper.find('button'), gap);
      expect([gap, wrapper.emitted('click')?.length]).toEqual([gap, gap < pause ? 1 : 2]);
      wrapper.unmount();
    }
  });

  it('of a pager\'s step still adds up, as its quick clicks are meant to', async () => {
    const wrapper = mount(UiButCon, { props: { icon: 'forward', repeats: true } });
    await twoClicks(() => wrapper.find('button'), 30);
    expect(wrapper.emitted('click')).toHaveLength(2);
  });
});

describe('what a press means', () => {
  it('is the value the button showed when pressed, whatever it shows when it acts', async () => {
    const wrapper = mount(UiButton, { props: { label: 'Run', value: 'run' } });
    await wrapper.find('button').trigger('click');
    await wrapper.setProps({ label: 'Stop', value: 'stop' });
    await vi.advanceTimersByTimeAsync(100);
    expect(wrapper.emitted('click')).toEqual([['run']]);
    await wrapper.find('button').trigger('click');
    await vi.advanceTimersByTimeAsync(100);
    expect(wrapper.emitted('click')).toEqual([['run'], ['stop']]);
  });

  it('is nothing for a press made before the button\'s present look was in the document', async () => {
    const wrapper = mount(UiButCon, { props: { icon: 'plus', tooltip: 'New', value: 'New' }, attachTo: document.body });
    await vi.advanceTimersByTimeAsync(500);
    // The press is made, then waits while the page turns the button into Remove.
    const early = new MouseEvent('click', { bubbles: true });
    await vi.advanceTimersByTimeAsync(5);
    await wrapper.setProps({ icon: 'remove', tooltip: 'Remove', value: 'Remove' });
    await nextTick();
    wrapper.find('button').element.dispatchEvent(early);
    await vi.advanceTimersByTimeAsync(200);
    expect(wrapper.emitted('click')).toBeUndefined();
    // A press made once Remove shows removes.
    await vi.advanceTimersByTimeAsync(5);
    wrapper.find('button').element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await vi.advanceTimersByTimeAsync(100);
    expect(wrapper.emitted('click')).toEqual([['Remove']]);
  });

  it('of FormLabelAction is the action it showed: Remove pressed, then New shown, still reports Remove', async () => {
    const wrapper = mount(FormLabelAction, { props: { label: 'Credentials', action: 'Remove' } });
    await wrapper.find('button').trigger('click');
    await wrapper.setProps({ action: 'New' });
    await vi.advanceTimersByTimeAsync(100);
    expect(wrapper.emitted('action')).toEqual([['Remove']]);
  });

  it('of a number stepper is a step from the value it meets: quick clicks add up', async () => {
    const wrapper = mount(FormNumberStepper, {
      props: { value: 100, min: 50, max: 200, onChange: (value) => wrapper.setProps({ value }) },
    });
    const plus = () => wrapper.findAll('button')[1];
    await plus().trigger('click');
    await plus().trigger('click');
    await vi.advanceTimersByTimeAsync(100);
    expect(wrapper.emitted('change')).toEqual([[101], [102]]);
  });

  it('of the copy button is the text shown when pressed', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const wrapper = mount(UiCopyButton, { props: { text: 'select 1' } });
    await wrapper.find('button').trigger('click');
    await wrapper.setProps({ text: 'select 2' });
    await vi.advanceTimersByTimeAsync(200);
    expect(writeText).toHaveBeenCalledWith('select 1');
    vi.unstubAllGlobals();
  });

  it('of a theme swatch is its own theme, once for a double click', async () => {
    const wrapper = mount(FormThemeColorInput, { props: { value: '' } });
    await twoClicks(() => wrapper.findAll('button')[2], 40);
    expect(wrapper.emitted('change')).toEqual([['smokey']]);
  });
});

// The step bar of a three-step wizard whose screen follows the bar's
// choice: step 3 allows Save at once, as the new-connection wizard does
// once its name is filled in.
function wizard(selected) {
  const wrapper = mount(UiStepper, {
    props: {
      items: ['Extension', 'Credentials', 'Connection'],
      selected,
      allowed: selected + 1,
      onSelect: (step) => {
        if (step <= 3) wrapper.setProps({ selected: step, allowed: step === 3 ? 4 : step + 1 });
      },
    },
  });
  const next = () => wrapper.find('.ui-stepper-next');
  return { wrapper, next, chosen: () => (wrapper.emitted('select') ?? []).map(([step]) => step) };
}

describe('UiStepper', () => {
  it.each([60, 120, 180])('moves one step for two clicks %i ms apart on Next, and never saves from step 2', async (gap) => {
    const { wrapper, next, chosen } = wizard(2);
    await twoClicks(next, gap);
    expect(chosen()).toEqual([3]);
    expect(wrapper.find('.ui-stepper-label').text()).toBe('Connection');
    expect(next().text()).toBe('Save');
  });

  it('saves on a press made once the last step shows Save', async () => {
    const { next, chosen } = wizard(2);
    await twoClicks(next, 250);
    expect(chosen()).toEqual([3, 4]);
  });

  it('selects a step button\'s own step once for a double click', async () => {
    const { wrapper, chosen } = wizard(3);
    await twoClicks(() => wrapper.findAll('.ui-stepper-step')[0], 50);
    expect(chosen()).toEqual([1]);
  });
});

describe('pane headers', () => {
  async function withRouter(component, props) {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: ['/', '/list', '/item'].map((path) => ({ path, name: path.slice(1) || 'home', component: { render: () => null } })),
    });
    await router.push('/');
    await router.push('/list');
    await router.push('/item');
    const wrapper = mount(component, { props, global: { plugins: [router] } });
    return { wrapper, router };
  }

  it('goes back once for a double click on the close button, within its 0.2 s', async () => {
    const { wrapper, router } = await withRouter(MainPaneHeader, { actions: ['save'], close: 'back' });
    const back = vi.spyOn(router, 'back');
    await twoClicks(() => wrapper.find('.main-pane-close'), 150);
    expect(back).toHaveBeenCalledTimes(1);
  });

  it('cancels the edit its close button was pressed on, and does not leave for a second click in the pause', async () => {
    const { wrapper, router } = await withRouter(MainPaneHeader, {
      actions: ['save'], close: 'list', onAction: (name) => name === 'cancel' && wrapper.setProps({ actions: ['edit'] }),
    });
    await twoClicks(() => wrapper.find('.main-pane-close'), 150);
    expect(wrapper.emitted('action')).toEqual([['cancel']]);
    expect(router.currentRoute.value.path).toBe('/item');
  });

  it('sends a pane tool once for a double click on its entry', async () => {
    const wrapper = mount(MainPaneTools, { props: { actions: [{ name: 'remove', label: 'Remove' }] }, attachTo: document.body });
    await wrapper.find('.ui-butmenu-caret').trigger('click');
    await vi.advanceTimersByTimeAsync(10);
    const entry = wrapper.find('.ui-butmenu-item');
    await entry.trigger('click');
    await vi.advanceTimersByTimeAsync(5);
    await entry.trigger('click');
    await vi.advanceTimersByTimeAsync(500);
    expect(wrapper.emitted('action')).toEqual([['remove']]);
  });
});
