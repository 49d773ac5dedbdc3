// The new-connection wizard: the allowed step, the defaults an extension
// brings, the parameters it sends, and Save's guard against a second click.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import NewConnectionPane from '@/screens/connections/NewConnectionPane.vue';
import { fakeBridge } from '../support/fake_bridge.js';
import { loadScreens, pasteEvent, mountAt, resetStore, settle, typeInto } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

let mounted;
beforeAll(loadScreens);
beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
  fakeBridge.on('add_record', () => 'c9');
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  delete document.execCommand;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

async function openWizard() {
  mounted = await mountAt(NewConnectionPane, '/connections/add');
  return mounted.wrapper;
}

// The step bar as the user sees it.
const stepBar = (wrapper) => ({
  label: wrapper.find('.ui-stepper-label').text(),
  enabled: wrapper.findAll('.ui-stepper-step').filter((b) => !b.element.disabled).length,
  next: wrapper.find('.ui-stepper-next').text(),
  nextEnabled: !wrapper.find('.ui-stepper-next').element.disabled,
});

async function choose(wrapper, title) {
  const item = wrapper.findAll('.form-select-extension-item').find((i) => i.text() === title);
  await item.trigger('click');
  await settle();
}
// The step bar's Next / Save is a button of its own inside the bar: its
// pause and the bar's add up.
const NEXT_PAUSE = 0.2;
async function next(wrapper) {
  await wrapper.find('.ui-stepper-next').trigger('click');
  await settle(NEXT_PAUSE);
}
async function toStep(wrapper, step) {
  await wrapper.findAll('.ui-stepper-step')[step - 1].trigger('click');
  await settle(0.1);
}
const labels = (wrapper) => wrapper.findAll('.form-label').map((l) => l.text().replace('*', '').trim());
const textInput = (wrapper, label) =>
  wrapper.findAll('.form-text-input').find((f) => f.find('.form-label').text().replace('*', '').trim() === label)
    ?.find('input');
const sent = () => fakeBridge.callsOf('add_record').map((args) => args.record);

