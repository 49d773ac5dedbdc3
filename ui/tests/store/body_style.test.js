// The body's view mode, theme and zoom, applied in one chain.
import { beforeEach, describe, expect, it } from 'vitest';
import { BodyStyle } from '@/store/body_style.js';

describe('BodyStyle', () => {
  beforeEach(() => {
    document.body.className = 'is-loading';
    document.body.removeAttribute('data-theme');
    document.body.style.zoom = '';
  });

  it('chains page, theme and zoom', () => {
    expect(BodyStyle.setPage('main').setTheme('aqua').setZoom(102)).toBe(BodyStyle);
    expect(document.body.className).toBe('main');
    expect(document.body.getAttribute('data-theme')).toBe('aqua');
    expect(document.body.style.zoom).toBe('1.02');
  });

  it('sets the mode as the whole class list', () => {
    document.body.classList.add('other');
    BodyStyle.setPage('editor');
    expect([...document.body.classList]).toEqual(['editor']);
  });

  it.each([
    ['', ''],
    [null, ''],
    [undefined, ''],
    ['lavender', 'lavender'],
  ])('theme %j paints data-theme %j', (name, painted) => {
    BodyStyle.setTheme(name);
    expect(document.body.getAttribute('data-theme')).toBe(painted);
  });

  it.each([
    [100, '1.00'],
    [88, '0.88'],
    [110, '1.10'],
    [30, '0.50'],
    [500, '2.00'],
    ['abc', '1.00'],
  ])('zoom %j is the factor %s', (percent, factor) => {
    BodyStyle.setZoom(percent);
    expect(document.body.style.zoom).toBe(factor);
  });
});
