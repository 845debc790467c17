// What the server says of itself: whether it takes uploads (without a yes, no upload control
// shows) and which files it makes thumbnails of. Asked at the start, again whenever the page
// comes back into view and when the server refuses an upload, so a page left open follows the
// uploads switch on the computer without a reload.
import { $ } from './dom.js';
import { server } from './state.js';
import { answerOf, ask, takeEarly } from './api.js';

let uploadActions = null, asking = null, askAgain = false;
// What follows the settings, handed over by main.js: `thumbnailsOn()` asks for the tiles'
// pictures when the server makes them, `uploadsAllowed()` shows the uploads an earlier visit left.
let followers = null;

function apply(settings) {
  server.uploadsAllowed = !!(settings && settings.uploadsAllowed === true);
  const types = settings && Array.isArray(settings.thumbnailTypes) ? settings.thumbnailTypes : [];
  server.thumbTypes = new Set(types.filter(t => typeof t === 'string').map(t => t.toLowerCase()));
  server.thumbsOn = !!(settings && settings.thumbnails === true) && server.thumbTypes.size > 0;
  if (server.thumbsOn) followers.thumbnailsOn();
  server.changesAllowed = !!(settings && settings.changesAllowed === true);
  server.trashName = settings && settings.trash === 'Recycle Bin' ? 'Recycle Bin' : 'trash';
  document.body.classList.toggle('can-change', server.changesAllowed);
  uploadActions.hidden = !server.uploadsAllowed;
  document.body.classList.toggle('can-upload', server.uploadsAllowed);
  if (server.uploadsAllowed) followers.uploadsAllowed();
  document.dispatchEvent(new CustomEvent('settings-changed'));
}

export async function loadSettings() {
  const early = takeEarly('settings', '/api/settings');
  const r = early ? await answerOf(early.response) : await ask('/api/settings', { headers: { Accept: 'application/json' } });
  let settings = null;
  try { settings = r.status === 200 ? JSON.parse(r.text) : null; } catch (e) { /* not JSON: no uploads */ }
  // Not reached (the computer asleep, a passing failure): what the page knew stays.
  if (r.status === 0 && asking) return;
  apply(settings);
}

// Asks the settings again; one request at a time, and one more after it when asked meanwhile.
export function settingsChanged() {
  if (asking) { askAgain = true; return asking; }
  asking = loadSettings().finally(() => {
    asking = null;
    if (askAgain) { askAgain = false; settingsChanged(); }
  });
  return asking;
}

// The settings are asked again whenever the page comes back into view.
export function setupSettings(follow) {
  followers = follow;
  uploadActions = $('upload-actions');
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') settingsChanged(); });
  window.addEventListener('focus', () => settingsChanged());
}
