// Browser test of Tessaline's web file manager, driven through headless Chromium.
//
// The shared folder must hold the fixture described in fixture.json (next to this file):
//
//   README.txt                          30 B
//   archive.zip                        114 B
//   photo.jpg                         1400 B
//   Rock & Roll 'live' #1 (100%).txt    48 B
//   docs/
//     guide.md                        3000 B  (shown as "2.9 KB")
//     notes.txt                         10 B
//     data.csv                         275 B
//     report.pdf                        53 B
//     Ünïcødé résumé.txt                74 B  (UTF-8 content, downloaded and compared)
//     photos/sunset.png                 17 B
//   empty/                                    (empty folder)
//   media/song.mp3, media/clip.mp4
//   Ĝrüße & co+/Ελληνικά.txt, Ĝrüße & co+/Tom &amp; Jerry &lt;3.txt  (a name that looks like HTML entities)
//
// fixture.json is {"dirs": [relative dir, ...], "files": [{"path": relative path, "content": UTF-8 text,
// "mtime": local time "YYYY-MM-DDTHH:MM:SS"}, ...]}, paths with "/" separators. Sizes are the UTF-8 byte
// lengths of the contents. Setting the files' modification times is optional: when the page shows them,
// the date sort and the shown times are checked against them exactly, otherwise only the order is checked.
// `node file_manager_test.mjs --make-fixture DIR` writes it into DIR (which must be empty or missing).
//
// Run: TESSALINE_URL=http://127.0.0.1:PORT TESSALINE_USER=u TESSALINE_PASSWORD=p
//      TESSALINE_ARTIFACTS=/tmp/shots node file_manager_test.mjs
// Optional: CHROMIUM=/path/to/chromium (default /usr/bin/chromium).
// Exit code 0 only when every step passed.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { READY_MS, check, createRun, eq, fail, recordForeignRequests } from './steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const fixture = JSON.parse(fs.readFileSync(path.join(here, 'fixture.json'), 'utf8'));

export function writeFixture(dir) {
  fs.mkdirSync(dir, { recursive: true });
  if (fs.readdirSync(dir).length) throw new Error(`${dir} is not empty`);
  for (const d of fixture.dirs) fs.mkdirSync(path.join(dir, ...d.split('/')), { recursive: true });
  for (const f of fixture.files) {
    const p = path.join(dir, ...f.path.split('/'));
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, f.content, 'utf8');
    if (f.mtime) fs.utimesSync(p, new Date(f.mtime), new Date(f.mtime)); // no zone: local time
  }
}

if (process.argv[2] === '--make-fixture') {
  if (!process.argv[3]) { console.error('usage: node file_manager_test.mjs --make-fixture DIR'); process.exit(2); }
  writeFixture(process.argv[3]);
  process.exit(0);
}

// ---------------------------------------------------------------------------------------------
const STEP_TIMEOUT = 10_000;
const TOTAL_TIMEOUT = 90_000;

const baseUrl = (process.env.TESSALINE_URL || '').replace(/\/+$/, '');
// A download address without its key, which the share's login makes the page add (checked here).
function unkeyed(href) {
  const [path, query] = href.split('?');
  check(/^key=[A-Za-z0-9_-]{40,}$/.test(query || ''), `${href} carries a download key and nothing else`);
  return path;
}

const user = process.env.TESSALINE_USER;
const password = process.env.TESSALINE_PASSWORD;
const artifacts = process.env.TESSALINE_ARTIFACTS;
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
for (const [k, v] of Object.entries({ TESSALINE_URL: baseUrl, TESSALINE_USER: user, TESSALINE_PASSWORD: password, TESSALINE_ARTIFACTS: artifacts })) {
  if (v === undefined) { console.error(`file_manager_test: ${k} is not set`); process.exit(2); }
}
if (!baseUrl) { console.error('file_manager_test: TESSALINE_URL is empty'); process.exit(2); }
const origin = new URL(baseUrl).origin;
fs.mkdirSync(artifacts, { recursive: true });

const { step, cleanups, finish } = createRun('web', TOTAL_TIMEOUT);

