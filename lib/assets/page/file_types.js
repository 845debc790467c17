// What kind of file a name is (its icon), and what the browser can show of it.
const TYPES = {
  image: 'jpg jpeg jpe jfif png gif webp bmp svg svgz ico heic heif avif tif tiff psd raw cr2 cr3 nef arw dng orf rw2 xcf',
  video: 'mp4 m4v mkv mov avi webm wmv flv mpg mpeg m2ts mts 3gp ogv vob',
  audio: 'mp3 wav flac aac ogg oga opus m4a wma aif aiff alac mid midi amr ape',
  archive: 'zip rar 7z tar gz tgz bz2 tbz2 xz txz zst lz lzma lz4 cab iso img dmg jar war apk deb rpm',
  pdf: 'pdf',
  text: 'txt text md markdown rst log csv tsv rtf nfo srt vtt sub ass tex org adoc',
  code: 'c h cc cpp cxx hpp hh hxx ino cs java kt kts scala go rs swift m mm py pyw rb php pl pm lua r dart js mjs cjs ts tsx jsx vue svelte json jsonc json5 xml xsl yaml yml toml ini cfg conf env properties html htm xhtml css scss sass less sh bash zsh fish bat cmd ps1 psm1 sql graphql proto gradle cmake make mk dockerfile diff patch asm s hs ml ex exs erl clj elm nim zig v sv vhd'
};
// What the server shows in the browser (its viewing route); everything else is downloaded.
const VIEW = {
  image: 'jpg jpeg png gif webp avif heic',
  video: 'mp4 m4v mov webm mkv',
  audio: 'mp3 m4a aac ogg opus flac wav',
  open: 'pdf txt log md csv tsv srt vtt ini cfg conf json xml yml yaml toml c h cpp py sh html'
};
// Name ending → kind, of each of the lists above: made when first asked.
const byEnding = lists => {
  const of = Object.create(null);
  for (const kind in lists) for (const ext of lists[kind].split(' ')) of[ext] = kind;
  return of;
};
let viewOf = null, typeOf = null;
const BARE_NAMES = { makefile: 'code', dockerfile: 'code', cmakelists: 'code', readme: 'text', license: 'text', changelog: 'text' };

// 'image', 'video', 'audio', 'open' (in its own tab) or '' (downloaded).
export function viewKind(name) {
  const lower = name.toLowerCase(), dot = lower.lastIndexOf('.');
  return dot > 0 ? (viewOf ||= byEnding(VIEW))[lower.slice(dot + 1)] || '' : '';
}
export function fileType(name) {
  const lower = name.toLowerCase(), dot = lower.lastIndexOf('.');
  if (dot > 0 && dot < lower.length - 1) return (typeOf ||= byEnding(TYPES))[lower.slice(dot + 1)] || 'file';
  return BARE_NAMES[lower.replace(/^\./, '')] || 'file';
}
export function isMediaFolder(list) {
  let files = 0, media = 0;
  for (const e of list) {
    if (e.dir) continue;
    files++;
    const type = fileType(e.name);
    if (type === 'image' || type === 'video') media++;
  }
  return media * 2 > files;
}
