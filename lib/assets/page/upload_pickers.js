// Picking files and folders to upload (the Upload menu), and dropping them on the page.
import { $, mkdirDialog, uploadMenu } from './dom.js';
import { folder, server } from './state.js';
import { splitPath } from './paths.js';
import { addUploads } from './upload_client.js';
import { viewerOpen } from './viewer.js';
import { openTextDialog } from './texts.js';

let uploadButton, filesInput, folderInput, dropZone;  // found by setupUploadPickers

function closeMenu(focusButton) {
  if (uploadMenu.hidden) return;
  uploadMenu.hidden = true;
  uploadButton.setAttribute('aria-expanded', 'false');
  if (focusButton) uploadButton.focus();
}

// A dropped folder is walked with the entries API (or file system handles where only those
// are offered), so its files keep their places; its empty folders are made too.
const WALK_LIMIT = 100000;
async function walkDrop(dataTransfer) {
  const roots = [];
  // Every item must be taken before the first await: the drop's data is gone afterwards.
  for (const item of dataTransfer.items || []) {
    if (item.kind !== 'file') continue;
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry) roots.push({ entry });
    else if (item.getAsFileSystemHandle) roots.push({ handle: item.getAsFileSystemHandle(), file: item.getAsFile() });
    else { const file = item.getAsFile(); if (file) roots.push({ file }); }
  }
  if (!roots.length) for (const file of dataTransfer.files || []) roots.push({ file });
  const files = [], folders = [];
  const fileOf = entry => new Promise((resolve, reject) => entry.file(resolve, reject));
  const readSome = reader => new Promise((resolve, reject) => reader.readEntries(resolve, reject));
  async function walkEntry(entry, rel, depth) {
    if (files.length >= WALK_LIMIT) return;
    if (entry.isFile) { files.push({ file: await fileOf(entry), rel }); return; }
    if (!entry.isDirectory || depth > 64) return;
    const here = rel.concat(entry.name), reader = entry.createReader();
    let found = 0;
    for (let batch; (batch = await readSome(reader)).length;) {
      found += batch.length;
      for (const child of batch) await walkEntry(child, here, depth + 1);
    }
    if (!found) folders.push(here);
  }
  async function walkHandle(handle, rel, depth) {
    if (files.length >= WALK_LIMIT) return;
    if (handle.kind === 'file') { files.push({ file: await handle.getFile(), rel }); return; }
    if (depth > 64) return;
    const here = rel.concat(handle.name);
    let found = 0;
    for await (const child of handle.values()) { found++; await walkHandle(child, here, depth + 1); }
    if (!found) folders.push(here);
  }
  for (const root of roots) {
    try {
      if (root.entry) await walkEntry(root.entry, [], 0);
      else if (root.handle) {
        const handle = await root.handle.catch(() => null);
        if (handle) await walkHandle(handle, [], 0);
        else if (root.file) files.push({ file: root.file, rel: [] });
      } else files.push({ file: root.file, rel: [] });
    } catch (e) { /* unreadable: skipped */ }
  }
  return { files, folders };
}
const carriesFiles = ev => server.uploadsAllowed && ev.dataTransfer && [...ev.dataTransfer.types].includes('Files') &&
  !viewerOpen() && !mkdirDialog.open;

// The Upload menu and its file pickers, and files dropped anywhere on the page.
export function setupUploadPickers() {
  uploadButton = $('upload-button'); filesInput = $('upload-files'); folderInput = $('upload-folder'); dropZone = $('drop-zone');
  uploadButton.addEventListener('click', () => {
    const open = uploadMenu.hidden;
    uploadMenu.hidden = !open;
    uploadButton.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (open) uploadMenu.querySelector('button:not([hidden])').focus();
  });
  uploadMenu.addEventListener('keydown', ev => {
    const opts = [...uploadMenu.querySelectorAll('button:not([hidden])')], at = opts.indexOf(document.activeElement);
    if (ev.key === 'Escape') { closeMenu(true); ev.preventDefault(); }
    else if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      opts[(at + (ev.key === 'ArrowDown' ? 1 : opts.length - 1)) % opts.length].focus(); ev.preventDefault();
    }
  });
  document.addEventListener('click', ev => {
    if (!uploadMenu.hidden && !ev.target.closest('.menu-wrap')) closeMenu(false);
  });
  uploadMenu.parentElement.addEventListener('focusout', ev => {
    if (ev.relatedTarget && !uploadMenu.parentElement.contains(ev.relatedTarget)) closeMenu(false);
  });
  $('pick-files').addEventListener('click', () => { closeMenu(false); filesInput.click(); });
  $('pick-folder').addEventListener('click', () => { closeMenu(false); folderInput.click(); });
  $('pick-text').addEventListener('click', () => { closeMenu(false); openTextDialog(); });
  if (!('webkitdirectory' in folderInput)) $('pick-folder').hidden = true;
  filesInput.addEventListener('change', () => {
    addUploads([...filesInput.files].map(file => ({ file, rel: [] })));
    filesInput.value = '';
  });
  folderInput.addEventListener('change', () => {
    addUploads([...folderInput.files].map(file => ({ file, rel: splitPath(file.webkitRelativePath).slice(0, -1) })));
    folderInput.value = '';
  });

  window.addEventListener('dragenter', ev => {
    if (!carriesFiles(ev)) return;
    ev.preventDefault();
    const cur = folder.cur;
    $('drop-where').textContent = 'Into ' + (cur.length ? '“' + cur[cur.length - 1] + '”' : 'the shared folder');
    dropZone.hidden = false;
  });
  window.addEventListener('dragover', ev => {
    if (!carriesFiles(ev)) return;
    ev.preventDefault();
    ev.dataTransfer.dropEffect = 'copy';
    dropZone.hidden = false;
  });
  dropZone.addEventListener('dragleave', ev => { if (!ev.relatedTarget || !dropZone.contains(ev.relatedTarget)) dropZone.hidden = true; });
  window.addEventListener('drop', async ev => {
    dropZone.hidden = true;
    if (!carriesFiles(ev)) return;
    ev.preventDefault();
    const { files, folders } = await walkDrop(ev.dataTransfer);
    addUploads(files, folders);
  });
}
