// Thumbnails: asked of the server only for image files whose tiles are on screen or about to be,
// what is on screen now first. Those on screen are asked all at once (up to ON_SCREEN_AT_ONCE;
// the browser sends each as soon as one of its connections is free, without waiting for the page
// in between), those around the screen THUMBS_AT_ONCE at a time once every picture on screen is
// in (or on its way for HELD_BACK_MS: a slow one holds nothing up), so they take neither a
// connection nor the page's time from those. A tile that leaves before its
// turn is taken off the queue, one that leaves while its picture is on the way cancels the
// request, and a tile that goes lets go of its picture. The address carries the file's size and
// date, so the browser keeps each thumbnail until the file changes. Which files take one, the
// server says in its settings: the page asks for exactly what it makes.
import { folder, server } from './state.js';
import { gridGeometry, gridRows, tiled } from './grid_view.js';

const THUMBS_AT_ONCE = 6, ON_SCREEN_AT_ONCE = 24, THUMB_SIZE = 256, HELD_BACK_MS = 2000;
const thumbQueue = [];   // entries waiting for their request, the next first
let thumbsRunning = 0, onScreenRunning = 0;

export const forgetQueuedThumbs = () => { thumbQueue.length = 0; };

// Another folder is being opened: the pictures of the tiles still on screen that have not come
// yet are no longer asked for.
export function holdThumbs() {
  for (const e of thumbQueue) if (e.thumb && e.thumb.state === 'queued') e.thumb = null;
  thumbQueue.length = 0;
  for (const e of tiled) if (e.thumb && e.thumb.state !== 'shown') releaseThumb(e);
}

function takesThumb(e) {
  if (e.dir || e.noThumb) return false;
  const dot = e.name.lastIndexOf('.');
  return dot > 0 && server.thumbTypes.has(e.name.slice(dot + 1).toLowerCase());
}
function thumbUrl(e) {
  return '/api/thumb?path=' + encodeURIComponent('/' + folder.rowSegs.concat(e.name).join('/')) + '&size=' + THUMB_SIZE +
    '&v=' + encodeURIComponent((e.size == null ? '' : e.size) + '-' + e.mod);
}
export function wantThumbs() {
  const grid = gridGeometry(), shown = folder.shown;
  if (!folder.gridOn || !server.thumbsOn || !grid || !shown.length) return;
  const cols = grid.cols;
  const [near0, near1] = gridRows(window.innerHeight / 2), [seen0, seen1] = gridRows(0);
  const from = near0 * cols, to = Math.min(shown.length, near1 * cols);
  const inRange = e => e.tile && e.tile.isConnected && e.at >= from && e.at < to && shown[e.at] === e;
  for (const e of tiled) {
    const th = e.thumb;
    if (th && (th.state === 'loading' || th.state === 'waiting') && !inRange(e)) releaseThumb(e);
  }
  for (const e of thumbQueue) if (e.thumb && e.thumb.state === 'queued') { if (e.thumb.retried) e.thumb.state = 'again'; else e.thumb = null; }
  thumbQueue.length = 0;
  const add = (i, onScreen) => {
    const e = shown[i];
    if (takesThumb(e) && e.tile && (!e.thumb || e.thumb.state === 'again')) {
      e.thumb = Object.assign(e.thumb || {}, { state: 'queued', onScreen });
      thumbQueue.push(e);
    }
  };
  for (let i = seen0 * cols; i < Math.min(to, seen1 * cols); i++) add(i, true);
  for (let i = seen1 * cols; i < to; i++) add(i, false);
  for (let i = seen0 * cols - 1; i >= from; i--) add(i, false);
  pumpThumbs();
}
function pumpThumbs() {
  const mayStart = e => e.thumb && e.thumb.onScreen ? thumbsRunning < ON_SCREEN_AT_ONCE
    : thumbsRunning < THUMBS_AT_ONCE && onScreenRunning === 0;
  for (;;) {
    while (thumbQueue.length && !(thumbQueue[0].thumb && thumbQueue[0].thumb.state === 'queued')) thumbQueue.shift();
    if (!thumbQueue.length || !mayStart(thumbQueue[0])) return;
    const e = thumbQueue.shift();
    loadThumb(e, e.thumb);
  }
}
async function loadThumb(e, th) {
  th.state = 'loading';
  th.ctl = new AbortController();
  thumbsRunning++;
  // While it holds back those around the screen: until it is in, or for HELD_BACK_MS.
  let holding = !!th.onScreen, holdTimer = 0;
  const letGo = () => {
    if (!holding) return;
    holding = false;
    onScreenRunning--;
    clearTimeout(holdTimer);
  };
  if (holding) {
    onScreenRunning++;
    holdTimer = setTimeout(() => { letGo(); pumpThumbs(); }, HELD_BACK_MS);
  }
  let picture = null, status = 0, retryAfter = NaN;
  try {
    const res = await fetch(thumbUrl(e), { signal: th.ctl.signal, headers: { Accept: 'image/*' } });
    status = res.status;
    const type = (res.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
    if (res.ok && /^image\/[a-z0-9.+-]+$/.test(type)) picture = dataUrl(type, new Uint8Array(await res.arrayBuffer()));
    else { retryAfter = parseFloat(res.headers.get('Retry-After')); res.body && res.body.cancel().catch(() => {}); }
  } catch (err) { /* cancelled, or no answer */ }
  thumbsRunning--;
  letGo();
  try {
    if (e.thumb === th && !th.ctl.signal.aborted) {
      th.ctl = null;
      if (picture) showThumb(e, th, picture);
      else if ((status === 503 || status === 0) && !th.retried) {
        // Busy, or the answer was lost: one more try later, if the tile is still there then.
        th.retried = true;
        th.state = 'waiting';
        const secs = retryAfter >= 0 ? Math.min(30, Math.max(1, retryAfter)) : 2;
        th.timer = setTimeout(() => { th.timer = 0; if (e.thumb === th) { th.state = 'again'; wantThumbs(); } }, secs * 1000);
      } else failThumb(e);
    }
  } finally {
    pumpThumbs();
  }
}
// A picture as a data: address, which the page decodes itself. A blob: address would send the
// bytes to the browser's own process and back before the picture could show, a round trip that
// put the first screen's pictures off by a tenth of a second and more on a busy phone.
function dataUrl(type, bytes) {
  if (!bytes.length) return null;
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return 'data:' + type + ';base64,' + btoa(text);
}
function showThumb(e, th, picture) {
  th.state = 'shown';
  const img = document.createElement('img');
  img.className = 'thumb';
  img.alt = '';
  img.decoding = 'async';
  img.addEventListener('load', () => img.classList.add('on'), { once: true });
  img.addEventListener('error', () => { if (e.thumb === th) failThumb(e); }, { once: true });
  img.src = picture;
  e.tile.querySelector('.pic').appendChild(img);
}
// No picture for this file while the folder is open: its tile keeps the icon.
function failThumb(e) {
  releaseThumb(e);
  e.noThumb = true;
  if (e.tile) e.tile.classList.add('no-thumb');
}
export function releaseThumb(e) {
  const th = e.thumb;
  if (!th) return;
  e.thumb = null;
  if (th.ctl) th.ctl.abort();
  if (th.timer) clearTimeout(th.timer);
  if (th.state === 'shown') {
    const img = e.tile && e.tile.querySelector('.thumb');
    if (img) img.remove();
  }
}
