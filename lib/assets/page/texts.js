// Text between the PC and this page. The PC's latest text shows as a card at the top ("Text from
// the PC"), as text: line breaks kept, links clickable, never markup. It comes over one event
// stream per page, open only while the page is in view (a hidden tab gives its connection back to
// the browser's few per server, and gets the latest text again when it comes back). Where uploads
// are allowed, the Upload menu also sends a text to the PC.
import { $ } from './dom.js';
import { humanDate, parseLocal, resetClock } from './format.js';
import { ask, reasonOf } from './api.js';
import { settingsChanged } from './settings.js';

let card, body, when, note;  // the card of the PC's text, found by setupTexts
let shown = null, dismissed = '', source = null, retries = 0;

// Addresses in the text become links that open in a new tab; everything else stays text.
function fill(el, text) {
  el.replaceChildren();
  const links = /\bhttps?:\/\/[^\s<>"'`]+/gi;
  let at = 0;
  for (const m of text.matchAll(links)) {
    let url = m[0];
    while (/[.,;:!?)\]}]$/.test(url)) url = url.slice(0, -1);  // "see https://x.org." ends the link before the dot
    if (m.index > at) el.append(text.slice(at, m.index));
    const a = document.createElement('a');
    a.href = url;
    a.target = '_blank';
    a.rel = 'noopener noreferrer';
    a.textContent = url;
    el.append(a);
    at = m.index + url.length;
  }
  if (at < text.length) el.append(text.slice(at));
}

// A text is told apart by its number and its time: the numbers start again when the PC's program
// does, while a page may stay open across that.
const keyOf = posted => posted.id + '|' + posted.sent;
function showText(posted) {
  if (!posted || typeof posted.text !== 'string' || keyOf(posted) === dismissed) return;
  if (shown && keyOf(shown) === keyOf(posted)) return;
  shown = posted;
  fill(body, posted.text);
  resetClock();
  const t = parseLocal(posted.sent);
  when.textContent = isNaN(t) ? '' : humanDate(t);
  when.dateTime = typeof posted.sent === 'string' ? posted.sent.slice(0, 19) : '';
  note.textContent = '';
  card.hidden = false;
}

function connect() {
  if (source || document.visibilityState !== 'visible' || typeof EventSource !== 'function') return;
  source = new EventSource('/api/text/events');
  source.addEventListener('open', () => { retries = 0; });
  source.addEventListener('text', ev => {
    try { showText(JSON.parse(ev.data)); } catch (e) { /* not a text */ }
  });
  source.addEventListener('error', () => {
    // The browser tries again by itself after a lost connection; a refusal (too many pages open,
    // the login) closes the stream, and the page asks again later, less often each time.
    if (!source || source.readyState !== EventSource.CLOSED) return;
    source = null;
    retries = Math.min(retries + 1, 6);
    setTimeout(connect, 5000 * retries);
  });
}
function disconnect() {
  if (source) source.close();
  source = null;
}

// Copying: the clipboard API where the browser allows it (it needs a secure page, which a page
// from the local network is not), else the text selected in a hidden field and copied as a
// selection is.
export async function copyText(text) {
  if (window.isSecureContext && navigator.clipboard && navigator.clipboard.writeText) {
    try { await navigator.clipboard.writeText(text); return true; } catch (e) { /* refused: the old way */ }
  }
  // Read-only, so that a phone shows no keyboard for it; 16 px, so that iOS does not zoom in.
  const area = document.createElement('textarea'), before = document.activeElement;
  area.value = text;
  area.readOnly = true;
  area.className = 'copy-source';
  area.setAttribute('aria-hidden', 'true');
  document.body.append(area);
  area.focus();
  area.select();
  area.setSelectionRange(0, text.length);  // iOS selects only this way
  let copied = false;
  try { copied = document.execCommand('copy'); } catch (e) { copied = false; }
  area.remove();
  if (before && before.focus) before.focus();
  return copied;
}

async function copyShown() {
  if (!shown) return;
  const copied = await copyText(shown.text);
  note.textContent = copied ? 'Copied' : 'Could not copy: select the text and copy it';
  if (!copied) {
    const range = document.createRange();
    range.selectNodeContents(body);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }
}
function dismissShown() {
  dismissed = shown ? keyOf(shown) : '';
  shown = null;
  card.hidden = true;
}

// Sending a text to the PC.
let dialog, input, error, sendButton, sent;  // the dialog, found by setupTexts
const LIMIT = 64 * 1024;
export function openTextDialog() {
  error.hidden = true;
  dialog.showModal();
  input.focus();
}
async function sendText(ev) {
  ev.preventDefault();
  const text = input.value;
  const say = t => { error.textContent = t; error.hidden = false; input.focus(); };
  if (!text.trim()) return say('Type or paste the text to send.');
  if (new TextEncoder().encode(text).length > LIMIT) return say('The text is longer than 64 KiB.');
  sendButton.disabled = true;
  const r = await ask('/api/text', { method: 'POST', body: text, headers: { 'Content-Type': 'text/plain; charset=utf-8' } });
  sendButton.disabled = false;
  if (r.status === 201) {
    input.value = '';
    dialog.close();
    sent.hidden = false;
    clearTimeout(sent.timer);
    sent.timer = setTimeout(() => { sent.hidden = true; }, 4000);
    return;
  }
  if (r.status === 403) settingsChanged();
  say(r.status === 0 ? 'The PC could not be reached. Try again.' : reasonOf(r));
}

// The card's stream, opened while the page is in view, its buttons, and the dialog's.
export function setupTexts() {
  card = $('pc-text'); body = $('pc-text-body'); when = $('pc-text-time'); note = $('pc-text-note');
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') connect(); else disconnect(); });
  // After the first screen: the stream holds one of the browser's connections for as long as it is open.
  if (document.readyState === 'complete') setTimeout(connect, 300);
  else window.addEventListener('load', () => setTimeout(connect, 300), { once: true });
  $('pc-text-copy').addEventListener('click', copyShown);
  $('pc-text-close').addEventListener('click', dismissShown);
  dialog = $('text-dialog'); input = $('text-input'); error = $('text-error'); sendButton = $('text-send');
  sent = $('text-sent');
  $('text-cancel').addEventListener('click', () => dialog.close());
  input.addEventListener('input', () => { error.hidden = true; });
  $('text-form').addEventListener('submit', sendText);
}
