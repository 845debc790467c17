// Browser test of search below a folder, select mode and its ZIP, light and dark, and a page that
// follows the uploads switch, in headless Chromium on a phone and a desktop profile.
//
// run_page_features_test.py starts two programs sharing the same folder (TESSALINE_SHARE), one
// with uploads off (TESSALINE_URL_OFF) and one with them on (TESSALINE_URL_ON); the page reaches
// them through a TCP proxy on 127.0.0.1 that this test points at one or the other, which is what
// the page sees when the uploads switch is turned on the computer. Screenshots go to
// TESSALINE_ARTIFACTS. Exit code 0 only when every step passed.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { READY_MS, check, createRun, eq, fail, recordForeignRequests } from './steps.mjs';

const STEP_TIMEOUT = 20_000;
const env = name => {
  const v = process.env[name];
  if (!v) { console.error(`page_features_test: ${name} is not set`); process.exit(2); }
  return v;
};
const targets = { off: new URL(env('TESSALINE_URL_OFF')), on: new URL(env('TESSALINE_URL_ON')) };
const artifacts = env('TESSALINE_ARTIFACTS');
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
for (const u of Object.values(targets)) if (u.hostname !== '127.0.0.1') { console.error(`${u} is not on this machine`); process.exit(2); }
fs.mkdirSync(artifacts, { recursive: true });

const { step, cleanups, finish } = createRun('page features', 240_000);
const sleep = ms => new Promise(r => setTimeout(r, ms));
async function until(fn, what, ms = STEP_TIMEOUT) {
  const end = Date.now() + ms;
  for (let i = 0; i < 100_000; i++) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) fail(typeof what === 'function' ? await what() : what);
    await sleep(50);
  }
  fail('gave up polling');
}

// The proxy: every new connection goes to the program chosen now; switching drops the open ones,
// as a restarted server would.
let target = targets.off;
const open = new Set();
const proxy = net.createServer(client => {
  const server = net.connect(+target.port, '127.0.0.1');
  open.add(client); open.add(server);
  const drop = () => { client.destroy(); server.destroy(); open.delete(client); open.delete(server); };
  client.on('error', drop); server.on('error', drop); client.on('close', drop); server.on('close', drop);
  client.pipe(server); server.pipe(client);
});
function pointAt(which) {
  target = targets[which];
  for (const s of open) s.destroy();
  open.clear();
}

