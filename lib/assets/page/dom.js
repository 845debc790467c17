// Elements that several parts of the page work with.
export const $ = id => document.getElementById(id);
export const listEl = $('list');
export const filterEl = $('filter');
