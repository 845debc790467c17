// Rename, Move and Delete from select mode, while the PC allows changes from the browser. Delete
// asks nothing first: what goes lands in the PC's Recycle Bin or trash, and a bar offers Undo for
// ten seconds. Rename is in place, with the name chosen up to its ending; Move picks a folder of
// the share in a chooser that can make one. Every refusal is said in the server's words.
import { $, listEl } from './dom.js';
import { folder, server } from './state.js';
import { esc, numFmt } from './format.js';
import { folderText, pathQuery, splitPath } from './paths.js';
import { ask, reasonOf } from './api.js';
import { load } from './navigation.js';
import { stopSelecting } from './selection.js';
import { settingsChanged } from './settings.js';
import { refreshSearch, resultOf } from './search.js';

const UNDO_MS = 10_000, NOTE_MS = 6_000;
let renameEl, moveEl, deleteEl, undoBar, undoText, undoButton, noteEl, moveDialog, moveList, moveWhere, moveError;  // found by setupChanges
let undoTimer = 0, noteTimer = 0, undoTokens = [], moveAt = [];

const changeForm = fields => {
  const body = new URLSearchParams();
  for (const [k, v] of fields) body.append(k, v);
  return { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: body.toString() };
};
const parsedAnswer = r => { try { return JSON.parse(r.text); } catch (e) { return null; } };
const itemCount = n => n === 1 ? '1 item' : numFmt.format(n) + ' items';
const pathsOf = names => names.map(name => folderText(folder.cur.concat(name)));
// What an action is for: the chosen entries in select mode, else the one it was asked on.
const namesFor = name => folder.picked.size ? [...folder.picked] : name != null ? [name] : [];

function sayChange(text) {
  clearTimeout(noteTimer);
  noteEl.textContent = text;
  noteEl.hidden = false;
  noteTimer = setTimeout(() => { noteEl.hidden = true; }, NOTE_MS);
}
// A refusal; a 403 may mean the switch was turned off on the PC: the page looks again.
function changeRefused(r) {
  if (r.status === 403) settingsChanged();
  sayChange(reasonOf(r));
}

function updateChangeButtons() {
  const n = folder.picked.size;
  renameEl.disabled = n !== 1;
  moveEl.disabled = deleteEl.disabled = n === 0;
}

// Delete: to the bin at once, with Undo. Where the PC cannot keep them, it asks before they go for good.
const deleteNames = names => deletePaths(pathsOf(names), async () => { stopSelecting(); await load(folder.cur, { quiet: true }); });

// Deletes the entries at `paths` of the share, then `after()` shows what is left.
async function deletePaths(paths, after) {
  if (!paths.length) return;
  let r = await ask('/api/delete', changeForm(paths.map(p => ['path', p])));
  let permanent = false;
  if (r.status === 409) {
    if (!window.confirm(reasonOf(r) + ': delete for good?')) return;
    permanent = true;
    r = await ask('/api/delete', changeForm([...paths.map(p => ['path', p]), ['permanent', '1']]));
  }
  if (r.status !== 200) { changeRefused(r); return; }
  await after();
  const trashed = (parsedAnswer(r) || {}).trashed;
  if (permanent || !Array.isArray(trashed)) { sayChange('Deleted for good: ' + itemCount(paths.length)); return; }
  offerUndo(trashed.map(t => t && t.undo).filter(t => typeof t === 'string'));
}

function offerUndo(tokens) {
  clearTimeout(undoTimer);
  undoTokens = tokens;
  undoText.textContent = (server.trashName === 'Recycle Bin' ? 'Moved to the Recycle Bin' : 'Moved to the trash') + ', ' + itemCount(tokens.length);
  undoBar.hidden = false;
  undoTimer = setTimeout(() => { undoBar.hidden = true; undoTokens = []; }, UNDO_MS);
}

async function undoDelete() {
  clearTimeout(undoTimer);
  undoBar.hidden = true;
  const tokens = undoTokens;
  undoTokens = [];
  const failed = [];
  for (const token of tokens) {
    const r = await ask('/api/restore', changeForm([['undo', token]]));
    if (r.status !== 200) failed.push(r);
  }
  await load(folder.cur, { quiet: true });
  refreshSearch();  // what came back is found again
  if (failed.length) changeRefused(failed[0]);
}

