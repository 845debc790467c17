// Search below the open folder: the server walks the folders under it and streams what it finds,
// one JSON object per line; the results show as they come, each with the folder it is in. A new
// keystroke stops the running search (its request is cancelled, which stops the server's walk).
import { $, panelEl } from './dom.js';
import { folder } from './state.js';
import { esc, humanSize, numFmt } from './format.js';
import { fileType, viewKind } from './file_types.js';
import { encodeSegs, keyed, pageUrl, pathQuery, splitPath } from './paths.js';
import { downloadButton } from './markup.js';
import { go } from './navigation.js';
import { openViewer } from './viewer.js';

let searchEl, resultsEl, resultList, statusEl;  // found by setupSearch
const WAIT_MS = 200;  // typing pauses this long before a search starts
let typingTimer = 0, runningSearch = null, seq = 0;
let results = [], drawnCount = 0, drawQueued = false, ended = null, searchedIn = [];

export const searching = () => !resultsEl.hidden;
// The result a row of the results stands for: { name, folder (segments), dir, size, key }.
export const resultOf = li => results[+li.dataset.result] || null;
// Searches again for what is typed (an entry found was renamed or deleted).
export function refreshSearch() { const q = searchEl.value.trim(); if (q) runSearch(q); }

function setStatus(text) { if (statusEl.textContent !== text) statusEl.textContent = text; }

function describe() {
  const where = searchedIn.length ? '“' + searchedIn[searchedIn.length - 1] + '”' : 'the shared folder';
  const count = results.length === 1 ? '1 result' : numFmt.format(results.length) + ' results';
  if (!ended) return results.length ? count + ' so far, searching below ' + where + '…' : 'Searching below ' + where + '…';
  if (ended.failed) return ended.failed;
  if (!results.length) return 'Nothing below ' + where + ' has “' + searchEl.value.trim() + '” in its name';
  if (ended.cut) return count + ': the search stopped ' + (ended.reason === 'time' ? 'after a few seconds' : 'there') +
    ', type more of the name to find fewer';
  return count + ' below ' + where;
}

function resultHtml(r, i) {
  const n = esc(r.name), type = r.dir ? 'folder' : fileType(r.name);
  const where = r.folder.length > searchedIn.length ? r.folder.slice(searchedIn.length).join(' / ') : '';
  const file = encodeSegs(r.folder.concat(r.name));
  const href = r.dir ? pageUrl(r.folder.concat(r.name)) : viewKind(r.name) ? keyed('/view/' + file, r.key) : pageUrl(r.folder);
  const size = r.dir || r.size == null ? '' : '<span class="s">' + humanSize(r.size) + '</span>';
  return '<li class="row t-' + type + '" data-result="' + i + '"><a class="e" href="' + esc(href) + '"><svg class="ic" aria-hidden="true"><use href="#i-' + type +
    '"/></svg><span class="n" title="' + n + '">' + n + '</span><span class="m">' + size + '<span class="where">' +
    (where ? 'in ' + esc(where) : 'in this folder') + '</span></span><span class="vh">' + (r.dir ? ', folder' : '') + '</span></a>' +
    (r.dir ? '' : downloadButton(esc(keyed('/files/' + file, r.key)), r.name)) + '</li>';
}

function queueDraw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => {
    drawQueued = false;
    let html = '';
    for (; drawnCount < results.length; drawnCount++) html += resultHtml(results[drawnCount], drawnCount);
    if (html) resultList.insertAdjacentHTML('beforeend', html);
    setStatus(describe());
  });
}

function stopRunning() {
  clearTimeout(typingTimer);
  if (runningSearch) { runningSearch.abort(); runningSearch = null; }
}

function showResults(on) {
  resultsEl.hidden = !on;
  panelEl.hidden = on;
  document.body.classList.toggle('searching', on);
}

// Back to the open folder.
export function endSearch() {
  stopRunning();
  seq++;
  searchEl.value = '';
  clearResults();
  showResults(false);
}

function clearResults() {
  searchedIn = folder.cur.slice();
  results = []; drawnCount = 0; ended = null;
  resultList.textContent = '';
}

