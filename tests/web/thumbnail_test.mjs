// Browser test of the grid view of the web page and its thumbnails, in headless Chromium on a phone
// profile (and once at a desktop width), against the real program and real photos.
//
// The shared folder (made by run_thumbnail_test.py, which passes the photos' colours in
// TESSALINE_SHARE_FACTS):
//   Trip/   12 photos of distinct colours (JPEG and PNG), rotated.jpg (stored 320x160, red left,
//           blue right, EXIF orientation 6), clip.webm, notes.txt, broken.jpg (text), Day 2/,
//           Day 3/first.jpg
//   Docs/   notes.txt, report.pdf, readme.md, scan.jpg
//   Kinds/  a small blue picture under each name ending the server makes thumbnails of (that
//           ffmpeg writes: JPEG, PNG, GIF, WebP, BMP, TIFF), and files of other kinds
//   Names/  files and folders with names long and short, with and without spaces, Japanese, emoji
//           and combining accents (TESSALINE_SHARE_FACTS names them)
//   Many/   IMG_0001.jpg .. IMG_0400.jpg
//   Huge/   IMG_000000.jpg .. IMG_099999.jpg
// Run: TESSALINE_URL=http://127.0.0.1:PORT TESSALINE_ARTIFACTS=DIR TESSALINE_SHARE_FACTS=JSON node thumbnail_test.mjs
// Optional: CHROMIUM=/path/to/chromium (default /usr/bin/chromium).
// Exit code 0 only when every step passed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { READY_MS, check, createRun, eq, fail, recordForeignRequests } from './steps.mjs';

const STEP_TIMEOUT = 20_000;
const TOTAL_TIMEOUT = 240_000;
const PHONE = { width: 393, height: 851 };
const baseUrl = (process.env.TESSALINE_URL || '').replace(/\/+$/, '');
const artifacts = process.env.TESSALINE_ARTIFACTS;
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!baseUrl || !artifacts || !process.env.TESSALINE_SHARE_FACTS) {
  console.error('thumbnail_test: TESSALINE_URL, TESSALINE_ARTIFACTS and TESSALINE_SHARE_FACTS must be set');
  process.exit(2);
}
const origin = new URL(baseUrl).origin;
if (!['127.0.0.1', '[::1]'].includes(new URL(baseUrl).hostname)) { console.error(`thumbnail_test: ${baseUrl} is not on this machine`); process.exit(2); }
const facts = JSON.parse(process.env.TESSALINE_SHARE_FACTS);
const COLOURS = facts.colours;            // photo name -> [r, g, b]
const PHOTOS = Object.keys(COLOURS);
fs.mkdirSync(artifacts, { recursive: true });

const { step, cleanups, finish } = createRun('thumbnails', TOTAL_TIMEOUT);
const sleep = ms => new Promise(r => setTimeout(r, ms));

