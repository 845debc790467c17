// The grid: square tiles in as many columns as fit the width, every tile the same size, so that
// like the list a big folder draws only the rows of tiles on screen (and a few around them).
// A tile's element is kept on its entry while it is in the page, so sorting, filtering and
// scrolling move tiles with their pictures instead of drawing them again.
import { folder } from './state.js';
import { listEl } from './dom.js';
import { tileHtml } from './markup.js';
import { refocus, rowIndex } from './list_view.js';
import { fitTileNames, forgetNameWidths } from './tile_names.js';

const GRID_AROUND = 4;  // rows of tiles drawn above and below the screen
let grid = null;        // { cols, pitch, pad }: measured from the first tile, again on resize
export const gridGeometry = () => grid;
export const forgetGridGeometry = () => { grid = null; forgetNameWidths(); };
export const tiled = new Set(); // entries whose tile element exists
let tileMaker = null;

// The tiles' pictures (thumbnails.js), handed over by main.js: `want()` once tiles are drawn,
// `release(e)` when a tile goes or keeps no picture on its way, `forgetQueued()` when all go.
let pictures = null;
export function setupGrid(tilePictures) {
  pictures = tilePictures;
}

function tileAt(i) {
  const e = folder.shown[i];
  if (!e.tile) {
    tileMaker ||= document.createElement('template');
    tileMaker.innerHTML = tileHtml(e);
    e.tile = tileMaker.content.firstChild;
    if (e.noThumb) e.tile.classList.add('no-thumb');
    tiled.add(e);
  }
  e.at = i;
  e.tile.classList.toggle('picked', folder.picked.has(e.name));
  if (folder.windowed) e.tile.dataset.index = i; else e.tile.removeAttribute('data-index');
  return e.tile;
}
export function measureGrid() {
  if (!listEl.firstElementChild) listEl.appendChild(tileAt(0));
  const cs = getComputedStyle(listEl), gap = parseFloat(cs.rowGap) || 0;
  const height = listEl.firstElementChild.getBoundingClientRect().height;
  forgetNameWidths();
  grid = {
    cols: Math.max(1, cs.gridTemplateColumns.split(' ').filter(Boolean).length),
    pitch: (height || 150) + gap,
    pad: parseFloat(cs.paddingLeft) || 0,  // the same all round; the top and bottom hold the spacers
  };
  return grid;
}
// The rows of tiles [first, end) within `margin` pixels of the screen.
export function gridRows(margin) {
  const top = listEl.getBoundingClientRect().top + grid.pad, rows = Math.ceil(folder.shown.length / grid.cols);
  const first = Math.max(0, Math.min(rows, Math.floor((-top - margin) / grid.pitch)));
  return [first, Math.max(first, Math.min(rows, Math.ceil((window.innerHeight - top + margin) / grid.pitch)))];
}
export function drawGrid(force) {
  const shown = folder.shown;
  if (!folder.gridOn) return;
  if (!shown.length) { listEl.textContent = ''; dropLostTiles(); return; }
  if (!grid) { measureGrid(); force = true; }
  const cols = grid.cols, rows = Math.ceil((shown.length + folder.toCome) / cols);
  let from = 0, to = shown.length;
  if (folder.windowed) {
    const [first, end] = gridRows(GRID_AROUND * grid.pitch);
    from = first * cols; to = Math.min(shown.length, end * cols);
  }
  if (!force && from === folder.drawnFrom && to === folder.drawnTo) { fitTileNames(listEl); pictures.want(); return; }
  const active = document.activeElement, focused = active && active.closest && active.closest('#list > li');
  const focusIndex = focused ? rowIndex(focused) : -1, focusDl = focused && active.classList.contains('dl');
  const keepFrom = Math.max(from, folder.drawnFrom), keepTo = Math.min(to, folder.drawnTo);
  if (force || keepFrom >= keepTo) {
    const els = [];
    for (let i = from; i < to; i++) els.push(tileAt(i));
    listEl.replaceChildren(...els);
  } else {
    // Scrolled: the tiles that stay are left alone, the ones that left go, new ones come at the ends.
    for (let el = listEl.firstElementChild; el && +el.dataset.index < keepFrom; el = listEl.firstElementChild) el.remove();
    for (let el = listEl.lastElementChild; el && +el.dataset.index >= keepTo; el = listEl.lastElementChild) el.remove();
    const before = document.createDocumentFragment(), after = document.createDocumentFragment();
    for (let i = from; i < keepFrom; i++) before.appendChild(tileAt(i));
    for (let i = keepTo; i < to; i++) after.appendChild(tileAt(i));
    listEl.prepend(before);
    listEl.append(after);
  }
  folder.drawnFrom = from; folder.drawnTo = to;
  listEl.style.paddingTop = folder.windowed ? grid.pad + from / cols * grid.pitch + 'px' : '';
  listEl.style.paddingBottom = folder.windowed ? grid.pad + (rows - Math.ceil(to / cols)) * grid.pitch + 'px' : '';
  dropLostTiles();
  fitTileNames(listEl);
  if (focusIndex >= 0) refocus(focusIndex, focusDl);
  pictures.want();
}
// A folder listed again (files landed in it) keeps the tiles and pictures of the files that did not
// change, so they do not flash.
export function keepTiles(before, after) {
  const old = new Map();
  for (const e of before) if (e.tile) old.set(e.name, e);
  if (!old.size) return;
  for (const e of after) {
    const o = old.get(e.name);
    if (!o || o.dir !== e.dir || o.size !== e.size || o.mod !== e.mod) continue;
    if (o.thumb && o.thumb.state !== 'shown') pictures.release(o);
    e.tile = o.tile; e.thumb = o.thumb; e.noThumb = o.noThumb;
    o.tile = null; o.thumb = null;
    tiled.delete(o);
    tiled.add(e);
  }
}
// Tiles no longer in the page let go of their pictures and requests.
export function dropLostTiles() {
  for (const e of tiled) {
    if (e.tile.isConnected) continue;
    pictures.release(e);
    e.tile = null;
    tiled.delete(e);
  }
}
export function dropAllTiles() {
  for (const e of tiled) { pictures.release(e); e.tile = null; }
  tiled.clear();
  pictures.forgetQueued();
  forgetGridGeometry();
}