// Fixture helpers --------------------------------------------------------------------------------
const nfc = s => s.normalize('NFC');
function childrenOf(dir) {
  const out = new Map();
  const prefix = dir ? dir + '/' : '';
  const add = (p, kind, size) => {
    if (!p.startsWith(prefix)) return;
    const rest = p.slice(prefix.length);
    if (!rest) return;
    const first = rest.split('/')[0];
    if (rest.includes('/')) out.set(first, { name: first, kind: 'dir', size: null });
    else if (!out.has(first) || kind === 'dir') out.set(first, { name: first, kind, size });
  };
  for (const d of fixture.dirs) add(d, 'dir', null);
  for (const f of fixture.files) add(f.path, 'file', Buffer.byteLength(f.content, 'utf8'));
  return [...out.values()];
}
const fileEntry = p => fixture.files.find(f => f.path === p) || fail(`fixture has no file ${p}`);
const sortedNames = list => list.map(e => nfc(e.name)).sort();
function humanSize(n) {
  // Independent of the page's code: 1024-based, one decimal below 10 units.
  const units = ['B', 'KB', 'MB', 'GB'];
  let i = 0;
  while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
  return i === 0 ? `${n} B` : `${n < 10 ? (Math.round(n * 10) / 10).toString() : Math.round(n)} ${units[i]}`;
}

