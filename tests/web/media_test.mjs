// Browser test of viewing and big folders in the web page, in headless Chromium on a phone profile:
// a video played and sought in the page (answered by byte ranges), the image viewer stepping to the
// next image, the folder downloaded as one archive, and a folder of 100,000 entries drawn a screen
// at a time, scrolled to its end, filtered and sorted.
//
// The shared folder (made by run_media_test.py): media/clip.webm (4 s), media/a.png, b.png, c.png,
// media/notes.txt, big/ with "item 000000.txt" .. "item 099999.txt".
// Run: TESSALINE_URL=http://127.0.0.1:PORT TESSALINE_ARTIFACTS=DIR node media_test.mjs [--measure]
// --measure prints how long the big folder took to show its first rows and to scroll to its end.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { READY_MS } from './steps.mjs';

const STEP_TIMEOUT = 15_000;
const baseUrl = (process.env.TESSALINE_URL || '').replace(/\/+$/, '');
const artifacts = process.env.TESSALINE_ARTIFACTS;
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const measureOnly = process.argv.includes('--measure');
if (!baseUrl || !artifacts) { console.error('media_test: TESSALINE_URL and TESSALINE_ARTIFACTS must be set'); process.exit(2); }
const origin = new URL(baseUrl).origin;
fs.mkdirSync(artifacts, { recursive: true });
const BIG = 100_000;

let passed = 0, current = 'start';
const cleanups = [];
function check(cond, msg) { if (!cond) throw new Error(msg); }
async function step(name, fn) { current = name; await fn(); passed++; console.log(`ok ${passed} - ${name}`); }

