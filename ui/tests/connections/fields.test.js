// The credential form and its fields: the secret blocks (masking, every
// kind of edit, paste), the token input with its vault mode, the select
// menu, the radios and the extension chooser.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import FormCredentialParams from '@/components/form/FormCredentialParams.vue';
import FormRadios from '@/components/form/FormRadios.vue';
import FormSelectExtension from '@/components/form/FormSelectExtension.vue';
import FormTextArea from '@/components/form/FormTextArea.vue';
import FormTokenInput from '@/components/form/FormTokenInput.vue';
import UiSelectMenu from '@/components/ui/UiSelectMenu.vue';
import { fakeBridge } from '../support/fake_bridge.js';
import { API, OPEN, SAMPLE, pasteEvent, resetStore, settle, typeInto } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const HOSTILE = '<img src="x" onerror="window.__hit = 1"><b>bold</b>';

let wrappers = [];
const attach = (component, props) => {
  const wrapper = mount(component, { props, attachTo: document.body });
  wrappers.push(wrapper);
  return wrapper;
};

beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
});
afterEach(() => {
  for (const wrapper of wrappers) wrapper.unmount();
  wrappers = [];
  delete document.execCommand;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

// Every attribute value in the component's document.
const attributeTexts = (wrapper) =>
  [wrapper.element, ...wrapper.element.querySelectorAll('*')].flatMap((el) =>
    Array.from(el.attributes, (a) => a.value));

// A browser's insert-text command: inserts at the end of the focused block
// and fires input, as typing would.
function installEditingCommand() {
  document.execCommand = vi.fn((command, _ui, text) => {
    if (command !== 'insertText') return false;
    const target = document.activeElement;
    target.append(text);
    target.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  });
}

describe.each([
  ['FormTextArea', FormTextArea, '.form-text-area-block', { label: 'API key', rows: 5, theme: 'secret' }],
  ['FormTokenInput', FormTokenInput, '.form-token-input-block', { label: 'Token', extension_id: 'ext-sample' }],
])('%s', (_, component, blockSelector, props) => {
  const block = (wrapper) => wrapper.find(blockSelector);

  it('shows its value masked, with a Show control that reveals it and back', async () => {
    const wrapper = attach(component, { ...props, value: 'sk-secret-1' });
    expect(block(wrapper).element.textContent).toBe('sk-secret-1');
    expect(block(wrapper).classes()).toContain('is-masked');
    const show = wrapper.find('.form-secret-show');
    expect(show.element.tagName).toBe('BUTTON');
    expect(show.attributes('type')).toBe('button');
    expect([show.text(), show.attributes('aria-pressed')]).toEqual(['Show', 'false']);
    await show.trigger('click');
    expect(block(wrapper).classes()).not.toContain('is-masked');
    expect([show.text(), show.attributes('aria-pressed')]).toEqual(['Hide', 'true']);
    await show.trigger('click');
    expect(block(wrapper).classes()).toContain('is-masked');
  });

  it('keeps the secret out of every attribute, shown or not', async () => {
    const wrapper = attach(component, { ...props, value: 'sk-secret-1' });
    await typeInto(block(wrapper), 'sk-secret-2');
    await wrapper.find('.form-secret-show').trigger('click');
    expect(attributeTexts(wrapper).filter((v) => v.includes('sk-secret'))).toEqual([]);
  });

  it('is an editable block without spell checking, named by its label', () => {
    const wrapper = attach(component, { ...props });
    const el = block(wrapper);
    expect(el.attributes('contenteditable')).toBe('plaintext-only');
    expect(el.attributes('spellcheck')).toBe('false');
    expect(el.attributes('role')).toBe('textbox');
    const label = document.getElementById(el.attributes('aria-labelledby'));
    expect(label.textContent).toContain(props.label);
  });

  it('reports each edit from its input event, with no key release, once', async () => {
    const wrapper = attach(component, { ...props });
    await typeInto(block(wrapper), 'abc');
    expect(wrapper.emitted('change')).toEqual([['abc']]);
    await block(wrapper).trigger('keyup');
    expect(wrapper.emitted('change')).toEqual([['abc']]);
  });

  it('reads a key release too, and a lone line break as empty', async () => {
    const wrapper = attach(component, { ...props, value: 'x' });
    block(wrapper).element.textContent = '\n';
    await block(wrapper).trigger('keyup');
    expect(wrapper.emitted('change')).toEqual([['']]);
  });

  it('reads line breaks the browser makes as <br> and blocks', async () => {
    const wrapper = attach(component, { ...props });
    const el = block(wrapper).element;
    el.append('line 1', document.createElement('br'), 'line 2');
    const div = document.createElement('div');
    div.textContent = 'line 3';
    el.append(div);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    expect(wrapper.emitted('change')).toEqual([['line 1\nline 2\nline 3']]);
  });

  it('pastes plain text without trailing white space through the editing command', async () => {
    installEditingCommand();
    const wrapper = attach(component, { ...props });
    const event = pasteEvent('tok-123 \t\n\n');
    block(wrapper).element.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(document.execCommand).toHaveBeenCalledWith('insertText', false, 'tok-123');
    expect(block(wrapper).element.textContent).toBe('tok-123');
    expect(wrapper.emitted('change')).toEqual([['tok-123']]);
  });

  it('pastes at the end itself where the browser refuses the command', async () => {
    const wrapper = attach(component, { ...props, value: 'ab' });
    block(wrapper).element.dispatchEvent(pasteEvent('cd  \n'));
    expect(block(wrapper).element.textContent).toBe('abcd');
    expect(wrapper.emitted('change')).toEqual([['abcd']]);
  });

  it('cannot be copied or cut while masked', async () => {
    const wrapper = attach(component, { ...props, value: 'sk' });
    for (const name of ['copy', 'cut']) {
      const event = new Event(name, { bubbles: true, cancelable: true });
      block(wrapper).element.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
    await wrapper.find('.form-secret-show').trigger('click');
    const event = new Event('copy', { bubbles: true, cancelable: true });
    block(wrapper).element.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it('shows a new value from its owner, but not its own edit again', async () => {
    const wrapper = attach(component, { ...props, value: 'a' });
    await typeInto(block(wrapper), 'ab');
    await wrapper.setProps({ value: 'ab' });
    expect(block(wrapper).element.textContent).toBe('ab');
    await wrapper.setProps({ value: 'restored' });
    expect(block(wrapper).element.textContent).toBe('restored');
  });
});

describe('FormTextArea', () => {
  it('takes the focus 100 ms after it is shown when asked', async () => {
    const wrapper = attach(FormTextArea, { label: 'Key', focus: true, theme: 'secret' });
    const el = wrapper.find('.form-text-area-block').element;
    await settle(0.09);
    expect(document.activeElement).not.toBe(el);
    await settle(0.01);
    expect(document.activeElement).toBe(el);
  });

  it('shows its label as text, with the required mark', () => {
    const wrapper = attach(FormTextArea, { label: HOSTILE, required: true });
    expect(wrapper.find('b').exists()).toBe(false);
    expect(wrapper.find('.form-label').text()).toContain(HOSTILE);
    expect(wrapper.find('.form-label-required').exists()).toBe(true);
  });
});

describe('UiSelectMenu', () => {
  const ITEMS = [
    { name: 'default', icon: 'edit', label: 'Manual entry' },
    { name: 'vault', icon: 'cloud', label: 'Quorvel Vault' },
  ];

  it('shows the chosen label, or the name itself when no item has it', () => {
    expect(attach(UiSelectMenu, { items: ITEMS, selected: 'vault' }).find('.ui-select-menu-toggle').text())
      .toBe('Quorvel Vault');
    expect(attach(UiSelectMenu, { items: ITEMS, selected: 'other' }).find('.ui-select-menu-toggle').text())
      .toBe('other');
  });

  it('opens on the toggle, emits the item 0.1 s after its click and closes on that click', async () => {
    const wrapper = attach(UiSelectMenu, { items: ITEMS, selected: 'default' });
    await wrapper.find('.ui-select-menu-toggle').trigger('click');
    expect(wrapper.find('.ui-select-menu-toggle').attributes('aria-expanded')).toBe('true');
    expect(wrapper.findAll('.ui-select-menu-item').map((i) => i.text())).toEqual(['Manual entry', 'Quorvel Vault']);
    expect(wrapper.findAll('.ui-select-menu-item [role]').length).toBe(0);
    await settle(0.01);
    await wrapper.findAll('.ui-select-menu-item')[1].trigger('click');
    await settle(0.05);
    expect(wrapper.emitted('change')).toBeUndefined();
    await settle(0.05);
    expect(wrapper.emitted('change')).toEqual([['vault']]);
    expect(wrapper.find('.ui-select-menu-list').exists()).toBe(false);
  });

  it('closes on a click anywhere else, and on Escape', async () => {
    const wrapper = attach(UiSelectMenu, { items: ITEMS, selected: 'default' });
    await wrapper.find('.ui-select-menu-toggle').trigger('click');
    await settle(0.01);
    document.body.click();
    await settle(0.01);
    expect(wrapper.find('.ui-select-menu-list').exists()).toBe(false);
    await wrapper.find('.ui-select-menu-toggle').trigger('click');
    await wrapper.find('.ui-select-menu').trigger('keydown', { key: 'Escape' });
    expect(wrapper.find('.ui-select-menu-list').exists()).toBe(false);
  });

  it('neither opens nor emits while disabled', async () => {
    const wrapper = attach(UiSelectMenu, { items: ITEMS, selected: 'default' });
    await wrapper.find('.ui-select-menu-toggle').trigger('click');
    await settle(0.01);
    await wrapper.setProps({ disabled: true });
    await wrapper.findAll('.ui-select-menu-item')[1].trigger('click');
    await settle(0.2);
    expect(wrapper.find('.ui-select-menu-list').exists()).toBe(false);
    expect(wrapper.emitted('change')).toBeUndefined();
    await wrapper.find('.ui-select-menu-toggle').trigger('click');
    expect(wrapper.find('.ui-select-menu-list').exists()).toBe(false);
  });
});

describe('FormTokenInput', () => {
  it('offers manual entry and the vault, and emits the mode chosen', async () => {
    const wrapper = attach(FormTokenInput, { label: 'Token', mode: 'default', extension_id: 'ext-sample' });
    expect(wrapper.find('.form-token-input-foreword').exists()).toBe(false);
    expect(wrapper.find('[aria-label="New Vault token"]').exists()).toBe(false);
    await wrapper.find('.ui-select-menu-toggle').trigger('click');
    await wrapper.findAll('.ui-select-menu-item')[1].trigger('click');
    await settle(0.1);
    expect(wrapper.emitted('mode')).toEqual([['vault']]);
  });

  it('in vault mode explains the vault and links to its help page', async () => {
    const wrapper = attach(FormTokenInput, { label: 'Token', mode: 'vault', extension_id: 'ext-sample' });
    const foreword = wrapper.find('.form-token-input-foreword');
    expect(foreword.text()).toContain('Quorvel exchanges Vault tokens to a fresh access token as needed.');
    await foreword.find('.ui-text-link').trigger('click');
    await settle(0.1);
    expect(fakeBridge.opened).toEqual([{ url: 'https://pellimore.com/quorvel/docs/vault' }]);
  });

  it('"New Vault token" asks for an authorization page and opens it, once per click', async () => {
    localStorage.setItem('theme_color', 'aqua');
    resetStore();
    fakeBridge.on('start_authorize', () => ({ authorize_url: 'https://service.example/authorize/42' }));
    const wrapper = attach(FormTokenInput, { label: 'Token', mode: 'vault', extension_id: 'ext-sample' });
    const button = wrapper.find('[aria-label="New Vault token"]');
    expect(button.element.tagName).toBe('BUTTON');
    await button.trigger('click');
    await settle(0.1);
    expect(fakeBridge.callsOf('start_authorize')).toEqual([{ extension_id: 'ext-sample', theme_color: 'aqua' }]);
    expect(fakeBridge.opened).toEqual([{ url: 'https://service.example/authorize/42' }]);
    localStorage.clear();
  });

  it('emits a failure of the authorization as error, after null as it starts', async () => {
    fakeBridge.on('start_authorize', () => fakeBridge.failure('Extension ext-sample not found'));
    const wrapper = attach(FormTokenInput, { label: 'Token', mode: 'vault', extension_id: 'ext-sample' });
    await wrapper.find('[aria-label="New Vault token"]').trigger('click');
    await settle(0.1);
    expect(wrapper.emitted('error')).toEqual([[null], ['Extension ext-sample not found']]);
    expect(fakeBridge.opened).toEqual([]);
  });
});

describe('FormRadios', () => {
  it('selects the item of its value and emits the item chosen', async () => {
    const items = [{ name: 'default', label: 'Credentials' }, { name: 'sample', label: 'Sample mode' }];
    const wrapper = attach(FormRadios, { label: 'Authentication', items, value: 'default' });
    const radios = wrapper.findAll('input[type="radio"]');
    expect(radios.map((r) => r.element.checked)).toEqual([true, false]);
    expect(wrapper.findAll('.form-radios-label').map((l) => l.text())).toEqual(['Credentials', 'Sample mode']);
    await radios[1].setValue(true);
    expect(wrapper.emitted('change')).toEqual([['sample']]);
  });
});

describe('FormCredentialParams', () => {
  const form = (extension, credential_params = {}) =>
    attach(FormCredentialParams, {
      extension_id: extension.extension_id,
      extension_features: extension.features,
      extension_params: extension.params,
      credential_params,
    });
  const labels = (wrapper) => wrapper.findAll('.form-label').map((l) => l.text().replace('*', '').trim());

  it('gives each parameter the field of its type, in order, and the prefix and unknown types none', () => {
    const wrapper = form(API);
    expect(wrapper.find('.form-radios').exists()).toBe(false);
    expect(labels(wrapper)).toEqual(['API key', 'Account', 'Writes']);
    expect(wrapper.find('.form-text-area--secret').exists()).toBe(true);
    expect(wrapper.find('.form-token-input').exists()).toBe(false);
    expect(wrapper.find('input.form-text-input-field').attributes('placeholder')).toBe('me');
    expect(wrapper.findAll('[role="switch"]')).toHaveLength(3);
  });

  it('enters secrets as tokens for a vault extension and offers sample mode', () => {
    const wrapper = form(SAMPLE);
    expect(wrapper.find('.form-radios').exists()).toBe(true);
    expect(wrapper.find('.form-token-input').exists()).toBe(true);
    expect(wrapper.find('.form-text-area').exists()).toBe(false);
  });

  it('emits each edit under its parameter name', async () => {
    const wrapper = form(API);
    await wrapper.find('input.form-text-input-field').setValue('acct');
    await typeInto(wrapper.find('.form-text-area-block'), 'k1');
    await wrapper.findAll('[role="switch"]')[1].trigger('click');
    expect(wrapper.emitted('change')).toEqual([['account', 'acct'], ['api_key', 'k1'], ['writes', 'u']]);
  });

  it('sample mode hides the fields; "Credentials" again emits the token mode', async () => {
    const wrapper = form(SAMPLE);
    const menu = wrapper.find('.ui-select-menu-toggle');
    await menu.trigger('click');
    await wrapper.findAll('.ui-select-menu-item')[1].trigger('click');
    await settle(0.1);
    await wrapper.findAll('input[type="radio"]')[1].setValue(true);
    expect(wrapper.find('.form-credential-params-sample').text())
      .toBe('No credentials are needed for sample mode. Extension will use built-in sample responses only.');
    expect(wrapper.find('.form-token-input').exists()).toBe(false);
    await wrapper.findAll('input[type="radio"]')[0].setValue(true);
    expect(wrapper.emitted('change')).toEqual([['mode', 'vault'], ['mode', 'sample'], ['mode', 'vault']]);
    expect(wrapper.find('.form-token-input').exists()).toBe(true);
  });

  it('built again over a map with a mode, starts from that mode', () => {
    expect(form(SAMPLE, { mode: 'sample' }).find('.form-credential-params-sample').exists()).toBe(true);
    const vault = form(SAMPLE, { mode: 'vault', token: 't' });
    expect(vault.find('.ui-select-menu-toggle').text()).toBe('Quorvel Vault');
    expect(vault.find('.form-token-input-block').element.textContent).toBe('t');
    expect(form(API, { mode: 'sample' }).find('.form-text-area').exists()).toBe(true);
  });
});

describe('FormSelectExtension', () => {
  it('lists the catalogue by title, marks the value and emits the one clicked', async () => {
    const wrapper = attach(FormSelectExtension, { value: 'ext-open' });
    const items = wrapper.findAll('.form-select-extension-item');
    expect(items.map((i) => i.text())).toEqual(['Api Source', 'Bare Feed', 'Open Data', 'Sample Source']);
    expect(items.map((i) => i.attributes('aria-pressed'))).toEqual(['false', 'false', 'true', 'false']);
    await items[3].trigger('click');
    expect(wrapper.emitted('select')).toEqual([['ext-sample']]);
  });

  it('shows titles as text, icons only from picture addresses and colours only from hex digits', async () => {
    resetStore({
      extensions: [
        { ...API, title: HOSTILE, icon_base64: 'javascript:alert(1)', icon_color: 'red;background:url(x)' },
        { ...SAMPLE, icon_base64: 'data:image/png;base64,AAAA', icon_color: 'ff0000' },
        { ...OPEN, icon_base64: null, icon_color: 'ff0000' },
      ],
    });
    const wrapper = attach(FormSelectExtension, {});
    expect(wrapper.find('b').exists()).toBe(false);
    expect(wrapper.text()).toContain(HOSTILE);
    const images = wrapper.findAll('img');
    expect(images.map((i) => i.attributes('src'))).toEqual(['data:image/png;base64,AAAA']);
    // Sorted by title: the hostile title, "Open Data", "Sample Source".
    const squares = wrapper.findAll('.form-select-extension-icon');
    expect(squares.map((f) => f.attributes('style') ?? '')).toEqual(['',
      expect.stringMatching(/#ff0000|255, 0, 0/), expect.stringMatching(/#ff0000|255, 0, 0/)]);
    expect(squares[0].classes()).toContain('is-fallback');
    expect(wrapper.html()).not.toContain('javascript:');
    expect(wrapper.html()).not.toContain('url(x)');
  });
});