// Page helpers ----------------------------------------------------------------------------------
function folderFromUrl(u) {
  const url = new URL(u);
  const q = url.searchParams.get('path');
  if (q !== null) return q.split('/').filter(Boolean).join('/');
  if (url.hash.startsWith('#/')) return decodeURIComponent(url.hash.slice(2)).split('/').filter(Boolean).join('/');
  return '';
}
async function rows(page) {
  return page.$$eval('#list [data-name]', els => els.map(el => ({
    name: el.getAttribute('data-name'),
    kind: el.getAttribute('data-kind'),
    visible: el.offsetParent !== null,
    text: (el.querySelector('.n') || el).textContent,
    size: (el.querySelector('.s') || {}).textContent || '',
    time: (el.querySelector('time') || { getAttribute: () => null }).getAttribute('datetime'),
    href: (el.querySelector('a.e') || { getAttribute: () => null }).getAttribute('href'),
    download: (el.querySelector('a.dl') || { getAttribute: () => null }).getAttribute('href'),
  })));
}
// Waits until the rows shown are exactly the given names (order-free), then returns them in page order.
async function expectRows(page, names, what) {
  const want = names.map(nfc).sort();
  try {
    await page.waitForFunction(w => {
      const got = [...document.querySelectorAll('#list [data-name]')].map(el => el.getAttribute('data-name').normalize('NFC')).sort();
      return JSON.stringify(got) === JSON.stringify(w);
    }, want, { timeout: STEP_TIMEOUT });
  } catch {
    const got = (await rows(page)).map(r => r.name);
    fail(`${what}: expected rows ${JSON.stringify(want)}, page shows ${JSON.stringify(got)}`);
  }
  const got = await rows(page);
  for (const r of got) check(r.visible, `${what}: row ${r.name} is not displayed`);
  return got;
}
function expectFoldersFirst(list, what) {
  const firstFile = list.findIndex(r => r.kind === 'file');
  if (firstFile >= 0) {
    const late = list.slice(firstFile).find(r => r.kind === 'dir');
    check(!late, `${what}: folder "${late && late.name}" comes after a file; folders must come first (order ${JSON.stringify(list.map(r => r.name))})`);
  }
}
function expectKinds(list, expected, what) {
  const kinds = new Map(expected.map(e => [nfc(e.name), e.kind]));
  for (const r of list) eq(r.kind, kinds.get(nfc(r.name)), `${what}: data-kind of "${r.name}"`);
  for (const r of list) eq(nfc(r.text.trim()), nfc(r.name), `${what}: displayed name of "${r.name}"`);
}
async function crumbTexts(page) {
  return page.$$eval('#breadcrumbs a, #breadcrumbs button', els => els.map(e => e.textContent.trim()));
}
async function openFolderRow(page, name) {
  const link = page.locator(`#list [data-kind="dir"][data-name="${cssString(name)}"] a.e`);
  await link.click({ timeout: STEP_TIMEOUT });
}
const cssString = s => s.replace(/\\/g, '\\\\').replace(/"/g, '\\"');
async function expectVisible(page, selector, what) {
  try { await page.locator(selector).waitFor({ state: 'visible', timeout: STEP_TIMEOUT }); }
  catch { fail(`${what}: ${selector} did not become visible`); }
}
async function expectHidden(page, selector, what) {
  try { await page.locator(selector).waitFor({ state: 'hidden', timeout: STEP_TIMEOUT }); }
  catch { fail(`${what}: ${selector} is still visible`); }
}
async function waitUrlFolder(page, folder, what) {
  try { await page.waitForURL(u => folderFromUrl(u.href) === folder, { timeout: STEP_TIMEOUT }); }
  catch { fail(`${what}: URL should name folder "${folder}", it is ${page.url()}`); }
}

// The rows' order must follow the order of the given key within folders and within files.
function orderProblems(list, key, dir) {
  const problems = [];
  for (const kind of ['dir', 'file']) {
    const part = list.filter(r => r.kind === kind);
    for (let i = 1; i < part.length; i++) {
      const a = key(part[i - 1]), b = key(part[i]);
      if (a == null || b == null) continue;
      if (dir === 'asc' ? a > b : a < b) problems.push(`${part[i - 1].name} (${a}) before ${part[i].name} (${b})`);
    }
  }
  return problems;
}

// ---------------------------------------------------------------------------------------------
async function main() {
  const { chromium } = await import('playwright-core');
  check(fs.existsSync(chromiumPath), `no Chromium at ${chromiumPath} (apt-get install chromium)`);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaline-web-'));
  cleanups.push(() => fs.rmSync(tmp, { recursive: true, force: true }));

  const foreign = [];
  const pageErrors = [];
  async function open(name, options) {
    const ctx = await chromium.launchPersistentContext(path.join(tmp, name), {
      executablePath: chromiumPath,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
      httpCredentials: { username: user, password, origin },
      acceptDownloads: true,
      downloadsPath: path.join(tmp, name + '-downloads'),
      timeout: READY_MS,
      ...options,
    });
    cleanups.push(() => ctx.close());
    ctx.setDefaultTimeout(STEP_TIMEOUT);
    ctx.setDefaultNavigationTimeout(STEP_TIMEOUT);
    recordForeignRequests(ctx, origin, foreign);
    const page = ctx.pages()[0] || await ctx.newPage();
    page.on('pageerror', e => pageErrors.push(String(e)));
    page.on('console', m => { if (m.type() === 'error' && !/status of 40[34]/.test(m.text())) pageErrors.push('console: ' + m.text()); });
    return { ctx, page };
  }

  const { page } = await open('desktop', { viewport: { width: 1280, height: 800 } });
  const rootEntries = childrenOf('');
  const docsEntries = childrenOf('docs');
  const uniName = 'Ünïcødé résumé.txt';
  const uniFile = fileEntry(`docs/${uniName}`);
  const oddName = "Rock & Roll 'live' #1 (100%).txt";
  const oddFile = fileEntry(oddName);
  const intlDir = 'Ĝrüße & co+';

  await step('root folder lists the shared folder, folders first', async () => {
    const res = await page.goto(baseUrl + '/', { waitUntil: 'domcontentloaded' });
    check(res && res.status() === 200, `GET / answered ${res && res.status()}`);
    const list = await expectRows(page, rootEntries.map(e => e.name), 'root');
    expectFoldersFirst(list, 'root');
    expectKinds(list, rootEntries, 'root');
    eq(folderFromUrl(page.url()), '', 'root URL folder');
    const crumbs = await crumbTexts(page);
    check(crumbs.length === 1, `root breadcrumbs should have one item, got ${JSON.stringify(crumbs)}`);
    // Default order is by name within folders and within files.
    const bad = await page.evaluate(list => {
      const coll = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
      const problems = [];
      for (const kind of ['dir', 'file']) {
        const part = list.filter(r => r.kind === kind);
        for (let i = 1; i < part.length; i++) if (coll.compare(part[i - 1].name, part[i].name) > 0) problems.push(part[i - 1].name + ' > ' + part[i].name);
      }
      return problems;
    }, list);
    eq(bad, [], 'root rows in name order');
    await expectHidden(page, '#empty-state', 'root');
    await expectHidden(page, '#error-message', 'root');
  });

  await step('names with &, quotes, # and % are shown as text and link correctly', async () => {
    const r = (await rows(page)).find(x => nfc(x.name) === nfc(oddName));
    check(r, `row for ${oddName} missing`);
    eq(unkeyed(r.download), '/files/' + encodeURIComponent(oddName), `download link of ${oddName}`);
    eq(unkeyed(r.href), '/view/' + encodeURIComponent(oddName), `text files open in the browser's viewer: ${oddName}`);
    const [dl] = await Promise.all([
      page.waitForEvent('download', { timeout: STEP_TIMEOUT }),
      page.locator(`#list [data-name="${cssString(oddName)}"] a.dl`).click(),
    ]);
    const file = await dl.path();
    check(file, 'download failed: ' + (await dl.failure()));
    const got = fs.readFileSync(file);
    check(got.equals(Buffer.from(oddFile.content, 'utf8')), `downloaded ${oddName}: ${got.length} bytes differ from the fixture`);
    eq(nfc(dl.suggestedFilename()), nfc(oddName), 'suggested file name');
  });

  await step('clicking "docs" opens it and puts it in the URL', async () => {
    await openFolderRow(page, 'docs');
    await waitUrlFolder(page, 'docs', 'after opening docs');
    const list = await expectRows(page, docsEntries.map(e => e.name), 'docs');
    expectFoldersFirst(list, 'docs');
    expectKinds(list, docsEntries, 'docs');
    const crumbs = await crumbTexts(page);
    check(crumbs.length === 2 && crumbs[1] === 'docs', `breadcrumbs in docs: ${JSON.stringify(crumbs)}`);
    const guide = list.find(r => r.name === 'guide.md');
    eq(guide.size.trim(), humanSize(Buffer.byteLength(fileEntry('docs/guide.md').content)), 'size shown for guide.md');
    const notes = list.find(r => r.name === 'notes.txt');
    eq(notes.size.trim(), humanSize(Buffer.byteLength(fileEntry('docs/notes.txt').content)), 'size shown for notes.txt');
    for (const r of list.filter(x => x.kind === 'file')) check(r.time && !isNaN(new Date(r.time)), `no usable date on ${r.name}: ${r.time}`);
    const title = await page.title();
    check(title.includes('docs'), `window title should name the folder, is "${title}"`);
  });

  await step('the non-ASCII file downloads with its name and exact bytes', async () => {
    const r = (await rows(page)).find(x => nfc(x.name) === nfc(uniName));
    check(r, `row for ${uniName} missing`);
    eq(unkeyed(r.download), '/files/docs/' + encodeURIComponent(uniName), `download link of ${uniName}`);
    const [dl] = await Promise.all([
      page.waitForEvent('download', { timeout: STEP_TIMEOUT }),
      page.locator(`#list [data-name="${cssString(uniName)}"] a.dl`).click(),
    ]);
    const file = await dl.path();
    check(file, 'download failed: ' + (await dl.failure()));
    const got = fs.readFileSync(file);
    const want = Buffer.from(uniFile.content, 'utf8');
    check(got.equals(want), `downloaded bytes differ: got ${got.length} bytes ${JSON.stringify(got.toString('utf8'))}, want ${want.length}`);
    eq(nfc(dl.suggestedFilename()), nfc(uniName), 'suggested file name');
    eq(folderFromUrl(page.url()), 'docs', 'downloading must not leave the folder');
  });

  await step('filter keeps only matching names, case-insensitively', async () => {
    for (const q of ['NOTE', 'RÉSUM', '.T']) {
      await page.fill('#filter', q);
      const want = docsEntries.filter(e => nfc(e.name).toLowerCase().includes(nfc(q).toLowerCase()));
      check(want.length > 0 && want.length < docsEntries.length, `fixture should make "${q}" a narrowing filter`);
      await expectRows(page, want.map(e => e.name), `filter "${q}"`);
    }
    await page.fill('#filter', 'zz-nothing-has-this');
    await expectRows(page, [], 'filter with no match');
    await expectHidden(page, '#empty-state', 'a filter with no match is not an empty folder');
    await page.fill('#filter', '');
    await expectRows(page, docsEntries.map(e => e.name), 'filter cleared');
  });

  await step('sorting by size, both directions, folders first', async () => {
    const files = docsEntries.filter(e => e.kind === 'file');
    const bySize = [...files].sort((a, b) => a.size - b.size).map(e => nfc(e.name));
    const fileOrder = async () => (await rows(page)).filter(r => r.kind === 'file').map(r => nfc(r.name));
    await page.click('#sort-size');
    let first;
    try {
      await page.waitForFunction(([asc, desc]) => {
        const got = JSON.stringify([...document.querySelectorAll('#list [data-kind="file"]')].map(el => el.getAttribute('data-name').normalize('NFC')));
        return got === JSON.stringify(asc) || got === JSON.stringify(desc);
      }, [bySize, [...bySize].reverse()], { timeout: STEP_TIMEOUT });
    } catch { fail(`after sorting by size, files are in order ${JSON.stringify(await fileOrder())}; by size it is ${JSON.stringify(bySize)} (or reversed)`); }
    first = await fileOrder();
    const wasAsc = JSON.stringify(first) === JSON.stringify(bySize);
    expectFoldersFirst(await rows(page), 'sorted by size');
    await page.click('#sort-size');
    const want = wasAsc ? [...bySize].reverse() : bySize;
    try {
      await page.waitForFunction(w => JSON.stringify([...document.querySelectorAll('#list [data-kind="file"]')].map(el => el.getAttribute('data-name').normalize('NFC'))) === JSON.stringify(w), want, { timeout: STEP_TIMEOUT });
    } catch { fail(`a second click on size should reverse the order to ${JSON.stringify(want)}, got ${JSON.stringify(await fileOrder())}`); }
    expectFoldersFirst(await rows(page), 'sorted by size, reversed');
  });

  await step('sorting by date and back to name', async () => {
    await page.click('#sort-date');
    await page.waitForTimeout(100);
    let list = await rows(page);
    expectFoldersFirst(list, 'sorted by date');
    const key = r => (r.time ? new Date(r.time).getTime() : null);
    const asc = orderProblems(list, key, 'asc'), desc = orderProblems(list, key, 'desc');
    check(asc.length === 0 || desc.length === 0, `sorted by date but the order is neither ascending nor descending: ${desc.join('; ')}`);
    // When the fixture's modification times were applied, the page must show exactly them, in order.
    const files = docsEntries.filter(e => e.kind === 'file').map(e => ({ ...e, mtime: fileEntry(`docs/${e.name}`).mtime }));
    const shownFiles = list.filter(r => r.kind === 'file');
    const applied = files.every(f => f.mtime && shownFiles.some(r => nfc(r.name) === nfc(f.name) && r.time === f.mtime));
    if (applied) {
      const byDate = [...files].sort((a, b) => (a.mtime < b.mtime ? -1 : 1)).map(f => nfc(f.name));
      const got = shownFiles.map(r => nfc(r.name));
      check(JSON.stringify(got) === JSON.stringify(byDate) || JSON.stringify(got) === JSON.stringify([...byDate].reverse()),
        `sorted by date, files are ${JSON.stringify(got)}; by their times they are ${JSON.stringify(byDate)} (or reversed)`);
      await page.click('#sort-date');
      await page.waitForTimeout(100);
      const again = (await rows(page)).filter(r => r.kind === 'file').map(r => nfc(r.name));
      eq(again, [...got].reverse(), 'a second click on date reverses the order');
    } else {
      console.log('# the fixture\'s modification times were not applied (or are shown differently): date order checked loosely');
    }
    await page.click('#sort-name');
    await page.waitForTimeout(100);
    list = await rows(page);
    // Name order ascending, unless the button toggled an existing name sort; either way it is monotonic.
    const coll = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
    const names = list.filter(r => r.kind === 'file').map(r => r.name);
    const sorted = [...names].sort(coll.compare);
    check(JSON.stringify(names) === JSON.stringify(sorted) || JSON.stringify(names) === JSON.stringify([...sorted].reverse()),
      `sorted by name, files are ${JSON.stringify(names)}`);
    if (JSON.stringify(names) !== JSON.stringify(sorted)) await page.click('#sort-name');
  });

  await step('browser back returns to the root folder, forward to docs', async () => {
    await page.goBack({ waitUntil: 'commit' });
    await waitUrlFolder(page, '', 'after going back');
    await expectRows(page, rootEntries.map(e => e.name), 'root after back');
    await page.goForward({ waitUntil: 'commit' });
    await waitUrlFolder(page, 'docs', 'after going forward');
    await expectRows(page, docsEntries.map(e => e.name), 'docs after forward');
    await page.goBack({ waitUntil: 'commit' });
    await waitUrlFolder(page, '', 'after going back again');
    await expectRows(page, rootEntries.map(e => e.name), 'root after back again');
  });

  await step('the empty folder shows the empty state', async () => {
    await openFolderRow(page, 'empty');
    await waitUrlFolder(page, 'empty', 'after opening empty');
    await expectVisible(page, '#empty-state', 'empty folder');
    await expectRows(page, [], 'empty folder');
    await expectHidden(page, '#error-message', 'empty folder');
  });

  await step('breadcrumbs lead back to the root', async () => {
    await page.locator('#breadcrumbs a, #breadcrumbs button').first().click();
    await waitUrlFolder(page, '', 'after clicking the first breadcrumb');
    await expectRows(page, rootEntries.map(e => e.name), 'root via breadcrumbs');
    await expectHidden(page, '#empty-state', 'root via breadcrumbs');
  });

  await step('a folder with a non-ASCII name opens, shows in breadcrumbs and survives a reload', async () => {
    const entries = childrenOf(intlDir);
    await openFolderRow(page, intlDir);
    await waitUrlFolder(page, intlDir, `after opening ${intlDir}`);
    await expectRows(page, entries.map(e => e.name), intlDir);
    let crumbs = await crumbTexts(page);
    eq(nfc(crumbs[crumbs.length - 1]), nfc(intlDir), 'last breadcrumb');
    // A reload asks for the folder once: the request started before the modules loaded is the
    // one the page uses, also for a name that needs encoding.
    const asked = [];
    const note = r => { const u = new URL(r.url()); if (u.pathname.startsWith('/api/')) asked.push(u.pathname + u.search); };
    page.on('request', note);
    await page.reload({ waitUntil: 'domcontentloaded' });
    await waitUrlFolder(page, intlDir, 'after reload');
    const list = await expectRows(page, entries.map(e => e.name), `${intlDir} after reload`);
    await page.waitForTimeout(300);
    page.off('request', note);
    eq(asked.filter(a => a.startsWith('/api/list')), ['/api/list?path=' + encodeURIComponent(intlDir) + '&order=name'],
      'listing requests of a reload');
    expectKinds(list, entries, intlDir);
    crumbs = await crumbTexts(page);
    eq(nfc(crumbs[crumbs.length - 1]), nfc(intlDir), 'last breadcrumb after reload');
  });

  await step('keyboard: Enter on a folder row opens it', async () => {
    await page.goto(baseUrl + '/', { waitUntil: 'domcontentloaded' });
    await expectRows(page, rootEntries.map(e => e.name), 'root');
    await page.locator('#list [data-name="docs"] a.e').focus();
    await page.keyboard.press('Enter');
    await waitUrlFolder(page, 'docs', 'after Enter on docs');
    await expectRows(page, docsEntries.map(e => e.name), 'docs via keyboard');
  });

  await step('a folder that does not exist shows an error', async () => {
    const url = new URL(page.url());
    url.searchParams.set('path', 'docs/no such folder');
    url.hash = '';
    await page.goto(url.href, { waitUntil: 'domcontentloaded' });
    await expectVisible(page, '#error-message', 'missing folder');
    const text = await page.locator('#error-message').innerText();
    check(/not found/i.test(text), `error message should say the folder was not found, says ${JSON.stringify(text)}`);
    await expectRows(page, [], 'missing folder');
    await expectHidden(page, '#empty-state', 'missing folder');
  });

  await step('no request left the server, no script errors', async () => {
    eq(foreign, [], 'requests to other origins');
    eq(pageErrors, [], 'page errors');
  });

  await step('phone layout: screenshots, touch targets, no sideways scrolling', async () => {
    const { page: phone } = await open('phone', { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    await phone.goto(baseUrl + '/', { waitUntil: 'domcontentloaded' });
    await expectRows(phone, rootEntries.map(e => e.name), 'phone root');
    await phone.evaluate(() => document.fonts && document.fonts.ready);
    await phone.screenshot({ path: path.join(artifacts, 'phone-root.png') });
    const small = await phone.evaluate(() => {
      const out = [];
      for (const el of document.querySelectorAll('#list a, #breadcrumbs a, #breadcrumbs button, #sort-name, #sort-size, #sort-date, #filter')) {
        const r = el.getBoundingClientRect();
        if (r.width && r.height < 43.5) out.push(`${el.id || el.textContent.trim().slice(0, 20)}: ${Math.round(r.height)}px`);
      }
      return out;
    });
    eq(small, [], 'touch targets lower than 44px');
    await openFolderRow(phone, 'docs');
    await waitUrlFolder(phone, 'docs', 'phone docs');
    await expectRows(phone, docsEntries.map(e => e.name), 'phone docs');
    await phone.screenshot({ path: path.join(artifacts, 'phone-docs.png') });
    await phone.setViewportSize({ width: 360, height: 740 });
    const overflow = await phone.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check(overflow <= 0, `at 360px wide the page scrolls sideways by ${overflow}px`);
    for (const f of ['phone-root.png', 'phone-docs.png']) check(fs.statSync(path.join(artifacts, f)).size > 1000, `${f} looks empty`);
    eq(foreign, [], 'requests to other origins');
    eq(pageErrors, [], 'page errors');
  });
}

await finish(main);