describe('NewConnectionPane', () => {
  it('starts on step 1 with Next disabled; choosing an extension allows step 2', async () => {
    const wrapper = await openWizard();
    expect(stepBar(wrapper)).toEqual({ label: 'Extension', enabled: 1, next: 'Next', nextEnabled: false });
    await choose(wrapper, 'Api Source');
    expect(stepBar(wrapper)).toEqual({ label: 'Extension', enabled: 2, next: 'Next', nextEnabled: true });
    expect(wrapper.find('.form-select-extension-item.is-selected').text()).toBe('Api Source');
  });

  it.each([
    ['no parameters and no prefix', 'Bare Feed', ['Name'], { prefix: '', params: {} }],
    ['only a prefix and write flags required', 'Open Data', ['Name', 'Table prefix'],
      { prefix: 'open_', params: { prefix: '', writes: '' } }],
  ])('with %s the credential step and Save are ready at once', async (_, title, fields, record) => {
    fakeBridge.on('get_connections', () => [{ connection_id: 'c9', extension_id: 'x', title: `My ${title}`, prefix: '' }]);
    const wrapper = await openWizard();
    await choose(wrapper, title);
    await next(wrapper);
    expect(stepBar(wrapper)).toEqual({ label: 'Credentials', enabled: 3, next: 'Next', nextEnabled: true });
    await next(wrapper);
    expect(stepBar(wrapper)).toEqual({ label: 'Connection', enabled: 3, next: 'Save', nextEnabled: true });
    expect(labels(wrapper)).toEqual(fields);
    expect(textInput(wrapper, 'Name').element.value).toBe(`My ${title}`);
    await next(wrapper);
    expect(sent()).toEqual([{ record_type: 'connection', extension_id: expect.any(String), title: `My ${title}`,
      ...record }]);
    expect(fakeBridge.callsOf('get_connections')).toHaveLength(1);
    expect(mounted.wrapper.emitted('update')).toHaveLength(1);
    expect(mounted.router.currentRoute.value.name).toBe('connection');
    expect(mounted.router.currentRoute.value.params.connectionId).toBe('c9');
  });

  it('focuses the name 100 ms after step 3 shows, and takes the prefix from the extension', async () => {
    const wrapper = await openWizard();
    await choose(wrapper, 'Open Data');
    await next(wrapper);
    await next(wrapper);
    const prefix = textInput(wrapper, 'Table prefix');
    expect([prefix.element.value, prefix.attributes('placeholder')]).toEqual(['open_', 'open_']);
    await settle(0.1);
    expect(document.activeElement).toBe(textInput(wrapper, 'Name').element);
  });

  it('follows the allowed step through the credentials, the name and another extension', async () => {
    const wrapper = await openWizard();
    await choose(wrapper, 'Api Source');
    await next(wrapper);
    expect(stepBar(wrapper)).toMatchObject({ label: 'Credentials', enabled: 2, nextEnabled: false });
    await typeInto(wrapper.find('.form-text-area-block'), 'k-1');
    expect(stepBar(wrapper)).toMatchObject({ enabled: 3, nextEnabled: true });
    await next(wrapper);
    expect(stepBar(wrapper)).toMatchObject({ label: 'Connection', next: 'Save', nextEnabled: true });

    await textInput(wrapper, 'Name').setValue('');
    expect(stepBar(wrapper).nextEnabled).toBe(false);
    await textInput(wrapper, 'Name').setValue('x');
    expect(stepBar(wrapper).nextEnabled).toBe(true);
    await textInput(wrapper, 'Table prefix').setValue('mine_');

    // The same extension again keeps the allowed step, but its defaults
    // come back.
    await toStep(wrapper, 1);
    await choose(wrapper, 'Api Source');
    expect(stepBar(wrapper).enabled).toBe(3);
    await toStep(wrapper, 3);
    expect(textInput(wrapper, 'Name').element.value).toBe('My Api Source');
    expect(textInput(wrapper, 'Table prefix').element.value).toBe('api_');

    // Another one goes back to step 2 and brings its own.
    await toStep(wrapper, 1);
    await choose(wrapper, 'Sample Source');
    expect(stepBar(wrapper)).toMatchObject({ label: 'Extension', enabled: 2, nextEnabled: true });
    await next(wrapper);
    await typeInto(wrapper.find('.form-token-input-block'), 't');
    await wrapper.find('.form-text-input input').setValue('eu');
    await next(wrapper);
    expect(textInput(wrapper, 'Name').element.value).toBe('My Sample Source');
    expect(textInput(wrapper, 'Table prefix')).toBeUndefined();
  });

  it('counts a required field holding only a line break as empty', async () => {
    const wrapper = await openWizard();
    await choose(wrapper, 'Api Source');
    await next(wrapper);
    const block = wrapper.find('.form-text-area-block');
    await typeInto(block, 'k');
    expect(stepBar(wrapper).nextEnabled).toBe(true);
    await typeInto(block, '\n');
    expect(stepBar(wrapper).nextEnabled).toBe(false);
  });

  it('sample mode completes the map; "Credentials" again needs the fields', async () => {
    const wrapper = await openWizard();
    await choose(wrapper, 'Sample Source');
    await next(wrapper);
    expect(stepBar(wrapper).nextEnabled).toBe(false);
    const radios = () => wrapper.findAll('input[type="radio"]');
    await radios()[1].setValue(true);
    expect(stepBar(wrapper).nextEnabled).toBe(true);
    await radios()[0].setValue(true);
    expect(stepBar(wrapper).nextEnabled).toBe(false);
  });

  describe('sends only what the chosen extension declares', () => {
    it('after switching extensions, not the values typed for the first', async () => {
      const wrapper = await openWizard();
      await choose(wrapper, 'Api Source');
      await next(wrapper);
      await typeInto(wrapper.find('.form-text-area-block'), 'k-api');
      await textInput(wrapper, 'Account').setValue('acct');
      await toStep(wrapper, 1);
      await choose(wrapper, 'Sample Source');
      await next(wrapper);
      await typeInto(wrapper.find('.form-token-input-block'), 'tok');
      await textInput(wrapper, 'Region').setValue('eu');
      await wrapper.findAll('[role="switch"]')[0].trigger('click');
      await next(wrapper);
      await next(wrapper);
      expect(sent()).toEqual([{ record_type: 'connection', extension_id: 'ext-sample', title: 'My Sample Source',
        prefix: '', params: { token: 'tok', region: 'eu', writes: 'i' } }]);
    });

    it('in sample mode, only the mode and the write flags', async () => {
      const wrapper = await openWizard();
      await choose(wrapper, 'Sample Source');
      await next(wrapper);
      await typeInto(wrapper.find('.form-token-input-block'), 'hidden-token');
      await textInput(wrapper, 'Region').setValue('eu');
      await wrapper.findAll('[role="switch"]')[2].trigger('click');
      await wrapper.findAll('input[type="radio"]')[1].setValue(true);
      await next(wrapper);
      await next(wrapper);
      expect(sent().map((r) => r.params)).toEqual([{ writes: 'd', mode: 'sample' }]);
    });

    it('with the vault chosen, the token and the mode "vault"', async () => {
      const wrapper = await openWizard();
      await choose(wrapper, 'Sample Source');
      await next(wrapper);
      await wrapper.find('.ui-select-menu-toggle').trigger('click');
      await wrapper.findAll('.ui-select-menu-item')[1].trigger('click');
      await settle(0.1);
      await typeInto(wrapper.find('.form-token-input-block'), 'vault-tok');
      await textInput(wrapper, 'Region').setValue('eu');
      await next(wrapper);
      await next(wrapper);
      expect(sent().map((r) => r.params)).toEqual([{ token: 'vault-tok', region: 'eu', writes: '', mode: 'vault' }]);
    });
  });

  it('saves the secret as shown: typed (input only) and pasted through the editing command', async () => {
    document.execCommand = vi.fn((command, _ui, text) => {
      const target = document.activeElement;
      target.append(text);
      target.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    });
    const wrapper = await openWizard();
    await choose(wrapper, 'Api Source');
    await next(wrapper);
    const block = wrapper.find('.form-text-area-block');
    await typeInto(block, 'sk-');
    block.element.focus();
    block.element.dispatchEvent(pasteEvent('live-42  \n'));
    await settle();
    await next(wrapper);
    await next(wrapper);
    expect(sent()[0].params.api_key).toBe('sk-live-42');
  });

  it('makes one connection for a double click on Save, or Save and Enter', async () => {
    let answer;
    fakeBridge.on('add_record', () => new Promise((resolve) => { answer = resolve; }));
    const wrapper = await openWizard();
    await choose(wrapper, 'Bare Feed');
    await next(wrapper);
    await next(wrapper);
    const save = wrapper.find('.ui-stepper-next');
    await save.trigger('click');
    await save.trigger('click');
    await settle(NEXT_PAUSE);
    await wrapper.find('form').trigger('submit');
    await settle(NEXT_PAUSE);
    expect(fakeBridge.callsOf('add_record')).toHaveLength(1);
    answer('c9');
    await settle();
    await save.trigger('click');
    await wrapper.find('form').trigger('submit');
    await settle(NEXT_PAUSE);
    expect(fakeBridge.callsOf('add_record')).toHaveLength(1);
    expect(mounted.router.currentRoute.value.params.connectionId).toBe('c9');
  });

  it.each([[60], [120], [180]])('two clicks %i ms apart on Next show the next step and save nothing', async (gap) => {
    const wrapper = await openWizard();
    await choose(wrapper, 'Bare Feed');
    for (const label of ['Credentials', 'Connection']) {
      await wrapper.find('.ui-stepper-next').trigger('click');
      await settle(gap / 1000);
      await wrapper.find('.ui-stepper-next').trigger('click');
      await settle(1);
      expect(stepBar(wrapper).label).toBe(label);
    }
    expect(stepBar(wrapper)).toMatchObject({ next: 'Save', nextEnabled: true });
    expect(fakeBridge.callsOf('add_record')).toEqual([]);
  });

  it('a Save that ends after the wizard was left still makes the connection, but moves nowhere', async () => {
    let answer;
    fakeBridge.on('add_record', () => new Promise((resolve) => { answer = resolve; }));
    fakeBridge.on('get_connections', () => []);
    const wrapper = await openWizard();
    await choose(wrapper, 'Bare Feed');
    await next(wrapper);
    await next(wrapper);
    await next(wrapper);
    expect(fakeBridge.callsOf('add_record')).toHaveLength(1);
    // The back end holds the Save (a download has its lock); the user goes on.
    // Gone with its route (the router itself is reset when its page goes).
    const moves = [vi.spyOn(mounted.router, 'push'), vi.spyOn(mounted.router, 'replace')];
    wrapper.unmount();
    answer('c9');
    await settle();
    expect(fakeBridge.callsOf('get_connections')).toHaveLength(1);
    for (const move of moves) expect(move).not.toHaveBeenCalled();
  });

  it('submitting the form saves only on step 3 with Save allowed', async () => {
    const wrapper = await openWizard();
    await choose(wrapper, 'Bare Feed');
    await wrapper.find('form').trigger('submit');
    await next(wrapper);
    await wrapper.find('form').trigger('submit');
    await next(wrapper);
    await textInput(wrapper, 'Name').setValue('');
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(fakeBridge.callsOf('add_record')).toEqual([]);
    expect(wrapper.findAll('input[type="text"]')).toHaveLength(1);
    await textInput(wrapper, 'Name').setValue('Feed');
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(sent().map((r) => r.title)).toEqual(['Feed']);
  });

  it('shows a failure, stays on step 3 with its values and lets Save run again', async () => {
    fakeBridge.on('add_record', () => fakeBridge.failure('Name is required'));
    const wrapper = await openWizard();
    await choose(wrapper, 'Open Data');
    await next(wrapper);
    await next(wrapper);
    await textInput(wrapper, 'Name').setValue(' ');
    await next(wrapper);
    expect(wrapper.find('.ui-error-box').text()).toBe('Name is required');
    expect(stepBar(wrapper)).toMatchObject({ label: 'Connection', nextEnabled: true });
    expect(textInput(wrapper, 'Name').element.value).toBe(' ');
    expect(textInput(wrapper, 'Name').element.disabled).toBe(false);
    expect(wrapper.find('.form-text-input.is-highlight .form-label').text()).toContain('Name');
    expect(mounted.wrapper.emitted('update')).toBeUndefined();
    fakeBridge.on('add_record', () => 'c9');
    await next(wrapper);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    expect(fakeBridge.callsOf('add_record')).toHaveLength(2);
  });
});
