// The style sheets: every theme sets the theme group to its colours, and the
// body's view modes take their backgrounds from the right variables.
import { describe, expect, it } from 'vitest';
import { THEMES } from '@/styles/themes.js';
import { rule, sheet } from '../support/css_rules.js';

const GROUP = ['--color-theme-base', '--color-theme-border', '--color-theme-border-icon', '--color-theme-lite', '--color-link', '--code-color-select'];
const COLOURS = {
  '': ['#7fa081', '#4a644b', '#3c4c3d', '#b5d8b7', '#006600', '#00660022'],
  aqua: ['#62a7ba', '#1f5b6f', '#184654', '#9adff3', '#339999', '#33999922'],
  smokey: ['#849dc1', '#3c5272', '#30425b', '#bad4fa', '#3366cc', '#3366cc22'],
  lavender: ['#ac8cc6', '#684a83', '#533b69', '#e3c0fe', '#9933cc', '#9933cc22'],
  pumpkin: ['#deab80', '#ae643e', '#7e494a', '#ffe4b6', '#cc3300', '#cc330022'],
  peachy: ['#d37188', '#962d47', '#5b2e3a', '#ffa7bc', '#cc3333', '#cc333322'],
};

describe('themes', () => {
  it('are offered in the chooser\'s order with their labels and swatches', () => {
    expect(THEMES.map((t) => [t.name, t.label, t.swatch])).toEqual([
      ['', 'Mossy', '#7fa081'],
      ['aqua', 'Aqua', '#62a5b9'],
      ['smokey', 'Smokey', '#8096b9'],
      ['lavender', 'Lavender', '#a284bd'],
      ['pumpkin', 'Pumpkin', '#dd9a70'],
      ['peachy', 'Peachy', '#dc6f8a'],
    ]);
  });

  it.each(Object.entries(COLOURS))('"%s" sets the whole theme group', (name, colours) => {
    const declarations = name === '' ? rule(sheet('variables.css'), ':root') : rule(sheet('themes.css'), `body[data-theme='${name}']`);
    expect(declarations, name).not.toBeNull();
    expect(GROUP.map((variable) => declarations[variable])).toEqual(colours);
  });
});

describe('page', () => {
  it.each([
    ['body.main', 'var(--color-body)'],
    ['body.editor', 'var(--color-body)'],
    ['body.start', 'var(--color-theme-border)'],
    ['body.login', 'var(--color-theme-base)'],
    ['body.is-loading', 'var(--color-theme-base)'],
  ])('%s has the background %s', (selector, colour) => {
    expect(rule(sheet('page.css'), selector)['background-color']).toBe(colour);
  });

  it('gives the body no margins, the light scheme, the base font and a 0.2 s background change', () => {
    expect(rule(sheet('page.css'), 'body')).toMatchObject({
      margin: '0',
      'color-scheme': 'light',
      'font-family': 'var(--font-base)',
      'font-size': '15px',
      'line-height': '23px',
      transition: 'background-color 0.2s',
    });
    expect(rule(sheet('variables.css'), ':root')).toMatchObject({
      '--font-base': "'Lucida Sans Unicode', 'Lucida Grande', sans-serif",
      '--font-mono': "'Lucida Console', monospace",
    });
  });

  it('draws the drag bar at the bar height in the theme\'s border colour', () => {
    expect(rule(sheet('page.css'), '.app-bar')).toMatchObject({
      height: 'var(--height-bar)',
      'background-color': 'var(--color-theme-border)',
    });
  });

  it('turns the spinner once every 0.4 s', () => {
    expect(rule(sheet('page.css'), '.ui-spinner').animation).toMatch(/^ui-spinner-turn 0\.4s linear infinite$/);
  });

  it('pulls in every sheet from index.css', () => {
    const index = sheet('index.css');
    for (const name of ['variables.css', 'themes.css', 'page.css', 'blocks.css']) expect(index).toContain(`'./${name}'`);
  });
});
