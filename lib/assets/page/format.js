// Texts for people: escaped markup, sizes, counts, dates and durations.
const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const esc = s => String(s).replace(/[&<>"']/g, c => ESC[c]);
export const fold = s => s.normalize('NFC').toLowerCase();

const UNITS = ['KB', 'MB', 'GB', 'TB', 'PB'];
export function humanSize(n) {
  if (n < 1024) return n + ' B';
  let i = -1;
  do { n /= 1024; i++; } while (n >= 1023.5 && i < UNITS.length - 1); // never "1024 KB"
  return (n < 10 ? Math.round(n * 10) / 10 : Math.round(n)) + ' ' + UNITS[i];
}
// Formatters are made when first used: making the first of them loads the browser's locale data,
// tens of milliseconds on a phone, which would otherwise delay the page's first screen.
const FORMATS = {
  number: () => new Intl.NumberFormat(),
  time: () => new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' }),
  day: () => new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' }),
  fullDay: () => new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'short', day: 'numeric' }),
  long: () => new Intl.DateTimeFormat(undefined, { dateStyle: 'full', timeStyle: 'medium' }),
};
const madeFormats = {};
const formatted = (kind, v) => (madeFormats[kind] ||= FORMATS[kind]()).format(v);
export const numFmt = { format: v => formatted('number', v) };
export const plural = (n, one, many) => numFmt.format(n) + ' ' + (n === 1 ? one : many);
export const ofSize = (done, total) => humanSize(done) + ' of ' + humanSize(total);
export function duration(secs) {
  secs = Math.max(1, Math.round(secs));
  if (secs < 60) return secs + ' s';
  if (secs < 3600) return Math.floor(secs / 60) + ' min' + (secs % 60 && secs < 600 ? ' ' + secs % 60 + ' s' : '');
  return Math.floor(secs / 3600) + ' h ' + Math.floor(secs % 3600 / 60) + ' min';
}

const timeFmt = { format: v => formatted('time', v) };
const dayFmt = { format: v => formatted('day', v) };
const fullDayFmt = { format: v => formatted('fullDay', v) };
export const longFmt = { format: v => formatted('long', v) };

// The server sends local time without a zone, sometimes with microseconds. The start of each hour
// is worked out once (a big folder has many files from the same hour); the rest is arithmetic.
const hourStarts = new Map();
const isDigit = (s, i) => { const c = s.charCodeAt(i); return c >= 48 && c <= 57; };
const digit = (s, i) => s.charCodeAt(i) - 48;
export function parseLocal(s) {
  if (typeof s !== 'string') return NaN;
  // The server's own form, "2025-01-31T09:41:05.123456", read by position: a big folder has
  // 100,000 of them. Anything else goes the long way below.
  const n = s.length;
  if (n >= 19 && n <= 26 && s.charCodeAt(10) === 84 && s.charCodeAt(13) === 58 && s.charCodeAt(16) === 58 &&
      (n === 19 || (n > 20 && s.charCodeAt(19) === 46)) && isDigit(s, 14) && isDigit(s, 15) && isDigit(s, 17) && isDigit(s, 18)) {
    const hour = s.slice(0, 13);
    let start = hourStarts.get(hour);
    if (start === undefined && /^\d{4}-\d\d-\d\dT\d\d$/.test(hour)) start = hourStart(hour);
    let ms = 0, fraction = true;
    for (let i = 20; i < n; i++) {
      if (!isDigit(s, i)) { fraction = false; break; }
      if (i < 23) ms += digit(s, i) * (i === 20 ? 100 : i === 21 ? 10 : 1);
    }
    if (start !== undefined && fraction) return start + (digit(s, 14) * 10 + digit(s, 15)) * 60000 + (digit(s, 17) * 10 + digit(s, 18)) * 1000 + ms;
  }
  const m = /^(\d{4})-(\d\d)-(\d\d)[T ](\d\d):(\d\d):(\d\d)(?:\.(\d{1,3})\d*)?$/.exec(s.trim());
  if (!m) return NaN;
  return hourStart(m[1] + '-' + m[2] + '-' + m[3] + 'T' + m[4]) + +m[5] * 60000 + +m[6] * 1000 + (m[7] ? +(m[7] + '00').slice(0, 3) : 0);
}
// The start of the hour "YYYY-MM-DDTHH" (local time), worked out once per hour.
function hourStart(hour) {
  let start = hourStarts.get(hour);
  if (start === undefined) {
    start = new Date(+hour.slice(0, 4), +hour.slice(5, 7) - 1, +hour.slice(8, 10), +hour.slice(11, 13)).getTime();
    hourStarts.set(hour, start);
  }
  return start;
}

let today0, tomorrow0, yesterday0, yearNow;
// Dates are told relative to today: called before a folder's dates are shown.
export function resetClock() {
  const d = new Date(); d.setHours(0, 0, 0, 0);
  today0 = d.getTime(); yearNow = d.getFullYear();
  d.setDate(d.getDate() + 1); tomorrow0 = d.getTime();
  d.setDate(d.getDate() - 2); yesterday0 = d.getTime();
}
export function humanDate(t) {
  if (today0 === undefined) resetClock();
  const d = new Date(t);
  if (t >= today0 && t < tomorrow0) return 'Today, ' + timeFmt.format(d);
  if (t >= yesterday0 && t < today0) return 'Yesterday, ' + timeFmt.format(d);
  if (d.getFullYear() === yearNow) return dayFmt.format(d) + ', ' + timeFmt.format(d);
  return fullDayFmt.format(d);
}
export function isoLocal(t) {
  const d = new Date(t), p = n => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + 'T' + p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());
}
