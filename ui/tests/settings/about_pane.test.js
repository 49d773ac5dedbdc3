// The About pane: what it shows of the back end's settings, the update
// check with its outcomes, and the check the route's `refresh` starts.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import UiIcon from '@/components/ui/UiIcon.vue';
import SettingsAboutPane from '@/screens/settings/SettingsAboutPane.vue';
import { refreshRequested } from '@/screens/settings/init_refresh.js';
import { AppUtil } from '@/store/app_util.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { loadScreens, mountAt, resetStore, SETTINGS, settle } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const HOSTILE = '<img src="x" onerror="window.__hit = 1"><b>bold</b>';
const NOW = Date.UTC(2026, 2, 1, 12, 0, 0);

let mounted;
beforeAll(loadScreens);
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  resetStore();
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

async function pane(query = '') {
  mounted = await mountAt(SettingsAboutPane, `/settings/about${query}`);
  return mounted.wrapper;
}

const checkButton = (wrapper) => wrapper.find('.settings-about-check button');
const message = (wrapper) => wrapper.find('.settings-about-message');
const linkLabelled = (wrapper, label) =>
  wrapper.findAll('.ui-text-link').find((l) => l.find('.ui-text-link-label').text() === label);

const copyright = (wrapper) =>
  ['.settings-about-copyright-note', '.settings-about-copyright .ui-text-link'].map((c) => wrapper.find(c).text());

async function clickLink(link) {
  await link.trigger('click');
  await settle(0.1);
}

describe('SettingsAboutPane shows', () => {
  it('the icon, the name, the version, the help links and the maker', async () => {
    const wrapper = await pane();
    expect(wrapper.find('.main-pane-close').exists()).toBe(false);
    expect(wrapper.find('img.ui-app-icon').exists()).toBe(true);
    expect(wrapper.find('.settings-about-name').text()).toBe('Quorvel');
    expect(wrapper.find('.settings-about-version').text()).toBe('Version 0.2.4');
    expect(checkButton(wrapper).text()).toBe('Check updates');
    expect(message(wrapper).exists()).toBe(false);
    expect(copyright(wrapper)).toEqual(['© 2026', 'Pellimore']);

    await clickLink(linkLabelled(wrapper, 'Help'));
    await clickLink(linkLabelled(wrapper, 'Give feedback'));
    await clickLink(linkLabelled(wrapper, 'Pellimore'));
    expect(fakeBridge.opened).toEqual([
      { url: SETTINGS.app_support_url }, { url: SETTINGS.app_feedback_url }, { url: SETTINGS.app_provider_url },
    ]);
    expect(fakeBridge.callsOf('get_latest')).toEqual([]);
  });

  it('the back end\'s texts as text, and opens only web addresses', async () => {
    resetStore({
      settings: {
        ...SETTINGS,
        app_name: HOSTILE,
        app_version: HOSTILE,
        app_provider_name: HOSTILE,
        app_copyright: '2026',
        app_support_url: 'file:///etc/passwd',
        app_feedback_url: 'javascript:alert(1)',
      },
    });
    const wrapper = await pane();
    expect(wrapper.find('b').exists()).toBe(false);
    expect(wrapper.find('.settings-about-name').text()).toBe(HOSTILE);
    expect(wrapper.find('.settings-about-version').text()).toBe(`Version ${HOSTILE}`);
    expect(copyright(wrapper)).toEqual(['© 2026', HOSTILE]);
    await clickLink(linkLabelled(wrapper, 'Help'));
    await clickLink(linkLabelled(wrapper, 'Give feedback'));
    expect(fakeBridge.opened).toEqual([]);
  });
});

