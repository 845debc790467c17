// The markup of a row of the list and of a tile of the grid. Built the first time an entry is
// drawn, and kept on it.
import { folder } from './state.js';
import { esc, humanSize, humanDate, isoLocal, longFmt, numFmt } from './format.js';
import { fileType, viewKind } from './file_types.js';
import { keyed, pageUrl } from './paths.js';

// "/files/..." or "/view/..." of an entry of the open folder, with its key.
export const entryUrl = (route, e) => keyed(route + folder.rowPrefix + encodeURIComponent(e.name), folder.rowKey);

export function rowHtml(e) {
  const segs = folder.rowSegs, prefix = folder.rowPrefix;
  const n = esc(e.name);
  const when = e.t == null ? '<span class="d"></span>'
    : '<time class="d" datetime="' + isoLocal(e.t) + '" title="' + esc(longFmt.format(e.t)) + '">' + esc(humanDate(e.t)) + '</time>';
  if (e.dir) {
    return '<li class="row t-folder" data-kind="dir" data-name="' + n + '"><a class="e" data-dir href="' +
      esc(pageUrl(segs.concat(e.name))) + '"><svg class="ic" aria-hidden="true"><use href="#i-folder"/></svg><span class="n" title="' + n + '">' + n +
      '</span><span class="m"><span class="s"></span>' + when + '</span><span class="vh">, folder</span><svg class="go" aria-hidden="true"><use href="#i-chev"/></svg></a><span class="dl dl-space" aria-hidden="true"></span></li>';
  }
  const { type, main, action, dl } = fileLinks(e);
  const sz = e.size == null ? '' : '<span class="s" title="' + numFmt.format(e.size) + ' bytes">' + humanSize(e.size) + '</span>';
  return '<li class="row t-' + type + '" data-kind="file" data-name="' + n + '"><a class="e" ' + main +
    '><svg class="ic" aria-hidden="true"><use href="#i-' + type + '"/></svg><span class="n" title="' + n + '">' + n +
    '</span><span class="m">' + (sz || '<span class="s"></span>') + when + '</span><span class="vh">, ' + action + '</span></a>' + dl + '</li>';
}

// A file opens what the browser can show (images and media in the page, text and PDF in its own
// viewer) and downloads the rest; its download button always downloads. The same in both views.
function fileLinks(e) {
  const type = fileType(e.name), view = viewKind(e.name);
  const files = esc(entryUrl('/files/', e)), shown = esc(entryUrl('/view/', e));
  const main = !view ? 'href="' + files + '" download'
    : view === 'open' ? 'href="' + shown + '" target="_blank" rel="noopener"'
    : 'href="' + shown + '" data-view="' + view + '"';
  const action = !view ? 'download' : view === 'open' ? 'open' : view === 'image' ? 'view' : 'play';
  return { type, main, action, dl: downloadButton(files, e.name) };
}

// The download button beside a file's name; `href` is escaped already.
export const downloadButton = (href, name) => '<a class="dl" href="' + href + '" download aria-label="Download ' + esc(name) +
  '"><svg aria-hidden="true"><use href="#i-down"/></svg></a>';

// A tile of the grid: the file's icon in a square (its picture over it once loaded), the name
// under it, and for files the download button beside the name.
export function tileHtml(e) {
  const n = esc(e.name), name = '<span class="n" title="' + n + '">' + n + '</span>';
  if (e.dir) {
    return '<li class="tile t-folder" data-kind="dir" data-name="' + n + '"><a class="e" data-dir href="' + esc(pageUrl(folder.rowSegs.concat(e.name))) +
      '"><span class="pic"><svg class="ic" aria-hidden="true"><use href="#i-folder"/></svg></span>' + name + '<span class="vh">, folder</span></a></li>';
  }
  const { type, main, action, dl } = fileLinks(e);
  return '<li class="tile t-' + type + '" data-kind="file" data-name="' + n + '"><a class="e" ' + main +
    '><span class="pic"><svg class="ic" aria-hidden="true"><use href="#i-' + type + '"/></svg></span>' + name +
    '<span class="vh">, ' + action + (e.size == null ? '' : ', ' + humanSize(e.size)) + '</span></a>' + dl + '</li>';
}
