// The list: one row per entry. A big folder draws only the rows on screen (and a few around them)
// between two spacers, so a folder of 100,000 entries scrolls, sorts and filters as fast as one
// of 100.
import { folder } from './state.js';
import { listEl } from './dom.js';
import { rowHtml } from './markup.js';

export const WINDOWED_FROM = 300;
const AROUND = 25;
let rowHeight = 0;  // measured from the first row drawn; 0 until then
export const listRowHeight = () => rowHeight;

function rowAt(i) {
  const e = folder.shown[i];
  let html = e.html || (e.html = rowHtml(e));
  if (folder.picked.size && folder.picked.has(e.name)) html = html.replace('<li class="', '<li class="picked ');
  return folder.windowed ? '<li data-index="' + i + '"' + html.slice(3) : html;
}
export function drawAll() {
  let html = '';
  for (let i = 0; i < folder.shown.length; i++) html += rowAt(i);
  listEl.innerHTML = html;
}
// Draws the rows on screen again; `remeasure` when the rows' height may have changed.
export function drawWindow(force, remeasure) {
  const shown = folder.shown;
  if (remeasure) rowHeight = 0;
  if (!folder.windowed || !shown.length) return;
  if (!rowHeight) {
    listEl.style.paddingTop = listEl.style.paddingBottom = '';
    listEl.innerHTML = rowAt(0);
    rowHeight = listEl.firstElementChild.getBoundingClientRect().height || 64;
    force = true;
  }
  const top = listEl.getBoundingClientRect().top;  // of the list, relative to the screen
  const from = Math.max(0, Math.min(shown.length - 1, Math.floor(-top / rowHeight) - AROUND));
  const to = Math.min(shown.length, Math.ceil((window.innerHeight - top) / rowHeight) + AROUND);
  if (!force && from === folder.drawnFrom && to === folder.drawnTo) return;
  const focused = document.activeElement && document.activeElement.closest && document.activeElement.closest('#list > li');
  const focusIndex = focused ? focused.dataset.index : null, focusDl = focused && document.activeElement.classList.contains('dl');
  folder.drawnFrom = from; folder.drawnTo = Math.max(from, to);
  let html = '';
  for (let i = folder.drawnFrom; i < folder.drawnTo; i++) html += rowAt(i);
  listEl.style.paddingTop = folder.drawnFrom * rowHeight + 'px';
  listEl.style.paddingBottom = (shown.length + folder.toCome - folder.drawnTo) * rowHeight + 'px';
  listEl.innerHTML = html;
  if (focusIndex != null) refocus(+focusIndex, focusDl);
}
// After the items on screen were drawn again: the one that had the focus keeps it while it is
// drawn. The page does not scroll back to it: the user scrolled away.
export function refocus(i, dl) {
  const row = itemElement(i);
  const target = row && (dl && row.querySelector('.dl') || row.firstElementChild);
  if (target && document.activeElement !== target) target.focus({ preventScroll: true });
}
// The element of item i when it is drawn.
export function itemElement(i) {
  return folder.windowed ? listEl.querySelector('[data-index="' + i + '"]') : listEl.children[i];
}
export function rowIndex(row) {
  return folder.windowed ? +row.dataset.index : Array.prototype.indexOf.call(listEl.children, row);
}
