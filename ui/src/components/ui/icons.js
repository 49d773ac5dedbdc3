// The page's icon set, drawn on a 24 by 24 grid. Lines are stroked in the
// current text colour with round caps and joins; a solid shape is filled in
// that colour instead, its inner holes cut out by the even-odd rule.

const line = (d) => ({ d, solid: false });
const solid = (d) => ({ d, solid: true });

// A circle as a path: two half arcs from its left point.
const circle = (cx, cy, r) => `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`;

const COG =
  'M19.1 10.1L21.9 10.4L21.9 13.6L19.1 13.9L18.4 15.7L20.1 17.9L17.9 20.1L15.7 18.4L13.9 19.1' +
  'L13.6 21.9L10.4 21.9L10.1 19.1L8.3 18.4L6.1 20.1L3.9 17.9L5.6 15.7L4.9 13.9L2.1 13.6L2.1 10.4' +
  'L4.9 10.1L5.6 8.3L3.9 6.1L6.1 3.9L8.3 5.6L10.1 4.9L10.4 2.1L13.6 2.1L13.9 4.9L15.7 5.6' +
  'L17.9 3.9L20.1 6.1L18.4 8.3Z';

const NUMBER = [line('M10 4L8 20'), line('M17 4L15 20'), line('M4.5 9h16'), line('M3.5 15h16')];

const EDITOR_FRAME = 'M5 4h14a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z';

