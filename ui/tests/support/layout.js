// happy-dom lays nothing out: the boxes that scroll long lists and tables
// are given the size they have in a window of the default size, so that the
// lists know how many rows are in view. Every other element keeps happy-dom's
// own (zero) size.
export const TABLE_VIEW = { width: 600, height: 300 };
export const LIST_VIEW = { width: 260, height: 560 };
export const PANE_VIEW = { width: 270, height: 560 };

const VIEWS = [['ui-table-data', TABLE_VIEW], ['main-list', LIST_VIEW], ['main-pane', PANE_VIEW]];

if (!HTMLElement.prototype.__laidOut) {
  for (const [name, key] of [['clientHeight', 'height'], ['clientWidth', 'width']]) {
    const own = Object.getOwnPropertyDescriptor(Element.prototype, name)
      ?? Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
    Object.defineProperty(HTMLElement.prototype, name, {
      configurable: true,
      get() {
        const view = VIEWS.find(([kind]) => this.classList.contains(kind));
        return view ? view[1][key] : own.get.call(this);
      },
    });
  }
  HTMLElement.prototype.__laidOut = true;
}