// Rename in place: the name becomes a field, chosen up to its ending; Enter renames, Escape or
// leaving the field gives up.
function renameName(name) {
  if (name == null) return;
  const item = [...listEl.children].find(li => li.dataset.name === name);
  stopSelecting();
  renameInPlace(item, folder.cur, name, item && item.dataset.kind === 'file', to => load(folder.cur, { quiet: true, at: to }));
}

// Renames the entry `name` of the folder `segs` in the place `item` shows it; `after(to)` shows it
// under its new name.
function renameInPlace(item, segs, name, isFile, after) {
  const shown = item && item.querySelector('.n');
  if (!shown) return;
  const field = document.createElement('input');
  field.className = 'rename-field';
  field.value = name;
  field.setAttribute('aria-label', 'New name for ' + name);
  field.spellcheck = false;
  shown.hidden = true;
  shown.after(field);
  const dot = isFile ? name.lastIndexOf('.') : -1;
  field.focus();
  field.setSelectionRange(0, dot > 0 ? dot : name.length);
  let done = false;
  const end = () => { if (done) return; done = true; field.remove(); shown.hidden = false; };
  field.addEventListener('click', ev => ev.preventDefault());
  field.addEventListener('keydown', async ev => {
    ev.stopPropagation();
    if (ev.key === 'Escape') { ev.preventDefault(); end(); return; }
    if (ev.key !== 'Enter') return;
    ev.preventDefault();
    const to = field.value.trim();
    if (!to || to === name) { end(); return; }
    const r = await ask('/api/rename', changeForm([['path', folderText(segs.concat(name))], ['to', to]]));
    if (r.status !== 200) { changeRefused(r); field.focus(); return; }
    end();
    await after(to);
  });
  field.addEventListener('blur', () => setTimeout(end, 150));
}

// Move: a chooser of the share's folders, starting at the open one.
async function showMoveFolder(segs) {
  moveAt = segs;
  moveError.hidden = true;
  moveWhere.textContent = 'To ' + (segs.length ? '“' + segs[segs.length - 1] + '”' : 'the shared folder');
  const r = await ask('/api/list' + pathQuery(segs), { headers: { Accept: 'application/json' } });
  if (moveAt !== segs) return;
  const entries = r.status === 200 ? parsedAnswer(r) : null;
  if (!Array.isArray(entries)) { moveList.innerHTML = ''; moveError.textContent = reasonOf(r); moveError.hidden = false; return; }
  const away = new Set(folder.cur.join('/') === segs.join('/') ? moving : []);
  const folders = entries.filter(e => e && e.isDirectory && typeof e.name === 'string').map(e => e.name)
    .sort((a, b) => a.localeCompare(b, undefined, { numeric: true, sensitivity: 'base' }));
  let html = segs.length ? '<li><button type="button" data-up><svg aria-hidden="true"><use href="#i-prev"/></svg>Up a folder</button></li>' : '';
  for (const name of folders) {
    html += '<li><button type="button" data-into="' + esc(name) + '"' + (away.has(name) ? ' disabled' : '') +
      '><svg aria-hidden="true"><use href="#i-folder"/></svg>' + esc(name) + '</button></li>';
  }
  moveList.innerHTML = html || '<li class="empty">No folders in here</li>';
}

let moving = [];
function openMove(names) {
  const n = names.length;
  if (!n) return;
  moving = names;
  $('move-title').textContent = 'Move ' + itemCount(n);
  moveDialog.showModal();
  showMoveFolder(folder.cur.slice());
}

// Moves `names` of the open folder to the folder `to`; the answer when refused.
async function moveNames(names, to) {
  const from = folder.cur.slice();
  const r = await ask('/api/move', changeForm([...pathsOf(names).map(p => ['path', p]), ['to', folderText(to)]]));
  if (r.status !== 200) {
    if (r.status === 403) settingsChanged();
    return r;
  }
  stopSelecting();
  await load(from, { quiet: true });
  sayChange('Moved ' + itemCount(names.length) + ' to ' + (to.length ? '“' + to[to.length - 1] + '”' : 'the shared folder'));
  return null;
}

async function moveHere(ev) {
  ev.preventDefault();
  const refusal = await moveNames(moving, moveAt);
  if (refusal) { moveError.textContent = reasonOf(refusal); moveError.hidden = false; return; }
  moveDialog.close();
}

