// Elements that several parts of the page work with.
export const $ = id => document.getElementById(id);
export const listEl = $('list');
export const filterEl = $('filter');
export const panelEl = $('panel');
export const summaryEl = $('summary'), emptyEl = $('empty-state'), noMatchEl = $('no-matches');
export const uploadMenu = $('upload-menu'), mkdirDialog = $('mkdir-dialog');
