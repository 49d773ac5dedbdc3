// Outside text stays text, and an extension's icon takes only a picture
// address and a colour that cannot become anything else.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import UiErrorBox from '@/components/ui/UiErrorBox.vue';
import UiNoItems from '@/components/ui/UiNoItems.vue';
import UiButMenu from '@/components/ui/UiButMenu.vue';
import UiSectionList from '@/components/ui/UiSectionList.vue';
import UiStepper from '@/components/ui/UiStepper.vue';
import FormReadProperty from '@/components/form/FormReadProperty.vue';
import FormTextInput from '@/components/form/FormTextInput.vue';
import FormToggle from '@/components/form/FormToggle.vue';
import { safeIconColor, safeIconImage } from '@/components/ui/icon_source.js';

const HOSTILE = '<img src="x" onerror="window.__hit = 1"><b>bold</b>';

describe('outside text is shown as text', () => {
  it.each([
    ['UiErrorBox', UiErrorBox, { message: HOSTILE }],
    ['UiNoItems', UiNoItems, { text: HOSTILE, label: HOSTILE }],
    ['UiSectionList', UiSectionList, { items: [{ label: HOSTILE, items: [{ name: 'a', label: HOSTILE }] }] }],
    ['UiStepper', UiStepper, { items: [HOSTILE], selected: 1, allowed: 1 }],
    ['FormReadProperty plain', FormReadProperty, { label: HOSTILE, value: HOSTILE, description: HOSTILE }],
    ['FormReadProperty path', FormReadProperty, { label: 'Path', value: '/x/<b>bold<i>x', theme: 'path' }, '<b>bold<i>x'],
    ['FormTextInput', FormTextInput, { label: HOSTILE, value: HOSTILE }],
    ['FormToggle', FormToggle, { label: HOSTILE, description: HOSTILE }],
  ])('%s', (_, component, props, shown = '<b>bold</b>') => {
    const wrapper = mount(component, { props });
    expect(wrapper.find('b').exists()).toBe(false);
    expect(wrapper.find('img[onerror]').exists()).toBe(false);
    expect(wrapper.text()).toContain(shown);
  });

  it('in the menu list', async () => {
    const wrapper = mount(UiButMenu, { props: { items: [{ name: 'x', label: HOSTILE }] } });
    await wrapper.find('.ui-butmenu-caret').trigger('click');
    expect(wrapper.find('b').exists()).toBe(false);
    expect(wrapper.find('.ui-butmenu-item').text()).toBe(HOSTILE);
  });

  it('no component writes markup from a value', () => {
    const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'components');
    const files = [];
    const walk = (dir) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.(vue|js)$/.test(name)) files.push(path);
      }
    };
    walk(root);
    expect(files.length).toBeGreaterThan(0);
    for (const file of files) {
      const source = readFileSync(file, 'utf8');
      expect(source, file).not.toMatch(/v-html|innerHTML|outerHTML|insertAdjacentHTML/);
    }
  });
});

describe('extension icon sources', () => {
  it.each([
    ['data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
    ['data:image/svg+xml;base64,PHN2Zz4=', 'data:image/svg+xml;base64,PHN2Zz4='],
    ['DATA:IMAGE/JPEG;base64,/9j/', 'DATA:IMAGE/JPEG;base64,/9j/'],
    ['data:image/gif,GIF89a', 'data:image/gif,GIF89a'],
    ['javascript:alert(1)', null],
    ['https://example.com/icon.png', null],
    ['data:text/html;base64,PHNjcmlwdD4=', null],
    ['data:image/', null],
    [' data:image/png;base64,AAAA', null],
    ['iVBORw0KGgo=', null],
    ['', null],
    [null, null],
    [42, null],
  ])('picture %j gives %j', (value, shown) => {
    expect(safeIconImage(value)).toBe(shown);
  });

  it.each([
    ['4a90d9', '#4a90d9'],
    ['#4A90D9', '#4A90D9'],
    ['fff', '#fff'],
    ['#abc', '#abc'],
    ['4a90d', null],
    ['4a90d9ff', null],
    ['red', null],
    ['#12345g', null],
    ['fff;background:url(x)', null],
    ['', null],
    [undefined, null],
    [0x123456, null],
  ])('colour %j gives %j', (value, shown) => {
    expect(safeIconColor(value)).toBe(shown);
  });
});