// The page ------------------------------------------------------------------------------------
const folderUrl = folder => baseUrl + '/' + (folder ? '?path=' + encodeURIComponent(folder) : '');
async function openFolder(page, folder) {
  await page.goto(folderUrl(folder), { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#list > li[data-name]');
}
const isGrid = page => page.$eval('#list', l => l.classList.contains('grid'));
const names = page => page.$$eval('#list > li', els => els.map(el => el.dataset.name));
const tilesInPage = page => page.$$eval('#list > li', els => els.length);
const tile = name => `#list > li[data-name="${name.replace(/["\\]/g, '\\$&')}"]`;
const frame = page => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
// The thumbnail of a tile once it has loaded: its size and the colours at the given points
// (fractions of its width and height), read back through a canvas. null while it has none.
function thumbOf(page, name, points = [[0.5, 0.5]]) {
  return page.evaluate(([n, pts]) => {
    const li = [...document.querySelectorAll('#list > li')].find(el => el.dataset.name === n);
    const img = li && li.querySelector('img.thumb');
    if (!img || !img.complete || !img.naturalWidth || !img.classList.contains('on')) return null;
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = pts.map(([x, y]) => [...g.getImageData(Math.floor(x * (canvas.width - 1)), Math.floor(y * (canvas.height - 1)), 1, 1).data.slice(0, 3)]);
    return { w: img.naturalWidth, h: img.naturalHeight, px };
  }, [name, points]);
}
async function waitThumb(page, name, what) {
  try {
    await page.waitForFunction(n => {
      const li = [...document.querySelectorAll('#list > li')].find(el => el.dataset.name === n);
      const img = li && li.querySelector('img.thumb');
      return img && img.complete && img.naturalWidth > 0 && getComputedStyle(img).opacity === '1';
    }, name, { timeout: STEP_TIMEOUT });
  } catch { fail(`${what}: the thumbnail of ${name} did not show`); }
}
// What a tile shows instead of a thumbnail: its icon, drawn and visible, and no image at all.
async function showsIcon(page, name) {
  return page.evaluate(n => {
    const li = [...document.querySelectorAll('#list > li')].find(el => el.dataset.name === n);
    if (!li) return 'no tile';
    if (li.querySelector('img')) return 'has an image';
    const ic = li.querySelector('.pic svg.ic'), r = ic && ic.getBoundingClientRect();
    return r && r.width > 20 && r.height > 20 && getComputedStyle(ic).visibility === 'visible' ? 'icon' : 'no icon';
  }, name);
}
const near = (a, b, tol) => a.every((v, i) => Math.abs(v - b[i]) <= tol);
// Files and folders whose tile top is on screen below the bars that stay at the top.
function onScreen(page) {
  return page.evaluate(() => {
    const top = document.querySelector('.tools').getBoundingClientRect().bottom;
    return [...document.querySelectorAll('#list > li')].filter(el => {
      const r = el.getBoundingClientRect();
      return r.top >= top - 1 && r.bottom <= window.innerHeight + 1;
    }).map(el => el.dataset.name);
  });
}
async function firstOnScreen(page) {
  const seen = await onScreen(page);
  check(seen.length, 'nothing on screen');
  return seen[0];
}
function viewButton(page, label) { return page.getByRole('button', { name: label, exact: true }); }
async function chooseView(page, label) {
  await viewButton(page, label).click();
  await page.waitForFunction(g => document.getElementById('list').classList.contains('grid') === g, label === 'Grid');
}
async function shot(page, file, options = {}) {
  await frame(page);
  await page.screenshot({ path: path.join(artifacts, file), ...options });
}

// Tile names, as drawn ---------------------------------------------------------------------------
// How each tile shows its name: the lines as laid out on screen (read character by character),
// whether a character is drawn outside the name's box, whether a space ends each line, the title,
// and whether the whole name, laid out by the browser in the same box, breaking only between
// words, would fit its two lines.
function tileNames(page, names) {
  return page.evaluate(names => {
    const chars = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
    return names.map(name => {
      const li = [...document.querySelectorAll('#list > li')].find(el => el.dataset.name === name);
      if (!li) return { name, missing: true };
      const el = li.querySelector('.n'), box = el.getBoundingClientRect();
      const lines = [], spaceAtEnd = [];
      let line = '', lastTop = null, outside = false;
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walk.nextNode(); node; node = walk.nextNode()) {
        for (const { segment, index } of chars.segment(node.data)) {
          if (/^\s+$/u.test(segment)) { line += segment; continue; }
          const range = document.createRange();
          range.setStart(node, index); range.setEnd(node, index + segment.length);
          const r = range.getBoundingClientRect();
          if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5) outside = true;
          if (lastTop !== null && r.top > lastTop + 2) { lines.push(line.replace(/\s+$/u, '')); spaceAtEnd.push(/\s$/u.test(line)); line = ''; }
          lastTop = r.top;
          line += segment;
        }
      }
      lines.push(line.trim());
      const probe = el.cloneNode(false);
      probe.className = 'n';
      probe.style.cssText = 'display: block; height: auto; white-space: normal; overflow-wrap: normal; word-break: normal; -webkit-line-clamp: none';
      probe.textContent = name;
      el.after(probe);
      const lineHeight = parseFloat(getComputedStyle(el).lineHeight);
      const wholeFits = probe.scrollWidth <= probe.clientWidth && probe.getBoundingClientRect().height <= 2 * lineHeight + 1;
      probe.remove();
      return { name, lines: lines.map(l => l.replace(/^\s+/u, '')), spaceAtEnd, outside, title: el.title, wholeFits, width: box.width };
    });
  }, names);
}
const graphemesOf = text => Array.from(new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text), s => s.segment);
const WORD_CHAR = /[\p{L}\p{N}\p{M}]/u;
const SPACELESS_SCRIPT = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Extended_Pictographic}]/u;
const insideWord = (a, b) => WORD_CHAR.test(a) && WORD_CHAR.test(b) && !SPACELESS_SCRIPT.test(a) && !SPACELESS_SCRIPT.test(b);
// Every name shows whole or as a cut in its middle, within two lines of its box, no line ending
// inside a word; a cut one starts and ends as the name does, between characters, with its ending
// there, and only when the whole name would not fit. Returns the shown lines by name.
async function checkTileNames(page, names, where) {
  const shown = {};
  for (const t of await tileNames(page, names)) {
    const what = `${where}: ${JSON.stringify(t.name)}`;
    check(!t.missing, `${what} has no tile`);
    eq(t.title, t.name, `${what}: title`);
    check(!t.outside, `${what} is drawn outside its box: ${JSON.stringify(t.lines)} in ${t.width} px`);
    check(t.lines.length <= 2, `${what} takes ${t.lines.length} lines: ${JSON.stringify(t.lines)}`);
    for (let i = 0; i + 1 < t.lines.length; i++) {
      const a = graphemesOf(t.lines[i]).pop(), b = graphemesOf(t.lines[i + 1])[0];
      check(t.spaceAtEnd[i] || a === '…' || b === '…' || !insideWord(a, b), `${what}: a line ends inside a word: ${JSON.stringify(t.lines)}`);
    }
    const text = t.lines.join('');
    if (!text.includes('…')) {
      eq(text.replace(/\s/gu, ''), t.name.replace(/\s/gu, ''), `${what}: the name shown whole`);
    } else {
      const parts = text.split('…');
      eq(parts.length, 2, `${what}: one cut in ${JSON.stringify(t.lines)}`);
      const [head, tail] = parts;
      check(!t.wholeFits, `${what} is cut (${JSON.stringify(t.lines)}) though it fits whole in ${t.width} px`);
      check(t.name.startsWith(head) && t.name.endsWith(tail) && tail.length > 0 && head.length + tail.length < t.name.length,
        `${what}: ${JSON.stringify(t.lines)} is not its start and its end around a cut`);
      const bounds = new Set([0]);
      let at = 0;
      for (const g of graphemesOf(t.name)) bounds.add(at += g.length);
      check(bounds.has(head.length) && bounds.has(t.name.length - tail.length), `${what}: cut inside a character: ${JSON.stringify(t.lines)}`);
      const ending = t.name.slice(t.name.lastIndexOf('.'));
      if (t.name.lastIndexOf('.') > 0 && ending.length <= 5) check(tail.endsWith(ending) && tail.length >= ending.length, `${what}: its ending ${ending} does not show: ${JSON.stringify(t.lines)}`);
    }
    shown[t.name] = t.lines;
  }
  // For screen readers every tile's link is named by the whole name, cut or not.
  for (const name of names) {
    const pattern = new RegExp('^' + name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
    check(await page.getByRole('link', { name: pattern }).count() >= 1, `${where}: no link named ${JSON.stringify(name)}`);
  }
  return shown;
}

// Thumbnail requests, as the browser sent them ------------------------------------------------
const thumbRequests = [];   // { name, url }
let inFlight = 0, mostInFlight = 0;
function watchThumbs(ctx) {
  const open = new Map();  // request -> its folder
  const folderOf = u => u.searchParams.get('path').split('/').slice(0, -1).join('/');
  ctx.on('request', r => {
    const u = new URL(r.url());
    if (u.pathname !== '/api/thumb') return;
    thumbRequests.push({ name: u.searchParams.get('path').split('/').pop(), url: u, request: r, at: Date.now() });
    // Counted per folder: on a busy machine the browser may report the end of the requests a
    // folder left behind (aborted as it closed) only after the next folder's have begun.
    const folder = folderOf(u);
    open.set(r, folder);
    inFlight = [...open.values()].filter(f => f === folder).length;
    mostInFlight = Math.max(mostInFlight, inFlight);
  });
  const done = r => { if (open.delete(r)) inFlight = open.size; };
  ctx.on('requestfinished', done);
  ctx.on('requestfailed', done);
}
// Makes sure every request the page has sent so far has been seen: a request sent after them
// comes back only when they went by.
async function settle(page) {
  await frame(page);
  await page.evaluate(() => fetch('/api/settings', { cache: 'no-store' }).then(r => r.text()));
}

async function main() {
  const { chromium } = await import('playwright-core');
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaline-thumbs-'));
  cleanups.push(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const ctx = await chromium.launchPersistentContext(path.join(tmp, 'phone'), {
    executablePath: chromiumPath, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    viewport: PHONE, deviceScaleFactor: 2, isMobile: true, hasTouch: true, timeout: READY_MS,
  });
  cleanups.push(() => ctx.close());
  ctx.setDefaultTimeout(STEP_TIMEOUT);
  const page = ctx.pages()[0] || await ctx.newPage();
  const foreign = [], errors = [];
  recordForeignRequests(ctx, origin, foreign);
  page.on('pageerror', e => errors.push(String(e)));
  watchThumbs(ctx);
  const settings = await (await ctx.request.get(baseUrl + '/api/settings')).json();
  check(settings.thumbnails === true, `the server makes no thumbnails: /api/settings is ${JSON.stringify(settings)}`);

  await step('a folder of mostly photos and videos opens as a grid, others as a list, each kind as last chosen, also after a reload', async () => {
    // [what the user does, in which folder, grid afterwards]
    const cases = [
      ['open', 'Trip', true], ['open', 'Docs', false], ['open', 'Many', true], ['open', '', false],
      ['choose List', 'Trip', false], ['reload', 'Trip', false], ['open', 'Many', false], ['open', 'Docs', false],
      ['choose Grid', 'Docs', true], ['reload', 'Docs', true], ['open', 'Trip', false], ['open', '', true],
      ['choose Grid', 'Trip', true], ['choose List', 'Docs', false], ['reload', 'Many', true],
    ];
    for (const [action, folder, grid] of cases) {
      const what = `${action} ${folder || 'the shared folder'}`;
      if (action === 'open' || action === 'reload') {
        await openFolder(page, folder);
        if (action === 'reload') await page.reload({ waitUntil: 'domcontentloaded' });
        await page.waitForSelector('#list > li[data-name]');
      } else {
        await openFolder(page, folder);
        await chooseView(page, action.split(' ')[1]);
      }
      eq(await isGrid(page), grid, `${what}: shown as a grid`);
      eq(await viewButton(page, 'Grid').getAttribute('aria-pressed'), String(grid), `${what}: Grid pressed`);
      eq(await viewButton(page, 'List').getAttribute('aria-pressed'), String(!grid), `${what}: List pressed`);
    }
  });

  await step('the grid shows each photo\'s own thumbnail in square tiles three across, and icons for everything else', async () => {
    thumbRequests.length = 0;
    await openFolder(page, 'Trip');
    check(await isGrid(page), 'Trip is not a grid');
    const listing = await page.evaluate(() => fetch('/api/list?path=Trip').then(r => r.json()));
    for (const name of [...PHOTOS, facts.rotated]) {
      await page.locator(tile(name)).scrollIntoViewIfNeeded();
      await waitThumb(page, name, 'Trip');
    }
    for (const name of PHOTOS) {
      const t = await thumbOf(page, name, [[0.5, 0.5], [0.1, 0.1], [0.9, 0.9]]);
      check(t.w <= 256 && t.h <= 256 && Math.max(t.w, t.h) >= 200, `${name}: a thumbnail of ${t.w}x${t.h}`);
      for (const px of t.px) check(near(px, COLOURS[name], 40), `${name}: thumbnail colour ${px}, the photo is ${COLOURS[name]}`);
    }
    // Turned as its EXIF says: upright, red on top, blue below.
    const r = await thumbOf(page, facts.rotated, [[0.5, 0.2], [0.5, 0.8]]);
    check(r.h > r.w, `${facts.rotated}: the thumbnail is ${r.w}x${r.h}, not upright`);
    check(near(r.px[0], [220, 30, 30], 50) && near(r.px[1], [30, 60, 220], 50), `${facts.rotated}: top ${r.px[0]}, bottom ${r.px[1]}`);
    // Nothing was asked for but the image files, and each with the file's size and date.
    await page.waitForSelector(tile('broken.jpg') + '.no-thumb');
    await settle(page);
    const wanted = [...PHOTOS, facts.rotated, 'broken.jpg'].sort();
    eq([...new Set(thumbRequests.map(t => t.name))].sort(), wanted, 'thumbnails asked for');
    for (const t of thumbRequests) {
      const e = listing.find(x => x.name === t.name);
      eq(t.url.searchParams.get('v'), `${e.size}-${e.lastModified}`, `${t.name}: version`);
      eq(t.url.searchParams.get('size'), '256', `${t.name}: size`);
      eq(t.url.searchParams.get('path'), '/Trip/' + t.name, `${t.name}: path`);
    }
    for (const name of ['Day 2', 'Day 3', 'clip.webm', 'notes.txt', 'broken.jpg']) eq(await showsIcon(page, name), 'icon', `${name}'s tile`);
    // The layout, at the top of the folder.
    await page.evaluate(() => window.scrollTo(0, 0));
    const boxes = await page.$$eval('#list > li .pic', els => els.map(el => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }));
    const list = await page.$eval('#list', el => { const r = el.getBoundingClientRect(); return [r.left, r.right]; });
    for (const [, , w, h] of boxes) check(Math.abs(w - h) < 1 && w > 90, `a tile of ${w}x${h} is not square`);
    const firstRow = boxes.filter(b => Math.abs(b[1] - boxes[0][1]) < 1);
    eq(firstRow.length, 3, 'tiles across on a phone');
    check(firstRow[0][0] - list[0] < 12 && list[1] - (firstRow[2][0] + firstRow[2][2]) < 12, `the tiles do not fill the width: ${JSON.stringify(firstRow)} in ${list}`);
    const fit = await page.$eval(tile(PHOTOS[0]) + ' img.thumb', img => getComputedStyle(img).objectFit);
    eq(fit, 'cover', 'thumbnails fill their squares');
    await shot(page, 'phone-grid.png');
  });

  await step('a tap or Enter on a tile does what the list does: photos open in the viewer, next goes on, folders open', async () => {
    await openFolder(page, 'Trip');
    const images = await page.$$eval('#list > li', els => els.filter(el => el.querySelector('a[data-view="image"]')).map(el => el.dataset.name));
    const viewerShows = async name => {
      try {
        await page.waitForFunction(n => {
          const img = document.getElementById('viewer-image');
          return !document.getElementById('viewer').hidden && document.getElementById('viewer-name').textContent === n &&
            img.complete && img.naturalWidth > 0 && decodeURIComponent(img.src).endsWith('/' + n);
        }, name);
      } catch { fail(`the viewer does not show ${name}: it shows ${await page.textContent('#viewer-name')}`); }
    };
    // [how, tile, what follows]
    const cases = [['tap', 'IMG_05.jpg', 'viewer'], ['Enter', 'IMG_10.jpg', 'viewer'], ['tap', 'clip.webm', 'video'],
      ['tap', 'Day 3', 'folder'], ['Enter', 'Day 2', 'folder'], ['tap', 'notes.txt', 'tab']];
    for (const [how, name, outcome] of cases) {
      const what = `${how} on ${name}`;
      await openFolder(page, 'Trip');
      const link = page.locator(tile(name) + ' a.e');
      const act = async () => { if (how === 'tap') await link.tap(); else { await link.focus(); await page.keyboard.press('Enter'); } };
      if (outcome === 'viewer') {
        await act();
        await viewerShows(name);
        const at = images.indexOf(name);
        eq((await page.textContent('#viewer-count')).trim(), `${at + 1} / ${images.length}`, `${what}: count`);
        await page.locator('#viewer-next').click();
        await viewerShows(images[(at + 1) % images.length]);
        if (how === 'tap') await shot(page, 'phone-viewer-from-grid.png');
        await page.keyboard.press('Escape');
        await page.waitForSelector('#viewer', { state: 'hidden' });
        if (how === 'Enter') eq(await page.evaluate(() => document.activeElement.closest('li').dataset.name), name, `${what}: focus back on the tile`);
      } else if (outcome === 'video') {
        await act();
        await page.waitForSelector('#viewer:not([hidden]) #viewer-video:not([hidden])');
        eq(await page.textContent('#viewer-name'), name, `${what}: viewer`);
        await page.keyboard.press('Escape');
        await page.waitForSelector('#viewer', { state: 'hidden' });
      } else if (outcome === 'folder') {
        await act();
        await page.waitForURL(u => new URL(u).searchParams.get('path') === 'Trip/' + name);
        await page.waitForFunction(n => document.getElementById('folder-title').textContent === n, name);
      } else {
        const [tab] = await Promise.all([ctx.waitForEvent('page'), act()]);
        await tab.waitForLoadState('domcontentloaded');
        eq(new URL(tab.url()).pathname, '/view/Trip/notes.txt', `${what}: opened`);
        await tab.close();
      }
    }
  });

  await step('arrow keys move between tiles: across to the next, down and up by a row', async () => {
    await openFolder(page, 'Trip');
    const order = await names(page);
    await page.locator(tile(order[0]) + ' a.e').focus();
    // [key, index of the tile focused afterwards]
    const cases = [['ArrowRight', 1], ['ArrowDown', 4], ['ArrowDown', 7], ['ArrowLeft', 6], ['ArrowUp', 3], ['End', order.length - 1], ['Home', 0]];
    for (const [key, at] of cases) {
      await page.keyboard.press(key);
      eq(await page.evaluate(() => document.activeElement.closest('li') && document.activeElement.closest('li').dataset.name), order[at], `focus after ${key}`);
    }
  });

  await step('filter and sort show the same tiles in the same order as the list\'s rows', async () => {
    await openFolder(page, 'Trip');
    const all = await names(page);
    // [filter, sort button pressed before]
    const cases = [['', 'sort-size'], ['img', 'sort-date'], ['.PNG', 'sort-name'], ['day', 'sort-size'], ['zzz', 'sort-name']];
    for (const [filter, sort] of cases) {
      await page.click('#' + sort);
      await page.fill('#filter', filter);
      const want = all.filter(n => n.toLowerCase().includes(filter.toLowerCase()));
      await page.waitForFunction(w => document.querySelectorAll('#list > li').length === w || (!w && !document.getElementById('no-matches').hidden), want.length);
      const inGrid = await names(page);
      eq([...inGrid].sort(), [...want].sort(), `tiles for "${filter}"`);
      await chooseView(page, 'List');
      eq(await names(page), inGrid, `rows for "${filter}" sorted by ${sort}, against the tiles`);
      await chooseView(page, 'Grid');
      eq(await names(page), inGrid, `tiles for "${filter}" again`);
      if (!want.length) check(await page.isVisible('#no-matches'), 'no "No matches"');
      if (filter === 'img') {
        for (const n of await onScreen(page)) await waitThumb(page, n, 'filtered');
        await shot(page, 'phone-grid-filtered.png');
      }
    }
    await page.fill('#filter', '');
    for (let i = 0; i < 2 && (await page.getAttribute('#sort-name', 'data-dir')) !== 'asc'; i++) await page.click('#sort-name');
    eq(await page.getAttribute('#sort-name', 'data-dir'), 'asc', 'sorted by name again');
  });

  await step('switching between grid and list keeps the same photo in view', async () => {
    await openFolder(page, 'Many');
    check(await isGrid(page), 'Many is not a grid');
    for (const fraction of [0.3, 0.8]) {
      await page.evaluate(f => window.scrollTo(0, f * document.documentElement.scrollHeight), fraction);
      await frame(page);
      let anchor = await firstOnScreen(page);
      for (const [label, file] of [['List', 'phone-many-list.png'], ['Grid', 'phone-many-grid.png']]) {
        await chooseView(page, label);
        await frame(page);
        const seen = await onScreen(page);
        check(seen.includes(anchor), `${anchor} was first on screen, after switching to the ${label.toLowerCase()} the screen shows ${seen[0]} .. ${seen[seen.length - 1]}`);
        check(seen.indexOf(anchor) < 3, `${anchor} is not at the top after switching to the ${label.toLowerCase()}: ${seen.slice(0, 4)}`);
        if (fraction === 0.8) await shot(page, file);
        anchor = seen[0];
      }
    }
  });

  await step(`a folder of ${facts.huge} photos in the grid keeps a few dozen tiles in the page and asks only for thumbnails on screen`, async () => {
    thumbRequests.length = 0; mostInFlight = 0;
    await openFolder(page, 'Huge');
    check(await isGrid(page), 'Huge is not a grid');
    await waitThumb(page, 'IMG_000000.jpg', 'first screen');
    // The places below are fractions of the whole folder: it must be in (a slow build of the
    // server sends a listing of this size in several seconds).
    await page.waitForFunction(() => !/Loading/.test(document.getElementById('summary').textContent), null,
      { timeout: 60_000 });
    const nameAt = i => `IMG_${String(i).padStart(6, '0')}.jpg`;
    const screens = [];  // the indexes on screen at each place the user stopped
    const stopAt = async (where, last) => {
      await page.evaluate(f => window.scrollTo(0, f * document.documentElement.scrollHeight), where);
      await frame(page);
      if (last) await page.waitForSelector(tile(last));
      const seen = await onScreen(page);
      for (const n of seen) await waitThumb(page, n, `at ${where}`);
      screens.push(seen.map(n => +n.slice(4, 10)));
      const inPage = await tilesInPage(page);
      check(inPage > seen.length && inPage < 200, `${inPage} tiles in the page at ${where}`);
    };
    await stopAt(0, null);
    await stopAt(0.5, null);
    await shot(page, 'phone-huge-middle.png');
    await stopAt(1, nameAt(facts.huge - 1));
    check(screens[1][0] > 40_000 && screens[1][0] < 60_000, `the middle of the folder shows ${screens[1][0]}..`);
    check(screens[2].includes(facts.huge - 1), 'the last photo is not on screen at the end');
    await settle(page);
    // Every thumbnail asked for belongs to a tile within a screen of where the user stopped.
    const [cols, pitch] = await page.$$eval('#list > li', els => {
      const tops = els.map(el => el.getBoundingClientRect().top);
      return [tops.filter(t => t === tops[0]).length, Math.min(...tops.filter(t => t > tops[0])) - tops[0]];
    });
    const perScreen = (Math.ceil(PHONE.height / pitch) + 1) * cols;
    // On a busy machine the browser may report a request of the folder open before this one
    // (aborted as it left) only after the step began: those are not this folder's.
    const asked = thumbRequests.filter(t => t.url.searchParams.get('path').startsWith('/Huge/'));
    for (const t of asked) {
      const i = +t.name.slice(4, 10);
      check(screens.some(s => i >= s[0] - perScreen && i <= s[s.length - 1] + perScreen), `asked for ${t.name}, far from the screen`);
    }
    check(asked.length <= screens.length * 3 * perScreen, `${asked.length} thumbnails asked for, ${perScreen} tiles on a screen`);
    check(mostInFlight <= 24, `${mostInFlight} thumbnail requests at once`);
    await page.fill('#filter', '099998');
    await page.waitForFunction(() => document.querySelectorAll('#list > li').length === 1);
    eq(await names(page), [nameAt(99998)], 'the filtered grid');
    await waitThumb(page, nameAt(99998), 'filtered');
  });

  await step('the tiles on screen are asked for at once, those around them six at a time, and a tile that leaves the screen drops or cancels its request', async () => {
    const held = [];
    await page.route('**/api/thumb?**', route => { held.push(route); });
    cleanups.push(() => page.unroute('**/api/thumb?**').catch(() => {}));
    const failed = [];
    const onFailed = r => { if (r.url().includes('/api/thumb')) failed.push(r); };
    ctx.on('requestfailed', onFailed);
    thumbRequests.length = 0;
    await openFolder(page, 'Many');
    await page.waitForFunction(() => document.querySelectorAll('#list > li').length > 12);
    const visible = await onScreen(page);
    check(visible.length > 6, 'fewer than seven tiles on screen');
    for (let i = 0; i < 200 && held.length < visible.length; i++) await sleep(25);
    await settle(page);
    // Nothing came back, so nothing beyond the screen may have gone yet: the rows on screen (the
    // last one may be cut by the edge), in order, and none of the tiles around them.
    const first = thumbRequests.map(t => t.name);
    const numbered = n => 'IMG_' + String(n).padStart(4, '0') + '.jpg';
    eq(first, first.map((_, i) => numbered(i + 1)), 'the first requests, in order');
    check(visible.every(n => first.includes(n)), `asked ${first} with ${visible} on screen`);
    check(first.length <= visible.length + 6, `${first.length} asked with ${visible.length} tiles on screen`);
    // Away to the end: those on their way are cancelled, and the first screen asks nothing more.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    for (let i = 0; i < 400 && failed.length < first.length; i++) await sleep(25);
    await settle(page);
    // The end of the folder as drawn once the scroll settled, and its requests once they went.
    const seen = (await onScreen(page)).map(n => +n.slice(4, 8));
    check(seen.length > 0, 'no tile on screen at the end of the folder');
    const askedAll = () => seen.every(i => thumbRequests.slice(first.length).some(t => +t.name.slice(4, 8) === i));
    for (let i = 0; i < 400 && !askedAll(); i++) await sleep(25);
    await settle(page);
    eq(failed.map(r => new URL(r.url()).searchParams.get('path').split('/').pop()).sort(), [...first].sort(), 'cancelled requests');
    const later = thumbRequests.slice(first.length).map(t => +t.name.slice(4, 8));
    check(seen.every(i => later.includes(i)), `asked for ${later} with ${seen} on screen at the end`);
    check(later.every(i => i >= seen[0] - 30 && i <= 400), `asked for ${later} at the end of the folder`);
    ctx.off('requestfailed', onFailed);
    await page.unroute('**/api/thumb?**');
    for (const route of held) await route.continue().catch(() => { /* cancelled by the page */ });
    for (const n of await onScreen(page)) await waitThumb(page, n, 'after the hold');
  });

  await step('the tiles around the screen are asked for once every picture on screen is in, or after a slow one has had two seconds', async () => {
    const held = [];
    await page.route('**/api/thumb?**', route => { held.push(route); });
    cleanups.push(() => page.unroute('**/api/thumb?**').catch(() => {}));
    thumbRequests.length = 0;
    await openFolder(page, 'Many');
    await page.waitForFunction(() => document.querySelectorAll('#list > li').length > 12);
    const visible = await onScreen(page);
    for (let i = 0; i < 200 && held.length < visible.length; i++) await sleep(25);
    await settle(page);
    const asked = () => thumbRequests.map(t => t.name);
    // The page's own screen: the tiles in view, and maybe a row cut by the edge.
    const screen = asked();
    check(visible.every(n => screen.includes(n)), `asked ${screen} with ${visible} on screen`);
    for (let i = 0; i < 200 && held.length < screen.length; i++) await sleep(25);
    eq(held.length, screen.length, 'requests held');
    // All on screen answered but one, which stays on its way: those around the screen wait for it,
    // for two seconds.
    const onScreenHeld = held.splice(0);
    const last = onScreenHeld.pop();
    const lastAsked = thumbRequests.find(t => t.request === last.request()).at;
    for (const route of onScreenHeld) await route.continue();
    for (let i = 0; i < 400 && asked().every(n => screen.includes(n)); i++) await sleep(25);
    const around = thumbRequests.find(t => !screen.includes(t.name));
    check(around, `nothing around the screen asked after ${asked()}`);
    check(around.at - lastAsked >= 1500, `${around.name} asked ${around.at - lastAsked} ms after the last picture on screen, still on its way`);
    await page.unroute('**/api/thumb?**');
    for (const route of [last, ...held]) await route.continue().catch(() => { /* cancelled by the page */ });
  });

  await step('a thumbnail the server cannot give leaves the icon; a busy server is asked once more', async () => {
    // [tile, answers in turn ('real': the program's own), thumbnail shown at the end, requests]
    const cases = [
      ['broken.jpg', ['real'], false, 1],
      ['IMG_01.jpg', [503, 'real'], true, 2],
      ['IMG_02.jpg', [503, 503], false, 2],
      ['IMG_03.jpg', [404], false, 1],
      ['IMG_04.jpg', ['html'], false, 1],
      ['IMG_05.jpg', ['garbage'], false, 1],
    ];
    const asked = new Map();
    await page.route('**/api/thumb?**', async route => {
      const name = new URL(route.request().url()).searchParams.get('path').split('/').pop();
      const c = cases.find(x => x[0] === name);
      const n = asked.get(name) || 0;
      asked.set(name, n + 1);
      const answer = c ? c[1][n] || 'real' : 'real';
      if (answer === 'real') await route.continue();
      else if (answer === 'html') await route.fulfill({ status: 200, contentType: 'text/html', body: '<p>not a picture</p>' });
      else if (answer === 'garbage') await route.fulfill({ status: 200, contentType: 'image/jpeg', body: Buffer.from('not a jpeg at all') });
      else await route.fulfill({ status: answer, headers: { 'Retry-After': '1' }, body: 'no' });
    });
    await openFolder(page, 'Trip');
    for (const [name, , shows] of cases) {
      await page.locator(tile(name)).scrollIntoViewIfNeeded();
      if (shows) await waitThumb(page, name, 'after a busy answer');
      else await page.waitForSelector(tile(name) + '.no-thumb');
    }
    await settle(page);
    for (const [name, , shows, times] of cases) {
      eq(asked.get(name), times, `${name}: requests`);
      if (!shows) eq(await showsIcon(page, name), 'icon', `${name}'s tile`);
    }
    await page.evaluate(() => window.scrollTo(0, 0));
    await shot(page, 'phone-grid-failures.png');
    await page.unroute('**/api/thumb?**');
  });

  await step('the page asks thumbnails of exactly the kinds of file the server makes them of, TIFF included', async () => {
    const types = new Set(settings.thumbnailTypes);
    for (const t of ['jpg', 'png', 'gif', 'webp', 'bmp', 'tif', 'tiff', 'heic']) check(types.has(t), `${t} missing from ${[...types]}`);
    const files = facts.kinds;
    const typeOf = n => n.lastIndexOf('.') > 0 ? n.slice(n.lastIndexOf('.') + 1).toLowerCase() : '';
    const expected = files.filter(n => types.has(typeOf(n))).sort();
    check(expected.length >= 11 && expected.length < files.length, `the folder of kinds: ${files}`);
    thumbRequests.length = 0;
    await openFolder(page, 'Kinds');
    if (!await isGrid(page)) await chooseView(page, 'Grid');
    for (const name of expected) await waitThumb(page, name, 'a picture of each kind');
    await settle(page);
    const asked = () => [...new Set(thumbRequests.filter(r => r.url.searchParams.get('path').startsWith('/Kinds/')).map(r => r.name))].sort();
    eq(asked(), expected, 'the files whose thumbnails the page asked for');
    // And the route takes what the page asks for, and refuses as "no thumbnail for this kind" the rest.
    const statuses = await page.evaluate(async names => {
      const out = {};
      for (const n of names) out[n] = (await fetch('/api/thumb?path=' + encodeURIComponent('/Kinds/' + n), { cache: 'no-store' })).status;
      return out;
    }, files);
    for (const n of files) eq(statuses[n], expected.includes(n) ? 200 : 415, `/api/thumb of ${n}`);
    const shown = await thumbOf(page, 'scan.tiff');
    check(shown && near(shown.px[0], [0x1e, 0x3c, 0xdc], 40), `the TIFF's thumbnail: ${JSON.stringify(shown)}`);
    await shot(page, 'phone-grid-kinds.png');
  });

  await step('tile names show whole or cut in their middle with their ending, never broken inside a word, as the tiles change width', async () => {
    const names = facts.names;
    await openFolder(page, 'Names');
    if (!await isGrid(page)) await chooseView(page, 'Grid');
    await page.evaluate(() => document.fonts && document.fonts.ready);
    const upright = await checkTileNames(page, names, 'phone');
    const cut = names.filter(n => upright[n].join('').includes('…'));
    check(cut.length >= 4 && cut.length < names.length, `names cut on a phone: ${cut}`);
    await shot(page, 'phone-grid-names-light.png', { fullPage: true });
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot(page, 'phone-grid-names-dark.png', { fullPage: true });
    await page.emulateMedia({ colorScheme: 'light' });
    // Turned on its side: wider tiles, the names fitted again; and back.
    await page.setViewportSize({ width: PHONE.height, height: PHONE.width });
    await frame(page);
    const sideways = await checkTileNames(page, names, 'phone on its side');
    check(names.some(n => JSON.stringify(sideways[n]) !== JSON.stringify(upright[n])), 'no name shows otherwise in wider tiles');
    await shot(page, 'phone-grid-names-sideways.png', { fullPage: true });
    await page.setViewportSize(PHONE);
    await frame(page);
    const back = await checkTileNames(page, names, 'phone upright again');
    for (const n of names) eq(back[n], upright[n], `${n} upright again`);
  });

  await step('a folder opened while the settings are slow shows at once, and its thumbnails come with the settings', async () => {
    const held = [];
    await page.route('**/api/settings', route => { held.push(route); });
    cleanups.push(() => page.unroute('**/api/settings').catch(() => {}));
    thumbRequests.length = 0;
    await openFolder(page, 'Trip');
    check(held.length > 0, 'the settings were not asked');
    check(await isGrid(page), 'not a grid');
    for (const route of held) await route.continue();
    await page.unroute('**/api/settings');
    const photo = (await onScreen(page)).find(n => /^IMG_.*\.jpe?g$/i.test(n));
    check(photo, 'no photo on screen');
    await waitThumb(page, photo, 'once the settings are in');
  });

  await step('a server without thumbnails gets no requests for them, and the grid shows icons', async () => {
    for (const answer of [{ uploadsAllowed: false, thumbnails: false }, { uploadsAllowed: false }]) {
      await page.route('**/api/settings', route => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }));
      thumbRequests.length = 0;
      const settingsRead = page.waitForResponse(r => new URL(r.url()).pathname === '/api/settings');
      await openFolder(page, 'Trip');
      await settingsRead;
      await page.unroute('**/api/settings');
      check(await isGrid(page), 'not a grid');
      await settle(page);
      eq(thumbRequests.length, 0, `thumbnail requests with settings ${JSON.stringify(answer)}`);
      for (const name of PHOTOS.slice(0, 6)) eq(await showsIcon(page, name), 'icon', `${name}'s tile`);
    }
  });

  await step('on a desktop the grid has more tiles across and the sort buttons stay buttons', async () => {
    const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, timeout: READY_MS,
      args: ['--no-sandbox', '--disable-gpu'] });
    cleanups.push(() => browser.close());
    const page2 = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    page2.on('pageerror', e => errors.push(String(e)));
    recordForeignRequests(page2.context(), origin, foreign);
    await openFolder(page2, 'Trip');
    check(await isGrid(page2), 'Trip is not a grid on a desktop');
    for (const name of PHOTOS.slice(0, 6)) await waitThumb(page2, name, 'desktop');
    const tops = await page2.$$eval('#list > li', els => els.map(el => el.getBoundingClientRect().top));
    const across = tops.filter(t => Math.abs(t - tops[0]) < 1).length;
    check(across >= 6 && across <= 9, `${across} tiles across at 1280 px`);
    const sortLook = await page2.$eval('#sort-size', b => getComputedStyle(b).borderTopStyle);
    eq(sortLook, 'solid', 'the sort buttons in the grid');
    await shot(page2, 'desktop-grid.png');
    await openFolder(page2, 'Names');
    if (!await isGrid(page2)) await chooseView(page2, 'Grid');
    await checkTileNames(page2, facts.names, 'desktop');
    await shot(page2, 'desktop-grid-names.png', { fullPage: true });
    await openFolder(page2, 'Trip');
    await chooseView(page2, 'List');
    await shot(page2, 'desktop-list.png');
    await chooseView(page2, 'Grid');
  });

  await step('a photo uploaded into the open grid gets its tile and thumbnail, the other tiles keep theirs', async () => {
    await openFolder(page, 'Trip');
    const before = await onScreen(page);
    const photos = before.filter(n => n in COLOURS);
    check(photos.length >= 3, `photos on screen: ${before}`);
    for (const n of photos) await waitThumb(page, n, 'before the upload');
    await page.$$eval('#list img.thumb', imgs => imgs.forEach(img => { img.dataset.before = '1'; }));
    const picked = path.join(tmp, 'IMG_00.jpg');
    fs.writeFileSync(picked, await (await ctx.request.get(baseUrl + '/files/Trip/IMG_03.jpg')).body());
    thumbRequests.length = 0;
    await page.click('#upload-button');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#pick-files')]);
    await chooser.setFiles([picked]);
    await page.waitForSelector(tile('IMG_00.jpg'));
    await waitThumb(page, 'IMG_00.jpg', 'the uploaded photo');
    const t = await thumbOf(page, 'IMG_00.jpg');
    check(near(t.px[0], COLOURS['IMG_03.jpg'], 40), `the uploaded photo's thumbnail is ${t.px[0]}`);
    const kept = await page.$$eval('#list img.thumb[data-before]', imgs => imgs.map(img => img.closest('li').dataset.name));
    for (const n of photos) check(kept.includes(n), `${n} lost its thumbnail when the folder was listed again`);
    await settle(page);
    eq(thumbRequests.map(r => r.name).filter(n => photos.includes(n)), [], 'thumbnails asked for again');
    await shot(page, 'phone-grid-after-upload.png');
  });

  await step('no request left the server, no script errors', async () => {
    check(foreign.length === 0, `requests to other origins: ${foreign.join(', ')}`);
    check(errors.length === 0, `script errors: ${errors.join('; ')}`);
  });
}

await finish(main);
