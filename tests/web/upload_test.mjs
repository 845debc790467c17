// Browser test of uploading from Tessaline's web page, on a phone in portrait (headless Chromium).
//
// Needs two running programs, each sharing its own folder that holds hello.txt and
// Pictures/old.jpg (run_upload_test.py makes them):
//   TESSALINE_URL, TESSALINE_SHARE          uploads turned on (--allow-uploads)
//   TESSALINE_URL_OFF, TESSALINE_SHARE_OFF  uploads off
//   TESSALINE_USER, TESSALINE_PASSWORD, TESSALINE_ARTIFACTS (screenshots go there)
// Optional: CHROMIUM=/path/to/chromium (default /usr/bin/chromium).
//
// The page with uploads on is opened through a small TCP proxy on 127.0.0.1 that reads the
// requests going by: it counts the bytes of each PATCH, can hold them (to look at the panel while a
// file is part-way), cut every connection (to see the upload go on where it stopped), or refuse
// upload requests for a while (a phone that lost the network).
// Exit code 0 only when every step passed.

import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { READY_MS, check, createRun, eq, fail, recordForeignRequests } from './steps.mjs';
import { startProxy } from './upload_proxy.mjs';

const STEP_TIMEOUT = 30_000;
const TOTAL_TIMEOUT = 240_000;
const MiB = 1024 * 1024;
const CHUNK = 8 * MiB; // what the page sends per request

const env = name => {
  const v = process.env[name];
  if (!v) { console.error(`upload_test: ${name} is not set`); process.exit(2); }
  return v;
};
const baseUrl = env('TESSALINE_URL').replace(/\/+$/, '');
const offUrl = env('TESSALINE_URL_OFF').replace(/\/+$/, '');
const share = env('TESSALINE_SHARE');
const offShare = env('TESSALINE_SHARE_OFF');
const user = env('TESSALINE_USER');
const password = env('TESSALINE_PASSWORD');
const artifacts = env('TESSALINE_ARTIFACTS');
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
fs.mkdirSync(artifacts, { recursive: true });
for (const u of [baseUrl, offUrl]) {
  const host = new URL(u).hostname;
  if (host !== '127.0.0.1' && host !== '[::1]') { console.error(`upload_test: ${u} is not on this machine`); process.exit(2); }
}

const { step, cleanups, finish } = createRun('upload', TOTAL_TIMEOUT);
const sleep = ms => new Promise(r => setTimeout(r, ms));
// Polls fn until it returns a truthy value; fails with what() after `ms`.
async function until(fn, what, ms = STEP_TIMEOUT) {
  const end = Date.now() + ms;
  for (let i = 0; i < 100_000; i++) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) fail(typeof what === 'function' ? await what() : what);
    await sleep(50);
  }
  fail('gave up polling: ' + (typeof what === 'function' ? await what() : what));
}

// Files and the share -----------------------------------------------------------------------------
const nfc = s => s.normalize('NFC');
const sha = buf => crypto.createHash('sha256').update(buf).digest('hex');
const shaOf = p => sha(fs.readFileSync(p));
// Every file and folder under dir (the server's hidden folder of unfinished uploads left out):
// { "a/b.txt": sha256, "a/": "dir" }.
function tree(dir) {
  const out = {};
  const walk = (abs, rel) => {
    for (const d of fs.readdirSync(abs, { withFileTypes: true })) {
      if (!rel && d.name === '.tessaline-uploads') continue;
      const r = rel ? rel + '/' + nfc(d.name) : nfc(d.name);
      if (d.isDirectory()) { out[r + '/'] = 'dir'; walk(path.join(abs, d.name), r); }
      else out[r] = shaOf(path.join(abs, d.name));
    }
  };
  walk(dir, '');
  return sortedKeys(out);
}
const pick = (o, ...keys) => Object.fromEntries(keys.map(k => [k, o[k]]));
const sortedKeys = o => Object.fromEntries(Object.entries(o).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
function humanSize(n) {
  // Independent of the page's code: 1024-based, one decimal below 10 units.
  const units = ['B', 'KB', 'MB', 'GB'];
  let i = 0;
  while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
  return i === 0 ? `${n} B` : `${n < 10 ? (Math.round(n * 10) / 10).toString() : Math.round(n)} ${units[i]}`;
}
let tmp;
// A file of random bytes (or the given text) under the temp folder; returns its path.
function makeFile(rel, sizeOrText) {
  const p = path.join(tmp, 'picked', ...rel.split('/'));
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, typeof sizeOrText === 'number' ? crypto.randomBytes(sizeOrText) : sizeOrText);
  return p;
}

