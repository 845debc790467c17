// Select mode: several entries of the open folder chosen (a tap or click each, shift-click for a
// run of them, a long press on a phone to start) and fetched as one ZIP, which the browser
// downloads itself. A selection too long for an address goes as a submitted form. Where the share
// has a login, the address or the form carries the key of that very ZIP, asked for while the
// selection is made, so that a browser that hands downloads to its download manager finishes it.
import { $, listEl } from './dom.js';
import { folder } from './state.js';
import { numFmt } from './format.js';
import { folderText, keyed } from './paths.js';
import { ask } from './api.js';
import { itemElement, rowIndex } from './list_view.js';

let toggles = [], selectBarEl, countEl, downloadEl, allEl, cancelEl, formEl;  // found by setupSelection
const LONG_PRESS_MS = 500, ADDRESS_LIMIT = 4000, KEY_WAIT_MS = 250;
let selecting = false, anchor = null, pressTimer = 0, pressed = null, swallowClick = false;

let zipKey = null, keyTimer = 0;  // { fields, key (a promise of it) } of the selection as it was last asked for

export const inSelectMode = () => selecting;

// The selection as the ZIP's fields: its folder and the names chosen in it.
function zipFields() {
  const fields = new URLSearchParams();
  fields.append('path', folderText(folder.cur));
  for (const name of folder.picked) fields.append('name', name);
  return fields.toString();
}

// The key of the ZIP that `fields` name ('' where the share has no login, or none came).
function keyFor(fields) {
  if (!folder.rowKey) return Promise.resolve('');
  if (zipKey && zipKey.fields === fields) return zipKey.key;
  const key = ask('/api/zip-key', { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: fields })
    .then(answer => { try { return answer.status === 200 ? JSON.parse(answer.text).key || '' : ''; } catch (e) { return ''; } });
  zipKey = { fields, key };
  return key;
}

function zipAddress() {
  let url = '/api/zip?path=' + encodeURIComponent(folderText(folder.cur));
  for (const name of folder.picked) url += '&name=' + encodeURIComponent(name);
  return url;
}

function update() {
  const n = folder.picked.size, items = n === 1 ? '1 item' : numFmt.format(n) + ' items';
  countEl.textContent = n ? numFmt.format(n) + ' selected' : 'Choose items';
  downloadEl.querySelector('span').textContent = 'Download ' + items;
  downloadEl.classList.toggle('off', !n);
  downloadEl.setAttribute('aria-disabled', String(!n));
  const url = zipAddress();
  downloadEl.href = n && url.length <= ADDRESS_LIMIT ? url : '#';
  // The key comes a moment after the choosing stops; a click before that waits for it.
  clearTimeout(keyTimer);
  if (n && folder.rowKey) {
    const fields = zipFields();
    keyTimer = setTimeout(() => keyFor(fields).then(key => {
      if (key && zipFields() === fields && downloadEl.getAttribute('href') === url) downloadEl.href = keyed(url, key, true);
    }), KEY_WAIT_MS);
  }
  allEl.textContent = n && n === folder.shown.length ? 'Select none' : 'Select all';
  document.dispatchEvent(new CustomEvent('selection-changed'));
}

// Marks the drawn row or tile of `name` as it is now.
function mark(name) {
  const i = folder.shown.findIndex(e => e.name === name);
  const el = i >= 0 && (folder.gridOn ? folder.shown[i].tile : itemElement(i));
  if (el) el.classList.toggle('picked', folder.picked.has(name));
}

export function startSelecting(firstName) {
  if (!selecting) {
    selecting = true;
    document.body.classList.add('selecting');
    selectBarEl.hidden = false;
    for (const t of toggles) t.setAttribute('aria-pressed', 'true');
  }
  if (firstName != null) pick(firstName, true);
  update();
}

export function stopSelecting() {
  if (!selecting) return;
  selecting = false;
  const names = [...folder.picked];
  folder.picked.clear();
  for (const name of names) mark(name);
  anchor = null;
  document.body.classList.remove('selecting');
  selectBarEl.hidden = true;
  for (const t of toggles) t.setAttribute('aria-pressed', 'false');
}

function pick(name, on) {
  if (on) folder.picked.add(name); else folder.picked.delete(name);
  mark(name);
}

function clickItem(li, shift) {
  const i = rowIndex(li), e = folder.shown[i];
  if (!e) return;
  if (shift && anchor != null) {
    const from = folder.shown.findIndex(x => x.name === anchor);
    if (from >= 0) {
      const [a, b] = from < i ? [from, i] : [i, from];
      for (let k = a; k <= b; k++) pick(folder.shown[k].name, true);
      update();
      return;
    }
  }
  pick(e.name, !folder.picked.has(e.name));
  anchor = e.name;
  update();
}

