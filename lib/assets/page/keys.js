// Keys: arrows move between rows (and tiles), "/" jumps to the filter, Backspace or Alt+Up goes to
// the parent folder; in the filter, Escape clears it, Down goes to the first row and Enter opens
// the only match.
import { folder } from './state.js';
import { listEl, filterEl, mkdirDialog, uploadMenu } from './dom.js';
import { render } from './folder_view.js';
import { gridGeometry } from './grid_view.js';
import { rowIndex } from './list_view.js';
import { focusRow } from './placement.js';
import { go } from './navigation.js';
import { viewerOpen } from './viewer.js';

function filterKeys(ev) {
  if (ev.key === 'Escape' && filterEl.value) { filterEl.value = ''; render(); ev.preventDefault(); }
  else if (ev.key === 'ArrowDown') { const a = listEl.querySelector('a'); if (a) { a.focus(); ev.preventDefault(); } }
  else if (ev.key === 'Enter' && folder.shown.length === 1) listEl.querySelector('a').click();
}

function pageKeys(ev) {
  const t = ev.target, typing = t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable);
  if (typing || ev.ctrlKey || ev.metaKey || mkdirDialog.open || !uploadMenu.hidden || ev.defaultPrevented) return;
  const row = t && t.closest && t.closest('#list > li');
  const shown = folder.shown, cur = folder.cur;
  let next = null;
  if (ev.key === '/' && !ev.altKey) { filterEl.focus(); filterEl.select(); ev.preventDefault(); return; }
  if ((ev.key === 'Backspace' && !ev.altKey) || (ev.key === 'ArrowUp' && ev.altKey)) {
    if (cur.length) { go(cur.slice(0, -1), true); ev.preventDefault(); }
    return;
  }
  if (viewerOpen()) return;
  if (!row || ev.altKey) return;
  const i = rowIndex(row), dl = t.classList.contains('dl'), grid = gridGeometry();
  const across = folder.gridOn && grid ? grid.cols : 1;  // the grid moves a row of tiles up and down
  if (ev.key === 'ArrowDown') next = i + across < shown.length ? i + across : Math.floor(i / across) < Math.floor((shown.length - 1) / across) ? shown.length - 1 : i;
  else if (ev.key === 'ArrowUp') next = i - across;
  else if (folder.gridOn && !dl && (ev.key === 'ArrowRight' || ev.key === 'ArrowLeft')) next = Math.max(0, Math.min(shown.length - 1, i + (ev.key === 'ArrowRight' ? 1 : -1)));
  else if (ev.key === 'Home') next = 0;
  else if (ev.key === 'End') next = shown.length - 1;
  else if (ev.key === 'ArrowRight' && !dl && row.querySelector('.dl')) { row.querySelector('.dl').focus(); ev.preventDefault(); return; }
  else if (ev.key === 'ArrowLeft' && dl) { row.firstElementChild.focus(); ev.preventDefault(); return; }
  else return;
  ev.preventDefault();
  if (next < 0) filterEl.focus();
  else focusRow(next, dl);
}

export function setupKeys() {
  filterEl.addEventListener('keydown', filterKeys);
  document.addEventListener('keydown', pageKeys);
}
