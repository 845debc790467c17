// Uploads: files go up with the server's resumable protocol (tus 1.0.0): each file is created with
// a POST, then sent in chunks by PATCH. A cut connection, a busy server or a mismatched offset
// makes the page ask the server (HEAD) how far it got and go on from there, after a pause that
// doubles each time. The address of each unfinished upload is kept (upload_store.js), so picking
// the same file again after a reload goes on with it instead of starting over. Three files go at
// once; small ones, whose time goes mostly in round trips, up to six (the browser's own limit of
// connections to one server).
import { folder, server } from './state.js';
import { ask, reasonOf, TUS } from './api.js';
import { folderText, pathQuery } from './paths.js';
import { forgetUpload, rememberUpload, savedUpload } from './upload_store.js';
import { load } from './navigation.js';
import { settingsChanged } from './settings.js';

const CHUNK = 8 * 1024 * 1024, PARALLEL = 3, PARALLEL_SMALL = 6, SMALL = 1024 * 1024, MAX_TRIES = 8, STALL_MS = 60000;
export const items = [];    // every upload in the panel, in the order picked
let running = 0, runningBig = 0, nextItemId = 1;
const ACTIVE = { queued: 1, uploading: 1, waiting: 1 };
export const isActive = it => ACTIVE[it.state] === 1;

// Where the uploads show (upload_panel.js), handed over by main.js: `changed(it)` after an upload
// moved, `open()` when files were picked, `queueDraw()` and `updateHint()` after the list changed.
let panel = null;
export function setupUploads(shownIn) {
  panel = shownIn;
}