describe('SettingsAboutPane checks for updates', () => {
  async function check(wrapper) {
    await checkButton(wrapper).trigger('click');
    await settle(0.1);
  }

  it('"update": the answered version and a "website" link to the answer\'s address', async () => {
    fakeBridge.on('get_latest', () => ({ action: 'update', version: '0.3.0', visit_url: 'https://pellimore.com/v/0.3.0' }));
    const wrapper = await pane();
    await check(wrapper);
    expect(checkButton(wrapper).classes()).toContain('is-loading');
    expect(message(wrapper).exists()).toBe(false);
    await settle(0.5);
    expect(checkButton(wrapper).classes()).not.toContain('is-loading');
    expect(message(wrapper).text().replace(/\s+/g, ' '))
      .toBe('Version 0.3.0 is now available. Please download update from our website');
    await clickLink(linkLabelled(wrapper, 'website'));
    expect(fakeBridge.opened).toEqual([{ url: 'https://pellimore.com/v/0.3.0' }]);
  });

  it('"latest": the success icon and "You have the latest version."', async () => {
    fakeBridge.on('get_latest', () => ({ action: 'latest', version: '0.2.4', visit_url: '' }));
    const wrapper = await pane();
    await check(wrapper);
    await settle(0.5);
    expect(message(wrapper).text()).toBe('You have the latest version.');
    expect(message(wrapper).findAllComponents(UiIcon).map((i) => i.props('name'))).toEqual(['success']);
  });

  it.each([
    ['another action', () => ({ action: 'maintenance', version: '9', visit_url: 'https://x.example' })],
    ['a failed check', () => fakeBridge.failure('error sending request')],
  ])('%s: no message, and the button back after at least 0.5 s', async (_, answer) => {
    fakeBridge.on('get_latest', answer);
    const wrapper = await pane();
    await check(wrapper);
    await settle(0.45);
    expect(checkButton(wrapper).element.disabled).toBe(true);
    await settle(0.05);
    expect(checkButton(wrapper).element.disabled).toBe(false);
    expect(message(wrapper).exists()).toBe(false);
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
  });

  it('a new check first removes the last message; a hostile answer stays text', async () => {
    let answer = { action: 'latest', version: '', visit_url: '' };
    fakeBridge.on('get_latest', () => answer);
    const wrapper = await pane();
    await check(wrapper);
    await settle(0.5);
    expect(message(wrapper).exists()).toBe(true);
    answer = { action: 'update', version: HOSTILE, visit_url: 'javascript:alert(1)' };
    await check(wrapper);
    expect(message(wrapper).exists()).toBe(false);
    await settle(0.5);
    expect(wrapper.find('b').exists()).toBe(false);
    expect(message(wrapper).text()).toContain(`Version ${HOSTILE} is now available.`);
    await clickLink(linkLabelled(wrapper, 'website'));
    expect(fakeBridge.opened).toEqual([]);
  });

  it('a double click checks once', async () => {
    const wrapper = await pane();
    await checkButton(wrapper).trigger('click');
    await checkButton(wrapper).trigger('click');
    await settle(0.05);
    await checkButton(wrapper).trigger('click');
    await settle(1);
    expect(fakeBridge.callsOf('get_latest')).toHaveLength(1);
  });
});

describe('SettingsAboutPane and the route\'s refresh', () => {
  const now = () => AppUtil.nowEpoch();

  it('the menu\'s update item (now + 2) starts a check at once', async () => {
    fakeBridge.on('get_latest', () => ({ action: 'latest', version: '0.2.4', visit_url: '' }));
    const wrapper = await pane(`?refresh=${now() + 2}`);
    expect(fakeBridge.callsOf('get_latest')).toHaveLength(1);
    expect(checkButton(wrapper).classes()).toContain('is-loading');
    await settle(0.5);
    expect(message(wrapper).text()).toBe('You have the latest version.');
  });

  it.each([
    ['abc', () => 'abc'],
    ['empty', () => ''],
    ['a past time', () => String(now() - 10)],
    ['a decimal', () => `${now() + 2}.5`],
    ['a negative number', () => `-${now() + 2}`],
  ])('%s starts no check', async (_, value) => {
    await pane(`?refresh=${encodeURIComponent(value())}`);
    await settle(1);
    expect(fakeBridge.callsOf('get_latest')).toEqual([]);
  });

  it('the same address reached again ten seconds later starts none', async () => {
    const at = now() + 2;
    expect(refreshRequested(String(at))).toBe(true);
    expect(refreshRequested(String(now()))).toBe(true);
    vi.setSystemTime(NOW + 10_000);
    expect(refreshRequested(String(at))).toBe(false);
    await pane(`?refresh=${at}`);
    await settle(1);
    expect(fakeBridge.callsOf('get_latest')).toEqual([]);
  });

  it('a repeated query starts none', () => {
    expect(refreshRequested([String(now() + 2), String(now() + 2)])).toBe(false);
    expect(refreshRequested(undefined)).toBe(false);
    expect(refreshRequested(null)).toBe(false);
  });
});