// Page helpers --------------------------------------------------------------------------------------
const cssString = s => JSON.stringify(s).slice(1, -1).replace(/\\"/g, '\\22 ').replace(/"/g, '\\"');
const rowSel = name => `#up-list .up-row[data-name="${cssString(name)}"]`;
async function uploadRows(page) {
  return page.$$eval('#up-list .up-row', els => els.map(el => ({
    name: el.getAttribute('data-name'), folder: el.getAttribute('data-folder'), state: el.getAttribute('data-state'),
    status: el.querySelector('.up-status').textContent, bar: parseFloat(el.querySelector('.up-bar span').style.width) || 0,
  })));
}
async function waitStates(page, want, what, ms = STEP_TIMEOUT) {
  // want: { name: state }
  await until(async () => {
    const got = await uploadRows(page);
    return Object.entries(want).every(([n, s]) => got.some(r => nfc(r.name) === nfc(n) && r.state === s));
  }, async () => `${what}: wanted ${JSON.stringify(want)}, panel shows ${JSON.stringify(await uploadRows(page))}`, ms);
}
async function listedNames(page) {
  return page.$$eval('#list [data-name]', els => els.map(el => el.getAttribute('data-name').normalize('NFC')));
}
async function waitListed(page, names, what) {
  await until(async () => { const got = await listedNames(page); return names.every(n => got.includes(nfc(n))); },
    async () => `${what}: wanted ${JSON.stringify(names)} in the listing, it shows ${JSON.stringify(await listedNames(page))}`);
}
async function pickFiles(page, files, which = 'files') {
  await page.click('#upload-button');
  await page.waitForSelector('#upload-menu:not([hidden])');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(which === 'folder' ? '#pick-folder' : '#pick-files')]);
  check(chooser.isMultiple(), 'the file picker must allow several files');
  await chooser.setFiles(files);
}
async function closePanel(page) {
  if (await page.isVisible('#up-close')) await page.click('#up-close');
}
async function overflow(page) {
  return page.evaluate(() => {
    const out = [];
    if (document.documentElement.scrollWidth > window.innerWidth) out.push(`page is ${document.documentElement.scrollWidth}px wide`);
    for (const el of document.querySelectorAll('.bar *, #uploads *, .dialog *')) {
      const r = el.getBoundingClientRect();
      if (!r.width || el.closest('[hidden]') || getComputedStyle(el).visibility === 'hidden') continue;
      // Visually hidden labels sit at -1px on purpose; the breadcrumbs scroll within their bar.
      if (el.closest('.vh') || el.closest('#breadcrumbs li')) continue;
      if (r.right > window.innerWidth + 0.5 || r.left < -0.5) out.push(`${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}.${el.className && el.className.baseVal === undefined ? el.className : ''} spans ${Math.round(r.left)}..${Math.round(r.right)}`);
    }
    return out;
  });
}
async function smallTargets(page, selector) {
  return page.evaluate(sel => [...document.querySelectorAll(sel)].filter(el => {
    const r = el.getBoundingClientRect();
    return r.width && (r.height < 43.5 || r.width < 43.5) && !el.closest('[hidden]');
  }).map(el => `${el.id || el.getAttribute('aria-label') || el.textContent.trim()}: ${Math.round(el.getBoundingClientRect().width)}x${Math.round(el.getBoundingClientRect().height)}`), selector);
}
async function store(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('tessaline.uploads') || '{}'));
}
const auth = 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64');
async function headUpload(url) {
  const res = await fetch(baseUrl + url, { method: 'HEAD', headers: { Authorization: auth, 'Tus-Resumable': '1.0.0' } });
  return { status: res.status, offset: res.headers.get('upload-offset') };
}

