// Where items are on the page, and moving the focus to one (scrolling it into view first).
import { folder } from './state.js';
import { listEl } from './dom.js';
import { drawWindow, itemElement, listRowHeight, rowIndex } from './list_view.js';
import { drawGrid, gridGeometry } from './grid_view.js';

let toolsEl = null, barEl = null;  // the bars at the top, found when first needed

// Where item i starts, in page coordinates, and how tall it is (rows are all alike when windowed).
export function itemBox(i) {
  const el = itemElement(i);
  if (el) { const r = el.getBoundingClientRect(); return { y: r.top + window.scrollY, h: r.height }; }
  const top = listEl.getBoundingClientRect().top + window.scrollY, grid = gridGeometry();
  if (folder.gridOn) return { y: top + grid.pad + Math.floor(i / grid.cols) * grid.pitch, h: grid.pitch };
  return { y: top + i * listRowHeight(), h: listRowHeight() };
}
// Where the screen starts below the bars that stay at the top.
export function clearTop() {
  if (!toolsEl) { toolsEl = document.querySelector('.tools'); barEl = document.querySelector('.bar'); }
  const tools = toolsEl.getBoundingClientRect();
  return Math.max(barEl.getBoundingClientRect().bottom, tools.height ? tools.bottom : 0);
}
// Focuses item i (its download button when `dl`), scrolling it into view first.
export function focusRow(i, dl) {
  if (i < 0 || i >= folder.shown.length) return false;
  const { y, h } = itemBox(i), top = clearTop();
  if (y < window.scrollY + top) window.scrollTo(0, y - top - 4);
  else if (y + h > window.scrollY + window.innerHeight) window.scrollTo(0, y + h - window.innerHeight + 4);
  if (folder.windowed && !itemElement(i)) { if (folder.gridOn) drawGrid(false); else drawWindow(true); }
  const row = itemElement(i);
  const target = row && (dl && row.querySelector('.dl') || row.firstElementChild);
  if (target) target.focus({ preventScroll: true });
  return !!target;
}
// The first item wholly below the bars at the top: the one that stays in view when the view changes.
export function topItem() {
  const top = clearTop();
  for (const el of listEl.children) {
    const r = el.getBoundingClientRect();
    if (r.top >= top - 1) return { i: rowIndex(el), top: r.top };
  }
  return null;
}
