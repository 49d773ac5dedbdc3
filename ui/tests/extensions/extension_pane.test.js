// The extension pane: what it shows of its extension, and its download, which
// belongs to the window and outlives a pane built anew by navigation.
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ExtensionPane from '@/screens/extensions/ExtensionPane.vue';
import { AppStore } from '@/store/app_store.js';
import { fakeBridge } from '../support/fake_bridge.js';
import { extension, ICON, installed, routerAt, setCatalogue } from './fixtures.js';

vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));

const HOSTILE = '<img src="x" onerror="window.__hit = 1"><b>bold</b>';

let mounted = [];
async function mountPane(id = 'x1') {
  const router = await routerAt(`/extensions/${id}`);
  const wrapper = mount(ExtensionPane, { global: { plugins: [router] } });
  mounted.push(wrapper);
  return { wrapper, router };
}

// A download_extension that answers when the test says so; every download
// still held is answered when the test ends, so that the window's download
// never outlives its test.
let held = [];
function holdDownloads() {
  fakeBridge.on('download_extension', () => new Promise((resolve) => { held.push(resolve); }));
}
const answerDownload = (value = null) => held.shift()(value);

// What get_extensions answers once the download is over.
function catalogueAfter(...extensions) {
  fakeBridge.on('get_extensions', () => extensions);
}

const progress = (downloaded, total_size) => fakeBridge.fire('download-progress', { downloaded, total_size, speed: 2.5 });

async function click(button) {
  await button.trigger('click');
  vi.advanceTimersByTime(100);
  await flushPromises();
}

const button = (wrapper, label) => wrapper.findAll('.main-pane button.ui-button').find((b) => b.text() === label);
const percentShown = (wrapper) => wrapper.find('.ui-download-bar-percent').text();
const errorShown = (wrapper) => wrapper.find('.ui-error-box--pane .ui-error-box-message').text();

beforeEach(() => {
  vi.useFakeTimers();
  setCatalogue([extension()]);
});
afterEach(async () => {
  for (const wrapper of mounted) wrapper.unmount();
  mounted = [];
  while (held.length) answerDownload();
  await flushPromises();
  vi.useRealTimers();
});

