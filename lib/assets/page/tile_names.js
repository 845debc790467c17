// The names under the grid's tiles: at most two lines, a line ends only between words (at a space,
// after "-" or "_", before the "." of an ending, beside a CJK character or an emoji), and a name
// that does not fit so is cut in its middle, "IMG_2024061" over "…45_0001.jpg", so that its ending
// shows. The full name stays in the tile's title and, for screen readers, in a hidden copy when
// the shown one is not it.
//
// Measured with the tiles' own font on a canvas, once per name and width: a tile is fitted as it
// is drawn, and again only when the tiles' width changed (a phone turned, a window resized).
const NAME_LINES = 2;
const CUT_MARK = '…';
const SAFETY_PX = 1;           // canvas and page may round a line's width apart by a fraction
const WIDTHS_KEPT = 4;         // widths whose fitted names are kept (a phone turned back and forth)
const NAMES_KEPT = 20000;      // fitted names kept per width
// Without Intl.Segmenter: a code point with the marks, skin tones and joined parts that follow it.
const GRAPHEME_FALLBACK = /\P{M}[\p{M}\u{1F3FB}-\u{1F3FF}]*(?:\u200D\P{M}[\p{M}\u{1F3FB}-\u{1F3FF}]*)*/gsu;
const WIDE = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Extended_Pictographic}\u3000-\u303F\uFF00-\uFFEF]/u;
// Not at the start of a line: closing marks of Chinese and Japanese text, and the long vowel mark.
const NO_LINE_START = /^[、。，．・：；？！」』）】〕〉》ー々〜\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7)\]}]/u;

let graphemeSplitter;  // Intl.Segmenter where the browser has it, made on first use
let nameCanvas = null;  // the canvas names are measured on, made on first use
let nameFont = '';
const nameBoxWidths = { file: 0, dir: 0 };  // the width of a tile's name, by kind; 0 until measured
const fittedByWidth = new Map();            // font and width -> Map(name -> { lines, cut })

function graphemes(text) {
  if (graphemeSplitter === undefined) {
    graphemeSplitter = typeof Intl === 'object' && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
  }
  return graphemeSplitter ? Array.from(graphemeSplitter.segment(text), s => s.segment) : text.match(GRAPHEME_FALLBACK) || [];
}

