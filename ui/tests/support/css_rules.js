// The page's style rules read as text, for what happy-dom does not lay out:
// the sheets of src/styles and the <style> blocks of the components.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const source = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src');

export const sheet = (name) => readFileSync(join(source, 'styles', name), 'utf8');

// Each rule as { selectors, declarations }, in the order written; the rules
// inside an at-rule (a keyframe's steps, say) come out as rules too.
export function parseRules(css) {
  const plain = css.replace(/\/\*[\s\S]*?\*\//g, '');
  return [...plain.matchAll(/([^{}]+)\{([^{}]*)\}/g)].map((match) => ({
    selectors: match[1].split(',').map((s) => s.trim()),
    declarations: Object.fromEntries(
      match[2]
        .split(';')
        .map((d) => d.split(':').map((p) => p.trim()))
        .filter(([key, value]) => key && value)
        .map(([key, ...rest]) => [key, rest.join(':')]),
    ),
  }));
}

// The declarations of the first rule whose selector list holds `selector`.
export function rule(css, selector) {
  return parseRules(css).find((r) => r.selectors.includes(selector))?.declarations ?? null;
}

function componentStyles(folder) {
  const texts = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) texts.push(...componentStyles(path));
    else if (entry.name.endsWith('.vue')) {
      for (const block of readFileSync(path, 'utf8').matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)) {
        texts.push(block[1]);
      }
    }
  }
  return texts;
}

let everyRule = null;

// The value the page's rules give the element's property, the last rule
// that matches winning (specificity is not weighed); undefined without one.
export function declared(element, property) {
  everyRule ??= [
    ...['variables.css', 'themes.css', 'page.css', 'blocks.css'].map(sheet),
    ...componentStyles(source),
  ].flatMap(parseRules);
  let value;
  for (const { selectors, declarations } of everyRule) {
    if (!(property in declarations)) continue;
    const matches = selectors.some((selector) => {
      try {
        return element.matches(selector);
      } catch {
        return false;  // a keyframe's step, say
      }
    });
    if (matches) value = declarations[property];
  }
  return value;
}
