// The open folder on screen: filtered, sorted, as a list or a grid, with its summary line, the
// sort buttons and the view switch.
import { folder } from './state.js';
import { $, listEl, filterEl, summaryEl, emptyEl, noMatchEl, panelEl } from './dom.js';
import { fold, humanSize, numFmt } from './format.js';
import { compare, sort, sortBy } from './list_model.js';
import { WINDOWED_FROM, drawAll, drawWindow } from './list_view.js';
import { drawGrid, dropLostTiles, forgetGridGeometry, gridGeometry, measureGrid } from './grid_view.js';
import { itemBox, topItem } from './placement.js';

let sortButtons = [], viewButtons = null;

// List or grid. A folder of mostly photos and videos opens the way the user last had such a
// folder (a grid at first), any other folder the way they last had one of those (a list at first).
const VIEW_KEY = 'tessaline.view';
const viewPrefs = { media: 'grid', other: 'list' };
let mediaFolder = false;

// A folder just opened takes the view its kind had last.
export function takeViewOf(isMedia) {
  mediaFolder = isMedia;
  folder.gridOn = viewPrefs[mediaFolder ? 'media' : 'other'] === 'grid';
  updateViewButtons();
}

let renderQueued = false;
export function queueRender() {
  if (renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(() => { renderQueued = false; render(); });
}

export function render() {
  if (!folder.loaded) return;
  // Drawing anew empties the list for a moment, which would take the page back to the top: a
  // big folder that finished loading while the user scrolled stays where it was.
  const y = window.scrollY;
  const entries = folder.entries;
  const q = fold(filterEl.value.trim());
  const shown = folder.shown = q ? entries.filter(e => (e.key || (e.key = fold(e.name))).includes(q)) : entries.slice();
  shown.sort(compare);
  // While a big folder loads, the list keeps room for what is still coming, so it can be scrolled
  // to its end already.
  folder.toCome = folder.partial && !q ? Math.max(0, folder.expected - shown.length) : 0;
  listEl.textContent = '';
  folder.windowed = shown.length + folder.toCome > WINDOWED_FROM;
  listEl.classList.toggle('windowed', folder.windowed);
  listEl.classList.toggle('grid', folder.gridOn);
  panelEl.classList.toggle('gridded', folder.gridOn);
  listEl.style.paddingTop = listEl.style.paddingBottom = '';
  listEl.hidden = shown.length === 0;
  if (folder.gridOn) { forgetGridGeometry(); drawGrid(true); }
  else {
    dropLostTiles();
    if (folder.windowed) drawWindow(true, true); else drawAll();
  }
  if (folder.windowed && y && window.scrollY !== y) {
    window.scrollTo(0, y);
    if (folder.gridOn) drawGrid(false); else drawWindow(false);
  }
  emptyEl.hidden = entries.length !== 0;
  noMatchEl.hidden = !(entries.length && !shown.length);
  $('no-matches-text').textContent = filterEl.value.trim();
  document.body.classList.toggle('bare', !entries.length);
  let dirs = 0, files = 0, bytes = 0;
  for (const e of shown) { if (e.dir) dirs++; else { files++; bytes += e.size || 0; } }
  const parts = [];
  const count = numFmt.format.bind(numFmt);
  if (dirs) parts.push(count(dirs) + (dirs === 1 ? ' folder' : ' folders'));
  if (files) parts.push(count(files) + (files === 1 ? ' file' : ' files') + (bytes ? ' (' + humanSize(bytes) + ')' : ''));
  let text = parts.join(', ');
  if (folder.partial) text = 'Loading… ' + count(entries.length) + (folder.expected ? ' of ' + count(folder.expected) : '') + ' items';
  else if (q) text = shown.length ? count(shown.length) + ' of ' + count(entries.length) + ' shown: ' + text : 'No matches among ' + count(entries.length) + ' items';
  else if (!entries.length) text = 'Empty folder';
  summaryEl.textContent = text;
  updateSortButtons();
  document.dispatchEvent(new CustomEvent('folder-drawn'));
}

const SORT_NAMES = { name: 'name', size: 'size', date: 'date modified' };
export function updateSortButtons() {
  for (const b of sortButtons) {
    const k = b.dataset.key, on = k === sort.key;
    b.classList.toggle('on', on);
    b.dataset.dir = on ? (sort.dir === 1 ? 'asc' : 'desc') : '';
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
    b.setAttribute('aria-label', 'Sort by ' + SORT_NAMES[k] + (on ? (sort.dir === 1 ? ', ascending' : ', descending') : ''));
  }
}

function updateViewButtons() {
  viewButtons.list.setAttribute('aria-pressed', String(!folder.gridOn));
  viewButtons.grid.setAttribute('aria-pressed', String(folder.gridOn));
}
function chooseView(toGrid) {
  viewPrefs[mediaFolder ? 'media' : 'other'] = toGrid ? 'grid' : 'list';
  try { localStorage.setItem(VIEW_KEY, JSON.stringify(viewPrefs)); } catch (e) { /* ignore */ }
  if (toGrid === folder.gridOn) return;
  const anchor = folder.loaded && window.scrollY > 0 ? topItem() : null;
  folder.gridOn = toGrid;
  updateViewButtons();
  render();
  if (anchor) {
    window.scrollTo(0, Math.max(0, itemBox(anchor.i).y - anchor.top));
    if (folder.gridOn) drawGrid(false); else drawWindow(false);
  }
}

let windowQueued = false;
function queueWindow() {
  if (!(folder.windowed || folder.gridOn) || windowQueued) return;
  windowQueued = true;
  requestAnimationFrame(() => { windowQueued = false; if (folder.gridOn) drawGrid(false); else drawWindow(false); });
}
function redrawOnResize() {
  if (folder.gridOn) {
    if (!folder.loaded || !folder.shown.length) return;
    // A phone turned on its side has more tiles across: the tile at the top stays at the top.
    const was = gridGeometry(), anchor = window.scrollY > 0 ? topItem() : null;
    const now = measureGrid();
    if (was && was.cols === now.cols && Math.abs(was.pitch - now.pitch) < 0.5) { drawGrid(false); return; }
    drawGrid(true);
    if (anchor) { window.scrollTo(0, Math.max(0, itemBox(anchor.i).y - anchor.top)); drawGrid(false); }
  } else if (folder.windowed) drawWindow(true, true);
}

// The view a folder's kind had last, the sort buttons, the view switch, the filter, and drawing
// what scrolls into view.
export function setupFolderView() {
  try {
    const saved = JSON.parse(localStorage.getItem(VIEW_KEY) || 'null');
    if (saved) for (const k of ['media', 'other']) if (saved[k] === 'grid' || saved[k] === 'list') viewPrefs[k] = saved[k];
  } catch (e) { /* private mode or bad value: keep defaults */ }
  sortButtons = [$('sort-name'), $('sort-size'), $('sort-date')];
  viewButtons = { list: $('view-list'), grid: $('view-grid') };
  window.addEventListener('scroll', queueWindow, { passive: true });
  window.addEventListener('resize', redrawOnResize);
  for (const b of sortButtons) b.addEventListener('click', () => { sortBy(b.dataset.key); render(); });
  viewButtons.list.addEventListener('click', () => chooseView(false));
  viewButtons.grid.addEventListener('click', () => chooseView(true));
  filterEl.addEventListener('input', queueRender);
  $('clear-filter').addEventListener('click', () => { filterEl.value = ''; render(); filterEl.focus(); });
}