// Names in a ZIP, with Python's zipfile (the archive must be one any unzip reads).
function zipNames(file) {
  return execFileSync('python3', ['-c', 'import sys, zipfile; print("\\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))', file],
    { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
}

async function main() {
  const { chromium } = await import('playwright-core');
  check(fs.existsSync(chromiumPath), `no Chromium at ${chromiumPath}`);
  await new Promise(r => proxy.listen(0, '127.0.0.1', r));
  cleanups.push(() => new Promise(r => { for (const s of open) s.destroy(); proxy.close(r); }));
  const origin = `http://127.0.0.1:${proxy.address().port}`;
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaline-page-'));
  cleanups.push(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, timeout: READY_MS,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  cleanups.push(() => browser.close());

  const foreign = [], pageErrors = [];
  async function openPage(name, options) {
    const ctx = await browser.newContext({ acceptDownloads: true, ...options });
    ctx.setDefaultTimeout(STEP_TIMEOUT);
    recordForeignRequests(ctx, origin, foreign);
    const page = await ctx.newPage();
    page.on('pageerror', e => pageErrors.push(name + ': ' + String(e)));
    // The page's event stream of texts is dropped when the proxy switches, as by a restarting
    // server, and the browser says so as it connects again: that is not a fault of the page.
    const ofTextStream = m => (m.location().url || '').includes('/api/text/events');
    page.on('console', m => {
      if (m.type() === 'error' && !/status of 40[34]/.test(m.text()) && !ofTextStream(m)) pageErrors.push(name + ' console: ' + m.text());
    });
    await page.addInitScript(() => {
      window.__cspViolations = [];
      document.addEventListener('securitypolicyviolation', e => window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI));
    });
    return page;
  }
  const phoneProfile = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
  const desktopProfile = { viewport: { width: 1280, height: 800 } };
  const phone = await openPage('phone', { ...phoneProfile, colorScheme: 'dark' });
  const rowNames = page => page.$$eval('#list > li', lis => lis.map(li => li.dataset.name));
  // Results come in the order the walk finds them: compared sorted.
  const resultTexts = page => page.$$eval('#search-list > li', lis => lis.map(li => li.querySelector('.n').textContent + ' | ' + li.querySelector('.where').textContent).sort());
  async function search(page, q) {
    const asked = page.waitForResponse(r => r.url().includes('/api/search') && new URL(r.url()).searchParams.get('q') === q);
    await page.fill('#search', q);
    await asked;
    await until(() => page.$eval('#search-status', el => /results? below|Nothing below|stopped/.test(el.textContent)), `the search for "${q}" did not end`);
    return resultTexts(page);
  }

  await step('the page loads its modules under its policy and lists the shared folder', async () => {
    const res = await phone.goto(origin + '/');
    const policy = res.headers()['content-security-policy'] || '';
    check(/default-src 'self'/.test(policy), 'page policy: ' + policy);
    const html = await res.text();
    check(!/<script(?![^>]*\bsrc=)[^>]*>/.test(html), 'the page has an inline script');
    await phone.waitForSelector('#list > li');
    eq(await rowNames(phone), ['Docs', 'Trip', 'readme.txt'], 'root rows');
  });

  await step('search finds by part of a name, by words in any order and without accents, with their folders', async () => {
    eq((await search(phone, 'resum')).map(t => t.normalize('NFC')), ['Résumé draft.txt | in Docs / Old', 'Résumé.pdf | in Docs / Old'].map(t => t.normalize('NFC')), 'part of a name, accents folded');
    eq((await search(phone, 'RESUME')).length, 2, 'results of RESUME');
    eq(await search(phone, '2025 TAX'), ['tax 2025.pdf | in Docs / 2025'], 'words in any order');
    const folders = await search(phone, '2025');
    check(folders.includes('2025 | in Docs'), 'the folder 2025 is a result: ' + folders.join('; '));
    eq(await search(phone, 'no such thing'), [], 'no match');
    check(/Nothing below/.test(await phone.textContent('#search-status')), 'no-match status');
    await phone.screenshot({ path: path.join(artifacts, 'page-search-phone-dark.png') });
  });

  await step('a new keystroke stops the running search: only the last query\'s results stay', async () => {
    const requests = [];
    phone.on('request', r => { if (r.url().includes('/api/search')) requests.push(r.url()); });
    await phone.fill('#search', 'beach');
    await sleep(260);               // the first search has started
    await phone.type('#search', 'x');  // "beachx": nothing has that
    await until(() => phone.$eval('#search-status', el => /Nothing below/.test(el.textContent)), 'the second search did not end');
    eq(await resultTexts(phone), [], 'results after the second query');
    check(requests.some(u => u.includes('q=beachx')), 'the second query was not asked: ' + requests.join(' '));
  });

  await step('a result opens: a picture in the viewer, a folder, and a file in its folder', async () => {
    eq(await search(phone, 'boat'), ['boat.png | in Trip / Day 2'], 'boat');
    await phone.click('#search-list a');
    await phone.waitForSelector('#viewer:not([hidden])');
    await until(() => phone.$eval('#viewer-image', img => img.complete && img.naturalWidth === 8), 'the picture did not show in the viewer');
    check((await phone.getAttribute('#viewer-image', 'src')).endsWith('/view/Trip/Day%202/boat.png'), 'viewer source');
    await phone.keyboard.press('Escape');
    await phone.waitForSelector('#viewer', { state: 'hidden' });
    eq(await search(phone, 'old'), ['Old | in Docs'], 'old');
    await phone.click('#search-list a');
    await until(async () => new URL(phone.url()).searchParams.get('path') === 'Docs/Old', 'the folder did not open');
    await phone.waitForSelector('#list > li');
    check(await phone.$eval('#search-results', el => el.hidden), 'results still shown after opening a folder');
    await phone.goto(origin + '/');
    eq(await search(phone, 'notes'), ['notes.bin | in Docs'], 'notes');
    await phone.click('#search-list a');
    await until(async () => new URL(phone.url()).searchParams.get('path') === 'Docs', 'the file\'s folder did not open');
    await until(() => phone.evaluate(() => document.activeElement && document.activeElement.closest('li') &&
      document.activeElement.closest('li').dataset.name === 'notes.bin'), 'the file is not focused in its folder');
  });

  await step('select mode in the list: tap three entries, download them as one ZIP of exactly those', async () => {
    await phone.goto(origin + '/?path=Trip');
    await phone.waitForSelector('#list > li');
    if (await phone.$eval('#list', el => el.classList.contains('grid'))) await phone.click('#view-list');
    await phone.waitForSelector('#list:not(.grid) > li');
    await phone.click('[data-select-toggle] >> visible=true');
    for (const name of ['beach.png', 'Day 2', 'plan.txt']) await phone.click(`#list > li[data-name="${name}"] a.e`);
    check(await phone.$eval('#viewer', el => el.hidden), 'a tap in select mode opened the viewer');
    eq(new URL(phone.url()).searchParams.get('path'), 'Trip', 'a tap in select mode opened a folder');
    eq(await phone.textContent('#select-count'), '3 selected', 'count');
    eq(await phone.textContent('#select-download'), 'Download 3 items', 'download label');
    await phone.screenshot({ path: path.join(artifacts, 'page-select-list-phone-dark.png') });
    const [download] = await Promise.all([phone.waitForEvent('download'), phone.click('#select-download')]);
    const file = path.join(tmp, 'list.zip');
    await download.saveAs(file);
    eq(download.suggestedFilename(), 'Trip.zip', 'file name');
    eq(zipNames(file), ['Day 2/', 'Day 2/boat.png', 'beach.png', 'plan.txt'], 'archive entries');
  });

  await step('select mode in the grid: a long press starts it, taps add, the ZIP holds those', async () => {
    await phone.goto(origin + '/?path=Trip');
    await phone.waitForSelector('#list > li');
    if (!(await phone.$eval('#list', el => el.classList.contains('grid')))) await phone.click('#view-grid');
    await phone.waitForSelector('#list.grid > li');
    const box = await phone.locator('#list > li[data-name="dunes.png"] .pic').boundingBox();
    const cdp = await phone.context().newCDPSession(phone);
    const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
    await sleep(800);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await phone.waitForSelector('#select-bar:not([hidden])');
    await phone.tap('#list > li[data-name="sunset.png"] .pic');
    check(await phone.$eval('#viewer', el => el.hidden), 'a tap in select mode opened the viewer');
    eq(await phone.$$eval('#list > li.picked', lis => lis.map(li => li.dataset.name)), ['dunes.png', 'sunset.png'], 'picked tiles');
    await phone.screenshot({ path: path.join(artifacts, 'page-select-grid-phone-dark.png') });
    const [download] = await Promise.all([phone.waitForEvent('download'), phone.click('#select-download')]);
    const file = path.join(tmp, 'grid.zip');
    await download.saveAs(file);
    eq(zipNames(file), ['dunes.png', 'sunset.png'], 'archive entries');
    await phone.keyboard.press('Escape');
    await phone.waitForSelector('#select-bar', { state: 'hidden' });
  });

  const desktop = await openPage('desktop', { ...desktopProfile, colorScheme: 'light' });
  await step('on a computer: click and shift-click choose a run of entries', async () => {
    await desktop.goto(origin + '/?path=Trip');
    await desktop.waitForSelector('#list > li');
    if (await desktop.$eval('#list', el => el.classList.contains('grid'))) await desktop.click('#view-list');
    await desktop.click('#select-toggle');
    const names = await rowNames(desktop);
    await desktop.click(`#list > li[data-name="${names[1]}"] a.e`);
    await desktop.click(`#list > li[data-name="${names[3]}"] a.e`, { modifiers: ['Shift'] });
    eq(await desktop.$$eval('#list > li.picked', lis => lis.map(li => li.dataset.name)), names.slice(1, 4), 'a run of three');
    await desktop.screenshot({ path: path.join(artifacts, 'page-select-desktop-light.png') });
    await desktop.click('#select-cancel');
    eq(await desktop.$$eval('#list > li.picked', lis => lis.length), 0, 'picked after leaving select mode');
  });

  await step('light and dark follow the device, on a phone and a computer', async () => {
    const colours = async page => page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]);
    await desktop.goto(origin + '/?path=Docs');
    await desktop.waitForSelector('#list > li');
    await desktop.screenshot({ path: path.join(artifacts, 'page-desktop-light.png') });
    const light = await colours(desktop);
    await desktop.emulateMedia({ colorScheme: 'dark' });
    await desktop.screenshot({ path: path.join(artifacts, 'page-desktop-dark.png') });
    const dark = await colours(desktop);
    check(light[0] !== dark[0] && light[1] !== dark[1], `light ${light} and dark ${dark} look the same`);
    const luminance = rgb => { const [r, g, b] = rgb.match(/\d+/g).map(Number); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
    check(luminance(light[0]) > 200 && luminance(light[1]) < 80, 'light mode is not dark text on a light page: ' + light);
    check(luminance(dark[0]) < 40 && luminance(dark[1]) > 200, 'dark mode is not light text on a dark page: ' + dark);
    await phone.emulateMedia({ colorScheme: 'light' });
    await phone.goto(origin + '/?path=Docs');
    await phone.waitForSelector('#list > li');
    await phone.screenshot({ path: path.join(artifacts, 'page-phone-light.png') });
    await phone.click('#view-grid');
    await phone.screenshot({ path: path.join(artifacts, 'page-phone-light-grid.png') });
    await phone.emulateMedia({ colorScheme: 'dark' });
  });

  await step('on a phone the folder path starts where the title does, with whole crumbs, and a deep one folds into "…"', async () => {
    const deep = env('TESSALINE_DEEP_PATH').split('/');
    // What the top bar shows: the crumbs in view (the others are folded away), the first one's
    // left edge against the folder title's, and whether any is cut by the bar's edges.
    const crumbs = page => page.evaluate(() => {
      const ol = document.querySelector('#breadcrumbs ol'), bar = ol.getBoundingClientRect();
      const shown = [...ol.children].filter(li => li.getBoundingClientRect().width > 0);
      const first = shown[0].querySelector('a').getBoundingClientRect();
      return {
        texts: shown.map(li => li.textContent.trim()),
        hrefs: shown.map(li => new URL(li.querySelector('a').href).searchParams.get('path') || ''),
        current: shown.map(li => li.querySelector('a').getAttribute('aria-current')),
        cut: shown.filter(li => { const r = li.getBoundingClientRect(); return r.left < bar.left - 0.5 || r.right > bar.right + 0.5; }).map(li => li.textContent.trim()),
        scrolled: ol.scrollLeft, overflow: ol.scrollWidth - ol.clientWidth,
        firstLeft: first.left, titleLeft: document.getElementById('folder-title').getBoundingClientRect().left,
        low: [...ol.querySelectorAll('a')].filter(a => a.getBoundingClientRect().width && a.getBoundingClientRect().height < 43.5).length,
      };
    });
    // [colour scheme, folder, the crumbs shown (null: the whole path), the screenshot]
    const cases = [
      ['dark', deep, ['Shared', '…', null, deep[deep.length - 1]], 'phone-crumbs-deep-dark.png'],
      ['light', deep, ['Shared', '…', null, deep[deep.length - 1]], 'phone-crumbs-deep-light.png'],
      ['light', ['Trip', 'Day 2'], ['Shared', 'Trip', 'Day 2'], null],
      ['dark', [], ['Shared'], null],
    ];
    for (const [scheme, segs, expected, file] of cases) {
      const what = `${segs.join('/') || 'the shared folder'} in ${scheme}`;
      await phone.emulateMedia({ colorScheme: scheme });
      await phone.goto(origin + (segs.length ? '/?path=' + encodeURIComponent(segs.join('/')) : '/'));
      await phone.waitForSelector('#list > li');
      await phone.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
      const c = await crumbs(phone);
      check(Math.abs(c.firstLeft - c.titleLeft) <= 1, `${what}: the first crumb starts at ${c.firstLeft}, the title at ${c.titleLeft}`);
      eq(c.cut, [], `${what}: crumbs cut by the bar's edges`);
      check(c.scrolled === 0 && c.overflow <= 1, `${what}: the crumbs scroll (${c.scrolled}, ${c.overflow} px more)`);
      eq(c.low, 0, `${what}: crumbs lower than 44 px`);
      eq(c.current[c.current.length - 1], 'page', `${what}: the last crumb is the open folder`);
      eq(c.texts.length, expected.length, `${what}: crumbs ${JSON.stringify(c.texts)}`);
      expected.forEach((t, i) => { if (t !== null) eq(c.texts[i], t, `${what}: crumb ${i + 1}`); });
      eq(c.hrefs[0], '', `${what}: the first crumb leads to the shared folder`);
      if (expected.includes('…')) {
        // "…" leads to the last folder it stands for: the one above those shown.
        const folded = c.hrefs[1].split('/');
        eq(folded, segs.slice(0, folded.length), `${what}: "…" leads to ${c.hrefs[1]}`);
        eq(c.hrefs[2], segs.slice(0, folded.length + 1).join('/'), `${what}: the crumb after "…"`);
      }
      if (file) await phone.screenshot({ path: path.join(artifacts, file) });
    }
    // "…" opens the folder it stands for.
    await phone.goto(origin + '/?path=' + encodeURIComponent(deep.join('/')));
    await phone.waitForSelector('#breadcrumbs .crumb-more a');
    await phone.click('#breadcrumbs .crumb-more a');
    await until(() => phone.evaluate(d => new URLSearchParams(location.search).get('path') !== d, deep.join('/')), 'the folder of "…" did not open');
    const opened = new URL(phone.url()).searchParams.get('path');
    check(deep.join('/').startsWith(opened + '/'), `"…" opened ${opened}`);
    await phone.emulateMedia({ colorScheme: 'dark' });
  });

  await step('an open page follows the uploads switch without a reload', async () => {
    await phone.goto(origin + '/');
    await phone.waitForSelector('#list > li');
    check(await phone.$eval('#upload-actions', el => el.hidden), 'upload controls shown while uploads are off');
    pointAt('on');
    // The computer's switch was turned on; the phone's page comes back into view.
    await phone.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await phone.waitForSelector('#upload-actions:not([hidden])');
    pointAt('off');
    // Turned off again while the page is open: the next upload control refuses and hides.
    await phone.click('#new-folder');
    await phone.fill('#mkdir-name', 'Refused');
    await phone.click('#mkdir-create');
    await until(() => phone.$eval('#mkdir-error', el => !el.hidden && /Uploads are turned off/.test(el.textContent)), 'no refusal shown');
    await phone.click('#mkdir-cancel');
    await phone.waitForSelector('#upload-actions', { state: 'hidden' });
    check(!fs.existsSync(path.join(env('TESSALINE_SHARE'), 'Refused')), 'the folder was made');
  });

  await step('no script errors, no policy violations, no requests elsewhere', async () => {
    eq(pageErrors, [], 'page errors');
    for (const page of [phone, desktop]) eq(await page.evaluate(() => window.__cspViolations), [], 'policy violations');
    eq(foreign, [], 'requests to other hosts');
  });
}

finish(main);