async function main() {
  const { chromium } = await import('playwright-core');
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaline-media-'));
  cleanups.push(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const ctx = await chromium.launchPersistentContext(path.join(tmp, 'phone'), {
    executablePath: chromiumPath, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--autoplay-policy=no-user-gesture-required'],
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
    acceptDownloads: true, downloadsPath: path.join(tmp, 'downloads'), timeout: READY_MS,
  });
  cleanups.push(() => ctx.close());
  ctx.setDefaultTimeout(STEP_TIMEOUT);
  const page = ctx.pages()[0] || await ctx.newPage();
  const foreign = [], errors = [], mediaAnswers = [];
  ctx.on('request', r => { const u = r.url(); if (!u.startsWith('data:') && !u.startsWith('blob:') && new URL(u).origin !== origin) foreign.push(u); });
  page.on('pageerror', e => errors.push(String(e)));
  page.on('response', async r => {
    if (r.url().includes('/view/media/clip.webm')) mediaAnswers.push({ status: r.status(), range: (await r.request().allHeaders()).range || '' });
  });
  const rowsInDom = () => page.$$eval('#list > li', els => els.length);

  if (measureOnly) {
    // Timed by the page's own clock, from the start of the navigation: the frame that shows the
    // first rows, the one after the whole folder is in, and the longest task of the main thread
    // meanwhile. (A test's round trips would add the time the page is busy with the rest.)
    await page.addInitScript(() => {
      const m = window.__measure = { firstRows: null, allRows: null, longest: 0 };
      new PerformanceObserver(list => { for (const e of list.getEntries()) m.longest = Math.max(m.longest, e.duration); })
        .observe({ type: 'longtask', buffered: true });
      const watch = new MutationObserver(() => {
        const summary = document.getElementById('summary');
        if (m.firstRows == null && document.querySelector('#list > li[data-name]'))
          requestAnimationFrame(() => { if (m.firstRows == null) m.firstRows = performance.now(); });
        if (m.allRows == null && summary && /files/.test(summary.textContent) && !/^Loading/.test(summary.textContent))
          requestAnimationFrame(() => { if (m.allRows == null) { m.allRows = performance.now(); watch.disconnect(); } });
      });
      watch.observe(document, { childList: true, subtree: true, characterData: true });
    });
    await page.goto(baseUrl + '/?path=big', { waitUntil: 'domcontentloaded' });
    await page.waitForFunction(() => window.__measure.allRows != null && window.__measure.firstRows != null);
    await new Promise(r => setTimeout(r, 300));  // long tasks are reported a little late
    const m = await page.evaluate(() => window.__measure);
    const firstRows = Math.round(m.firstRows), allRows = Math.round(m.allRows), longest = Math.round(m.longest);
    const t1 = Date.now();
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.waitForSelector(`#list > li[data-name="item ${String(BIG - 1).padStart(6, '0')}.txt"]`);
    const toEnd = Date.now() - t1;
    console.log(`RESULT first_rows_ms=${firstRows} all_rows_ms=${allRows} longest_task_ms=${longest} scroll_to_end_ms=${toEnd} rows_in_dom=${await rowsInDom()}`);
    return;
  }

  await step('a video plays in the page and seeks to its middle through a byte range', async () => {
    await page.goto(baseUrl + '/?path=media', { waitUntil: 'domcontentloaded' });
    await page.locator('#list [data-name="clip.webm"] a.e').click();
    await page.waitForSelector('#viewer:not([hidden]) #viewer-video:not([hidden])');
    await page.waitForFunction(() => { const v = document.getElementById('viewer-video'); return v.readyState >= 1 && v.duration > 3; });
    const middle = await page.evaluate(() => new Promise(resolve => {
      const v = document.getElementById('viewer-video');
      v.addEventListener('seeked', () => resolve(v.currentTime), { once: true });
      v.currentTime = v.duration / 2;
    }));
    check(Math.abs(middle - 2) < 0.6, `the video sought to ${middle} s, not its middle`);
    check(mediaAnswers.some(a => a.status === 206 && a.range.startsWith('bytes=')),
      `no ranged request answered 206 for the video: ${JSON.stringify(mediaAnswers)}`);
    check(!mediaAnswers.some(a => a.status >= 400), `a video request failed: ${JSON.stringify(mediaAnswers)}`);
    await page.screenshot({ path: path.join(artifacts, 'phone-video.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#viewer', { state: 'hidden' });
    check(await page.evaluate(() => document.getElementById('viewer-video').paused), 'the video keeps playing after the viewer closed');
  });

  await step('the image viewer shows an image and steps to the next one by key, button and swipe', async () => {
    await page.locator('#list [data-name="a.png"] a.e').click();
    const loaded = name => page.waitForFunction(n => {
      const img = document.getElementById('viewer-image');
      return !img.hidden && img.complete && img.naturalWidth > 0 && decodeURIComponent(img.src).endsWith('/' + n);
    }, name);
    await loaded('a.png');
    check((await page.textContent('#viewer-count')).trim() === '1 / 3', 'image count is not 1 / 3');
    await page.keyboard.press('ArrowRight');
    await loaded('b.png');
    await page.screenshot({ path: path.join(artifacts, 'phone-image-viewer.png') });
    await page.locator('#viewer-next').click();
    await loaded('c.png');
    await page.locator('#viewer-prev').click();
    await loaded('b.png');
    // A swipe to the left on a touch screen: the next image.
    await page.evaluate(() => {
      const stage = document.getElementById('viewer-stage');
      const touch = (type, x) => stage.dispatchEvent(new PointerEvent(type, { pointerType: 'touch', clientX: x, clientY: 400, bubbles: true }));
      touch('pointerdown', 300);
      touch('pointerup', 80);
    });
    await loaded('c.png');
    await page.locator('#viewer-prev').click();
    await loaded('b.png');
    check((await page.getAttribute('#viewer-download', 'href')) === '/files/media/b.png', 'the viewer does not offer the download of b.png');
    await page.goBack();  // Back closes the viewer, the folder stays
    await page.waitForSelector('#viewer', { state: 'hidden' });
    check(new URL(page.url()).searchParams.get('path') === 'media', 'Back left the folder');
  });

  await step('text opens in the browser, every file keeps its download button', async () => {
    const links = await page.$$eval('#list > li[data-kind="file"]', els => els.map(el => [el.dataset.name, el.querySelector('a.e').getAttribute('href'), el.querySelector('a.e').getAttribute('target'), el.querySelector('a.dl').getAttribute('href')]));
    for (const [name, href, target, dl] of links) {
      check(dl === '/files/media/' + encodeURIComponent(name), `${name}: download button ${dl}`);
      check(href === '/view/media/' + encodeURIComponent(name), `${name}: opens ${href}`);
      if (name === 'notes.txt') check(target === '_blank', 'notes.txt does not open in the browser viewer');
    }
  });

  await step('"Download folder" downloads the folder as one ZIP archive', async () => {
    const button = page.locator('#download-folder');
    check(await button.isVisible(), 'no Download folder button');
    check((await button.getAttribute('href')) === '/api/zip?path=media', 'Download folder link');
    const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
    const file = await download.path();
    const bytes = fs.readFileSync(file);
    check(bytes.subarray(0, 4).equals(Buffer.from([0x50, 0x4b, 3, 4])), 'the download is not a ZIP archive');
    check(bytes.includes(Buffer.from('media/clip.webm')) && bytes.includes(Buffer.from('media/c.png')), 'names missing from the archive');
    check(download.suggestedFilename() === 'media.zip', `suggested name ${download.suggestedFilename()}`);
  });

  await step(`a folder of ${BIG} entries draws a screen of rows, scrolls to its end, filters and sorts`, async () => {
    await page.goto(baseUrl + '/?path=big', { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('#list > li[data-name="item 000000.txt"]');
    const drawn = await rowsInDom();
    check(drawn > 5 && drawn < 200, `${drawn} rows drawn for one screen`);
    const last = `item ${String(BIG - 1).padStart(6, '0')}.txt`;
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.waitForSelector(`#list > li[data-name="${last}"]`);
    const lastBox = await page.locator(`#list > li[data-name="${last}"]`).boundingBox();
    check(lastBox && lastBox.y + lastBox.height <= 844 + 1 && lastBox.y > 0, `the last row is not on screen at the end: ${JSON.stringify(lastBox)}`);
    check(await rowsInDom() < 200, 'scrolling drew every row');
    await page.screenshot({ path: path.join(artifacts, 'phone-big-folder-end.png') });
    await page.fill('#filter', '099998');
    await page.waitForFunction(() => document.querySelectorAll('#list > li').length === 1);
    check((await page.getAttribute('#list > li', 'data-name')) === 'item 099998.txt', 'filter result');
    await page.fill('#filter', '');
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.locator('#sort-name').click();  // name, descending
    await page.waitForFunction(l => { const f = document.querySelector('#list > li'); return f && f.dataset.name === l; }, last);
    await page.locator('#sort-name').click();
  });

  await step('a big folder of assorted ASCII names is in the same order as the browser\'s collator gives', async () => {
    await page.goto(baseUrl + '/?path=mixed', { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('#list.windowed > li[data-index="0"]');
    const byIndex = new Map();
    for (let guard = 0; guard < 400; guard++) {
      const seen = await page.$$eval('#list > li', els => els.map(el => [+el.dataset.index, el.dataset.name]));
      for (const [i, name] of seen) byIndex.set(i, name);
      const done = await page.evaluate(() => window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2);
      if (done) break;
      await page.evaluate(() => window.scrollBy(0, window.innerHeight * 0.8));
      await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    }
    const shownOrder = [...byIndex.keys()].sort((a, b) => a - b).map(i => byIndex.get(i));
    const expected = await page.evaluate(names => {
      const c = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
      return names.slice().sort((a, b) => c.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0));
    }, shownOrder);
    check(shownOrder.length === 2500, `read ${shownOrder.length} of 2500 rows`);
    const firstDiff = shownOrder.findIndex((n, i) => n !== expected[i]);
    check(firstDiff === -1, `order differs at ${firstDiff}: ${JSON.stringify(shownOrder.slice(firstDiff, firstDiff + 3))} vs ${JSON.stringify(expected.slice(firstDiff, firstDiff + 3))}`);
  });

  await step('no request left the server, no script errors', async () => {
    check(foreign.length === 0, `requests to other origins: ${foreign.join(', ')}`);
    check(errors.length === 0, `script errors: ${errors.join('; ')}`);
  });
}

let code = 0;
try {
  await main();
  console.log(`media: ${passed} passed, 0 failed`);
} catch (e) {
  code = 1;
  console.error(`not ok - ${current}: ${e && e.message ? e.message : e}`);
  console.log(`media: ${passed} passed, 1 failed`);
}
for (const c of cleanups.reverse()) { try { await c(); } catch { /* already gone */ } }
process.exit(code);
