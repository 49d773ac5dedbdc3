// The page's scripts as the build splits them: the entry carries the
// framework and what every window needs at its start, and a window loads
// only the screens it shows. Built in memory, without minifying (the split
// does not depend on it).
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { beforeAll, describe, expect, it } from 'vitest';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

let chunks;
beforeAll(async () => {
  const output = await build({
    root,
    configFile: join(root, 'vite.config.js'),
    logLevel: 'silent',
    build: { write: false, minify: false, reportCompressedSize: false },
  });
  chunks = output.output.filter((file) => file.type === 'chunk');
}, 120_000);

const byName = (name) => chunks.find((c) => c.name === name);
const entry = () => chunks.find((c) => c.isEntry);

// The chunk files a chunk loads before it runs: its static imports, theirs...
function loadedWith(chunk) {
  const seen = new Set();
  const visit = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    for (const next of chunks.find((c) => c.fileName === file).imports) visit(next);
  };
  visit(chunk.fileName);
  return seen;
}

const holds = (chunk, pattern) => Object.keys(chunk.modules).some((id) => pattern.test(id));

describe('page chunks', () => {
  it('puts the framework and the router in the entry script', () => {
    const framework = [/\/node_modules\/@vue\/runtime-core\//, /\/node_modules\/@vue\/reactivity\//,
      /\/node_modules\/vue-router\//];
    for (const pattern of framework) {
      expect(holds(entry(), pattern), String(pattern)).toBe(true);
      for (const other of chunks.filter((c) => c !== entry())) {
        expect(holds(other, pattern), `${other.name} holds ${pattern}`).toBe(false);
      }
    }
  });

  it('starts either window without the home screen, which only the main window loads when shown', () => {
    const home = byName('HomeList').fileName;
    expect(loadedWith(entry())).not.toContain(home);
    // The editor window: the entry, then the editor's screen.
    expect(loadedWith(byName('EditorView'))).not.toContain(home);
    expect(entry().dynamicImports).toContain(home);
  });

  it('keeps the code editor out of the main window\'s start', () => {
    for (const file of loadedWith(entry())) {
      const chunk = chunks.find((c) => c.fileName === file);
      expect(holds(chunk, /\/node_modules\/@codemirror\//), chunk.name).toBe(false);
    }
  });
});
