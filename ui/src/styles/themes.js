// The colour themes in the order the theme chooser offers them. The name is
// what the body's data-theme holds (the default theme has the empty name);
// the swatch is the colour the chooser shows. Each theme's colours are in
// themes.css.
export const THEMES = [
  { name: '', label: 'Mossy', swatch: '#7fa081' },
  { name: 'aqua', label: 'Aqua', swatch: '#62a5b9' },
  { name: 'smokey', label: 'Smokey', swatch: '#8096b9' },
  { name: 'lavender', label: 'Lavender', swatch: '#a284bd' },
  { name: 'pumpkin', label: 'Pumpkin', swatch: '#dd9a70' },
  { name: 'peachy', label: 'Peachy', swatch: '#dc6f8a' },
];