function base64Utf8(s) {
  const bytes = new TextEncoder().encode(s);
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

// A chunk goes by XMLHttpRequest, which reports how much of it has been sent.
function sendChunk(it, blob, offset) {
  return new Promise(resolve => {
    const xhr = new XMLHttpRequest();
    let stall = 0, stalled = false;
    const arm = () => { clearTimeout(stall); stall = setTimeout(() => { stalled = true; xhr.abort(); }, STALL_MS); };
    const done = r => { clearTimeout(stall); it.abortRequest = null; resolve(r); };
    xhr.open('PATCH', it.url);
    for (const [name, value] of Object.entries(TUS)) xhr.setRequestHeader(name, value);
    xhr.setRequestHeader('Upload-Offset', String(offset));
    xhr.setRequestHeader('Content-Type', 'application/offset+octet-stream');
    xhr.upload.onprogress = e => { it.sending = Math.min(e.loaded, blob.size); arm(); panel.changed(it); };
    xhr.upload.onload = () => { it.sending = blob.size; if (offset + blob.size === it.size) it.sentAll = true; arm(); panel.changed(it); };
    xhr.onload = () => done({ status: xhr.status, text: (xhr.responseText || '').trim(), offset: xhr.getResponseHeader('Upload-Offset') });
    xhr.onerror = () => done({ status: 0, text: '' });
    xhr.onabort = () => done({ status: 0, text: stalled ? 'The connection stalled' : '' });
    it.abortRequest = () => xhr.abort();
    xhr.send(blob);
    arm();
  });
}
// Answers worth another try later: no answer, a conflict over the offset, a busy upload, a full
// queue on the server, or a passing server error (a full disk is not passing).
const worthRetrying = status => status === 0 || status === 408 || status === 409 || status === 423 || status === 429 ||
  (status >= 500 && status !== 507);
class Stop extends Error {}
// A refusal to give up on. "Uploads are turned off" (403) may be news: the page asks the server's
// settings again, which hides the upload controls when so.
function refusal(r) {
  if (r.status === 403) settingsChanged();
  return new Error(reasonOf(r));
}

// Folders of a folder upload are made before the files that go into them. The open folder itself
// must still be there: making a sub-folder would bring it back.
const folderJobs = new Map();
function ensureFolder(segs) {
  const key = folderText(segs);
  if (!folderJobs.has(key)) {
    const job = (async () => {
      const r = await ask('/api/mkdir?path=' + encodeURIComponent(key), { method: 'POST' });
      if (r.status === 201) { scheduleRefresh(segs.slice(0, -1)); return; }
      if (r.status === 409) {
        const list = await ask('/api/list' + pathQuery(segs), { headers: { Accept: 'application/json' } });
        if (list.status === 200) return;
      }
      if (r.status === 403) settingsChanged();
      throw new Error('The folder “' + segs[segs.length - 1] + '” could not be made: ' + reasonOf(r));
    })();
    folderJobs.set(key, job);
    job.catch(() => folderJobs.delete(key)); // a later pick tries again
  }
  return folderJobs.get(key);
}
async function prepareFolders(it) {
  if (!it.rel.length) return;
  const base = it.segs.slice(0, it.segs.length - it.rel.length), key = '\u0000' + folderText(base);
  if (!folderJobs.has(key)) {
    const job = (async () => {
      const r = await ask('/api/list' + pathQuery(base), { headers: { Accept: 'application/json' } });
      if (r.status !== 200) throw new Error(r.status === 404 ? 'The folder “' + (base[base.length - 1] || 'Shared') + '” no longer exists' : reasonOf(r));
    })();
    folderJobs.set(key, job);
    job.catch(() => folderJobs.delete(key));
  }
  await folderJobs.get(key);
  await ensureFolder(it.segs);
}

// Did a file whose last answer was lost land anyway? Its name (or a numbered one) with its size.
async function landedAnyway(it) {
  const r = await ask('/api/list' + pathQuery(it.segs), { headers: { Accept: 'application/json' } });
  if (r.status !== 200) return false;
  let list;
  try { list = JSON.parse(r.text); } catch (e) { return false; }
  const dot = it.name.lastIndexOf('.'), stem = dot > 0 ? it.name.slice(0, dot) : it.name, ext = dot > 0 ? it.name.slice(dot) : '';
  return Array.isArray(list) && list.some(e => e && !e.isDirectory && e.size === it.size &&
    (e.name === it.name || (e.name.startsWith(stem + ' (') && e.name.endsWith(')' + ext) && /^\d+$/.test(e.name.slice(stem.length + 2, e.name.length - ext.length - 1)))));
}

function pause(it, ms) {
  return new Promise(resolve => {
    const t = setTimeout(() => { it.wake = null; resolve(); }, ms);
    it.wake = () => { clearTimeout(t); it.wake = null; resolve(); };
  });
}

// One file, from its first request to its landing (or a reason it could not land).
async function transfer(it) {
  let needHead = !!it.url, lastFailure = null;  // tried before: ask the server where it got to
  const saved = savedUpload(it.fp);
  if (saved && saved.size === it.size) { it.url = saved.url; needHead = true; it.resuming = true; }
  const stopIfCancelled = () => { if (it.state === 'cancelled') throw new Stop(); };
  // Waits before the next try; gives up (keeping what the server has) after MAX_TRIES in a row.
  const retryLater = async r => {
    lastFailure = r;
    if (++it.tries > MAX_TRIES) throw new Error(reasonOf(r) + ' (tried ' + MAX_TRIES + ' times)');
    const secs = Math.min(30, 2 ** (it.tries - 1));
    it.state = 'waiting'; it.retryAt = Date.now() + secs * 1000; it.note = reasonOf(r); panel.changed(it);
    await pause(it, secs * 1000);
    stopIfCancelled();
    it.state = 'uploading'; panel.changed(it);
    needHead = !!it.url;
  };
  await prepareFolders(it);
  for (;;) {
    stopIfCancelled();
    if (!it.url) {
      const r = await ask('/api/upload', { method: 'POST', headers: Object.assign({
        'Upload-Length': String(it.size),
        'Upload-Metadata': 'filename ' + base64Utf8(it.name) + (it.segs.length ? ',folder ' + base64Utf8(it.folder) : '') }, TUS) }, it);
      const where = r.status === 201 && r.headers.get('Location');
      if (where && it.state === 'cancelled') ask(new URL(where, location.href).pathname, { method: 'DELETE', headers: TUS });
      stopIfCancelled();
      if (where) {
        it.url = new URL(where, location.href).pathname; it.offset = 0; it.sentAll = false;
        // An empty file is whole as soon as it is made: the server may have put it in place already.
        if (it.size === 0) { it.sentAll = true; needHead = true; it.emptyMade = true; continue; }
        rememberUpload(it);
        continue;
      }
      if (worthRetrying(r.status) && r.status !== 409) { await retryLater(r); continue; }
      throw refusal(r);
    }
    if (needHead) {
      const r = await ask(it.url, { method: 'HEAD', headers: TUS }, it);
      stopIfCancelled();
      if (r.status === 200) {
        const offset = Number(r.headers.get('Upload-Offset')), length = Number(r.headers.get('Upload-Length'));
        if (length === it.size && Number.isSafeInteger(offset) && offset >= 0 && offset <= length) {
          if (offset > it.best) { it.best = offset; it.tries = 0; }
          it.offset = offset; it.sending = 0; needHead = false;
          if (it.resuming) { it.resumedAt = offset; it.resuming = false; }
          panel.changed(it);
          continue;
        }
      } else if (r.status !== 404) { await retryLater(r); continue; }
      // The server no longer has it (or it is another file's): it landed, was refused, or expired.
      forgetUpload(it.fp);
      it.url = null; needHead = false; it.resuming = false;
      if (it.emptyMade) return;
      if (lastFailure && lastFailure.status === 409 && Number(lastFailure.offset) === it.size && lastFailure.text) throw new Error(reasonOf(lastFailure));
      if (it.sentAll && await landedAnyway(it)) return;
      if (++it.restarts > 3) throw new Error('The server lost this upload several times');
      it.offset = 0; it.sending = 0; it.sentAll = false;
      continue;
    }
    // Send the next chunk (an empty one lands an empty file, or one the server has whole).
    const end = Math.min(it.size, it.offset + CHUNK);
    it.sending = 0; it.sentAll = false;
    const r = await sendChunk(it, it.file.slice(it.offset, end), it.offset);
    it.sending = 0;
    stopIfCancelled();
    if (r.status === 204) {
      const offset = Number(r.offset);
      it.offset = Number.isSafeInteger(offset) && offset >= it.offset && offset <= it.size ? offset : end;
      if (it.offset > it.best) { it.best = it.offset; it.tries = 0; }
      lastFailure = null;
      if (it.offset === it.size) return;
      rememberUpload(it); // keeps its date fresh
      panel.changed(it);
      continue;
    }
    if (r.status === 404) { needHead = true; lastFailure = r; continue; }
    if (worthRetrying(r.status)) { await retryLater(r); continue; }
    throw refusal(r);
  }
}

async function run(it) {
  const big = it.size > SMALL;
  running++;
  if (big) runningBig++;
  it.state = 'uploading'; it.tries = 0; it.note = '';
  panel.changed(it);
  try {
    await transfer(it);
    it.state = 'done'; it.offset = it.size; it.sending = 0;
    forgetUpload(it.fp);
    scheduleRefresh(it.segs);
  } catch (e) {
    if (it.state !== 'cancelled') {
      it.state = 'failed'; it.error = e && e.message ? e.message : String(e); it.sending = 0;
      // Given up on the network: the server keeps what it has, and a later pick goes on from there.
      // Refused: the server's copy is of no use.
      if (it.url && !/\(tried \d+ times\)$/.test(it.error)) {
        ask(it.url, { method: 'DELETE', headers: TUS });
        forgetUpload(it.fp); it.url = null;
      }
    }
  } finally {
    running--;
    if (big) runningBig--;
    it.abortRequest = null;
    panel.changed(it);
    pump();
  }
}

function pump() {
  for (const it of items) {
    if (running >= PARALLEL_SMALL) break;
    if (it.state === 'queued' && (it.size <= SMALL || runningBig < PARALLEL)) run(it);
  }
  panel.updateHint();
  panel.queueDraw();
}

export function cancel(it) {
  if (!isActive(it)) return;
  const wasQueued = it.state === 'queued';
  it.state = 'cancelled'; it.sending = 0;
  if (it.abortRequest) it.abortRequest();
  if (it.wake) it.wake();
  // The server drops what it has; the one it knows of from an earlier visit too.
  const url = it.url || (wasQueued && savedUpload(it.fp) ? savedUpload(it.fp).url : null);
  if (url) ask(url, { method: 'DELETE', headers: TUS });
  forgetUpload(it.fp);
  it.url = null;
  panel.changed(it);
  panel.updateHint();
}

export function retry(it) {
  if (it.state !== 'failed') return;
  it.state = 'queued'; it.error = ''; it.tries = 0; it.sentAll = false; it.restarts = 0; it.emptyMade = false;
  panel.changed(it);
  pump();
}

// Picked, dropped: { file, rel } where rel is the list of sub-folders under the open folder.
export function addUploads(picked, emptyFolders) {
  if (!server.uploadsAllowed) return;
  const target = folder.cur.slice();
  folderJobs.clear(); // folders may have come and gone since the last pick
  for (const rel of emptyFolders || []) prepareFolders({ rel, segs: target.concat(rel) }).catch(() => {});
  let added = 0;
  for (const { file, rel } of picked) {
    const segs = target.concat(rel), folder = folderText(segs);
    const fp = JSON.stringify([folder, file.name, file.size, file.lastModified]);
    const twin = items.find(x => x.fp === fp);
    if (twin && isActive(twin)) continue; // already on its way
    if (twin) dropItem(twin);
    const it = { id: nextItemId++, file, name: file.name, size: file.size, rel, segs, folder, fp,
      state: 'queued', offset: 0, sending: 0, best: 0, tries: 0, url: null, error: '', note: '',
      sentAll: false, resuming: false, resumedAt: null, emptyMade: false, restarts: 0, row: null, dirty: true };
    items.push(it);
    added++;
  }
  if (!added) return;
  panel.open();
  pump();
}
export function dropItem(it) {
  const i = items.indexOf(it);
  if (i >= 0) items.splice(i, 1);
  if (it.row) it.row.remove();
}

// Listing refresh when files land in the open folder (or below it: a new sub-folder shows).
let refreshTimer = 0, refreshDue = 0;
export function scheduleRefresh(segs) {
  const open = folderText(folder.cur), where = folderText(segs);
  if (!(where === open || open === '' || where.startsWith(open + '/'))) return;
  const now = Date.now();
  if (!refreshDue) refreshDue = now + 1500; // refreshes at least this often while files keep landing
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(() => { refreshDue = 0; if (folder.loaded) load(folder.cur, { quiet: true }); }, Math.max(0, Math.min(250, refreshDue - now)));
}

