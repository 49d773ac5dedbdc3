// What a credential form's parameter map means for the chosen extension:
// the authentication mode it may take, whether the map is complete, and
// which of its entries a new connection or credential sends.
//
// The map keeps whatever was entered, also for an extension chosen before,
// so these read it through the extension's own declarations.

const SAMPLE_FEATURE = 'sample_mode';
const VAULT_FEATURE = 'auth_vault';

// Keys with a meaning of their own: the table prefix is the connection's,
// and the write flags may stay empty (nothing allowed).
const NEVER_MISSING = new Set(['prefix', 'writes']);

const featuresOf = (extension) => (Array.isArray(extension?.features) ? extension.features : []);

export const paramsOf = (extension) =>
  extension && extension.params !== null && typeof extension.params === 'object' ? extension.params : {};

export const hasFeature = (extension, feature) => featuresOf(extension).includes(feature);
export const offersSampleMode = (extension) => hasFeature(extension, SAMPLE_FEATURE);
export const offersVault = (extension) => hasFeature(extension, VAULT_FEATURE);

// Whether the extension declares a table prefix.
export const declaresPrefix = (extension) => Object.hasOwn(paramsOf(extension), 'prefix');

// The prefix a new connection starts with: the prefix parameter's default.
export function defaultPrefix(extension) {
  const value = paramsOf(extension).prefix?.default_value;
  return typeof value === 'string' ? value : '';
}

const textOf = (value) => (typeof value === 'string' ? value : '');

// The map's mode as this extension can take it, or null while none is
// chosen. "sample" and "vault" count only for an extension that offers
// them: a mode chosen for another extension does not carry over.
export function credentialMode(extension, map) {
  const mode = map?.mode;
  if (mode === 'default') return 'default';
  if (mode === 'sample' && offersSampleMode(extension)) return 'sample';
  if (mode === 'vault' && offersVault(extension)) return 'vault';
  return null;
}

// Complete in sample mode, or when every required parameter but the
// prefix and the write flags holds a value.
export function isComplete(extension, map) {
  if (credentialMode(extension, map) === 'sample') return true;
  return Object.entries(paramsOf(extension)).every(
    ([key, param]) => NEVER_MISSING.has(key) || param?.is_required !== true || textOf(map?.[key]) !== '',
  );
}

// The parameters to send: the extension's declared ones with their texts,
// and the mode once chosen. In sample mode nothing is entered but the
// write flags, so only they go with the mode.
export function paramsToSend(extension, map) {
  const mode = credentialMode(extension, map);
  const out = {};
  for (const [key, param] of Object.entries(paramsOf(extension))) {
    if (key === 'mode') continue;
    if (mode === 'sample' && param?.data_type !== 'write_flags') continue;
    out[key] = textOf(map?.[key]);
  }
  if (mode !== null) out.mode = mode;
  return out;
}
