// The upload panel at the bottom: a row per file with its progress, the totals and speed, and
// the uploads an earlier visit left unfinished.
import { $ } from './dom.js';
import { server } from './state.js';
import { duration, humanSize, ofSize, plural } from './format.js';
import { fileType } from './file_types.js';
import { inFolder, splitPath } from './paths.js';
import { ask, TUS } from './api.js';
import { readStore, writeStore, STORE_MAX_AGE } from './upload_store.js';
import { cancel, dropItem, isActive, items, retry } from './upload_client.js';

// The panel's elements, found by setupUploadPanel.
let upEl, upList, upTitle, upStats, upBar, upToggle, upCancelAll, upClose, upHint, upLive;
const speedSamples = [];
let upDrawQueued = false, upTicker = 0, upOpen = true;
export function changed(it) { it.dirty = true; queueUpDraw(); }
export function queueUpDraw() {
  if (upDrawQueued) return;
  upDrawQueued = true;
  requestAnimationFrame(() => { upDrawQueued = false; drawUploads(); });
}
function setUpOpen(open) {
  upOpen = open;
  upEl.classList.toggle('collapsed', !open);
  upToggle.setAttribute('aria-expanded', open ? 'true' : 'false');
}
// New files were picked: the panel shows, open.
export function openPanel() {
  upEl.hidden = false;
  setUpOpen(true);
  speedSamples.length = 0;
}

function rowFor(it) {
  const li = document.createElement('li');
  const type = fileType(it.name);
  li.className = 'up-row t-' + type;
  li.setAttribute('data-name', it.name);
  li.setAttribute('data-folder', it.folder);
  li.innerHTML = '<svg class="ic" aria-hidden="true"><use href="#i-' + type + '"/></svg><div class="up-main">' +
    '<p class="up-name"></p>' + (it.rel.length ? '<p class="up-where"></p>' : '') +
    '<div class="up-bar"><span></span></div><p class="up-status"></p></div>' +
    '<button type="button" class="vbtn up-retry" hidden><svg aria-hidden="true"><use href="#i-retry"/></svg></button>' +
    '<button type="button" class="vbtn up-x"><svg aria-hidden="true"><use href="#i-close"/></svg></button>';
  li.querySelector('.up-name').textContent = it.name;
  li.querySelector('.up-name').title = it.name;
  if (it.rel.length) li.querySelector('.up-where').textContent = it.rel.join(' / ');
  const retryBtn = li.querySelector('.up-retry'), x = li.querySelector('.up-x');
  retryBtn.setAttribute('aria-label', 'Try ' + it.name + ' again');
  retryBtn.addEventListener('click', () => retry(it));
  x.addEventListener('click', () => {
    if (isActive(it)) cancel(it);
    else { dropItem(it); queueUpDraw(); if (!items.length && upHint.hidden) upEl.hidden = true; }
  });
  it.bar = li.querySelector('.up-bar span');
  it.status = li.querySelector('.up-status');
  it.retryBtn = retryBtn; it.x = x;
  return li;
}

function drawRow(it, now) {
  if (!it.row) { it.row = rowFor(it); upList.appendChild(it.row); }
  const done = Math.min(it.size, it.offset + it.sending);
  const pct = it.state === 'done' ? 100 : it.size ? done / it.size * 100 : 0;
  it.row.setAttribute('data-state', it.state);
  it.bar.style.width = pct.toFixed(2) + '%';
  let text;
  switch (it.state) {
    case 'queued': text = 'Waiting · ' + humanSize(it.size); break;
    case 'uploading': text = it.resuming ? 'Checking what the server has…' : ofSize(done, it.size) +
      (it.resumedAt ? ' · went on from ' + humanSize(it.resumedAt) : ''); break;
    case 'waiting': text = ofSize(done, it.size) + ' · ' + it.note + ' · trying again in ' + duration(Math.max(0, (it.retryAt - now) / 1000)); break;
    case 'done': text = 'Uploaded · ' + humanSize(it.size); break;
    case 'failed': text = 'Failed: ' + it.error; break;
    case 'cancelled': text = 'Cancelled'; break;
  }
  if (it.status.textContent !== text) it.status.textContent = text;
  it.retryBtn.hidden = it.state !== 'failed';
  const label = (isActive(it) ? 'Cancel upload of ' : 'Remove from the list: ') + it.name;
  if (it.x.getAttribute('aria-label') !== label) it.x.setAttribute('aria-label', label);
  it.dirty = it.state === 'waiting'; // its countdown moves
}

