// The first-start and unlock views with their password input and link:
// every pause they take belongs to the component and ends with it.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import MainSecretInput from '@/components/main/MainSecretInput.vue';
import UiTextLink from '@/components/ui/UiTextLink.vue';
import { AppStore } from '@/store/app_store.js';
import LoginView from '@/views/LoginView.vue';
import { fakeBridge } from '../support/fake_bridge.js';
import { emptyStore, settle } from '../support/screens.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

beforeEach(() => {
  vi.useFakeTimers();
  emptyStore({ settings: {} });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

async function submitLogin(wrapper, text) {
  await wrapper.find('input.main-secret-field').setValue(text);
  await wrapper.find('form').trigger('submit');
  await settle(0.3);  // the submit's minimum time
}

describe('LoginView', () => {
  it('shakes the emptied field for 0.3 s after a refused password', async () => {
    fakeBridge.on('set_secret_key', () => false);
    const wrapper = mount(LoginView, { attachTo: document.body });
    await settle(0.1);
    await submitLogin(wrapper, 'wrong');
    expect(wrapper.find('.main-secret-input').classes()).toContain('is-shaking');
    expect(wrapper.find('input').element.value).toBe('');
    expect(wrapper.emitted('reload')).toBeUndefined();
    await settle(0.3);
    expect(wrapper.find('.main-secret-input').classes()).not.toContain('is-shaking');
  });

  it('leaves nothing waiting when it goes during the shake', async () => {
    fakeBridge.on('set_secret_key', () => true);
    const wrapper = mount(LoginView, { attachTo: document.body });
    await settle(0.1);
    await submitLogin(wrapper, 'right');
    expect(wrapper.emitted('reload')).toEqual([[{}]]);
    // The root replaces the view at once after a success.
    wrapper.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('MainSecretInput', () => {
  it('takes the focus 0.1 s after it is mounted', async () => {
    const wrapper = mount(MainSecretInput, { attachTo: document.body });
    const input = wrapper.find('input').element;
    await settle(0.09);
    expect(document.activeElement).not.toBe(input);
    await settle(0.01);
    expect(document.activeElement).toBe(input);
  });

  it('takes nothing when it goes before then', async () => {
    const other = document.body.appendChild(document.createElement('button'));
    other.focus();
    const wrapper = mount(MainSecretInput, { attachTo: document.body });
    wrapper.unmount();
    expect(vi.getTimerCount()).toBe(0);
    await settle(0.2);
    expect(document.activeElement).toBe(other);
  });
});

describe('UiTextLink', () => {
  it('opens its address 0.1 s after the click, then emits click', async () => {
    const wrapper = mount(UiTextLink, { props: { label: 'Read why', url: 'https://example.com/why' } });
    await wrapper.find('button').trigger('click');
    await settle(0.09);
    expect(fakeBridge.opened).toEqual([]);
    await settle(0.01);
    expect(fakeBridge.opened).toEqual([{ url: 'https://example.com/why' }]);
    expect(wrapper.emitted('click')).toHaveLength(1);
  });

  it('opens its address once for a double click', async () => {
    const wrapper = mount(UiTextLink, { props: { label: 'Watch tutorial', url: 'https://example.com/tour' } });
    await wrapper.find('button').trigger('click');
    await settle(0.06);
    await wrapper.find('button').trigger('click');
    await settle(0.3);
    expect(fakeBridge.opened).toEqual([{ url: 'https://example.com/tour' }]);
    expect(wrapper.emitted('click')).toHaveLength(1);
  });

  it.each([
    ['during its pause', false],
    ['while its address is being opened', true],
  ])('does nothing more when it goes %s', async (_, opening) => {
    let opened;
    vi.spyOn(AppStore, 'openUrl').mockImplementation(() => new Promise((resolve) => (opened = resolve)));
    const onClick = vi.fn();
    const wrapper = mount(UiTextLink, { props: { label: 'Read why', url: 'https://example.com/why', onClick } });
    await wrapper.find('button').trigger('click');
    if (opening) await settle(0.1);
    wrapper.unmount();
    opened?.();
    await settle(0.2);
    expect(AppStore.openUrl).toHaveBeenCalledTimes(opening ? 1 : 0);
    expect(onClick).not.toHaveBeenCalled();
  });
});
