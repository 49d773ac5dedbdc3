// The icon set: every name draws something in the text colour, a name
// outside the set draws nothing, and the size names give their pixels.
// An extension's square: its checked picture on its checked colour.
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import UiExtensionIcon from '@/components/ui/UiExtensionIcon.vue';
import UiIcon from '@/components/ui/UiIcon.vue';

const NAMES = [
  'arrow-down', 'back', 'caret-down', 'check', 'close', 'cloud', 'connection', 'copy-solid', 'database',
  'download', 'dtype-date', 'dtype-datetime', 'dtype-int', 'dtype-real', 'dtype-json', 'dtype-null',
  'dtype-text', 'edit', 'extension', 'external-link', 'failure', 'folder-solid', 'forward', 'function',
  'heart', 'log', 'log-error', 'log-info', 'minus', 'plus', 'save', 'table', 'refresh', 'remove', 'return',
  'row', 'run', 'search', 'setting', 'success', 'sql-editor', 'sql-editor-solid', 'task', 'unlock',
];
const FILLED = ['caret-down', 'copy-solid', 'folder-solid', 'log-error', 'log-info', 'return', 'sql-editor-solid', 'unlock'];

const draw = (props) => mount(UiIcon, { props });
const pathsOf = (wrapper) => wrapper.findAll('path').map((p) => p.attributes());

describe('UiIcon', () => {
  it('has the 44 names of the set, no more', async () => {
    const { ICONS } = await import('@/components/ui/icons.js');
    expect(Object.keys(ICONS).sort()).toEqual([...NAMES].sort());
  });

  it.each(NAMES)('draws "%s" on the 24 grid in the text colour', (name) => {
    const icon = draw({ name });
    const svg = icon.find('svg');
    expect(svg.attributes('viewBox')).toBe('0 0 24 24');
    const paths = pathsOf(icon);
    expect(paths.length).toBeGreaterThan(0);
    for (const path of paths) {
      expect(path.d).toMatch(/^M/);
      expect(path.d).not.toMatch(/NaN|undefined/);
      expect([path.fill, path.stroke]).toContain('currentColor');
    }
    expect(svg.attributes('stroke-linecap')).toBe('round');
    expect(svg.attributes('stroke-linejoin')).toBe('round');
  });

  it('fills exactly the solid icons', () => {
    const filled = NAMES.filter((name) => pathsOf(draw({ name })).some((p) => p.fill === 'currentColor'));
    expect(filled.sort()).toEqual([...FILLED].sort());
  });

  it('strokes "check" 4 wide, "close" 1, the others 2', () => {
    const width = (name) => draw({ name }).find('svg').attributes('stroke-width');
    expect(width('check')).toBe('4');
    expect(width('close')).toBe('1');
    expect(new Set(NAMES.filter((n) => n !== 'check' && n !== 'close').map(width))).toEqual(new Set(['2']));
  });

  it('draws "dtype-int" and "dtype-real" as one picture', () => {
    expect(pathsOf(draw({ name: 'dtype-real' }))).toEqual(pathsOf(draw({ name: 'dtype-int' })));
  });

  it.each(['dtype-blob', 'nope', '', 'constructor', '__proto__', 'toString'])('draws nothing for "%s"', (name) => {
    const icon = draw({ name });
    expect(icon.find('svg').exists()).toBe(true);
    expect(icon.findAll('path')).toHaveLength(0);
  });

  it.each([
    ['m2', 8], ['m1', 11], ['0', 13], ['1', 15], ['3', 18], ['6', 48], [0, 13], [undefined, 13], ['huge', 13],
  ])('size %j is %i px', (size, pixels) => {
    const svg = draw({ name: 'plus', size }).find('svg');
    expect(svg.attributes('width')).toBe(String(pixels));
    expect(svg.attributes('height')).toBe(String(pixels));
  });
});

describe('UiExtensionIcon', () => {
  const square = (extension, size) => mount(UiExtensionIcon, { props: { extension, size } }).find('.ui-extension-icon');

  it('draws the picture on the extension\'s colour, at the size asked', () => {
    const icon = square({ icon_color: '00aa11', icon_base64: 'data:image/png;base64,AAAA' }, 's');
    expect(icon.classes()).toEqual(expect.arrayContaining(['is-s']));
    expect(icon.classes()).not.toContain('is-plain');
    expect(icon.attributes('style')).toMatch(/#00aa11|rgb\(0, 170, 17\)/);
    expect(icon.find('img').attributes()).toMatchObject({ src: 'data:image/png;base64,AAAA', width: '16', height: '16' });
  });

  it('draws a plain square with the extension icon where the colour and picture fail the checks', () => {
    const icon = square({ icon_color: 'red;background:url(x)', icon_base64: 'javascript:alert(1)' });
    expect(icon.classes()).toEqual(expect.arrayContaining(['is-m', 'is-plain']));
    expect(icon.attributes('style')).toBeUndefined();
    expect(icon.find('img').exists()).toBe(false);
    expect(icon.find('svg path').exists()).toBe(true);
    expect(icon.html()).not.toContain('javascript:');
  });
});
