// What a parameter map means: completeness, the mode an extension takes,
// the parameters sent, and the write flags.
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import FormWriteOptions from '@/components/form/FormWriteOptions.vue';
import { credentialMode, isComplete, paramsToSend } from '@/screens/connections/params.js';
import { API, BARE, OPEN, SAMPLE } from './fixtures.js';

const empty = (extension) => Object.fromEntries(Object.keys(extension.params).map((key) => [key, '']));

describe('completeness', () => {
  it.each([
    ['every required value empty', API, {}, false],
    ['the required key entered', API, { api_key: 'k' }, true],
    ['only prefix and writes required', OPEN, {}, true],
    ['no parameters', BARE, {}, true],
    ['sample mode, required fields empty', SAMPLE, { mode: 'sample' }, true],
    ['sample mode where it is not offered', API, { mode: 'sample' }, false],
    ['vault mode still needs the token', SAMPLE, { mode: 'vault', region: 'eu' }, false],
    ['vault mode with token and region', SAMPLE, { mode: 'vault', token: 't', region: 'eu' }, true],
  ])('%s', (_, extension, values, complete) => {
    expect(isComplete(extension, { ...empty(extension), ...values })).toBe(complete);
  });
});

describe('the mode an extension takes', () => {
  it.each([
    ['ext-sample', '', null],
    ['ext-sample', 'default', 'default'],
    ['ext-sample', 'sample', 'sample'],
    ['ext-sample', 'vault', 'vault'],
    ['ext-api', 'sample', null],
    ['ext-api', 'vault', null],
    ['ext-api', 'default', 'default'],
  ])('%s with the mode %j takes %j', (id, mode, taken) => {
    expect(credentialMode(id === 'ext-api' ? API : SAMPLE, { mode })).toBe(taken);
  });
});

describe('parameters sent', () => {
  it('are the declared ones, as texts, with the mode once chosen', () => {
    const map = { api_key: 'k', account: 'a', writes: 'i', other: 'typed elsewhere', token: 'old', mode: 'default' };
    expect(paramsToSend(API, map)).toEqual({
      prefix: '', api_key: 'k', account: 'a', writes: 'i', colour: '', mode: 'default',
    });
  });

  it('leave out a mode the extension does not take, and a mode never chosen', () => {
    expect(paramsToSend(OPEN, { writes: 'd', mode: 'sample' })).toEqual({ prefix: '', writes: 'd' });
    expect(paramsToSend(BARE, {})).toEqual({});
  });

  it('in sample mode are the mode and the write flags only', () => {
    const map = { token: 'hidden', region: 'eu', writes: 'i,u', mode: 'sample' };
    expect(paramsToSend(SAMPLE, map)).toEqual({ writes: 'i,u', mode: 'sample' });
  });
});

describe('FormWriteOptions', () => {
  const toggles = (wrapper) => wrapper.findAll('[role="switch"]');

  it('offers the three writes, all off, and emits the letters on in their order', async () => {
    const wrapper = mount(FormWriteOptions, { props: { label: 'Writes', value: '' } });
    expect(wrapper.findAll('.form-toggle-label').map((l) => l.text()))
      .toEqual(['Allow inserts', 'Allow updates', 'Allow deletions']);
    expect(toggles(wrapper).map((t) => t.attributes('aria-checked'))).toEqual(['false', 'false', 'false']);
    const [inserts, , deletions] = toggles(wrapper);
    await inserts.trigger('click');
    await deletions.trigger('click');
    await inserts.trigger('click');
    await deletions.trigger('click');
    expect(wrapper.emitted('change').map(([flags]) => flags)).toEqual(['i', 'i,d', 'd', '']);
  });

  it('starts from the value it is given', () => {
    const wrapper = mount(FormWriteOptions, { props: { value: 'd,i' } });
    expect(toggles(wrapper).map((t) => t.attributes('aria-checked'))).toEqual(['true', 'false', 'true']);
  });
});
