// The New folder dialog.
import { $, mkdirDialog } from './dom.js';
import { folder } from './state.js';
import { folderText } from './paths.js';
import { ask, reasonOf } from './api.js';
import { load } from './navigation.js';
import { focusRow } from './placement.js';
import { settingsChanged } from './settings.js';

let mkdirName, mkdirError;  // found by setupNewFolder

function openNewFolderDialog() {
  mkdirName.value = '';
  mkdirError.hidden = true;
  const cur = folder.cur;
  $('mkdir-where').textContent = 'In ' + (cur.length ? '“' + cur[cur.length - 1] + '”' : 'the shared folder');
  mkdirDialog.showModal();
  mkdirName.focus();
}
async function makeFolder(ev) {
  ev.preventDefault();
  const name = mkdirName.value.trim(), create = $('mkdir-create');
  const say = text => { mkdirError.textContent = text; mkdirError.hidden = false; mkdirName.focus(); };
  if (!name) return say('Type a name for the folder.');
  if (/[/\\]/.test(name)) return say('A folder name cannot contain “/” or “\\”.');
  if (name === '.' || name === '..') return say('A folder cannot be named “' + name + '”.');
  const segs = folder.cur.concat(name);
  create.disabled = true;
  const r = await ask('/api/mkdir?path=' + encodeURIComponent(folderText(segs)), { method: 'POST' });
  create.disabled = false;
  if (r.status === 201) {
    mkdirDialog.close();
    await load(folder.cur, { quiet: true });
    const i = folder.shown.findIndex(e => e.dir && e.name === name);
    if (i >= 0) focusRow(i, false);
    return;
  }
  if (r.status === 403) settingsChanged();
  say(r.status === 404 ? 'The open folder no longer exists: ' + reasonOf(r) : reasonOf(r));
}

export function setupNewFolder() {
  mkdirName = $('mkdir-name'); mkdirError = $('mkdir-error');
  $('new-folder').addEventListener('click', openNewFolderDialog);
  $('mkdir-cancel').addEventListener('click', () => mkdirDialog.close());
  mkdirName.addEventListener('input', () => { mkdirError.hidden = true; });
  $('mkdir-form').addEventListener('submit', makeFolder);
}