async function runSearch(q) {
  stopRunning();
  const my = ++seq, ctl = runningSearch = new AbortController();
  clearResults();
  showResults(true);
  queueDraw();
  const query = pathQuery(searchedIn);
  const url = '/api/search' + query + (query ? '&' : '?') + 'q=' + encodeURIComponent(q);
  try {
    const res = await fetch(url, { signal: ctl.signal, cache: 'no-store', headers: { Accept: 'application/x-ndjson' } });
    if (!res.ok) {
      const text = (await res.text().catch(() => '')).trim().slice(0, 200);
      if (my === seq) { ended = { failed: 'The search failed: ' + (text || 'error ' + res.status) }; queueDraw(); }
      return;
    }
    const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
    let buffer = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (my !== seq) { reader.cancel().catch(() => {}); return; }
      if (done) break;
      buffer += value;
      for (let nl; (nl = buffer.indexOf('\n')) >= 0;) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        take(line);
      }
      queueDraw();
    }
    if (!ended) ended = { failed: 'The search was cut off: try again' };
  } catch (err) {
    if (my !== seq || (err && err.name === 'AbortError')) return;
    ended = { failed: 'Can’t reach the server' };
  }
  if (runningSearch === ctl) runningSearch = null;
  queueDraw();
}

function take(line) {
  if (!line.trim()) return;
  let r;
  try { r = JSON.parse(line); } catch (e) { return; }
  if (!r || typeof r !== 'object') return;
  if (r.done === true) { ended = { cut: r.cut === true, reason: r.reason }; return; }
  if (typeof r.path !== 'string') return;
  const segs = splitPath(r.path);
  if (!segs.length) return;
  results.push({ name: segs[segs.length - 1], folder: segs.slice(0, -1), dir: r.isDirectory === true,
    size: typeof r.size === 'number' ? r.size : null, key: typeof r.key === 'string' ? r.key : '' });
}

function typedInSearch() {
  clearTimeout(typingTimer);
  const q = searchEl.value.trim();
  if (!q) { endSearch(); return; }
  // The running search stops at once, and its results go; the next starts when typing pauses.
  stopRunning();
  seq++;
  clearResults();
  showResults(true);
  queueDraw();
  typingTimer = setTimeout(() => runSearch(q), WAIT_MS);
}
function searchKeys(ev) {
  if (ev.key === 'Escape' && searchEl.value) { endSearch(); ev.preventDefault(); }
  else if (ev.key === 'Enter') { clearTimeout(typingTimer); const q = searchEl.value.trim(); if (q) runSearch(q); ev.preventDefault(); }
  else if (ev.key === 'ArrowDown') { const a = resultList.querySelector('a'); if (a) { a.focus(); ev.preventDefault(); } }
}

// A folder opens; a photo, video or song plays in the viewer; any other file opens its folder with
// the file brought into view. A file's download button downloads it.
function openResult(ev) {
  if (ev.target.closest('.rename-field')) { ev.preventDefault(); return; }
  const a = ev.target.closest('a'), li = a && a.closest('[data-result]');
  if (!li || a.classList.contains('dl') || ev.button !== 0 || ev.metaKey || ev.ctrlKey || ev.shiftKey || ev.altKey) return;
  const r = results[+li.dataset.result];
  if (!r) return;
  ev.preventDefault();
  const kind = r.dir ? '' : viewKind(r.name);
  if (kind && kind !== 'open') {
    openViewer({ name: r.name, dir: false }, a, { prefix: r.folder.length ? encodeSegs(r.folder) + '/' : '', key: r.key });
    return;
  }
  if (kind === 'open') { window.open(a.href, '_blank', 'noopener'); return; }
  endSearch();
  if (r.dir) go(r.folder.concat(r.name), true);
  else go(r.folder, false, r.name);
}
function resultKeys(ev) {
  const li = ev.target.closest('li');
  if (!li) return;
  const to = ev.key === 'ArrowDown' ? li.nextElementSibling : ev.key === 'ArrowUp' ? li.previousElementSibling : undefined;
  if (to === undefined) return;
  ev.preventDefault();
  if (to) to.querySelector('a').focus(); else if (ev.key === 'ArrowUp') searchEl.focus();
}

export function setupSearch() {
  searchEl = $('search'); resultsEl = $('search-results'); resultList = $('search-list'); statusEl = $('search-status');
  searchEl.addEventListener('input', typedInSearch);
  searchEl.addEventListener('keydown', searchKeys);
  resultList.addEventListener('click', openResult);
  resultList.addEventListener('keydown', resultKeys);
  // Opening another folder ends the search.
  document.addEventListener('folder-opened', () => { if (searching()) endSearch(); });
}
