// How long the page takes, on a phone, to show the thumbnails of the first screen of a folder of
// photos in its grid view: headless Chromium (390 x 844 CSS pixels, touch, device scale 3) opens
// /?path=FOLDER of a running program and waits until every tile on screen shows its picture (an
// <img> in the tile, loaded, naturalWidth > 0). The time is the page's own clock at that moment,
// which starts with the navigation.
//
//   TESSALINE_URL=http://127.0.0.1:PORT node bench/web/thumbs_first_screen.mjs FOLDER LOAD...
//
// Each LOAD is one of:
//   fresh    a new browser profile (its HTTP cache empty), which the next `again` uses
//   again    the same profile once more in a new tab: the browser's cache holds what it fetched
// and prints one line per load:
//   RESULT load=<n> profile=fresh|again ms=<first screen> tiles=<on screen> asked=<thumbnail
//          requests so far> cached=<of them from the browser's cache> statuses=<status:count,...>
//          page=<DOMContentLoaded> list=<folder listing in> settings=<settings in>
//          first_thumb=<first thumbnail asked> last_thumb=<last thumbnail in, by then>
//          quiet_after=<ms waited for a quiet machine before the navigation>
// (the other times in ms from the start of the navigation).
// playwright-core comes from BENCH_MODULES_FROM (default tests/web of this checkout). Optional:
// CHROMIUM (/usr/bin/chromium), BENCH_LOAD_TIMEOUT_S (60), BENCH_SETTLE (1; 0 opens the page as
// soon as the browser is up). Exit code 0 only when every load could be measured.
//
// Each load starts once the browser has been up for 5 s and the machine is quiet: a new browser
// profile keeps both cores of this machine busy for two seconds and more after its start (it sets
// itself up) and runs some more of that work seconds later. A page opened meanwhile would be timed
// against the browser's own start, which a phone whose browser is already running does not pay.
// The profile's cache stays as empty as it was.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const baseUrl = (process.env.TESSALINE_URL || '').replace(/\/+$/, '');
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const modulesFrom = process.env.BENCH_MODULES_FROM || path.join(here, '..', '..', 'tests', 'web');
const loadTimeout = Number(process.env.BENCH_LOAD_TIMEOUT_S || 60) * 1000;
const [folder, ...loads] = process.argv.slice(2);
if (!/^http:\/\/(127\.0\.0\.1|\[::1\]):\d+$/.test(baseUrl) || !folder || !loads.length ||
    loads.some(l => l !== 'fresh' && l !== 'again') || loads[0] !== 'fresh') {
  console.error('thumbs_first_screen: set TESSALINE_URL=http://127.0.0.1:PORT and give FOLDER fresh [fresh|again]...');
  process.exit(2);
}
const origin = new URL(baseUrl).origin;
const settleFirst = process.env.BENCH_SETTLE !== '0';
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Waits until the browser started at `launched` has been up for 5 s and then until the machine's
// processors have been at most 10 % busy (waiting for the disk counts as busy) for three windows
// of 200 ms in a row, at most 20 s in all; says how long it waited.
async function quiet(launched) {
  const started = Date.now();
  await sleep(Math.max(0, launched + 5000 - started));
  let ticks = () => {
    const f = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
    // user to steal: guest time is counted in user time already.
    return { all: f.slice(0, 8).reduce((a, b) => a + b, 0), idle: f[3] };
  };
  try { ticks(); } catch (e) { ticks = null; }  // no /proc/stat: the 5 s only
  let calm = 0, before = ticks && ticks();
  while (ticks && calm < 3 && Date.now() - started < 20_000) {
    await sleep(200);
    const now = ticks(), all = now.all - before.all;
    calm = all > 0 && (all - (now.idle - before.idle)) / all <= 0.10 ? calm + 1 : 0;
    before = now;
  }
  if (ticks && calm < 3) console.error('thumbs_first_screen: the machine did not go quiet within 20 s; measuring anyway');
  return Date.now() - started;
}
const PHONE = {
  viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
};

// In the page: the tiles whose picture area is on screen, and whether each shows its picture.
function firstScreen() {
  const list = document.getElementById('list');
  if (!list || !list.classList.contains('grid')) return null;
  // Checked at every frame, so it stops at the first tile on screen still without its picture:
  // the check itself must not hold the page up.
  const tiles = [];
  for (const li of list.children) {
    const pic = li.querySelector('.pic') || li;
    const r = pic.getBoundingClientRect();
    if (!(r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth && r.height > 0)) continue;
    const img = li.querySelector('img');
    if (!img || !img.complete || !(img.naturalWidth > 0)) return null;
    tiles.push(li);
  }
  if (!tiles.length) return null;
  const ms = performance.now(), at = {};
  // When the page had its folder and settings, asked for its first thumbnail and had the last one
  // that came in by now (the browser's resource timings, from the start of the navigation).
  for (const r of performance.getEntriesByType('resource')) {
    const u = new URL(r.name);
    if (u.pathname === '/api/list' && at.list == null) at.list = r.responseEnd;
    else if (u.pathname === '/api/settings' && at.settings == null) at.settings = r.responseEnd;
    else if (u.pathname === '/api/thumb') {
      at.first = Math.min(at.first ?? Infinity, r.startTime);
      at.last = Math.max(at.last ?? 0, r.responseEnd);
    }
  }
  const html = performance.getEntriesByType('navigation')[0];
  return { ms, tiles: tiles.length, page: html ? html.domContentLoadedEventEnd : null, ...at };
}