export const ICONS = {
  'arrow-down': { paths: [line('M12 4v15'), line('M6 13l6 6 6-6')] },
  back: { paths: [line('M15 5l-7 7 7 7')] },
  'caret-down': { paths: [solid('M5.5 9h13L12 16.5z')] },
  check: { width: 4, paths: [line('M5 12.5l4.5 4.5L19 7')] },
  close: { width: 1, paths: [line('M6 6l12 12'), line('M18 6L6 18')] },
  cloud: { paths: [line('M7 19h10.5a4.5 4.5 0 0 0 .4-8.98A6 6 0 0 0 6.3 11.1 4 4 0 0 0 7 19z')] },
  connection: {
    paths: [line('M9 2.5V7'), line('M15 2.5V7'), line('M6 7h12v4a6 6 0 0 1-12 0z'), line('M12 17v4.5')],
  },
  'copy-solid': {
    paths: [
      solid('M10 8h9a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-9a2 2 0 0 1-2-2v-9a2 2 0 0 1 2-2z'),
      line('M5 16H4.5A1.5 1.5 0 0 1 3 14.5v-10A1.5 1.5 0 0 1 4.5 3h10A1.5 1.5 0 0 1 16 4.5V5'),
    ],
  },
  database: {
    paths: [
      line('M4 6a8 3 0 1 0 16 0a8 3 0 1 0-16 0z'),
      line('M4 6v12a8 3 0 0 0 16 0V6'),
      line('M4 12a8 3 0 0 0 16 0'),
    ],
  },
  download: { paths: [line('M12 3v12'), line('M7 10l5 5 5-5'), line('M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2')] },
  'dtype-date': {
    paths: [line('M5 5h14a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2z'), line('M3 10h18'),
      line('M8 3v4'), line('M16 3v4'), line('M7.5 14h2'), line('M11 14h2')],
  },
  'dtype-datetime': {
    paths: [line('M10 20H5a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2v3'), line('M3 10h8'), line('M7.5 3v4'),
      line('M14.5 3v4'), line(circle(17, 17, 5)), line('M17 14.5V17l1.5 1.5')],
  },
  'dtype-int': { paths: NUMBER },
  'dtype-real': { paths: NUMBER },
  'dtype-json': {
    paths: [
      line('M8 4H7a2 2 0 0 0-2 2v3.5a2.5 2.5 0 0 1-2 2.5 2.5 2.5 0 0 1 2 2.5V18a2 2 0 0 0 2 2h1'),
      line('M16 4h1a2 2 0 0 1 2 2v3.5a2.5 2.5 0 0 0 2 2.5 2.5 2.5 0 0 0-2 2.5V18a2 2 0 0 1-2 2h-1'),
    ],
  },
  'dtype-null': { paths: [line(circle(12, 12, 6.5)), line('M5 19L19 5')] },
  'dtype-text': { paths: [line('M5 7.5V5h14v2.5'), line('M12 5v14'), line('M9 19h6')] },
  edit: { paths: [line('M4 20h4L19.5 8.5l-4-4L4 16z'), line('M13.5 6.5l4 4')] },
  extension: { paths: [line('M4 8h4.5a2.6 2.6 0 1 1 4 0H17v3.5a2.6 2.6 0 1 1 0 4V20H4z')] },
  'external-link': {
    paths: [line('M14 4h6v6'), line('M20 4l-9 9'), line('M18 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4')],
  },
  failure: { paths: [line(circle(12, 12, 9)), line('M9 9l6 6'), line('M15 9l-6 6')] },
  'folder-solid': { paths: [solid('M3 6a2 2 0 0 1 2-2h4.2l2 2.5H19a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z')] },
  forward: { paths: [line('M9 5l7 7-7 7')] },
  function: { paths: [line('M16.5 4H15a3 3 0 0 0-3 3v10a3 3 0 0 1-3 3H7.5'), line('M8 10.5h7.5')] },
  heart: { paths: [line('M12 20C5.5 15.5 3 12.2 3 8.7a4.6 4.6 0 0 1 9-1.4 4.6 4.6 0 0 1 9 1.4c0 3.5-2.5 6.8-9 11.3z')] },
  log: {
    paths: [line('M14 3H6.5A1.5 1.5 0 0 0 5 4.5v15A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 1.5-1.5V8z'),
      line('M14 3v5h5'), line('M9 13h6'), line('M9 17h6')],
  },
  'log-error': { paths: [solid('M12 2.5L22.5 20.5H1.5z M11 9h2v6h-2z M11 16.5h2v2h-2z')] },
  'log-info': { paths: [solid(`${circle(12, 12, 10)} M11 10h2v7.5h-2z M11 6.5h2v2h-2z`)] },
  minus: { paths: [line('M5 12h14')] },
  plus: { paths: [line('M12 5v14'), line('M5 12h14')] },
  save: {
    paths: [line('M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z'), line('M7.5 3v4.5h7V3'),
      line('M7 21v-7h10v7')],
  },
  table: {
    paths: [line('M4 4h16a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z'), line('M3 9.5h18'),
      line('M3 14.8h18'), line('M9 9.5V20')],
  },
  refresh: { paths: [line('M20 12a8 8 0 1 1-2.34-5.66'), line('M20 3.5V9h-5.5')] },
  remove: {
    paths: [line('M4 7h16'), line('M9 7V4.5h6V7'), line('M6 7l1 13h10l1-13'), line('M10 11v5.5'), line('M14 11v5.5')],
  },
  return: { paths: [solid('M18 4h2.5v10.5H8.5V19L2 13.25 8.5 7.5V12H18z')] },
  row: { paths: [line('M3 5h18'), line('M3 19h18'), line('M4 10h16a1 1 0 0 1 1 1v2a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1v-2a1 1 0 0 1 1-1z')] },
  run: { paths: [line('M7 4.5v15l12.5-7.5z')] },
  search: { paths: [line(circle(11, 11, 7)), line('M16.2 16.2L21 21')] },
  setting: { paths: [line(COG), line(circle(12, 12, 3))] },
  success: { paths: [line(circle(12, 12, 9)), line('M8 12.5l2.8 2.8L16.5 9.5')] },
  'sql-editor': { paths: [line(EDITOR_FRAME), line('M3 8.5h18'), line('M7 12l3 2.5L7 17'), line('M12.5 17H17')] },
  'sql-editor-solid': {
    paths: [solid(`${EDITOR_FRAME} M6.2 11.6l1.3-1.5 5 4.4-5 4.4-1.3-1.5 3.3-2.9z M12.5 16h5v2h-5z`)],
  },
  task: {
    paths: [line('M15.5 5H17a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2h1.5'),
      line('M9.5 3h5a1 1 0 0 1 1 1v1.5a1 1 0 0 1-1 1h-5a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z'), line('M8.5 14l2.5 2.5 4.5-4.5')],
  },
  unlock: {
    paths: [
      line('M8 11V7.5a4 4 0 0 1 7.7-1.5'),
      solid('M6 11h12a1.5 1.5 0 0 1 1.5 1.5v7A1.5 1.5 0 0 1 18 21H6a1.5 1.5 0 0 1-1.5-1.5v-7A1.5 1.5 0 0 1 6 11z M11 14.5h2v3h-2z'),
    ],
  },
};

// Pixel sizes by the size names that the screens pass.
export const ICON_SIZES = { m2: 8, m1: 11, 0: 13, 1: 15, 3: 18, 6: 48 };

const EMPTY = { paths: [] };

export function iconFor(name) {
  return Object.hasOwn(ICONS, name) ? ICONS[name] : EMPTY;
}

export function iconPixels(size) {
  const key = String(size ?? '0');
  return Object.hasOwn(ICON_SIZES, key) ? ICON_SIZES[key] : ICON_SIZES[0];
}
