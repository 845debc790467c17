// How long the web page takes to upload 1,000 files of 100 KiB through its own upload code
// (resumable uploads, a few at a time), in headless Chromium, against a running program.
//
//   cd tests/web && npm ci            # once: playwright-core
//   TESSALINE_URL=http://127.0.0.1:PORT TESSALINE_USER=user TESSALINE_PASSWORD=... \
//     node bench/http/page_upload_bench.mjs
//
// The program must have uploads turned on (--allow-uploads). The files land in a new folder
// "page-upload-bench-<time>" of its share; with TESSALINE_SHARE=<the shared folder> that folder is
// removed afterwards. Optional: BENCH_FILES (1000), BENCH_FILE_KIB (100), BENCH_TIMEOUT_S (600),
// CHROMIUM (/usr/bin/chromium).
// Prints one line, page_upload_<files>x<size>KiB_seconds=<float>: from handing the files to the
// page until its panel reports every one uploaded. Then checks that the server lists them all with
// the right sizes. Exit code 0 only when it could measure.

import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const baseUrl = (process.env.TESSALINE_URL || '').replace(/\/+$/, '');
const user = process.env.TESSALINE_USER || 'user';
const password = process.env.TESSALINE_PASSWORD;
const count = Number(process.env.BENCH_FILES || 1000);
const kib = Number(process.env.BENCH_FILE_KIB || 100);
const timeoutMs = Number(process.env.BENCH_TIMEOUT_S || 600) * 1000;
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const shareDir = process.env.TESSALINE_SHARE;
if (!baseUrl || !password) {
  console.error('page_upload_bench: set TESSALINE_URL and TESSALINE_PASSWORD (and TESSALINE_USER, default "user")');
  process.exit(2);
}
if (!(Number.isInteger(count) && count > 0 && count <= 100_000 && kib > 0 && kib <= 1024 * 1024)) {
  console.error('page_upload_bench: BENCH_FILES must be 1..100000 and BENCH_FILE_KIB 1..1048576');
  process.exit(2);
}
const origin = new URL(baseUrl).origin;
const auth = 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64');
const started = Date.now();
const deadline = started + timeoutMs;
const left = () => Math.max(1000, deadline - Date.now());

async function playwright() {
  const local = path.join(here, '..', '..', 'tests', 'web', 'node_modules', 'playwright-core', 'index.mjs');
  if (fs.existsSync(local)) return import(pathToFileURL(local).href);
  return import('playwright-core').catch(() => {
    console.error('page_upload_bench: playwright-core is missing: run `npm ci` in tests/web');
    process.exit(2);
  });
}

const cleanups = [];
async function cleanup() {
  for (const c of cleanups.reverse()) { try { await c(); } catch { /* best effort */ } }
}
const watchdog = setTimeout(async () => {
  console.error(`page_upload_bench: gave up after ${timeoutMs / 1000} s`);
  await Promise.race([cleanup(), new Promise(r => setTimeout(r, 5000))]);
  process.exit(1);
}, timeoutMs + 30_000);

async function main() {
  const { chromium } = await playwright();
  if (!fs.existsSync(chromiumPath)) throw new Error(`no Chromium at ${chromiumPath}`);
  const settings = await fetch(baseUrl + '/api/settings', { headers: { Authorization: auth } });
  if (!settings.ok) throw new Error(`/api/settings answered ${settings.status}`);
  if ((await settings.json()).uploadsAllowed !== true) throw new Error('the program does not take uploads: start it with --allow-uploads');

  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaline-page-upload-'));
  cleanups.push(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const files = [];
  for (let i = 0; i < count; i++) {
    const p = path.join(tmp, `file ${String(i).padStart(5, '0')}.bin`);
    fs.writeFileSync(p, crypto.randomBytes(kib * 1024));
    files.push(p);
  }
  const folder = `page-upload-bench-${new Date().toISOString().replace(/[-:]/g, '').replace(/\..*/, '')}-${process.pid}`;
  const made = await fetch(baseUrl + '/api/mkdir?path=' + encodeURIComponent(folder), { method: 'POST', headers: { Authorization: auth } });
  if (made.status !== 201) throw new Error(`making ${folder} answered ${made.status}: ${await made.text()}`);
  if (shareDir) cleanups.push(() => fs.rmSync(path.join(shareDir, folder), { recursive: true, force: true }));

  const ctx = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
    executablePath: chromiumPath, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    httpCredentials: { username: user, password, origin }, viewport: { width: 1280, height: 800 }, timeout: 30_000,
  });
  cleanups.push(() => ctx.close());
  const page = ctx.pages()[0] || await ctx.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(String(e)));
  await page.goto(baseUrl + '/?path=' + encodeURIComponent(folder), { waitUntil: 'domcontentloaded', timeout: left() });
  await page.waitForSelector('#upload-button', { state: 'visible', timeout: left() });
  await page.click('#upload-button');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: left() }), page.click('#pick-files')]);

  const t0 = performance.now();
  await chooser.setFiles(files, { timeout: left() });
  await page.waitForFunction(n => {
    const rows = document.querySelectorAll('#up-list .up-row');
    if (rows.length !== n) return false;
    for (const r of rows) { const s = r.getAttribute('data-state'); if (s !== 'done' && s !== 'failed' && s !== 'cancelled') return false; }
    return true;
  }, count, { timeout: left(), polling: 100 });
  const seconds = (performance.now() - t0) / 1000;

  const states = await page.$$eval('#up-list .up-row', rows => rows.map(r => r.getAttribute('data-state')));
  const failed = states.filter(s => s !== 'done').length;
  if (failed) {
    const why = await page.$$eval('#up-list .up-row[data-state="failed"] .up-status', els => els.slice(0, 3).map(e => e.textContent));
    throw new Error(`${failed} of ${count} files did not upload: ${why.join('; ')}`);
  }
  const list = await fetch(baseUrl + '/api/list?path=' + encodeURIComponent(folder), { headers: { Authorization: auth } });
  const entries = await list.json();
  const right = entries.filter(e => !e.isDirectory && e.size === kib * 1024).length;
  if (entries.length !== count || right !== count) throw new Error(`the server lists ${entries.length} entries, ${right} of them files of ${kib} KiB; ${count} were uploaded`);
  if (errors.length) throw new Error('page errors: ' + errors.slice(0, 3).join('; '));
  console.log(`page_upload_${count}x${kib}KiB_seconds=${seconds.toFixed(3)}`);
}

let code = 0;
try {
  await main();
} catch (e) {
  code = 1;
  console.error(`page_upload_bench: ${e && e.message ? e.message : e}`);
}
await Promise.race([cleanup(), new Promise(r => setTimeout(r, 10_000))]);
clearTimeout(watchdog);
process.exit(code);