// -----------------------------------------------------------------------------------------------------
async function main() {
  const { chromium } = await import('playwright-core');
  check(fs.existsSync(chromiumPath), `no Chromium at ${chromiumPath} (apt-get install chromium)`);
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaline-upload-'));
  cleanups.push(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const proxy = await startProxy(Number(new URL(baseUrl).port));
  cleanups.push(() => proxy.close());
  const pageUrl = `http://127.0.0.1:${proxy.port}`;

  const foreign = [], pageErrors = [];
  const phone = { viewport: { width: 393, height: 851 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
  async function open(name, origin) {
    const ctx = await chromium.launchPersistentContext(path.join(tmp, name), {
      executablePath: chromiumPath, headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
      httpCredentials: { username: user, password, origin }, timeout: READY_MS, ...phone,
    });
    cleanups.push(() => ctx.close());
    ctx.setDefaultTimeout(STEP_TIMEOUT);
    recordForeignRequests(ctx, origin, foreign);
    const page = ctx.pages()[0] || await ctx.newPage();
    page.on('pageerror', e => pageErrors.push(String(e)));
    // Refused uploads and cut connections are expected here; the page must not throw.
    page.on('console', m => { if (m.type() === 'error' && !/Failed to load resource|net::ERR_/.test(m.text())) pageErrors.push('console: ' + m.text()); });
    page.on('dialog', d => d.accept());
    return page;
  }
  const shot = async (page, name) => { await page.screenshot({ path: path.join(artifacts, name) }); check(fs.statSync(path.join(artifacts, name)).size > 3000, `${name} looks empty`); };

  await step('uploads off: no upload controls, a drop changes nothing, the share stays as it was', async () => {
    const before = tree(offShare);
    const origin = new URL(offUrl).origin;
    const page = await open('off', origin);
    const settings = page.waitForResponse(r => r.url().endsWith('/api/settings'));
    await page.goto(offUrl + '/', { waitUntil: 'domcontentloaded' });
    eq(pick(await (await settings).json(), 'uploadsAllowed', 'thumbnails'), { uploadsAllowed: false, thumbnails: true }, '/api/settings of the program without --allow-uploads');
    await waitListed(page, ['hello.txt', 'Pictures'], 'listing with uploads off');
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    const shown = await page.evaluate(() => [...document.querySelectorAll('button, a, input, label, [role="menuitem"], #uploads, #drop-zone')]
      .filter(el => el.getClientRects().length && getComputedStyle(el).visibility !== 'hidden')
      .filter(el => el.matches('input[type="file"], #uploads, #drop-zone') || /upload|new folder/i.test(el.textContent + ' ' + (el.getAttribute('aria-label') || '')))
      .map(el => el.outerHTML.slice(0, 80)));
    eq(shown, [], 'upload controls shown while uploads are off');
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['dropped while off'], 'dropped.txt', { type: 'text/plain' }));
      for (const type of ['dragenter', 'dragover', 'drop']) document.body.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await sleep(1000);
    check(await page.isHidden('#drop-zone'), 'the drop area showed while uploads are off');
    check(await page.isHidden('#uploads'), 'the upload panel showed while uploads are off');
    await shot(page, 'upload-off-phone.png');
    eq(tree(offShare), before, 'the share after the page ran with uploads off');
    await page.context().close();
  });

  const page = await open('phone', pageUrl);
  const root = share;
  await step('uploads on: Upload and New folder in the header, fitting a phone', async () => {
    const settings = page.waitForResponse(r => r.url().endsWith('/api/settings'));
    await page.goto(pageUrl + '/', { waitUntil: 'domcontentloaded' });
    eq(pick(await (await settings).json(), 'uploadsAllowed', 'thumbnails'), { uploadsAllowed: true, thumbnails: true }, '/api/settings with --allow-uploads');
    await page.waitForSelector('#upload-button', { state: 'visible' });
    await page.waitForSelector('#new-folder', { state: 'visible' });
    await waitListed(page, ['hello.txt', 'Pictures'], 'root listing');
    eq(await smallTargets(page, '.bar button, .bar a'), [], 'header touch targets smaller than 44px');
    eq(await overflow(page), [], 'things sticking out of the phone screen');
    await page.click('#upload-button');
    await page.waitForSelector('#pick-files', { state: 'visible' });
    check(await page.isVisible('#pick-folder'), 'the menu offers no folder');
    eq(await smallTargets(page, '#upload-menu button'), [], 'menu touch targets smaller than 44px');
    eq(await overflow(page), [], 'the open menu sticks out of the phone screen');
    await page.evaluate(() => document.fonts && document.fonts.ready);
    await shot(page, 'upload-header-phone.png');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#upload-menu', { state: 'hidden' });
  });

  const bigSize = 20 * MiB + 12345;
  const three = {
    'Ünïcødé фото.jpg': makeFile('three/Ünïcødé фото.jpg', 300 * 1024 + 7),
    'big video.mp4': makeFile('three/big video.mp4', bigSize),
    'notes.txt': makeFile('three/notes.txt', 'some notes\n'),
  };
  await step('three picked files: progress, total and speed in the panel, then listed and identical on disk', async () => {
    const totalSize = Object.values(three).reduce((s, p) => s + fs.statSync(p).size, 0);
    const firstPatch = proxy.requests.length;
    proxy.limit = { at: 12 * MiB, action: 'hold' };  // holds the big file part-way
    await pickFiles(page, Object.values(three));
    await page.waitForSelector('#uploads', { state: 'visible' });
    await until(() => proxy.held.length > 0, 'the big file never got part-way');
    await waitStates(page, { 'Ünïcødé фото.jpg': 'done', 'notes.txt': 'done', 'big video.mp4': 'uploading' }, 'while the big file is held');
    // A moment of progress events so the speed shows.
    const stats = await until(async () => {
      const t = await page.textContent('#up-stats');
      return / of /.test(t) && /\/s/.test(t) && / left/.test(t) && t;
    }, async () => `the panel's total never showed bytes, speed and time left: "${await page.textContent('#up-stats')}"`);
    check(stats.includes(' of ' + humanSize(totalSize)), `the total says "${stats}", the files are ${humanSize(totalSize)} together`);
    eq(await page.textContent('#up-title'), 'Uploading 1 file', 'panel title with one file going');
    const big = (await uploadRows(page)).find(r => r.name === 'big video.mp4');
    check(big.bar > 20 && big.bar < 80, `the big file's bar is at ${big.bar}% while 12 of 20 MiB are through`);
    check(big.status.includes(' of ' + humanSize(bigSize)), `the big file's status says "${big.status}"`);
    check(await page.isVisible('#up-cancel-all'), 'no Cancel all while uploading');
    eq(await overflow(page), [], 'the panel sticks out of the phone screen');
    await shot(page, 'upload-progress-phone.png');
    proxy.release();
    await waitStates(page, { 'big video.mp4': 'done' }, 'the big file after release');
    await waitListed(page, Object.keys(three), 'listing after the upload');
    for (const [name, p] of Object.entries(three)) {
      const landed = path.join(root, name);
      check(fs.existsSync(landed), `${name} is not in the share`);
      eq(shaOf(landed), shaOf(p), `SHA-256 of ${name} on disk`);
    }
    const bigPatches = proxy.patches(firstPatch).filter(r => r.length > MiB);
    check(bigPatches.length >= 3 && bigPatches.every(r => r.length <= CHUNK), `the 20 MiB file should go in several chunks of at most 8 MiB; the PATCHes were ${JSON.stringify(bigPatches.map(r => r.length))}`);
    eq(await page.textContent('#up-title'), '3 files uploaded', 'panel title when done');
    check(await page.isHidden('#up-cancel-all'), 'Cancel all still shows when everything is done');
    eq(await store(page), {}, 'unfinished uploads remembered after all finished');
    await closePanel(page);
    await page.waitForSelector('#uploads', { state: 'hidden' });
  });

  await step('New folder: made in the open folder, listed; a taken name shows the server\'s reason', async () => {
    await page.click('#new-folder');
    await page.waitForSelector('#mkdir-dialog[open]');
    eq(await overflow(page), [], 'the New folder dialog sticks out of the phone screen');
    await page.fill('#mkdir-name', 'Albums');
    await page.click('#mkdir-create');
    await page.waitForSelector('#mkdir-dialog', { state: 'hidden' });
    await waitListed(page, ['Albums'], 'listing after New folder');
    check(fs.statSync(path.join(root, 'Albums')).isDirectory(), 'Albums was not made in the share');
    await page.click('#new-folder');
    await page.fill('#mkdir-name', 'Albums');
    await page.click('#mkdir-create');
    await page.waitForSelector('#mkdir-error:not([hidden])');
    eq((await page.textContent('#mkdir-error')).trim(), 'The folder already exists', 'error for a taken folder name');
    await shot(page, 'upload-newfolder-error-phone.png');
    await page.click('#mkdir-cancel');
    await page.waitForSelector('#mkdir-dialog', { state: 'hidden' });
  });

  await step('a folder with sub-folders lands with its structure in the open folder', async () => {
    const files = {
      'Trip 2024/readme.txt': 'what we did\n',
      'Trip 2024/day 1/a.jpg': 40_000,
      'Trip 2024/day 1/b.jpg': 50_001,
      'Trip 2024/day 1/empty.txt': '',
      'Trip 2024/day 2/night/c.mp4': 2 * MiB + 3,
      'Trip 2024/day 2/Ñandú ü.txt': 'ñ\n',
    };
    const want = {};
    for (const [rel, content] of Object.entries(files)) want['Albums/' + nfc(rel)] = shaOf(makeFile('tree/' + rel, content));
    for (const d of ['Albums', 'Albums/Trip 2024', 'Albums/Trip 2024/day 1', 'Albums/Trip 2024/day 2', 'Albums/Trip 2024/day 2/night']) want[d + '/'] = 'dir';
    await page.click('#list [data-name="Albums"] a.e');
    await page.waitForURL(u => new URL(u).searchParams.get('path') === 'Albums');
    await pickFiles(page, path.join(tmp, 'picked', 'tree', 'Trip 2024'), 'folder');
    await waitStates(page, Object.fromEntries(Object.keys(files).map(f => [f.split('/').pop(), 'done'])), 'folder upload');
    await waitListed(page, ['Trip 2024'], 'Albums after the folder upload');
    const got = Object.fromEntries(Object.entries(tree(root)).filter(([k]) => k.startsWith('Albums/')));
    eq(got, sortedKeys(want), 'the tree under Albums');
    const rows = await uploadRows(page);
    eq(rows.filter(r => r.name === 'c.mp4').map(r => r.folder), ['Albums/Trip 2024/day 2/night'], 'where the panel says c.mp4 goes');
    await closePanel(page);
  });

  await step('files and a folder dropped on the page go into the open folder, with its structure', async () => {
    const before = Object.keys(tree(root)).length;
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['first dropped file\n'], 'dropped one.txt', { type: 'text/plain' }));
      dt.items.add(new File([new Uint8Array(70_000).map((_, i) => i * 7)], 'dropped two.bin'));
      document.body.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
      window.__dt = dt;
    });
    await page.waitForSelector('#drop-zone', { state: 'visible' });
    check((await page.textContent('#drop-where')).includes('Albums'), 'the drop area does not say where the files go');
    await page.evaluate(() => document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: window.__dt, bubbles: true, cancelable: true })));
    await page.waitForSelector('#drop-zone', { state: 'hidden' });
    await waitStates(page, { 'dropped one.txt': 'done', 'dropped two.bin': 'done' }, 'dropped files');
    await waitListed(page, ['dropped one.txt', 'dropped two.bin'], 'Albums after the drop');
    eq(fs.readFileSync(path.join(root, 'Albums', 'dropped one.txt'), 'utf8'), 'first dropped file\n', 'dropped text file');
    const two = fs.readFileSync(path.join(root, 'Albums', 'dropped two.bin'));
    check(two.length === 70_000 && two.every((b, i) => b === ((i * 7) & 255)), 'dropped binary file differs');
    eq(Object.keys(tree(root)).length, before + 2, 'entries in the share after dropping two files');
    await closePanel(page);
    // A dropped folder comes as a directory entry to walk; a script cannot make a real one, so
    // this one answers like the browser's own: in batches, then an empty batch.
    await page.evaluate(() => {
      const file = (name, text) => ({ isFile: true, isDirectory: false, name, file: ok => setTimeout(() => ok(new File([text], name)), 0) });
      const dir = (name, children) => ({ isFile: false, isDirectory: true, name, createReader() {
        const batches = [children.slice(0, 2), children.slice(2), []];
        return { readEntries: ok => setTimeout(() => ok(batches.shift() || []), 0) };
      } });
      const top = dir('Dropped folder', [file('top.txt', 'top\n'), dir('inner', [file('x.txt', 'x\n'), dir('deeper', [file('y.txt', 'y\n')])]),
        dir('empty sub', []), file('z.txt', 'z\n')]);
      const transfer = { types: ['Files'], items: [{ kind: 'file', webkitGetAsEntry: () => top, getAsFile: () => null }], files: [] };
      for (const type of ['dragenter', 'drop']) {
        const ev = new Event(type, { bubbles: true, cancelable: true });
        Object.defineProperty(ev, 'dataTransfer', { value: transfer });
        document.body.dispatchEvent(ev);
      }
    });
    await waitStates(page, { 'top.txt': 'done', 'x.txt': 'done', 'y.txt': 'done', 'z.txt': 'done' }, 'a dropped folder');
    await waitListed(page, ['Dropped folder'], 'Albums after dropping a folder');
    const dropped = Object.fromEntries(Object.entries(tree(root)).filter(([k]) => k.startsWith('Albums/Dropped folder/') && k !== 'Albums/Dropped folder/')
      .map(([k, v]) => [k.slice('Albums/Dropped folder/'.length), v === 'dir' ? v : fs.readFileSync(path.join(root, 'Albums', 'Dropped folder', ...k.split('/').slice(2)), 'utf8')]));
    eq(dropped, sortedKeys({ 'top.txt': 'top\n', 'z.txt': 'z\n', 'inner/': 'dir', 'inner/x.txt': 'x\n', 'inner/deeper/': 'dir', 'inner/deeper/y.txt': 'y\n', 'empty sub/': 'dir' }),
      'the dropped folder in the share');
    await closePanel(page);
    await page.goto(pageUrl + '/', { waitUntil: 'domcontentloaded' });
    await waitListed(page, ['Albums', 'hello.txt'], 'root again');
  });

  await step('a connection cut mid-upload: it goes on from where the server got to, not from the start', async () => {
    const size = 24 * MiB + 99;
    const file = makeFile('cut/cut.bin', size);
    const first = proxy.requests.length;
    proxy.patchBytes = 0;
    proxy.limit = { at: CHUNK + 5 * MiB, action: 'hold' };
    await pickFiles(page, [file]);
    await until(() => proxy.held.length > 0, 'the upload never got to 13 MiB');
    // Cut everything, and refuse uploads for a while: the page waits and says so.
    proxy.blockUploads = true;
    proxy.cutAll();
    proxy.limit = null;
    const cutAt = proxy.requests.length;
    await waitStates(page, { 'cut.bin': 'waiting' }, 'after the cut');
    const waiting = (await uploadRows(page)).find(r => r.name === 'cut.bin');
    check(/trying again in \d+ s/.test(waiting.status), `the row of a cut upload says "${waiting.status}"`);
    await shot(page, 'upload-retrying-phone.png');
    proxy.blockUploads = false;
    await waitStates(page, { 'cut.bin': 'done' }, 'after the connection came back', 60_000);
    eq(shaOf(path.join(root, 'cut.bin')), shaOf(file), 'SHA-256 of cut.bin on disk');
    const after = proxy.requests.slice(cutAt).filter(r => !r.refused);
    const head = after.findIndex(r => r.method === 'HEAD' && r.path.startsWith('/api/upload/'));
    const patch = after.findIndex(r => r.method === 'PATCH');
    check(head >= 0 && head < patch, `after the cut the page must ask the server where it is (HEAD) before sending: ${JSON.stringify(after.map(r => r.method + ' ' + r.offset))}`);
    const resumedFrom = after[patch].offset;
    check(resumedFrom > CHUNK && resumedFrom <= CHUNK + 5 * MiB, `after the cut the upload went on from byte ${resumedFrom}; the server had more than ${CHUNK} (a chunk start) and up to ${CHUNK + 5 * MiB}`);
    const sent = proxy.patches(first).reduce((s, r) => s + r.body, 0);
    check(sent - size < CHUNK, `${sent - size} bytes were sent again for a ${size}-byte file; less than a chunk (${CHUNK}) may be`);
    check(proxy.requests.slice(first).every(r => !(r.method === 'POST' && r.cut > 0 && r.path === '/api/upload')), 'the cut made the page start the upload over');
    console.log(`  # cut after ${CHUNK + 5 * MiB} bytes, went on from ${resumedFrom}, sent again ${sent - size} bytes`);
    await closePanel(page);
  });

  await step('the same name twice: the second lands as "name (1).ext", both intact', async () => {
    const a = makeFile('same-a/same name.txt', 'the first one\n');
    const b = makeFile('same-b/same name.txt', 'the second one, longer\n');
    await pickFiles(page, [a]);
    await waitStates(page, { 'same name.txt': 'done' }, 'first same name.txt');
    await closePanel(page);
    await pickFiles(page, [b]);
    await waitStates(page, { 'same name.txt': 'done' }, 'second same name.txt');
    await waitListed(page, ['same name.txt', 'same name (1).txt'], 'listing after two of the same name');
    eq(fs.readFileSync(path.join(root, 'same name.txt'), 'utf8'), 'the first one\n', 'same name.txt');
    eq(fs.readFileSync(path.join(root, 'same name (1).txt'), 'utf8'), 'the second one, longer\n', 'same name (1).txt');
    await closePanel(page);
  });

  await step('failures say which file and why, in the server\'s words', async () => {
    const before = tree(root);
    const longName = 'é'.repeat(130) + '.txt';  // 264 bytes in UTF-8
    // Names the system here would not take either, so the files are given by content.
    const ok = Buffer.from('this one is fine\n');
    await pickFiles(page, [{ name: 'fine.txt', mimeType: 'text/plain', buffer: ok },
      { name: longName, mimeType: 'text/plain', buffer: Buffer.from('too long a name\n') }]);
    await waitStates(page, { 'fine.txt': 'done', [longName]: 'failed' }, 'a refused name next to a good file');
    const rows = await uploadRows(page);
    eq(rows.find(r => r.name === longName).status, 'Failed: The file name is longer than 255 bytes', 'status of the refused name');
    eq(await page.textContent('#up-title'), '1 file uploaded, 1 failed', 'panel title with a failure');
    check(await page.isVisible(`${rowSel(longName)} .up-retry`), 'a failed file has no Try again button');
    eq(await overflow(page), [], 'a failure sticks out of the phone screen');
    await shot(page, 'upload-failed-phone.png');
    eq(tree(root), sortedKeys({ ...before, 'fine.txt': sha(ok) }), 'the share after the failures');
    await closePanel(page);
  });

  await step('a file into a folder deleted before or during the upload shows the server\'s reason', async () => {
    fs.mkdirSync(path.join(root, 'Deleted later'));
    await page.goto(pageUrl + '/?path=' + encodeURIComponent('Deleted later'), { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('#empty-state', { state: 'visible' });
    fs.rmdirSync(path.join(root, 'Deleted later'));
    await pickFiles(page, [makeFile('gone2/late.txt', 'late\n')]);
    await waitStates(page, { 'late.txt': 'failed' }, 'a file into a deleted folder');
    eq((await uploadRows(page)).find(r => r.name === 'late.txt').status, 'Failed: Folder not found', 'status of a file into a deleted folder');
    check(!fs.existsSync(path.join(root, 'Deleted later')), 'the deleted folder came back');
    await closePanel(page);
    // Deleted while the file is on its way: the server keeps the bytes until the last one, then
    // cannot put the file anywhere.
    fs.mkdirSync(path.join(root, 'Deleted later'));
    await page.goto(pageUrl + '/?path=' + encodeURIComponent('Deleted later'), { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('#empty-state', { state: 'visible' });
    proxy.patchBytes = 0;
    proxy.limit = { at: 2 * MiB, action: 'hold' };
    await pickFiles(page, [makeFile('gone3/later.bin', 3 * MiB)]);
    await until(() => proxy.held.length > 0, 'later.bin never got part-way');
    fs.rmdirSync(path.join(root, 'Deleted later'));
    proxy.release();
    await waitStates(page, { 'later.bin': 'failed' }, 'a file whose folder was deleted during the upload');
    eq((await uploadRows(page)).find(r => r.name === 'later.bin').status, 'Failed: The target folder /Deleted later no longer exists',
      'status of a file whose folder was deleted during the upload');
    check(!fs.existsSync(path.join(root, 'Deleted later')), 'the folder deleted during the upload came back');
    eq(await store(page), {}, 'remembered uploads after a refused landing');
    await closePanel(page);
    await page.goto(pageUrl + '/', { waitUntil: 'domcontentloaded' });
    await waitListed(page, ['hello.txt'], 'root');
  });

  await step('cancel one file and cancel all: the server drops their data, nothing lands', async () => {
    const files = ['cancel/one.bin', 'cancel/two.bin', 'cancel/three.bin'].map(r => makeFile(r, 12 * MiB));
    proxy.patchBytes = 0;
    proxy.limit = { at: 3 * MiB, action: 'hold' };
    await pickFiles(page, [files[0]]);
    await until(() => proxy.held.length > 0, 'one.bin never got part-way');
    const url = await until(async () => Object.values(await store(page)).find(e => e.name === 'one.bin')?.url, 'one.bin is not remembered while it uploads');
    eq((await headUpload(url)).status, 200, 'HEAD of one.bin while it uploads');
    await page.click(`${rowSel('one.bin')} .up-x`);
    await waitStates(page, { 'one.bin': 'cancelled' }, 'cancelled one.bin');
    proxy.release();
    await until(async () => (await headUpload(url)).status === 404, 'the server still has one.bin after it was cancelled');
    proxy.patchBytes = 0;
    proxy.limit = { at: 3 * MiB, action: 'hold' };
    await pickFiles(page, files.slice(1));
    await until(() => proxy.held.length > 0, 'two.bin and three.bin never got part-way');
    const urls = await until(async () => { const s = Object.values(await store(page)); return s.length === 2 && s.map(e => e.url); }, 'two.bin and three.bin are not remembered');
    await page.click('#up-cancel-all');
    await waitStates(page, { 'two.bin': 'cancelled', 'three.bin': 'cancelled' }, 'Cancel all');
    proxy.release();
    for (const u of urls) await until(async () => (await headUpload(u)).status === 404, 'the server still has an upload after Cancel all');
    eq(await page.textContent('#up-title'), 'Uploads cancelled', 'panel title after cancelling');
    await sleep(500);
    for (const n of ['one.bin', 'two.bin', 'three.bin']) check(!fs.existsSync(path.join(root, n)), `${n} landed although cancelled`);
    eq(await store(page), {}, 'remembered uploads after cancelling');
    await closePanel(page);
  });

  await step('a reload mid-upload: the page says so, and picking the file again goes on from where it stopped', async () => {
    const size = 24 * MiB + 5;
    const file = makeFile('reload/resume me.bin', size);
    proxy.patchBytes = 0;
    proxy.limit = { at: 12 * MiB, action: 'hold' };
    await pickFiles(page, [file]);
    await until(() => proxy.held.length > 0, 'the upload never got to 12 MiB');
    proxy.blockUploads = true;
    proxy.cutAll();
    proxy.limit = null;
    await waitStates(page, { 'resume me.bin': 'waiting' }, 'after the cut');
    const saved = Object.values(await store(page));
    eq(saved.map(e => [e.name, e.size, e.folder]), [['resume me.bin', size, '']], 'what the page remembers of the unfinished upload');
    // The server writes what it got of the cut request once it notices the cut: wait until its
    // offset stops moving.
    let server = await headUpload(saved[0].url);
    for (let i = 0; i < 20; ++i) {
      await sleep(300);
      const again = await headUpload(saved[0].url);
      if (again.status === server.status && again.offset === server.offset) break;
      server = again;
    }
    check(server.status === 200 && Number(server.offset) > 0 && Number(server.offset) <= 12 * MiB, `the server has ${JSON.stringify(server)} of the cut upload`);
    await page.reload({ waitUntil: 'domcontentloaded' });
    await page.waitForSelector('#up-hint', { state: 'visible' });
    const hint = await page.textContent('#up-hint');
    check(hint.includes('1 upload didn’t finish') && hint.includes('resume me.bin') && /pick the same files again/i.test(hint),
      `the hint after a reload says "${hint}"`);
    eq(await overflow(page), [], 'the hint sticks out of the phone screen');
    await shot(page, 'upload-resume-hint-phone.png');
    proxy.blockUploads = false;
    const first = proxy.requests.length;
    await pickFiles(page, [file]);
    await waitStates(page, { 'resume me.bin': 'done' }, 'the picked-again file', 60_000);
    eq(shaOf(path.join(root, 'resume me.bin')), shaOf(file), 'SHA-256 of the resumed file on disk');
    const reqs = proxy.requests.slice(first);
    check(!reqs.some(r => r.method === 'POST' && r.path === '/api/upload'), 'picking the file again started a new upload');
    const patches = reqs.filter(r => r.method === 'PATCH');
    eq(patches[0] && patches[0].offset, Number(server.offset), 'where the picked-again upload went on from');
    const sent = patches.reduce((s, r) => s + r.body, 0);
    eq(sent, size - Number(server.offset), 'bytes sent after picking the file again');
    const status = (await uploadRows(page)).find(r => r.name === 'resume me.bin').status;
    check(await page.isHidden('#up-hint'), 'the hint stays after the file was picked again');
    eq(await store(page), {}, 'remembered uploads after the resumed one finished');
    console.log(`  # the server had ${server.offset} of ${size} bytes; ${sent} were sent after the reload (${status})`);
    await closePanel(page);
  });

  await step('no errors in the page, no requests elsewhere', async () => {
    eq(foreign, [], 'requests to other origins');
    eq(pageErrors, [], 'page errors');
  });
}

await finish(main);
