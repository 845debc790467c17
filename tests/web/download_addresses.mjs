// Collects every address the page hands the browser to download or to give another app, as a
// phone sees the page of a share with a login: the download buttons of the list, the grid and
// search results, the viewer's download, the video the viewer plays, "Download folder", and
// "Download N items" as an address and as a form. Each is written to TESSALINE_ADDRESSES (JSON),
// for run_download_manager_test.py to fetch the way a phone's download manager does.
//
// Also checks what the page itself must keep: the keys never appear in the page's own address,
// and the page asks for no referrer.

import fs from 'node:fs';
import { READY_MS, check, createRun, eq } from './steps.mjs';

const STEP_TIMEOUT = 20_000;
const env = name => {
  const v = process.env[name];
  if (!v) { console.error(`download_addresses: ${name} is not set`); process.exit(2); }
  return v;
};
const base = new URL(env('TESSALINE_URL'));
const out = env('TESSALINE_ADDRESSES');
const user = env('TESSALINE_USER'), password = env('TESSALINE_PASSWORD');
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (base.hostname !== '127.0.0.1') { console.error(`${base} is not on this machine`); process.exit(2); }

const { step, cleanups, finish } = createRun('download addresses', 180_000);
const addresses = [];
const keep = (kind, address, extra = {}) => {
  check(/[?&]key=[A-Za-z0-9_-]{40,}(&|$)/.test(address), `${kind}: ${address} carries no download key`);
  addresses.push({ kind, address, ...extra });
};

async function main() {
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, timeout: READY_MS,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  cleanups.push(() => browser.close());
  const ctx = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, acceptDownloads: true,
    httpCredentials: { username: user, password, origin: base.origin },
  });
  ctx.setDefaultTimeout(STEP_TIMEOUT);
  const page = await ctx.newPage();
  const pageAddresses = [];
  page.on('framenavigated', f => { if (f === page.mainFrame()) pageAddresses.push(f.url()); });
  const href = sel => page.getAttribute(sel, 'href');

  await step('the list: each file\'s download button', async () => {
    const res = await page.goto(base.origin + '/?path=Docs');
    eq(res.headers()['referrer-policy'], 'no-referrer', 'the page\'s Referrer-Policy');
    await page.waitForSelector('#list > li[data-name="report.pdf"]');
    if (await page.$eval('#list', el => el.classList.contains('grid'))) await page.click('#view-list');
    keep('list', await href('#list > li[data-name="report.pdf"] a.dl'), { file: 'Docs/report.pdf' });
    keep('list-opened', await href('#list > li[data-name="manual.pdf"] a.e'), { file: 'Docs/manual.pdf' });
    keep('folder', await href('#download-folder'), { zipOf: 'Docs' });
  });

  await step('the grid: a photo\'s download button, the viewer\'s download and the video it plays', async () => {
    await page.goto(base.origin + '/?path=Camera');
    await page.waitForSelector('#list.grid > li[data-name="IMG_0001.png"]');
    keep('grid', await href('#list > li[data-name="IMG_0001.png"] a.dl'), { file: 'Camera/IMG_0001.png' });
    await page.tap('#list > li[data-name="IMG_0001.png"] .pic');
    await page.waitForSelector('#viewer:not([hidden])');
    keep('viewer', await href('#viewer-download'), { file: 'Camera/IMG_0001.png' });
    keep('viewer-image', await page.getAttribute('#viewer-image', 'src'), { file: 'Camera/IMG_0001.png' });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#viewer', { state: 'hidden' });
    await page.tap('#list > li[data-name="clip.mp4"] .pic');
    await page.waitForSelector('#viewer:not([hidden]) #viewer-video[src]', { state: 'attached' });
    keep('video', await page.getAttribute('#viewer-video', 'src'), { file: 'Camera/clip.mp4' });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#viewer', { state: 'hidden' });
  });

  await step('search results: a file\'s download button', async () => {
    await page.goto(base.origin + '/');
    await page.waitForSelector('#list > li');
    await page.fill('#search', 'report');
    const button = '#search-list li a.dl[aria-label="Download report.pdf"]';
    await page.waitForSelector(button);
    keep('search', await href(button), { file: 'Docs/report.pdf' });
    await page.fill('#search', '');
  });

  await step('"Download N items": an address for a few, a form for many', async () => {
    await page.goto(base.origin + '/?path=Docs');
    await page.waitForSelector('#list > li[data-name="report.pdf"]');
    if (await page.$eval('#list', el => el.classList.contains('grid'))) await page.click('#view-list');
    await page.click('[data-select-toggle] >> visible=true');
    await page.click('#list > li[data-name="report.pdf"]');
    await page.click('#list > li[data-name="manual.pdf"]');
    await page.waitForFunction(() => document.getElementById('select-download').getAttribute('href').includes('&key='));
    keep('selection', await href('#select-download'), { zipNames: ['manual.pdf', 'report.pdf'] });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#select-download')]);
    check(!(await download.failure()), 'the browser\'s own download of the selection failed');

    // A folder of long names: all of them are too long for one address.
    await page.goto(base.origin + '/?path=Many');
    await page.waitForSelector('#list > li');
    if (await page.$eval('#list', el => el.classList.contains('grid'))) await page.click('#view-list');
    await page.click('[data-select-toggle] >> visible=true');
    // A run of them, as a keyboard and mouse choose it (a phone's bar has no "Select all").
    await page.click('#list > li:first-child');
    await page.click('#list > li:last-child', { modifiers: ['Shift'] });
    eq(await href('#select-download'), '#', 'a selection too long for an address');
    const [request, formDownload] = await Promise.all([
      page.waitForRequest(r => r.method() === 'POST' && new URL(r.url()).pathname === '/api/zip'),
      page.waitForEvent('download'),
      page.click('#select-download'),
    ]);
    check(!(await formDownload.failure()), 'the browser\'s own download of the form failed');
    const names = await page.$$eval('#list > li', lis => lis.map(li => li.dataset.name));
    keep('selection-form', request.url(), { method: 'POST', body: request.postData(), zipNames: names.sort() });
  });

  await step('no key in the page\'s own address', async () => {
    check(pageAddresses.length > 0, 'no page address seen');
    const keyed = pageAddresses.filter(a => a.includes('key='));
    eq(keyed, [], 'page addresses with a key');
    eq(await page.evaluate(() => location.href.includes('key=')), false, 'the address now');
  });

  fs.writeFileSync(out, JSON.stringify(addresses, null, 1));
}

finish(main);