describe('ExtensionPane shows its extension', () => {
  it('with its icon, title, description and a link to its page', async () => {
    const { wrapper } = await mountPane();
    expect(wrapper.find('.default-pane-header').exists()).toBe(true);
    expect(wrapper.find('.extension-pane-title').text()).toBe('Weather');
    const icon = wrapper.find('.extension-pane-icon');
    expect(icon.attributes('style')).toMatch(/background-color: (#3366cc|rgb\(51, 102, 204\))/);
    expect(icon.find('img').attributes()).toMatchObject({ src: ICON, width: '30', height: '30' });
    expect(wrapper.find('.extension-pane-about').text()).toMatch(/^Reads the forecast of a place into tables\. More/);

    await wrapper.find('.ui-text-link').trigger('click');
    vi.advanceTimersByTime(100);
    await flushPromises();
    expect(fakeBridge.opened).toEqual([{ url: 'https://example.com/weather' }]);
  });

  it('installed: its version and archive, with Update only when a newer revision waits', async () => {
    setCatalogue([installed({ has_update: true })]);
    const { wrapper } = await mountPane();
    const properties = wrapper.findAll('.form-read-property');
    expect(properties.map((p) => p.find('.form-label').text())).toEqual(['Version', 'Archive file']);
    expect(properties[0].classes()).toContain('form-read-property--code');
    expect(properties[0].find('.form-read-property-code').text()).toBe('1.2.0');
    expect(properties[1].classes()).toContain('form-read-property--path');
    expect(properties[1].find('.form-read-property-path').text()).toBe('weather-1.2.0.zip');
    expect(button(wrapper, 'Update')).toBeDefined();
    expect(button(wrapper, 'Download')).toBeUndefined();

    setCatalogue([installed()]);
    const { wrapper: current } = await mountPane();
    expect(button(current, 'Update')).toBeUndefined();
  });

  it('open while the catalogue is read again: the entry it brings, its Update included', async () => {
    setCatalogue([installed()]);
    const { wrapper } = await mountPane();
    expect(button(wrapper, 'Update')).toBeUndefined();

    catalogueAfter(installed({ version: '1.3.0', has_update: true }));
    await AppStore.refreshExtensions(true);
    await flushPromises();
    expect(button(wrapper, 'Update')).toBeDefined();
    expect(wrapper.find('.form-read-property-code').text()).toBe('1.3.0');
  });

  it('not installed: a Download button and no properties', async () => {
    const { wrapper } = await mountPane();
    expect(button(wrapper, 'Download')).toBeDefined();
    expect(wrapper.find('.form-read-property').exists()).toBe(false);
  });

  it.each([
    ['its "More" address', installed(), '.ui-text-link', 'Only http and https addresses can be opened'],
    ['its archive', installed(), '.form-read-property--path .ui-field-button',
      'There is no item at /data/download/weather-1.2.0.zip'],
    ['an archive it does not have', installed({ download_path: '' }), '.form-read-property--path .ui-field-button',
      'No path to reveal'],
  ])('the shell\'s refusal to open %s in the error box', async (_, entry, opener, refusal) => {
    setCatalogue([entry]);
    const { wrapper } = await mountPane();
    fakeBridge.failOpening(refusal);
    await wrapper.find(opener).trigger('click');
    vi.advanceTimersByTime(200);
    await flushPromises();
    expect(fakeBridge.opened).toHaveLength(1);
    expect(errorShown(wrapper)).toBe(refusal);
  });

  it('nothing but its header for an extension missing from the store', async () => {
    const { wrapper } = await mountPane('gone');
    expect(wrapper.find('.default-pane-header').exists()).toBe(true);
    expect(wrapper.find('.main-pane').text()).toBe('');
    expect(fakeBridge.calls).toEqual([]);
  });

  it('outside text as text, and only a data picture and a hexadecimal colour as its icon', async () => {
    setCatalogue([extension({
      title: HOSTILE,
      long: HOSTILE,
      icon_base64: 'https://tracker.example/pixel.png',
      icon_color: 'fff" onload="x',
    })]);
    const { wrapper } = await mountPane();
    expect(wrapper.find('b').exists()).toBe(false);
    expect(wrapper.find('img').exists()).toBe(false);
    expect(wrapper.find('.extension-pane-title').text()).toBe(HOSTILE);
    expect(wrapper.find('.extension-pane-about').text()).toContain(HOSTILE);
    const icon = wrapper.find('.extension-pane-icon');
    expect(icon.attributes('style')).toBeUndefined();
    expect(icon.find('svg').exists()).toBe(true);
  });
});

describe('ExtensionPane downloads', () => {
  it('moves the bar with the progress; once answered, reads the catalogue again and emits update', async () => {
    holdDownloads();
    catalogueAfter(installed());
    const { wrapper } = await mountPane();
    await click(button(wrapper, 'Download'));
    expect(fakeBridge.callsOf('download_extension')).toEqual([{ extension_id: 'x1' }]);
    expect(wrapper.find('.ui-download-bar-label').text()).toBe('Downloading...');
    expect(wrapper.find('.ui-download-bar-percent').exists()).toBe(false);
    expect(button(wrapper, 'Download')).toBeUndefined();

    progress(1, 300);
    await flushPromises();
    expect(percentShown(wrapper)).toBe('0 %');
    progress(512, 1024);
    await flushPromises();
    expect(percentShown(wrapper)).toBe('50 %');
    expect(wrapper.find('.ui-download-bar-fill').attributes('style')).toContain('width: 50%');

    // At 100 % the back end is still unpacking: nothing is read before it answers.
    progress(1024, 1024);
    vi.advanceTimersByTime(2000);
    await flushPromises();
    expect(percentShown(wrapper)).toBe('100 %');
    expect(fakeBridge.callsOf('get_extensions')).toEqual([]);

    answerDownload();
    await flushPromises();
    expect(fakeBridge.callsOf('get_extensions')).toEqual([{ refresh: false }]);
    expect(wrapper.emitted('update')).toHaveLength(1);
    expect(wrapper.find('.ui-download-bar').exists()).toBe(false);
    expect(wrapper.find('.form-read-property-code').text()).toBe('1.2.0');
    expect(fakeBridge.listening('download-progress')).toBe(0);
  });

  it('shows 100 % for half a second when the answer follows at once', async () => {
    fakeBridge.on('download_extension', () => {
      progress(10, 10);
      return null;
    });
    catalogueAfter(installed());
    const { wrapper } = await mountPane();
    await click(button(wrapper, 'Download'));
    expect(fakeBridge.callsOf('get_extensions')).toEqual([{ refresh: false }]);
    expect(percentShown(wrapper)).toBe('100 %');
    expect(wrapper.emitted('update')).toBeUndefined();
    vi.advanceTimersByTime(500);
    await flushPromises();
    expect(wrapper.emitted('update')).toHaveLength(1);
    expect(wrapper.find('.form-read-property-code').exists()).toBe(true);
  });

  it('a failure shows its message, keeps the bar at its last progress, and the catalogue is still read again', async () => {
    holdDownloads();
    catalogueAfter(extension({ version: '1.3.0' }));
    const { wrapper } = await mountPane();
    await click(button(wrapper, 'Download'));
    progress(30, 100);
    answerDownload(fakeBridge.failure('Archive is not a zip file'));
    await flushPromises();
    expect(errorShown(wrapper)).toBe('Archive is not a zip file');
    expect(fakeBridge.callsOf('get_extensions')).toEqual([{ refresh: false }]);
    expect(percentShown(wrapper)).toBe('30 %');
    expect(wrapper.emitted('update')).toBeUndefined();

    // Stop returns the button; the next Download clears the box.
    await click(wrapper.find('.ui-download-bar button'));
    expect(wrapper.find('.ui-download-bar').exists()).toBe(false);
    await click(button(wrapper, 'Download'));
    expect(wrapper.find('.ui-error-box').exists()).toBe(false);
    expect(fakeBridge.callsOf('download_extension')).toHaveLength(2);
  });

  it('Update downloads the installed extension the same way', async () => {
    setCatalogue([installed({ has_update: true })]);
    catalogueAfter(installed({ version: '1.3.0' }));
    const { wrapper } = await mountPane();
    await click(button(wrapper, 'Update'));
    expect(fakeBridge.callsOf('download_extension')).toEqual([{ extension_id: 'x1' }]);
    expect(wrapper.find('.form-read-property-code').text()).toBe('1.3.0');
    expect(button(wrapper, 'Update')).toBeUndefined();
    expect(wrapper.emitted('update')).toHaveLength(1);
  });

  it.each(['Download', 'Update'])('a double click on %s makes one download', async (label) => {
    setCatalogue([label === 'Update' ? installed({ has_update: true }) : extension()]);
    holdDownloads();
    const { wrapper } = await mountPane();
    const start = button(wrapper, label);
    // Both clicks come through: the button reports each one 0.1 s later.
    await start.trigger('click');
    await start.trigger('click');
    vi.advanceTimersByTime(100);
    await flushPromises();
    expect(fakeBridge.callsOf('download_extension')).toHaveLength(1);
  });
});

describe('one download per window', () => {
  it('a pane built anew refuses a second download, or shows the running one as its bar', async () => {
    setCatalogue([extension(), extension({ extension_id: 'x2', title: 'Tides' })]);
    holdDownloads();
    catalogueAfter(installed(), extension({ extension_id: 'x2', title: 'Tides' }));
    const first = await mountPane('x1');
    await click(button(first.wrapper, 'Download'));
    progress(20, 100);
    first.wrapper.unmount();

    const other = await mountPane('x2');
    const refused = button(other.wrapper, 'Download');
    expect(refused.element.disabled).toBe(true);
    await click(refused);
    expect(fakeBridge.callsOf('download_extension')).toHaveLength(1);
    other.wrapper.unmount();

    const again = await mountPane('x1');
    expect(percentShown(again.wrapper)).toBe('20 %');
    progress(60, 100);
    await flushPromises();
    expect(percentShown(again.wrapper)).toBe('60 %');

    answerDownload();
    await flushPromises();
    expect(again.wrapper.emitted('update')).toHaveLength(1);
    expect(again.wrapper.find('.form-read-property-code').exists()).toBe(true);
    // Over: the next download may start.
    const free = await mountPane('x2');
    expect(button(free.wrapper, 'Download').element.disabled).toBe(false);
  });

  it('Stop hides the bar only: no new download until the running one answers, whose failure still shows', async () => {
    holdDownloads();
    catalogueAfter(extension());
    const { wrapper } = await mountPane();
    await click(button(wrapper, 'Download'));
    progress(40, 100);
    await click(wrapper.find('.ui-download-bar button'));
    expect(wrapper.find('.ui-download-bar').exists()).toBe(false);
    const download = button(wrapper, 'Download');
    expect(download.element.disabled).toBe(true);
    await click(download);
    expect(fakeBridge.callsOf('download_extension')).toHaveLength(1);

    // Progress goes on in the back end, but the bar stays hidden.
    progress(90, 100);
    await flushPromises();
    expect(wrapper.find('.ui-download-bar').exists()).toBe(false);

    answerDownload(fakeBridge.failure('Disk full'));
    await flushPromises();
    expect(errorShown(wrapper)).toBe('Disk full');
    expect(wrapper.find('.ui-download-bar').exists()).toBe(false);
    expect(button(wrapper, 'Download').element.disabled).toBe(false);
  });

  it('Stop, then a successful answer, still shows the result and emits update', async () => {
    holdDownloads();
    catalogueAfter(installed());
    const { wrapper } = await mountPane();
    await click(button(wrapper, 'Download'));
    await click(wrapper.find('.ui-download-bar button'));
    answerDownload();
    await flushPromises();
    expect(wrapper.emitted('update')).toHaveLength(1);
    expect(wrapper.find('.form-read-property-code').text()).toBe('1.2.0');
  });
});
