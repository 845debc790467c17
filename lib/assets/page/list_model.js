// A folder's listing made into the page's entries, and the orders they are shown in.
import { parseLocal } from './format.js';

// Made when first needed, as the formatters are (see format.js): a folder that comes in order
// from the server may never need it.
let collator = null;
const collate = (a, b) => (collator ||= new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })).compare(a, b);
const byName = (a, b) => collate(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

// For a big folder of plain ASCII names, a key per name that orders exactly like the collator does
// (each character's rank among all printable ASCII characters in the collator's own order; a run of
// digits by its length, then its digits), compared as plain strings: twice as fast as the collator.
let asciiRanks = null;
function asciiSortKey(name) {
  if (!asciiRanks) {
    const chars = [];
    for (let c = 32; c < 127; c++) chars.push(String.fromCharCode(c));
    chars.sort(collate);
    asciiRanks = new Map();
    let rank = 0;
    chars.forEach((c, i) => {
      if (i && collate(chars[i - 1], c) !== 0) rank++;
      asciiRanks.set(c, String.fromCharCode(48 + rank));
    });
  }
  let key = '';
  for (let i = 0; i < name.length;) {
    const c = name[i];
    if (c >= '0' && c <= '9') {
      let end = i, first = i;
      while (end < name.length && name[end] >= '0' && name[end] <= '9') end++;
      while (first < end - 1 && name[first] === '0') first++;
      key += asciiRanks.get('0') + String.fromCharCode(148 + end - first) + name.slice(first, end);
      i = end;
    } else {
      key += asciiRanks.get(c);
      i++;
    }
  }
  return key;
}
export const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;
const byKey = (a, b) => a.sortKey < b.sortKey ? -1 : a.sortKey > b.sortKey ? 1 : byName(a, b);

// How the page shows a folder at first: folders first, each kind in name order. The server sends
// a folder in this order (the page asks for it).
export const shownFirstOrder = (a, b) => a.dir !== b.dir ? (a.dir ? -1 : 1) : byName(a, b);

// Numbers entries in name order (the number decides among entries of the same kind); when
// `checked` they are known to be in the order above already and numbered so. True when the order
// was not that already.
export function sortByName(list, checked) {
  if (checked || inOrder(list)) {
    if (!checked) list.forEach((e, i) => { e.rank = i; });
    return false;
  }
  if (list.length > 2000 && list.every(e => PRINTABLE_ASCII.test(e.name))) {
    for (const e of list) e.sortKey = asciiSortKey(e.name);
    list.sort(byKey);
  } else {
    list.sort(byName);
  }
  list.forEach((e, i) => { e.rank = i; });
  return true;
}
function inOrder(list) {
  for (let i = 1; i < list.length; i++) if (shownFirstOrder(list[i - 1], list[i]) > 0) return false;
  return true;
}

// One entry of a listing (an object of the server's JSON array), or null when it is not one.
export function prepareEntry(it) {
  if (!it || typeof it.name !== 'string' || it.name === '') return null;
  const dir = it.isDirectory === true;
  const size = !dir && typeof it.size === 'number' && it.size >= 0 ? it.size : null;
  const t = parseLocal(it.lastModified);
  return { name: it.name, dir, size, t: isNaN(t) ? null : t, mod: typeof it.lastModified === 'string' ? it.lastModified : '',
    sortKey: '', key: '', rank: 0, html: '', tile: null, at: 0, thumb: null, noThumb: false };
}

// The order chosen with the sort buttons, kept between visits (restoreSort reads it back when the
// page starts). Folders always come first.
export const sort = { key: 'name', dir: 1 };
export function restoreSort() {
  try {
    const saved = JSON.parse(localStorage.getItem('tessaline.sort') || 'null');
    if (saved && ['name', 'size', 'date'].includes(saved.key) && (saved.dir === 1 || saved.dir === -1)) { sort.key = saved.key; sort.dir = saved.dir; }
  } catch (e) { /* private mode or bad value: keep defaults */ }
}

export function sortBy(key) {
  if (key === sort.key) sort.dir = -sort.dir;
  else { sort.key = key; sort.dir = key === 'name' ? 1 : -1; } // biggest and newest first feel natural
  try { localStorage.setItem('tessaline.sort', JSON.stringify(sort)); } catch (e) { /* ignore */ }
}

export function compare(a, b) {
  if (a.dir !== b.dir) return a.dir ? -1 : 1;
  let d = 0;
  if (sort.key === 'size') d = (a.size == null ? -1 : a.size) - (b.size == null ? -1 : b.size);
  else if (sort.key === 'date') d = (a.t == null ? -Infinity : a.t) - (b.t == null ? -Infinity : b.t);
  if (d) return d * sort.dir;
  d = a.rank - b.rank;
  return sort.key === 'name' ? d * sort.dir : d;
}
