// The script that runs before the page's application: the stored theme is
// on the body before the first paint, the default theme without one.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeEach, describe, expect, it } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const script = readFileSync(join(here, '..', 'public', 'theme.js'), 'utf8');
const run = () => new Function(script)();

describe('theme.js', () => {
  beforeEach(() => {
    localStorage.clear();
    document.body.removeAttribute('data-theme');
  });

  it.each([
    [null, ''],
    ['aqua', 'aqua'],
    ['', ''],
    ['peachy', 'peachy'],
  ])('stored %j paints data-theme %j', (stored, painted) => {
    if (stored !== null) localStorage.setItem('theme_color', stored);
    run();
    expect(document.body.getAttribute('data-theme')).toBe(painted);
  });
});
