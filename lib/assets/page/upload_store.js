// Unfinished uploads, kept in localStorage by a fingerprint of the file ({ url, name, size,
// folder, at }), so picking the same file again after a reload goes on with it.
const STORE_KEY = 'tessaline.uploads';
export const STORE_MAX_AGE = 23 * 3600 * 1000; // the server drops them after a day

export function readStore() {
  try {
    const v = JSON.parse(localStorage.getItem(STORE_KEY) || '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch (e) { return {}; }
}
export function writeStore(store) {
  try {
    const keys = Object.keys(store);
    if (keys.length) localStorage.setItem(STORE_KEY, JSON.stringify(store));
    else localStorage.removeItem(STORE_KEY);
  } catch (e) { /* private mode or full: uploads still work, they just can't resume after a reload */ }
}
export function rememberUpload(it) {
  const store = readStore();
  store[it.fp] = { url: it.url, name: it.name, size: it.size, folder: it.folder, at: Date.now() };
  const keys = Object.keys(store);
  if (keys.length > 200) keys.sort((a, b) => store[a].at - store[b].at).slice(0, keys.length - 200).forEach(k => delete store[k]);
  writeStore(store);
}
export function forgetUpload(fp) {
  const store = readStore();
  if (fp in store) { delete store[fp]; writeStore(store); }
}
export function savedUpload(fp) {
  const e = readStore()[fp];
  return e && typeof e.url === 'string' && /^\/api\/upload\/[\w-]+$/.test(e.url) && Date.now() - e.at < STORE_MAX_AGE ? e : null;
}
