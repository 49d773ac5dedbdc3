// Addresses the back end or the maker's service hands over are opened in
// the browser only when they are web addresses; anything else opens nothing.
const WEB = /^https?:\/\/[^\s]+$/i;

export function webAddress(value) {
  return typeof value === 'string' && WEB.test(value) ? value : '';
}