async function newFolderInMove() {
  const name = (window.prompt('New folder in ' + (moveAt.length ? '“' + moveAt[moveAt.length - 1] + '”' : 'the shared folder')) || '').trim();
  if (!name) return;
  const r = await ask('/api/mkdir?path=' + encodeURIComponent(folderText(moveAt.concat(name))), { method: 'POST' });
  if (r.status !== 201) { moveError.textContent = reasonOf(r); moveError.hidden = false; return; }
  await showMoveFolder(moveAt.concat(name));
}

export function setupChanges() {
  renameEl = $('select-rename'); moveEl = $('select-move'); deleteEl = $('select-delete');
  undoBar = $('undo-bar'); undoText = $('undo-text'); undoButton = $('undo-button'); noteEl = $('change-note');
  moveDialog = $('move-dialog'); moveList = $('move-folders'); moveWhere = $('move-where'); moveError = $('move-error');
  renameEl.addEventListener('click', () => renameName(folder.picked.size === 1 ? [...folder.picked][0] : null));
  moveEl.addEventListener('click', () => openMove(namesFor(null)));
  deleteEl.addEventListener('click', () => deleteNames(namesFor(null)));
  setupRowMenu();
  setupKeysForChanges();
  setupDragging();
  undoButton.addEventListener('click', undoDelete);
  moveList.addEventListener('click', ev => {
    const b = ev.target.closest('button');
    if (!b || b.disabled) return;
    if (b.hasAttribute('data-up')) showMoveFolder(moveAt.slice(0, -1));
    else showMoveFolder(moveAt.concat(b.dataset.into));
  });
  $('move-form').addEventListener('submit', moveHere);
  $('move-cancel').addEventListener('click', () => moveDialog.close());
  $('move-new-folder').addEventListener('click', newFolderInMove);
  document.addEventListener('selection-changed', updateChangeButtons);
  updateChangeButtons();
}

// The entry a row or tile of the list stands for, by its name; null elsewhere.
const nameAt = el => { const li = el && el.closest && el.closest('#list > li'); return li ? li.dataset.name : null; };
const allowed = () => server.changesAllowed && !document.body.classList.contains('searching');

// On a computer, a menu on each row: a right click (or the keyboard's menu key) opens it.
let rowMenu = null, menuFor = null, menuResult = null;

