// The phone's side of a text sent from the PC's window, in one browser engine (phone_engines.mjs
// says how each is driven), on a phone screen. Driven by tests/ui/text_window.cpp:
//   node phone_text_from_pc.mjs ENGINE URL USER PASSWORD TEXT
// opens the page and says READY; once told SENT on its input, checks that the page's card "Text
// from the PC" shows TEXT within a few seconds, as text (markup as its characters, addresses as
// links), on the screen; says SHOWN with the milliseconds it took, then DONE. A screenshot
// phone-ENGINE-text-from-pc.png goes into TESSALINE_ARTIFACTS. Says SKIPPED and exits 77 when the
// engine is not installed; exits 0 only when every check passed.
import fs from 'node:fs';
import os from 'node:os';
import readline from 'node:readline';
import { READY_MS, check, createRun, eq, fail } from './steps.mjs';
import { engines } from './phone_engines.mjs';

const SHOWS_WITHIN_MS = 5000;
const [engineName, url, user, password, text] = process.argv.slice(2);
const engine = engines[engineName];
if (!engine || text === undefined) {
  console.error(`usage: node phone_text_from_pc.mjs ${Object.keys(engines).join('|')} URL USER PASSWORD TEXT`);
  process.exit(2);
}
if (!fs.existsSync(engine.binary)) {
  console.log(`SKIPPED: ${engineName} is not installed (no ${engine.binary})`);
  process.exit(77);
}
const origin = new URL(url).origin;
if (new URL(url).hostname !== '127.0.0.1') { console.error(`${url} is not on this machine`); process.exit(2); }

const told = readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();
const sleep = ms => new Promise(r => setTimeout(r, ms));

// What the card shows: null while it is hidden.
function card() {
  const el = document.getElementById('pc-text');
  if (!el || el.hidden) return null;
  const body = document.getElementById('pc-text-body');
  const r = el.getBoundingClientRect();
  return {
    text: body.textContent,
    elements: [...body.querySelectorAll('*')].map(e => e.tagName.toLowerCase()),
    links: [...body.querySelectorAll('a')].map(a => [a.getAttribute('href'), a.target, a.rel]),
    onScreen: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth,
    errors: window.__pageErrors || [],
  };
}

const artifacts = process.env.TESSALINE_ARTIFACTS || fs.mkdtempSync(`${os.tmpdir()}/tessaline-text-from-pc-`);
fs.mkdirSync(artifacts, { recursive: true });
const { step, cleanups, finish } = createRun(`text from the PC in ${engineName}`, 180_000);
finish(async () => {
  const drive = await engine.launch({ origin, user, password, artifacts, cleanups });
  await step(`${engineName}: the page opens on the phone`, async () => {
    await drive.open(origin + '/');
    eq(await drive.evaluate(() => innerWidth), 390, 'the width of the screen');
    const end = Date.now() + READY_MS;
    // The shared folder is empty: the page has listed it once its title shows and it is not busy.
    while (!(await drive.evaluate(() => document.getElementById('folder-title').textContent !== '' && !document.body.classList.contains('busy')))) {
      if (Date.now() > end) fail('the page did not list the shared folder');
      await sleep(50);
    }
  });
  console.log('READY');
  const sent = await told.next();
  check(!sent.done && sent.value === 'SENT', `told ${JSON.stringify(sent.value)} rather than SENT`);
  await step(`${engineName}: the PC's text shows in its card within ${SHOWS_WITHIN_MS / 1000} s, as text`, async () => {
    const t0 = Date.now();
    let shown = null;
    for (;;) {
      shown = await drive.evaluate(card);
      if (shown && shown.text === text) break;
      if (Date.now() - t0 > SHOWS_WITHIN_MS)
        fail(`after ${SHOWS_WITHIN_MS} ms the card shows ${shown ? JSON.stringify(shown.text) : 'nothing'}, not ${JSON.stringify(text)}`);
      await sleep(20);
    }
    console.log(`SHOWN ${Date.now() - t0}`);
    await drive.shot(`phone-${engineName}-text-from-pc.png`);
    eq(shown.elements.filter(tag => tag !== 'a'), [], 'elements made from the text');
    const expected = [...text.matchAll(/https?:\/\/\S+/g)].map(m => [m[0], '_blank', 'noopener noreferrer']);
    eq(shown.links, expected, 'links in the text');
    check(shown.onScreen, 'the card is not wholly on the screen');
    eq(shown.errors, [], 'errors on the page');
    eq(await drive.foreign(), [], 'addresses asked for beyond the program');
  });
  console.log('DONE');
});