const cancelPress = () => { clearTimeout(pressTimer); pressed = null; };

async function downloadPicked(ev) {
  if (!folder.picked.size) { ev.preventDefault(); return; }
  const href = downloadEl.getAttribute('href'), short = href !== '#';
  if (short && (!folder.rowKey || href.includes('&key='))) return;  // the browser downloads the address
  ev.preventDefault();
  const fields = zipFields(), key = await keyFor(fields);
  if (fields !== zipFields()) return;  // the selection changed meanwhile
  if (short) { location.assign(keyed(zipAddress(), key, true)); return; }
  // Too many names for an address: the same request as a form.
  formEl.action = keyed('/api/zip', key);
  formEl.textContent = '';
  const add = (name, value) => {
    const input = document.createElement('input');
    input.type = 'hidden'; input.name = name; input.value = value;
    formEl.appendChild(input);
  };
  add('path', folderText(folder.cur));
  for (const name of folder.picked) add('name', name);
  formEl.submit();
}

// Choosing with clicks, keys and long presses, the bar's buttons, and what is chosen kept while
// the folder is listed again.
export function setupSelection() {
  toggles = [...document.querySelectorAll('[data-select-toggle]')]; selectBarEl = $('select-bar'); countEl = $('select-count');
  downloadEl = $('select-download'); allEl = $('select-all'); cancelEl = $('select-cancel'); formEl = $('select-form');
  // In select mode a click on an item chooses it instead of opening it (runs before the handlers
  // that open folders and files, which leave a prevented click alone).
  listEl.addEventListener('click', ev => {
    const li = ev.target.closest('#list > li');
    if (swallowClick) { swallowClick = false; if (li) ev.preventDefault(); return; }
    if (!selecting || !li || ev.button !== 0) return;
    ev.preventDefault();
    clickItem(li, ev.shiftKey);
  }, true);
  listEl.addEventListener('keydown', ev => {
    if (!selecting || ev.key !== ' ') return;
    const li = ev.target.closest('#list > li');
    if (!li) return;
    ev.preventDefault();
    clickItem(li, ev.shiftKey);
  });

  // A long press on a phone starts select mode with that item chosen.
  listEl.addEventListener('pointerdown', ev => {
    if (ev.pointerType === 'mouse') return;
    const li = ev.target.closest('#list > li');
    if (!li) return;
    pressed = { li, x: ev.clientX, y: ev.clientY };
    clearTimeout(pressTimer);
    pressTimer = setTimeout(() => {
      const held = pressed && pressed.li;
      pressed = null;
      if (!held || !held.isConnected || !folder.shown[rowIndex(held)]) return;
      swallowClick = true;
      if (!selecting) startSelecting(folder.shown[rowIndex(held)].name); else clickItem(held, false);
      if (navigator.vibrate) navigator.vibrate(15);
    }, LONG_PRESS_MS);
  });
  listEl.addEventListener('pointermove', ev => {
    if (pressed && Math.hypot(ev.clientX - pressed.x, ev.clientY - pressed.y) > 10) cancelPress();
  });
  listEl.addEventListener('pointerup', () => { clearTimeout(pressTimer); pressed = null; setTimeout(() => { swallowClick = false; }, 400); });
  listEl.addEventListener('pointercancel', cancelPress);
  listEl.addEventListener('contextmenu', ev => { if (swallowClick || (selecting && ev.pointerType !== 'mouse')) ev.preventDefault(); });

  for (const t of toggles) t.addEventListener('click', () => { if (selecting) stopSelecting(); else startSelecting(); });
  cancelEl.addEventListener('click', stopSelecting);
  allEl.addEventListener('click', () => {
    const all = folder.picked.size !== folder.shown.length;
    for (const e of folder.shown) pick(e.name, all);
    update();
  });
  downloadEl.addEventListener('click', downloadPicked);
  document.addEventListener('keydown', ev => { if (selecting && ev.key === 'Escape' && !ev.defaultPrevented) stopSelecting(); });
  document.addEventListener('folder-opened', stopSelecting);
  // A folder listed again (files landed in it) keeps what is chosen, as long as it is still there.
  document.addEventListener('folder-drawn', () => {
    if (!selecting) return;
    const names = new Set(folder.entries.map(e => e.name));
    for (const name of [...folder.picked]) if (!names.has(name)) folder.picked.delete(name);
    update();
  });
}
