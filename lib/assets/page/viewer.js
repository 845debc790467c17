// The viewer: images one after another (buttons, arrow keys, swipes), video and audio played in
// the page with the browser's own controls. It is a history entry, so Back closes it on a phone.
import { folder } from './state.js';
import { $ } from './dom.js';
import { viewKind } from './file_types.js';
import { keyed } from './paths.js';

let viewerEl, vImg, vVideo, vAudio, vErr, vPrev, vNext, vDl, vClose;  // found by setupViewer
let viewList = [], viewAt = 0, viewReturn = null, viewFolder = '', viewKey = '';

export const viewerOpen = () => !viewerEl.hidden;

// "/files/..." or "/view/..." of a viewed file (viewFolder: its folder, percent-encoded, with "/"),
// with the key that opens it: a video or song the browser hands to an outside player plays there.
const urlOf = (route, e) => keyed(route + viewFolder + encodeURIComponent(e.name), viewKey);

function stopMedia() {
  for (const m of [vVideo, vAudio]) { m.pause(); m.removeAttribute('src'); m.load(); m.hidden = true; }
}
function showViewed() {
  const e = viewList[viewAt], kind = viewKind(e.name), images = kind === 'image';
  stopMedia();
  vImg.hidden = !images; vErr.hidden = true;
  $('viewer-name').textContent = e.name;
  vDl.href = urlOf('/files/', e);
  vDl.setAttribute('aria-label', 'Download ' + e.name);
  vPrev.hidden = vNext.hidden = !images || viewList.length < 2;
  $('viewer-count').textContent = images && viewList.length > 1 ? (viewAt + 1) + ' / ' + viewList.length : '';
  const src = urlOf('/view/', e);
  if (images) {
    vImg.alt = e.name;
    vImg.src = src;
    if (viewList.length > 1) new Image().src = urlOf('/view/', viewList[(viewAt + 1) % viewList.length]);
  } else {
    const m = kind === 'video' ? vVideo : vAudio;
    m.hidden = false;
    m.src = src;
    m.play().catch(() => { /* autoplay refused: the controls are there */ });
  }
}
// Shows `e`, an entry of the open folder (the other pictures shown there come with it), or with
// `alone` only that file of the folder `prefix` (a search result, with its own `key`).
export function openViewer(e, trigger, alone) {
  const images = viewKind(e.name) === 'image';
  viewFolder = alone ? alone.prefix : folder.rowPrefix;
  viewKey = alone ? alone.key || '' : folder.rowKey;
  viewList = images && !alone ? folder.shown.filter(x => !x.dir && viewKind(x.name) === 'image') : [e];
  viewAt = Math.max(0, viewList.indexOf(e));
  viewReturn = trigger;
  viewerEl.hidden = false;
  document.body.classList.add('viewing');
  history.pushState(Object.assign({}, history.state, { viewer: true }), '');
  showViewed();
  vClose.focus({ preventScroll: true });
}
export function hideViewer() {
  stopMedia();
  vImg.removeAttribute('src');
  viewerEl.hidden = true;
  document.body.classList.remove('viewing');
  if (viewReturn && viewReturn.isConnected) viewReturn.focus({ preventScroll: true });
}
function closeViewer() {
  if (history.state && history.state.viewer) history.back(); // popstate hides it
  else hideViewer();
}
function moveViewer(d) {
  if (viewList.length < 2 || viewKind(viewList[viewAt].name) !== 'image') return;
  viewAt = (viewAt + d + viewList.length) % viewList.length;
  showViewed();
}
// The viewer's controls, keys and swipes, and a click on a picture, a video or a song of the open
// folder.
export function setupViewer() {
  viewerEl = $('viewer'); vImg = $('viewer-image'); vVideo = $('viewer-video'); vAudio = $('viewer-audio'); vErr = $('viewer-error');
  vPrev = $('viewer-prev'); vNext = $('viewer-next'); vDl = $('viewer-download'); vClose = $('viewer-close');
  vClose.addEventListener('click', closeViewer);
  vPrev.addEventListener('click', () => moveViewer(-1));
  vNext.addEventListener('click', () => moveViewer(1));
  for (const m of [vImg, vVideo, vAudio]) m.addEventListener('error', () => { if (m.getAttribute('src')) { m.hidden = true; vErr.hidden = false; } });
  const stage = $('viewer-stage');
  stage.addEventListener('click', ev => { if (ev.target.id === 'viewer-stage') closeViewer(); });
  let swipe = null;
  stage.addEventListener('pointerdown', ev => { if (ev.pointerType !== 'mouse') swipe = { x: ev.clientX, y: ev.clientY }; });
  stage.addEventListener('pointerup', ev => {
    if (!swipe) return;
    const dx = ev.clientX - swipe.x, dy = ev.clientY - swipe.y;
    swipe = null;
    if (Math.abs(dx) > 50 && Math.abs(dx) > 1.5 * Math.abs(dy)) moveViewer(dx < 0 ? 1 : -1);
  });
  stage.addEventListener('pointercancel', () => { swipe = null; });
  viewerEl.addEventListener('keydown', ev => {
    if (ev.key === 'Escape') { closeViewer(); ev.preventDefault(); }
    else if ((ev.key === 'ArrowRight' || ev.key === 'ArrowLeft') && !vImg.hidden) { moveViewer(ev.key === 'ArrowRight' ? 1 : -1); ev.preventDefault(); }
    else if (ev.key === 'Tab') {  // keep the focus inside the dialog
      const stops = [...viewerEl.querySelectorAll('button, a, video, audio')].filter(el => !el.hidden && el.offsetParent !== null);
      const at = stops.indexOf(document.activeElement);
      const to = ev.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at + 1) % stops.length;
      if (stops.length) { stops[to].focus(); ev.preventDefault(); }
    }
  });
  document.addEventListener('click', ev => {
    const a = ev.target.closest && ev.target.closest('#list a[data-view]');
    if (!a || ev.button !== 0 || ev.metaKey || ev.ctrlKey || ev.shiftKey || ev.altKey || ev.defaultPrevented) return;
    const name = a.parentElement.getAttribute('data-name');
    const e = folder.shown.find(x => !x.dir && x.name === name);
    if (!e) return;
    ev.preventDefault();
    openViewer(e, a);
  });
}
