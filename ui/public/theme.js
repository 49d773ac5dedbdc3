// Runs before the page's application: the stored theme colours are those of
// the first paint. A file, not an inline script, so that the page's content
// security policy can forbid inline scripts.
(function () {
  var theme = null;
  try {
    theme = window.localStorage.getItem('theme_color');
  } catch (e) {
    theme = null;
  }
  document.body.setAttribute('data-theme', theme === null ? '' : theme);
})();