const renameResult = (li, r) => renameInPlace(li, r.folder, r.name, !r.dir, () => refreshSearch());
const deleteResult = r => deletePaths([folderText(r.folder.concat(r.name))], () => refreshSearch());
function setupRowMenu() {
  rowMenu = $('row-menu');
  listEl.addEventListener('contextmenu', ev => {
    const name = nameAt(ev.target);
    if (name == null || !allowed() || (ev.pointerType && ev.pointerType !== 'mouse') || document.body.classList.contains('selecting')) return;
    ev.preventDefault();
    openRowMenu(name, ev.clientX, ev.clientY);
  });
  // In search results: rename and delete, each result where it is.
  $('search-list').addEventListener('contextmenu', ev => {
    const li = ev.target.closest('[data-result]'), r = li && resultOf(li);
    if (!r || !server.changesAllowed || (ev.pointerType && ev.pointerType !== 'mouse')) return;
    ev.preventDefault();
    openRowMenu(r.name, ev.clientX, ev.clientY, { li, r });
  });
  $('search-list').addEventListener('keydown', ev => {
    const li = ev.target.closest('[data-result]'), r = li && resultOf(li);
    if (!r || !server.changesAllowed || ev.target.closest('.rename-field') || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    if (ev.key === 'F2') { ev.preventDefault(); renameResult(li, r); }
    else if (ev.key === 'Delete') { ev.preventDefault(); deleteResult(r); }
  });
  rowMenu.addEventListener('click', ev => {
    const b = ev.target.closest('button');
    if (!b) return;
    const name = menuFor, result = menuResult;
    closeRowMenu();
    if (result && b.dataset.act === 'rename') renameResult(result.li, result.r);
    else if (result && b.dataset.act === 'delete') deleteResult(result.r);
    else if (b.dataset.act === 'rename') renameName(name);
    else if (b.dataset.act === 'move') openMove([name]);
    else if (b.dataset.act === 'delete') deleteNames([name]);
  });
  rowMenu.addEventListener('keydown', ev => {
    const items = [...rowMenu.querySelectorAll('button')], at = items.indexOf(document.activeElement);
    if (ev.key === 'Escape') { ev.preventDefault(); closeRowMenu(true); }
    else if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      ev.preventDefault();
      items[(at + (ev.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length].focus();
    }
  });
  document.addEventListener('pointerdown', ev => { if (!rowMenu.hidden && !rowMenu.contains(ev.target)) closeRowMenu(); });
  window.addEventListener('scroll', () => closeRowMenu(), { passive: true });
}
function openRowMenu(name, x, y, result) {
  menuFor = name;
  menuResult = result || null;
  rowMenu.querySelector('[data-act="move"]').hidden = !!result;
  rowMenu.querySelector('[data-act="rename"]').setAttribute('aria-label', 'Rename ' + name);
  rowMenu.hidden = false;
  const w = rowMenu.offsetWidth, h = rowMenu.offsetHeight;
  rowMenu.style.left = Math.max(4, Math.min(x, innerWidth - w - 4)) + 'px';
  rowMenu.style.top = Math.max(4, Math.min(y, innerHeight - h - 4)) + 'px';
  rowMenu.querySelector('button').focus();
}
function closeRowMenu(refocus) {
  if (rowMenu.hidden) return;
  rowMenu.hidden = true;
  const li = menuFor != null && [...listEl.children].find(x => x.dataset.name === menuFor);
  if (refocus && li) li.querySelector('a').focus();
  menuFor = null;
  menuResult = null;
}

// F2 renames the focused entry, Delete deletes it (or what is chosen).
function setupKeysForChanges() {
  listEl.addEventListener('keydown', ev => {
    if (!allowed() || ev.target.closest('.rename-field') || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const name = nameAt(ev.target);
    if (ev.key === 'F2' && name != null) { ev.preventDefault(); renameName(name); }
    else if (ev.key === 'Delete' && (name != null || folder.picked.size)) { ev.preventDefault(); deleteNames(namesFor(name)); }
  });
}

// Entries dragged onto a folder of the list or a crumb of the path move there.
const DRAG_TYPE = 'application/x-tessaline-entries';
function dropTarget(el) {
  const row = el.closest && el.closest('#list > li[data-kind="dir"]');
  if (row) return folder.cur.concat(row.dataset.name);
  const crumb = el.closest && el.closest('#breadcrumbs a[href]');
  if (!crumb) return null;
  return splitPath(new URL(crumb.href, location.href).searchParams.get('path'));
}
function setupDragging() {
  let dragged = null;
  listEl.addEventListener('dragstart', ev => {
    const name = nameAt(ev.target);
    if (name == null || !allowed()) return;
    dragged = folder.picked.has(name) ? [...folder.picked] : [name];
    ev.dataTransfer.setData(DRAG_TYPE, JSON.stringify(dragged));
    ev.dataTransfer.effectAllowed = 'move';
  });
  document.addEventListener('dragend', () => { dragged = null; for (const el of document.querySelectorAll('.drop-here')) el.classList.remove('drop-here'); });
  const over = ev => {
    if (!dragged) return null;
    const to = dropTarget(ev.target);
    if (!to || to.join('/') === folder.cur.join('/') || dragged.some(n => to.join('/') === folder.cur.concat(n).join('/'))) return null;
    return to;
  };
  for (const area of [listEl, $('breadcrumbs')]) {
    area.addEventListener('dragover', ev => {
      if (!over(ev)) return;
      ev.preventDefault();
      ev.dataTransfer.dropEffect = 'move';
      const el = ev.target.closest('li, a');
      for (const x of document.querySelectorAll('.drop-here')) if (x !== el) x.classList.remove('drop-here');
      if (el) el.classList.add('drop-here');
    });
    area.addEventListener('drop', async ev => {
      const to = over(ev), names = dragged;
      if (!to) return;
      ev.preventDefault();
      dragged = null;
      for (const x of document.querySelectorAll('.drop-here')) x.classList.remove('drop-here');
      const refusal = await moveNames(names, to);
      if (refusal) changeRefused(refusal);
    });
  }
}