// Put into the page before any of its own scripts: checks at every frame until the first screen is
// full, then says so on the console.
const REPORT = 'thumbs_first_screen: ';
const WATCH_FIRST_SCREEN = `(() => {
  const firstScreen = ${firstScreen.toString()};
  const frame = () => {
    const result = firstScreen();
    if (result) console.debug(${JSON.stringify(REPORT)} + JSON.stringify(result));
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})();`;

async function main() {
  const require = createRequire(path.join(modulesFrom, 'package.json'));
  const { chromium } = require('playwright-core');
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaline-thumbs-page-'));
  let ctx = null, failed = false, n = 0, launched = 0;
  try {
    for (const load of loads) {
      n++;
      if (load === 'fresh') {
        if (ctx) await ctx.close();
        launched = Date.now();
        ctx = await chromium.launchPersistentContext(path.join(tmp, 'profile' + n), {
          executablePath: chromiumPath, headless: true, timeout: 30_000, ...PHONE,
          args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
        });
      }
      const page = await ctx.newPage();
      const foreign = [], errors = [], statuses = {};
      let asked = 0, cached = 0;
      page.on('request', r => {
        const u = r.url();
        if (!u.startsWith('data:') && !u.startsWith('blob:') && new URL(u).origin !== origin) foreign.push(u);
        if (u.includes('/api/thumb?')) asked++;
      });
      page.on('response', r => {
        if (r.url().includes('/api/thumb?')) statuses[r.status()] = (statuses[r.status()] || 0) + 1;
      });
      // Which thumbnails the browser took from its own cache rather than from the program.
      const cdp = await ctx.newCDPSession(page);
      await cdp.send('Network.enable');
      cdp.on('Network.responseReceived', e => {
        if (e.response.url.includes('/api/thumb?') && (e.response.fromDiskCache || e.response.fromPrefetchCache)) cached++;
      });
      page.on('pageerror', e => errors.push(String(e)));
      // The check runs in the page from its first moment and tells its result on the console: the
      // bench evaluates nothing in the page while it loads, since Playwright's own script, put into
      // a page at its first evaluation, would take the main thread for tens of milliseconds just
      // as the page starts (a phone runs no such script).
      await page.addInitScript({ content: WATCH_FIRST_SCREEN });
      const reported = new Promise(resolve => page.on('console', m => {
        if (m.text().startsWith(REPORT)) resolve(JSON.parse(m.text().slice(REPORT.length)));
      }));
      const waited = settleFirst ? await quiet(launched) : 0;
      await page.goto(`${baseUrl}/?path=${encodeURIComponent(folder)}`, { waitUntil: 'commit' });
      let result = null;
      try {
        let timer = null;
        result = await Promise.race([reported, new Promise((_, reject) => {
          timer = setTimeout(() => reject(new Error('timeout')), loadTimeout);
        })]).finally(() => clearTimeout(timer));
      } catch (e) {
        const state = await page.evaluate(() => {
          const list = document.getElementById('list');
          return { grid: !!(list && list.classList.contains('grid')), items: list ? list.children.length : 0,
                   imgs: list ? list.querySelectorAll('img').length : 0 };
        }).catch(() => ({}));
        console.error(`thumbs_first_screen: load ${n} (${load}): the first screen did not fill within ${loadTimeout / 1000} s ` +
                      `(${JSON.stringify(state)}; thumbnail answers ${JSON.stringify(statuses)})`);
        failed = true;
      }
      if (result) {
        const s = Object.entries(statuses).map(([k, v]) => `${k}:${v}`).join(',') || 'none';
        const t = v => (v == null || !isFinite(v) ? '-' : Math.round(v));
        console.log(`RESULT load=${n} profile=${load} ms=${t(result.ms)} tiles=${result.tiles} asked=${asked} ` +
                    `cached=${cached} statuses=${s} page=${t(result.page)} list=${t(result.list)} ` +
                    `settings=${t(result.settings)} first_thumb=${t(result.first)} last_thumb=${t(result.last)} ` +
                    `quiet_after=${waited}`);
      }
      if (foreign.length) { console.error(`thumbs_first_screen: requests left 127.0.0.1: ${foreign.slice(0, 3).join(' ')}`); failed = true; }
      if (errors.length) { console.error(`thumbs_first_screen: page errors: ${errors.slice(0, 3).join(' | ')}`); failed = true; }
      await page.close();
    }
  } finally {
    if (ctx) await ctx.close().catch(() => {});
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  return failed ? 1 : 0;
}

main().then(code => process.exit(code), e => { console.error('thumbs_first_screen:', e); process.exit(1); });
