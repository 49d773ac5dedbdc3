// An extension's icon comes from the maker's catalogue: its picture and its
// colour are outside text. The page takes the picture only as an embedded
// image address and the colour only as hexadecimal digits; anything else is
// dropped (null), so it never becomes an address or a style of the page.

const IMAGE_ADDRESS = /^data:image\/[a-z0-9.+-]+[;,]/i;
const HEX_COLOUR = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

// The address itself when it is a data:image/... address, else null.
export function safeIconImage(value) {
  return typeof value === 'string' && IMAGE_ADDRESS.test(value) ? value : null;
}

// "#" and the digits for 3 or 6 hex digits, with or without "#"; else null.
export function safeIconColor(value) {
  if (typeof value !== 'string') return null;
  const match = HEX_COLOUR.exec(value);
  return match ? `#${match[1]}` : null;
}
