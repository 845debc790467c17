// Paths are kept as arrays of segments; the server only ever sees "/"-joined relative paths.
export function splitPath(p) {
  return String(p || '').split('/').filter(s => s !== '' && s !== '.');
}
export const encodeSegs = segs => segs.map(encodeURIComponent).join('/');
export const folderText = segs => segs.join('/');
export const inFolder = segs => segs.length ? 'in “' + segs.join('/') + '”' : 'in the shared folder';
// The query that names a folder to the server's reading routes: "" for the shared folder.
export const pathQuery = segs => segs.length ? '?path=' + encodeURIComponent(segs.join('/')) : '';

// A download address with its key (`key`, from the server; none when the share has no login), so
// that whoever the browser hands it to (a download manager, an outside player) fetches it without
// the login. `url` has no query of its own, or `joined` says it has.
export const keyed = (url, key, joined) => key ? url + (joined ? '&' : '?') + 'key=' + encodeURIComponent(key) : url;

// The page's own address with `segs` in its query (the page never changes its path).
export function pageUrl(segs) {
  const base = location.pathname;
  // "/" stays readable in the query string; everything else is percent-encoded.
  return segs.length ? base + '?path=' + encodeSegs(segs) : base;
}
export function pathFromLocation() {
  let p = new URLSearchParams(location.search).get('path');
  if (p == null && location.hash.startsWith('#/')) {
    try { p = decodeURIComponent(location.hash.slice(2)); } catch (e) { p = ''; }
  }
  return splitPath(p);
}
