// Reads a folder's listing while it arrives: each piece of the body is cut after its last whole
// entry, parsed and made into entries, a slice at a time with breaks between, so a folder of
// 100,000 entries is ready soon after its last byte and never holds the page up for long. A small
// folder is read in one piece: for it, breaks and checks only put its first screen off.
import { resetClock } from './format.js';
import { PRINTABLE_ASCII, prepareEntry, shownFirstOrder, sortByName } from './list_model.js';

const SLICE = 256 * 1024;   // characters parsed at once, about 2,500 entries
const EARLY = 400;          // entries enough for a first screen
const BREAK_MS = 40;        // work between two breaks
// Where one entry ends and the next starts. Inside a JSON string every quote is escaped, so this
// is found only between entries.
const BETWEEN = '},{"name":';

// The entries of the listing in `res`, numbered in name order; null when the body is not a JSON
// array of entries. `current()` says whether the page still wants it. While the entries come in
// the order the page shows at first, `early(entries)` is told once when the first few hundred are
// in: the same array, which fills up until the end.
// Without `early` (a small folder), the body is read whole. When all its names are printable
// ASCII, which the server orders as the page does, the entries are numbered in the server's order
// unchecked: `entries.unchecked` says so, and the caller checks the order with sortByName once the
// folder's first screen is on its way (making the browser's collator takes tens of milliseconds on
// a phone). Other names the server leaves in the order of their bytes: those are sorted here.
export async function readListing(res, current, early) {
  resetClock();
  if (!early) return readWhole(res, current);
  const reader = res.body.getReader(), decoder = new TextDecoder();
  const entries = [];
  let text = '', workStart = performance.now(), ordered = true, toldEarly = false;
  const add = items => {
    for (const it of items) {
      const e = prepareEntry(it);
      if (!e) continue;
      if (ordered && entries.length && shownFirstOrder(entries[entries.length - 1], e) > 0) ordered = false;
      e.rank = entries.length;
      entries.push(e);
    }
  };

  // Parses text[0, end] (whole entries after "[" or ","), keeps the rest.
  const take = async end => {
    const items = JSON.parse('[' + text.slice(1, end + 1) + ']');
    text = text.slice(end + 1);
    add(items);
    if (ordered && !toldEarly && early && entries.length >= EARLY) { toldEarly = true; early(entries); }
    if (performance.now() - workStart > BREAK_MS) {
      await new Promise(r => setTimeout(r));
      workStart = performance.now();
    }
  };

  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (!current()) { reader.cancel().catch(() => {}); return null; }
      if (done) break;
      text += decoder.decode(value, { stream: true });
      if (text.charCodeAt(0) !== 91 && text.charCodeAt(0) !== 44) continue;  // not "[" nor ",": read it whole
      // Whole entries up to the last boundary so far, a slice at a time.
      for (let last; (last = text.lastIndexOf(BETWEEN)) >= 0;) {
        await take(last > SLICE ? text.indexOf(BETWEEN, SLICE) : last);
        if (!current()) { reader.cancel().catch(() => {}); return null; }
      }
    }
    text += decoder.decode();
    // What is left: the whole listing (a small folder, or not an array), or its last entries.
    const rest = JSON.parse(text.charCodeAt(0) === 44 ? '[' + text.slice(1) : text);
    if (!Array.isArray(rest)) return null;
    add(rest);
  } catch (err) {
    if (err && err.name === 'AbortError') throw err;
    return null;
  }
  sortByName(entries, ordered);
  return entries;
}

async function readWhole(res, current) {
  let items;
  try {
    items = JSON.parse(await res.text());
  } catch (err) {
    if (err && err.name === 'AbortError') throw err;
    return null;
  }
  if (!current()) return null;
  if (!Array.isArray(items)) return null;
  const entries = [];
  for (const it of items) {
    const e = prepareEntry(it);
    if (!e) continue;
    e.rank = entries.length;
    entries.push(e);
  }
  if (entries.every(e => PRINTABLE_ASCII.test(e.name))) entries.unchecked = true;
  else sortByName(entries, false);
  return entries;
}
