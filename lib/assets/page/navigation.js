// Opening folders: the listing request, the breadcrumbs, the browser's history, and what the page
// shows when a folder cannot be opened.
import { takeEarly } from './api.js';
import { folder } from './state.js';
import { $, listEl, filterEl, summaryEl, emptyEl, noMatchEl } from './dom.js';
import { encodeSegs, keyed, pageUrl, pathFromLocation, pathQuery, splitPath } from './paths.js';
import { isMediaFolder } from './file_types.js';
import { readListing } from './listing_reader.js';
import { sort, sortByName } from './list_model.js';
import { dropAllTiles, keepTiles } from './grid_view.js';
import { holdThumbs } from './thumbnails.js';
import { render, takeViewOf } from './folder_view.js';
import { focusRow } from './placement.js';
import { hideViewer, viewerOpen } from './viewer.js';
import { renderCrumbs, setupCrumbs } from './crumbs.js';

let titleEl, errorEl, progressEl, folderZipEl;  // found by setupNavigation
let reqSeq = 0, aborter = null, viewChosenFor = null;
const BIG_FOLDER = 5000;  // entries from which a folder's first screen shows before the rest is in
const READY_WAIT_MS = 1000;  // the longest a folder read whole waits for opts.ready

function showFolderName(segs) {
  renderCrumbs(segs);
  titleEl.textContent = segs.length ? segs[segs.length - 1] : 'Shared folder';
  document.title = (segs.length ? segs[segs.length - 1] + ' – ' : '') + 'Tessaline';
}

function showError(title, detail, actions) {
  folder.loaded = false;
  folder.entries = [];
  listEl.textContent = '';
  listEl.hidden = true;
  dropAllTiles();
  folder.shown = []; folder.windowed = false; listEl.style.paddingTop = listEl.style.paddingBottom = '';
  folderZipEl.hidden = true;
  emptyEl.hidden = noMatchEl.hidden = true;
  summaryEl.textContent = '';
  document.body.classList.add('bare');
  $('error-title').textContent = title;
  $('error-detail').textContent = detail;
  const act = $('error-actions');
  act.textContent = '';
  for (const [label, fn, primary] of actions) {
    const b = document.createElement('button');
    b.type = 'button'; b.className = primary ? 'btn primary' : 'btn'; b.textContent = label;
    b.addEventListener('click', fn);
    act.appendChild(b);
  }
  errorEl.hidden = false;
  document.dispatchEvent(new CustomEvent('folder-drawn'));
}

function errorFor(status, body) {
  const cur = folder.cur;
  const here = cur.length ? '“' + cur[cur.length - 1] + '”' : 'The shared folder';
  const retry = ['Try again', () => load(cur), true];
  const home = ['Go to shared folder', () => go([]), true];
  const up = cur.length > 1 ? [['Go up', () => go(cur.slice(0, -1)), false]] : [];
  if (status === 401) return ['Not signed in', 'The server needs your user name and password again. Reload the page to sign in.', [['Reload', () => location.reload(), true]]];
  if (status === 403) return ['Access denied', 'You don’t have permission to open ' + (cur.length ? here : 'the shared folder') + '.', cur.length ? [home].concat(up) : [retry]];
  if (status === 404) return ['Folder not found', here + ' doesn’t exist. It may have been moved, renamed or deleted.', cur.length ? [home].concat(up) : [retry]];
  if (status === 0) return ['Can’t reach the server', 'Check that Tessaline is still running and that you’re on the same network.', [retry]];
  if (status === -1) return ['Unexpected answer', 'The server sent something that isn’t a folder listing.', [retry]];
  const text = (body || '').trim().slice(0, 200);
  return ['Couldn’t open this folder', 'The server answered with error ' + status + (text ? ': ' + text : '.'), [retry].concat(cur.length ? [home] : [])];
}

let progressTimer = 0;
function setBusy(on) {
  clearTimeout(progressTimer);
  document.body.classList.toggle('busy', on);
  if (on) progressTimer = setTimeout(() => { progressEl.hidden = false; }, 150);
  else progressEl.hidden = true;
}