let lastLive = '';
function drawUploads() {
  const now = Date.now();
  let total = 0, done = 0, active = 0, failed = 0, finished = 0, cancelled = 0, moving = 0;
  for (const it of items) {
    if (it.dirty || !it.row) drawRow(it, now);
    if (it.state === 'cancelled') { cancelled++; continue; }
    total += it.size;
    done += it.state === 'done' ? it.size : Math.min(it.size, it.offset + it.sending);
    if (isActive(it)) { active++; if (it.state !== 'waiting') moving++; }
    else if (it.state === 'failed') failed++;
    else if (it.state === 'done') finished++;
  }
  const hint = !upHint.hidden;
  if (!items.length && !hint) { upEl.hidden = true; stopTicker(); return; }
  // Speed over the last few seconds; it is only shown while bytes move.
  speedSamples.push([now, done]);
  while (speedSamples.length > 2 && now - speedSamples[0][0] > 5000) speedSamples.shift();
  const [t0, d0] = speedSamples[0], speed = now - t0 > 800 ? (done - d0) / ((now - t0) / 1000) : 0;
  let title, stats;
  if (active) {
    title = 'Uploading ' + plural(active, 'file', 'files');
    stats = ofSize(done, total);
    if (!moving) stats += ' · waiting for the server';
    else if (speed > 0) stats += ' · ' + humanSize(speed) + '/s · ' + duration((total - done) / speed) + ' left';
  } else if (items.length) {
    title = failed ? (finished ? plural(finished, 'file', 'files') + ' uploaded, ' : '') + plural(failed, 'failed', 'failed')
      : finished ? plural(finished, 'file', 'files') + ' uploaded' : 'Uploads cancelled';
    stats = failed ? 'See below why' : finished ? humanSize(done) + (cancelled ? ', ' + plural(cancelled, 'cancelled', 'cancelled') : '') : '';
  } else {
    title = 'Unfinished uploads'; stats = '';
  }
  upTitle.textContent = title;
  upStats.textContent = stats;
  upEl.classList.toggle('has-failed', failed > 0);
  upEl.setAttribute('data-active', String(active));
  upBar.style.width = (total ? done / total * 100 : 0).toFixed(2) + '%';
  upBar.parentElement.hidden = !items.length;
  upCancelAll.hidden = !active;
  upClose.hidden = !!active;
  document.body.classList.add('has-uploads');
  const live = active ? '' : title;
  if (live !== lastLive) { lastLive = live; upLive.textContent = live; }
  if (active) startTicker(); else stopTicker();
}
function startTicker() { if (!upTicker) upTicker = setInterval(queueUpDraw, 500); }
function stopTicker() { clearInterval(upTicker); upTicker = 0; }

function closePanel() {
  for (const it of items.slice()) if (!isActive(it)) dropItem(it);
  if (!items.length) { upEl.hidden = true; upHint.hidden = true; document.body.classList.remove('has-uploads'); document.documentElement.style.setProperty('--uploads-h', '0px'); }
  queueUpDraw();
}

// Unfinished uploads from an earlier visit (a reload, a closed tab): the files themselves are
// gone from the page, so the user is told to pick them again.
export function updateHint() {
  if (!server.uploadsAllowed) return;
  const store = readStore(), now = Date.now(), mine = new Set(items.map(it => it.fp));
  let dropped = false;
  const left = [];
  for (const fp of Object.keys(store)) {
    const e = store[fp];
    if (!e || typeof e.url !== 'string' || !(now - e.at < STORE_MAX_AGE)) { delete store[fp]; dropped = true; continue; }
    if (!mine.has(fp)) left.push(e);
  }
  if (dropped) writeStore(store);
  upHint.hidden = !left.length;
  if (left.length) {
    $('up-hint-title').textContent = plural(left.length, 'upload', 'uploads') + ' didn’t finish';
    const names = left.slice(0, 6).map(e => e.name + ' (' + humanSize(e.size || 0) + ', ' + inFolder(splitPath(e.folder)) + ')');
    $('up-hint-names').textContent = names.join('; ') + (left.length > 6 ? ' and ' + plural(left.length - 6, 'other', 'others') : '');
    upEl.hidden = false;
  }
  queueUpDraw();
}
function forgetUnfinished() {
  const store = readStore(), mine = new Set(items.map(it => it.fp));
  for (const fp of Object.keys(store)) {
    if (mine.has(fp)) continue;
    if (store[fp] && typeof store[fp].url === 'string') ask(store[fp].url, { method: 'DELETE', headers: TUS });
    delete store[fp];
  }
  writeStore(store);
  updateHint();
}

// The panel's buttons, the room it takes at the bottom, and a warning before the page is left
// while files are still going up.
export function setupUploadPanel() {
  upEl = $('uploads'); upList = $('up-list'); upTitle = $('up-title'); upStats = $('up-stats'); upBar = $('up-total-bar');
  upToggle = $('up-toggle'); upCancelAll = $('up-cancel-all'); upClose = $('up-close'); upHint = $('up-hint'); upLive = $('up-live');
  new ResizeObserver(() => {
    document.documentElement.style.setProperty('--uploads-h', upEl.hidden ? '0px' : upEl.offsetHeight + 'px');
  }).observe(upEl);
  upToggle.addEventListener('click', () => setUpOpen(!upOpen));
  upCancelAll.addEventListener('click', () => { for (const it of items) cancel(it); });
  upClose.addEventListener('click', closePanel);
  $('up-hint-forget').addEventListener('click', forgetUnfinished);
  window.addEventListener('beforeunload', ev => {
    if (items.some(isActive)) { ev.preventDefault(); ev.returnValue = ''; }
  });
}

