// Rename, Move and Delete from select mode, while the PC allows changes from the browser. Delete
// asks nothing first: what goes lands in the PC's Recycle Bin or trash, and a bar offers Undo for
// ten seconds. Rename is in place, with the name chosen up to its ending; Move picks a folder of
// the share in a chooser that can make one. Every refusal is said in the server's words.
import { $, listEl } from './dom.js';
import { folder, server } from './state.js';
import { esc, numFmt } from './format.js';
import { folderText, inFolder, pathQuery } from './paths.js';
import { ask, reasonOf } from './api.js';
import { load } from './navigation.js';
import { stopSelecting } from './selection.js';
import { settingsChanged } from './settings.js';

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
const pickedPaths = () => [...folder.picked].map(name => folderText(folder.cur.concat(name)));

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
async function deletePicked() {
  const paths = pickedPaths();
  if (!paths.length) return;
  let r = await ask('/api/delete', changeForm(paths.map(p => ['path', p])));
  let permanent = false;
  if (r.status === 409) {
    if (!window.confirm(reasonOf(r) + ': delete for good?')) return;
    permanent = true;
    r = await ask('/api/delete', changeForm([...paths.map(p => ['path', p]), ['permanent', '1']]));
  }
  if (r.status !== 200) { changeRefused(r); return; }
  stopSelecting();
  await load(folder.cur, { quiet: true });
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
  if (failed.length) changeRefused(failed[0]);
}

// Rename in place: the name becomes a field, chosen up to its ending; Enter renames, Escape or
// leaving the field gives up.
function renamePicked() {
  if (folder.picked.size !== 1) return;
  const name = [...folder.picked][0];
  const item = [...listEl.children].find(li => li.dataset.name === name);
  const shown = item && item.querySelector('.n');
  if (!shown) return;
  stopSelecting();
  const field = document.createElement('input');
  field.className = 'rename-field';
  field.value = name;
  field.setAttribute('aria-label', 'New name for ' + name);
  field.spellcheck = false;
  shown.hidden = true;
  shown.after(field);
  const dot = item.dataset.kind === 'file' ? name.lastIndexOf('.') : -1;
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
    const r = await ask('/api/rename', changeForm([['path', folderText(folder.cur.concat(name))], ['to', to]]));
    if (r.status !== 200) { changeRefused(r); field.focus(); return; }
    end();
    await load(folder.cur, { quiet: true, at: to });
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
  const moving = new Set(folder.cur.join('/') === segs.join('/') ? folder.picked : []);
  const folders = entries.filter(e => e && e.isDirectory && typeof e.name === 'string').map(e => e.name)
    .sort((a, b) => a.localeCompare(b, undefined, { numeric: true, sensitivity: 'base' }));
  let html = segs.length ? '<li><button type="button" data-up><svg aria-hidden="true"><use href="#i-prev"/></svg>Up a folder</button></li>' : '';
  for (const name of folders) {
    html += '<li><button type="button" data-into="' + esc(name) + '"' + (moving.has(name) ? ' disabled' : '') +
      '><svg aria-hidden="true"><use href="#i-folder"/></svg>' + esc(name) + '</button></li>';
  }
  moveList.innerHTML = html || '<li class="empty">No folders in here</li>';
}

function openMove() {
  const n = folder.picked.size;
  if (!n) return;
  $('move-title').textContent = 'Move ' + itemCount(n);
  moveDialog.showModal();
  showMoveFolder(folder.cur.slice());
}

async function moveHere(ev) {
  ev.preventDefault();
  const paths = pickedPaths(), from = folder.cur.slice();
  const r = await ask('/api/move', changeForm([...paths.map(p => ['path', p]), ['to', folderText(moveAt)]]));
  if (r.status !== 200) {
    if (r.status === 403) settingsChanged();
    moveError.textContent = reasonOf(r);
    moveError.hidden = false;
    return;
  }
  moveDialog.close();
  stopSelecting();
  await load(from, { quiet: true });
  sayChange('Moved ' + itemCount(paths.length) + ' ' + inFolder(moveAt).replace(/^in/, 'to'));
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
  renameEl.addEventListener('click', renamePicked);
  moveEl.addEventListener('click', openMove);
  deleteEl.addEventListener('click', deletePicked);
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
