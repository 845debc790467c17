// The pages' side of the texts between the PC and the phone, driven by tests/ui/text_window.cpp,
// which runs the real window: headless Chromium on a phone profile.
//   node text_pages.mjs receive URL USER PASSWORD PAGES TEXT
//     opens PAGES pages and says READY; once told SENT on its input, checks that every page shows
//     TEXT within a second, then a page opened later, the text as text (markup as characters,
//     links clickable), and Copy both with the clipboard API and without it (an address that is
//     not a secure context, as a LAN address is); says DONE.
//   node text_pages.mjs send URL USER PASSWORD TEXT
//     sends TEXT to the PC from the page (Upload menu, Text) and says SENT-FROM-PAGE.
// Every page talks to 127.0.0.1 only: "tessaline.test" is mapped to it inside the browser.
import path from 'node:path';
import readline from 'node:readline';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { READY_MS, check, eq, fail } from './steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, 'package.json'))('playwright-core');
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const artifacts = process.env.TESSALINE_ARTIFACTS || '';
const [mode, url, username, password, ...rest] = process.argv.slice(2);
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const say = line => console.log(line);

const lines = readline.createInterface({ input: process.stdin });
const told = [];
let waiting = null;
lines.on('line', l => { if (waiting) { const w = waiting; waiting = null; w(l); } else told.push(l); });
const nextLine = () => told.length ? Promise.resolve(told.shift()) : new Promise(r => { waiting = r; });

async function shot(page, name) {
  if (artifacts) await page.screenshot({ path: path.join(artifacts, name + '.png') });
}

// The card's text once it shows `text`, or a failure after `ms`.
async function cardShows(page, text, ms) {
  await page.waitForFunction(t => {
    const card = document.getElementById('pc-text');
    return card && !card.hidden && document.getElementById('pc-text-body').textContent === t;
  }, text, { timeout: ms, polling: 'raf' });
}

async function copyFrom(page, reader, text, what) {
  await reader.evaluate(() => navigator.clipboard.writeText('something else'));
  await page.click('#pc-text-copy');
  await page.waitForFunction(() => document.getElementById('pc-text-note').textContent !== '');
  eq(await page.textContent('#pc-text-note'), 'Copied', what + ': the note');
  eq(await reader.evaluate(() => navigator.clipboard.readText()), text, what + ': the clipboard');
}

async function receive(browser, pages, text) {
  const origin = new URL(url).origin;
  const ctx = await browser.newContext({ ...PHONE, httpCredentials: { username, password } });
  await ctx.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const open = [];
  for (let i = 0; i < pages; i++) {
    const page = await ctx.newPage();
    page.on('pageerror', e => fail('page error: ' + e));
    await page.goto(url + '/', { waitUntil: 'load' });
    open.push(page);
  }
  say('READY');
  const sent = await nextLine();
  check(sent === 'SENT', 'told ' + sent);
  const t0 = Date.now();
  const times = await Promise.all(open.map(async p => { await cardShows(p, text, 1000); return Date.now() - t0; }));
  say('SHOWN ' + times.join(','));
  await shot(open[0], 'page-text-from-pc');

  const later = await ctx.newPage();
  await later.goto(url + '/', { waitUntil: 'load' });
  await cardShows(later, text, READY_MS);
  eq(await later.$$eval('#pc-text-body *:not(a)', els => els.length), 0, 'elements made from the text');
  const links = await later.$$eval('#pc-text-body a', as => as.map(a => [a.getAttribute('href'), a.target, a.rel]));
  const expected = [...text.matchAll(/https?:\/\/\S+/g)].map(m => [m[0], '_blank', 'noopener noreferrer']);
  eq(links, expected, 'links in the text');
  eq(await later.evaluate(() => getComputedStyle(document.getElementById('pc-text-body')).whiteSpace), 'pre-wrap', 'line breaks');
  say('LATER');

  // 127.0.0.1 is a secure context: the clipboard API. A name for it is not, as a LAN address is not.
  eq(await later.evaluate(() => window.isSecureContext), true, 'a page on 127.0.0.1 is a secure context');
  await copyFrom(later, later, text, 'with the clipboard API');
  const lan = await ctx.newPage();
  await lan.goto(url.replace('127.0.0.1', 'tessaline.test') + '/', { waitUntil: 'load' });
  eq(await lan.evaluate(() => window.isSecureContext), false, 'a page from a LAN name is not a secure context');
  await cardShows(lan, text, READY_MS);
  await copyFrom(lan, later, text, 'without the clipboard API');
  say('COPIED');
  await ctx.close();
}

async function send(browser, text) {
  const ctx = await browser.newContext({ ...PHONE, httpCredentials: { username, password } });
  const page = await ctx.newPage();
  page.on('pageerror', e => fail('page error: ' + e));
  await page.goto(url + '/', { waitUntil: 'load' });
  await page.waitForSelector('#upload-actions:not([hidden])');
  await page.click('#upload-button');
  await page.click('#pick-text');
  await page.fill('#text-input', text);
  await shot(page, 'page-send-text');
  await page.click('#text-send');
  await page.waitForSelector('#text-sent:not([hidden])', { timeout: READY_MS });
  check(!(await page.evaluate(() => document.getElementById('text-dialog').open)), 'the dialog stayed open');
  await shot(page, 'page-text-sent');
  say('SENT-FROM-PAGE');
  await ctx.close();
}

const browser = await chromium.launch({
  executablePath: chromiumPath, headless: true, timeout: READY_MS,
  args: ['--no-sandbox', '--host-resolver-rules=MAP tessaline.test 127.0.0.1'],
});
let code = 0;
try {
  if (mode === 'receive') await receive(browser, Number(rest[0]), rest[1]);
  else if (mode === 'send') await send(browser, rest[0]);
  else fail('mode ' + mode);
  say('DONE');
} catch (e) {
  console.error('not ok - ' + (e && e.message ? e.message : e));
  code = 1;
}
await browser.close();
lines.close();
process.exit(code);