// Whether a line may end between graphemes a and b (c follows b): "1.5" stays whole, "IMG_0001"
// may end a line before ".jpg".
function breakBetween(a, b, c) {
  if (NO_LINE_START.test(b)) return false;
  if (/\s$/u.test(a)) return true;
  if (/[-_–—,;)\]}]$/u.test(a) && !/^[-_.,;)\]}]/u.test(b)) return true;
  if (/[\p{L}\p{N}\p{M}]$/u.test(a) && (/^[([{]/u.test(b) || (b === '.' && /^\p{L}/u.test(c || '')))) return true;
  return WIDE.test(a) || WIDE.test(b);
}

// The name in pieces a line may end after: "Sunset ", "over ", "IMG_", "0001", ".jpg".
function wordsOf(chars) {
  const words = [];
  let word = '';
  for (let i = 0; i < chars.length; i++) {
    if (word && breakBetween(chars[i - 1], chars[i], chars[i + 1])) { words.push(word); word = ''; }
    word += chars[i];
  }
  if (word) words.push(word);
  return words;
}

const measure = text => nameCanvas.measureText(text).width;

// The name's lines when it fits whole, ending only between words; null when it does not.
function wholeLines(words, width) {
  const lines = [];
  let line = '';
  for (const word of words) {
    const tried = line + word;
    if (measure(tried.trimEnd()) <= width) { line = tried; continue; }
    if (!line || lines.length + 1 >= NAME_LINES) return null;
    lines.push(line.trimEnd());
    line = word.trimStart();
    if (measure(line.trimEnd()) > width) return null;
  }
  lines.push(line.trimEnd());
  return lines;
}

// The longest count n in [0, most] for which fits(n) holds (fits is true up to some count).
function longest(most, fits) {
  let lo = 0, hi = most;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (fits(mid)) lo = mid; else hi = mid - 1;
  }
  return lo;
}

// The name cut in its middle: its start on the first line (whole words when they fill most of it),
// the cut mark and its end on the last.
function cutLines(chars, words, width) {
  const headChars = longest(chars.length - 1, n => measure(chars.slice(0, n).join('').trimEnd()) <= width);
  let head = chars.slice(0, headChars).join('').trimEnd();
  let taken = 0, byWords = '';
  for (const word of words) {
    if (measure((byWords + word).trimEnd()) > width) break;
    byWords += word; taken += graphemes(word).length;
  }
  if (taken && measure(byWords.trimEnd()) >= 0.6 * width) head = byWords.trimEnd();
  const headCount = taken && head === byWords.trimEnd() ? taken : headChars;
  const room = chars.length - headCount - 1;  // at least one grapheme is left out
  const tailChars = longest(Math.max(0, room), n => measure(CUT_MARK + chars.slice(chars.length - n).join('').trimStart()) <= width);
  const tail = chars.slice(chars.length - tailChars).join('').trimStart();
  return head ? [head, CUT_MARK + tail] : [CUT_MARK + tail];
}

// How `name` shows in a box `width` pixels wide: { lines, cut }.
function fitName(name, width) {
  const key = nameFont + '|' + width;
  let fitted = fittedByWidth.get(key);
  if (!fitted) {
    if (fittedByWidth.size >= WIDTHS_KEPT) fittedByWidth.delete(fittedByWidth.keys().next().value);
    fittedByWidth.set(key, fitted = new Map());
  }
  let shown = fitted.get(name);
  if (shown) return shown;
  const room = width - SAFETY_PX;
  if (measure(name) <= room) shown = { lines: [name], cut: false };
  else {
    const chars = graphemes(name), words = wordsOf(chars);
    const whole = wholeLines(words, room);
    shown = whole ? { lines: whole, cut: false } : { lines: cutLines(chars, words, room), cut: true };
  }
  if (fitted.size >= NAMES_KEPT) fitted.clear();
  fitted.set(name, shown);
  return shown;
}

// The tiles changed size: their names are measured again as they are drawn next.
export function forgetNameWidths() {
  nameBoxWidths.file = nameBoxWidths.dir = 0;
}

function showName(tile, width) {
  const nameEl = tile.querySelector('.n'), name = tile.dataset.name;
  const { lines, cut } = fitName(name, width);
  nameEl.textContent = lines.join('\n');
  nameEl.classList.add('fitted');
  let spoken = nameEl.nextElementSibling;
  if (!spoken || !spoken.classList.contains('spoken-name')) spoken = null;
  // Read aloud, a name on two lines would be two words, a cut one half the name.
  if (cut || lines.length > 1) {
    nameEl.setAttribute('aria-hidden', 'true');
    if (!spoken) {
      spoken = document.createElement('span');
      spoken.className = 'vh spoken-name';
      spoken.textContent = name;
      nameEl.after(spoken);
    }
  } else {
    nameEl.removeAttribute('aria-hidden');
    if (spoken) spoken.remove();
  }
  tile.fittedWidth = width;
}

// Fits the names of the tiles in `listEl` not yet fitted to the tiles' width. The width of each
// kind's name is read from the first such tile once per size of the tiles, before anything is
// written, so a draw lays the page out at most once more.
export function fitTileNames(listEl) {
  if (!nameCanvas) nameCanvas = document.createElement('canvas').getContext('2d');
  if (!nameCanvas) return;
  const tiles = listEl.children;
  for (const kind of ['file', 'dir']) {
    if (nameBoxWidths[kind]) continue;
    const sample = listEl.querySelector(':scope > .tile[data-kind="' + kind + '"] .n');
    if (!sample) continue;
    const box = sample.getBoundingClientRect().width;
    if (!box) continue;
    nameBoxWidths[kind] = Math.floor(box * 4) / 4;
    const cs = getComputedStyle(sample);
    const font = cs.fontStyle + ' ' + cs.fontWeight + ' ' + cs.fontSize + ' ' + cs.fontFamily;
    if (font !== nameFont) { nameFont = font; nameCanvas.font = font; }
  }
  for (let i = 0; i < tiles.length; i++) {
    const tile = tiles[i], width = nameBoxWidths[tile.dataset.kind];
    if (width && tile.fittedWidth !== width) showName(tile, width);
  }
}