// Lists `segs` and shows it. Options: quiet (refresh the open folder in place: files landed in
// it), clearFilter, scroll (where to scroll to), focus (the first row), at (the name of an entry
// to bring into view and focus), ready (a promise that a folder not drawn while it came waits
// for, up to READY_WAIT_MS, before it is drawn).
export async function load(segs, opts = {}) {
  const my = ++reqSeq;
  if (aborter) aborter.abort();
  aborter = new AbortController();
  const changed = segs.join('/') !== folder.cur.join('/');
  folder.cur = segs;
  if (!opts.quiet) document.dispatchEvent(new CustomEvent('folder-opened'));
  if (changed || !opts.quiet) showFolderName(segs);
  const quiet = opts.quiet && !changed;
  if (changed) holdThumbs();
  if (!quiet) setBusy(true);
  let res, entries;
  const current = () => my === reqSeq;
  try {
    // In the page's own order, so a big folder needs no sorting here.
    const query = pathQuery(segs);
    const url = '/api/list' + query + (query ? '&' : '?') + 'order=name';
    // The first folder's listing was asked before the modules loaded (early.js).
    const asked = takeEarly('listing', url);
    if (asked) aborter.signal.addEventListener('abort', () => asked.aborter.abort());
    res = await (asked ? asked.response
      : fetch(url, { signal: aborter.signal, cache: 'no-store', headers: { Accept: 'application/json' } }));
    if (!current()) return;
    if (!res.ok) {
      const body = await res.text().catch(() => '');
      if (!current()) return;
      setBusy(false);
      showError(...errorFor(res.status, body));
      return;
    }
    // A big folder in the order it is shown at first: its first screen shows while the rest
    // comes (the summary says it is still loading). A small one is read whole.
    const counted = res.headers.get('X-Entry-Count');
    const expected = Number(counted) || 0;
    let drawnEarly = false;
    const early = counted !== null && expected < BIG_FOLDER ? null : first => {
      if (expected < BIG_FOLDER || !current() || quiet || sort.key !== 'name' || sort.dir !== 1 || opts.at != null ||
          typeof opts.scroll === 'number') return;
      drawnEarly = true;
      setBusy(false);
      folder.expected = expected;
      show(segs, first, { changed, partial: true, res });
      render();
      if (changed) window.scrollTo(0, 0);
    };
    entries = await readListing(res, current, early).catch(err => { if (err && err.name === 'AbortError') throw err; return null; });
    if (opts.ready && entries && !drawnEarly) await Promise.race([opts.ready.catch(() => {}), new Promise(r => setTimeout(r, READY_WAIT_MS))]);
  } catch (err) {
    if (!current() || (err && err.name === 'AbortError')) return;
    setBusy(false);
    showError(...errorFor(0));
    return;
  }
  if (!current()) return;
  setBusy(false);
  if (!entries) { showError(...errorFor(-1)); return; }
  const shownEarly = folder.partial && folder.entries === entries;
  show(segs, entries, { changed, clearFilter: opts.clearFilter, res });
  const focused = quiet && !folder.windowed && document.activeElement && document.activeElement.closest && document.activeElement.closest('#list > li');
  const focusName = focused ? focused.getAttribute('data-name') : null, focusDl = focused && document.activeElement.classList.contains('dl');
  render();
  // Its thumbnails are asked for: now the order of a folder read whole is checked, in the same task,
  // so a folder the server ordered otherwise than the browser would is never seen in that order.
  if (entries.unchecked) {
    entries.unchecked = false;
    if (sortByName(entries, false)) render();
  }
  if (focusName != null) {
    const i = folder.shown.findIndex(e => e.name === focusName);
    if (i >= 0) focusRow(i, focusDl);
  }
  if (typeof opts.scroll === 'number') window.scrollTo(0, opts.scroll);
  else if (changed && !shownEarly) window.scrollTo(0, 0);
  if (opts.at != null) {
    const i = folder.shown.findIndex(e => e.name === opts.at);
    if (i >= 0) focusRow(i, false);
  } else if (opts.focus) {
    const first = listEl.querySelector('a');
    (first || titleEl).focus({ preventScroll: true });
  }
}

// Shows `entries` as the open folder `segs`; `partial` while more are coming.
function show(segs, entries, { changed, clearFilter, partial, res }) {
  errorEl.hidden = true;
  const before = folder.entries;
  folder.entries = entries;
  folder.partial = !!partial;
  folder.rowSegs = segs;
  folder.rowPrefix = segs.length ? encodeSegs(segs) + '/' : '';
  folder.rowKey = res.headers.get('X-Download-Key') || '';
  folder.zipKey = res.headers.get('X-Archive-Key') || '';
  if (!changed && folder.gridOn && before !== entries) keepTiles(before, entries);
  folder.loaded = true;
  if (viewChosenFor !== segs.join('/') || before === entries) {
    viewChosenFor = segs.join('/');
    takeViewOf(isMediaFolder(entries));
  }
  folderZipEl.href = keyed('/api/zip' + pathQuery(segs), folder.zipKey, segs.length > 0);
  folderZipEl.hidden = entries.length === 0;
  if ((changed && before !== entries) || clearFilter) filterEl.value = '';
}

export function go(segs, focus, at) {
  const st = history.state || {};
  history.replaceState(Object.assign({}, st, { scroll: window.scrollY }), '');
  history.pushState({ path: segs.join('/') }, '', pageUrl(segs));
  return load(segs, { focus, at });
}

// Folder links (rows and breadcrumbs) keep real URLs, so middle-click and "open in new tab" work.
function openFolderLink(ev) {
  const a = ev.target.closest && ev.target.closest('a[data-dir]');
  if (!a || ev.button !== 0 || ev.metaKey || ev.ctrlKey || ev.shiftKey || ev.altKey || ev.defaultPrevented) return;
  ev.preventDefault();
  const u = new URL(a.href);
  const segs = splitPath(u.searchParams.get('path'));
  if (segs.join('/') === folder.cur.join('/') && folder.loaded) { document.dispatchEvent(new CustomEvent('folder-opened')); return; }
  go(segs, ev.detail === 0); // detail 0: activated from the keyboard
}

function followHistory(ev) {
  if (viewerOpen()) { hideViewer(); return; }
  if (ev.state && ev.state.viewer) return;
  const st = ev.state || {}, segs = pathFromLocation();
  if (folder.loaded && !ev.state && segs.join('/') === folder.cur.join('/')) return; // an in-page #anchor, not a folder change
  load(segs, { scroll: typeof st.scroll === 'number' ? st.scroll : undefined });
}

// The folder's title, breadcrumbs and error box; folder links, and Back and Forward.
export function setupNavigation() {
  setupCrumbs($('breadcrumbs'));
  titleEl = $('folder-title'); errorEl = $('error-message'); progressEl = $('progress');
  folderZipEl = $('download-folder');
  document.addEventListener('click', openFolderLink);
  window.addEventListener('popstate', followHistory);
}

export function startAt(segs, ready) {
  if ('scrollRestoration' in history) history.scrollRestoration = 'manual';
  history.replaceState({ path: segs.join('/') }, '', pageUrl(segs));
  return load(segs, { ready });
}
