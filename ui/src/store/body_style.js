// The page body's view mode, theme and zoom. The style sheet keys on the
// body's class (start, login, main, editor; is-loading until the first
// mode) and on its data-theme attribute. Every operation answers BodyStyle,
// so calls chain: BodyStyle.setPage('main').setTheme('aqua').setZoom(100).
import { clampZoom } from './local_settings.js';

export const BodyStyle = {
  // The class list becomes exactly the mode, which also drops is-loading.
  setPage(mode) {
    document.body.className = String(mode ?? '');
    return BodyStyle;
  },

  // The empty text, or nothing, is the default theme.
  setTheme(name) {
    document.body.setAttribute('data-theme', name ? String(name) : '');
    return BodyStyle;
  },

  // Per cent to the body's zoom factor with two decimals (102 gives 1.02),
  // within the page's zoom bounds.
  setZoom(percent) {
    document.body.style.zoom = (clampZoom(percent) / 100).toFixed(2);
    return BodyStyle;
  },
};
