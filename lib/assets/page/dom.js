// Elements that several parts of the page work with, found once the page starts (main.js calls
// findElements before it sets up the parts).
export const $ = id => document.getElementById(id);
export let listEl = null, filterEl = null, panelEl = null, summaryEl = null, emptyEl = null, noMatchEl = null,
  uploadMenu = null, mkdirDialog = null;

export function findElements() {
  listEl = $('list');
  filterEl = $('filter');
  panelEl = $('panel');
  summaryEl = $('summary'); emptyEl = $('empty-state'); noMatchEl = $('no-matches');
  uploadMenu = $('upload-menu'); mkdirDialog = $('mkdir-dialog');
}
