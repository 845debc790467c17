// The folder path in the top bar: "Shared › Docs › 2025". A path longer than the bar folds: the
// folders after "Shared" give way to "…", a link to the last of them, so that the row starts with
// a whole crumb at its left edge and ends with the open folder (which shortens its name with an
// ellipsis only when nothing else is left to fold). Fitted again whenever the bar changes width.
import { esc } from './format.js';
import { pageUrl } from './paths.js';

const SHORTENED_MIN_PX = 64;  // the least a folder's shortened name may have, or it folds
let crumbsNav = null;

export function setupCrumbs(nav) {
  crumbsNav = nav;
  if (typeof ResizeObserver === 'function') new ResizeObserver(fitCrumbs).observe(nav);
  else window.addEventListener('resize', fitCrumbs);
}

export function renderCrumbs(segs) {
  let html = '<ol><li class="crumb-home"><a href="' + esc(pageUrl([])) + '" data-dir' + (segs.length ? '' : ' aria-current="page"') +
    '><svg aria-hidden="true"><use href="#i-home"/></svg><span>Shared</span></a></li>';
  segs.forEach((s, i) => {
    html += '<li><a href="' + esc(pageUrl(segs.slice(0, i + 1))) + '" data-dir' + (i === segs.length - 1 ? ' aria-current="page"' : '') + '><span>' + esc(s) + '</span></a></li>';
  });
  crumbsNav.innerHTML = html + '</ol>';
  // Measured before the next frame: measured now, the page would be laid out here first and again
  // once the folder is in.
  requestAnimationFrame(fitCrumbs);
}

function fitCrumbs() {
  const ol = crumbsNav && crumbsNav.firstElementChild;
  if (!ol || !ol.isConnected) return;
  const old = ol.querySelector('.crumb-more');
  if (old) old.remove();
  const items = Array.from(ol.children);
  for (const li of items) { li.hidden = false; li.querySelector('span').style.maxWidth = ''; }
  crumbsNav.classList.remove('folded');
  ol.scrollLeft = 0;
  if (items.length < 3 || ol.scrollWidth <= ol.clientWidth + 0.5) return;
  // Their widths whole, then the room once "Shared" shows its icon alone beside "…".
  const widths = items.map(li => li.getBoundingClientRect().width);
  crumbsNav.classList.add('folded');
  const more = document.createElement('li');
  more.className = 'crumb-more';
  more.innerHTML = '<a data-dir><span aria-hidden="true">…</span></a>';
  ol.insertBefore(more, items[1]);
  let total = items[0].getBoundingClientRect().width + more.getBoundingClientRect().width;
  for (let i = 1; i < items.length; i++) total += widths[i];
  const room = ol.clientWidth;
  let shownFrom = 1;
  while (total > room + 0.5 && shownFrom < items.length - 1) total -= widths[shownFrom++];
  // The room left over goes to the folder above the ones shown, its name shortened, when enough of
  // it shows to be read.
  const label = items[shownFrom - 1].querySelector('span');
  const labelRoom = room - total - (widths[shownFrom - 1] - label.getBoundingClientRect().width);
  if (shownFrom > 2 && labelRoom >= SHORTENED_MIN_PX) {
    label.style.maxWidth = Math.floor(labelRoom) + 'px';
    shownFrom--;
  }
  const folded = items.slice(1, shownFrom);
  for (const li of folded) li.hidden = true;
  const up = folded[folded.length - 1].querySelector('a'), link = more.firstElementChild;
  link.href = up.getAttribute('href');
  link.title = folded.map(li => li.textContent).join(' › ');
  link.setAttribute('aria-label', up.textContent);
}
