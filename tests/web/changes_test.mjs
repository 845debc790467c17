// Browser test of renaming, moving and deleting from the page, in headless Chromium on a phone and
// a computer, against the real program sharing TESSALINE_SHARE with changes allowed (and a second
// one, TESSALINE_URL_OFF, with them off). Each change is checked on the disk; what was deleted is
// looked for in the trash of TESSALINE_TRASH and comes back with Undo. Screenshots go to
// TESSALINE_ARTIFACTS. Exit code 0 only when every step passed.

import fs from 'node:fs';
import path from 'node:path';
import { READY_MS, check, createRun, eq, fail } from './steps.mjs';

const STEP_TIMEOUT = 20_000;
const env = name => {
  const v = process.env[name];
  if (!v) { console.error(`changes_test: ${name} is not set`); process.exit(2); }
  return v;
};
const on = new URL(env('TESSALINE_URL')), off = new URL(env('TESSALINE_URL_OFF'));
const share = env('TESSALINE_SHARE'), trash = env('TESSALINE_TRASH'), artifacts = env('TESSALINE_ARTIFACTS');
const user = env('TESSALINE_USER'), password = env('TESSALINE_PASSWORD');
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
for (const u of [on, off]) if (u.hostname !== '127.0.0.1') { console.error(`${u} is not on this machine`); process.exit(2); }

const { step, cleanups, finish } = createRun('changes', 240_000);
const sleep = ms => new Promise(r => setTimeout(r, ms));
const exists = rel => fs.existsSync(path.join(share, rel));
const read = rel => fs.readFileSync(path.join(share, rel), 'utf8');
const trashed = () => fs.existsSync(path.join(trash, 'files')) ? fs.readdirSync(path.join(trash, 'files')).sort() : [];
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

async function main() {
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, timeout: READY_MS,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  cleanups.push(() => browser.close());
  const pageErrors = [];
  async function openPage(name, origin, options) {
    const ctx = await browser.newContext({ httpCredentials: { username: user, password, origin }, ...options });
    ctx.setDefaultTimeout(STEP_TIMEOUT);
    const page = await ctx.newPage();
    page.on('pageerror', e => pageErrors.push(name + ': ' + String(e)));
    page.on('dialog', d => pageErrors.push(name + ': an unexpected dialog: ' + d.message()));
    return page;
  }
  const phone = await openPage('phone', on.origin, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  const desktop = await openPage('desktop', on.origin, { viewport: { width: 1280, height: 800 }, colorScheme: 'dark' });
  const shot = (page, name) => page.screenshot({ path: path.join(artifacts, name) });
  const listed = page => page.$$eval('#list > li', lis => lis.map(li => li.dataset.name));
  async function openFolder(page, folder) {
    await page.goto(on.origin + '/?path=' + encodeURIComponent(folder));
    await page.waitForSelector('#list > li');
    if (await page.$eval('#list', el => el.classList.contains('grid'))) await page.click('#view-list');
    await page.waitForSelector('#list:not(.grid) > li');
  }
  const row = name => `#list > li[data-name="${name}"]`;

  await step('phone: two files chosen and deleted go to the trash at once, and Undo brings them back', async () => {
    await openFolder(phone, 'Docs');
    await phone.click('[data-select-toggle] >> visible=true');
    await phone.click(row('a.txt'));
    await phone.click(row('b.txt'));
    for (const label of ['Rename', 'Move', 'Delete']) check(await phone.isVisible(`.select-changes >> text=${label}`), `no "${label}" button in the bar`);
    check(await phone.isDisabled('#select-rename'), 'Rename is offered for two items');
    await shot(phone, 'changes-phone-chosen.png');
    await phone.click('#select-delete');
    await phone.waitForSelector('#undo-bar:not([hidden])');
    eq(await phone.textContent('#undo-text'), 'Moved to the trash, 2 items', 'the bar after Delete');
    await until(async () => !(await listed(phone)).includes('a.txt'), 'a.txt is still listed');
    check(!exists('Docs/a.txt') && !exists('Docs/b.txt'), 'the files are still in the folder');
    eq(trashed(), ['a.txt', 'b.txt'], 'what the trash holds');
    await shot(phone, 'changes-phone-undo.png');
    await phone.click('#undo-button');
    await until(async () => (await listed(phone)).includes('a.txt') && (await listed(phone)).includes('b.txt'), 'Undo did not list them again');
    eq(read('Docs/a.txt'), 'alpha\n', 'a.txt after Undo');
    eq(trashed(), [], 'what the trash holds after Undo');
  });

  await step('phone: Rename is in place, with the name chosen up to its ending', async () => {
    await phone.click('[data-select-toggle] >> visible=true');
    await phone.click(row('a.txt'));
    await phone.click('#select-rename');
    const field = `${row('a.txt')} .rename-field`;
    await phone.waitForSelector(field);
    eq(await phone.$eval(field, f => [f.value, f.selectionStart, f.selectionEnd]), ['a.txt', 0, 1], 'the field and what is chosen');
    await shot(phone, 'changes-phone-rename.png');
    await phone.keyboard.type('alpha');
    await phone.keyboard.press('Enter');
    await until(async () => (await listed(phone)).includes('alpha.txt'), 'alpha.txt is not listed');
    check(exists('Docs/alpha.txt') && !exists('Docs/a.txt'), 'the disk does not have alpha.txt alone');
  });

  await step('phone: Move with the chooser, into another folder of the share', async () => {
    await phone.click('[data-select-toggle] >> visible=true');
    await phone.click(row('alpha.txt'));
    await phone.click('#select-move');
    await phone.waitForSelector('#move-dialog[open]');
    eq(await phone.textContent('#move-title'), 'Move 1 item', 'the chooser\'s title');
    await phone.click('#move-folders button[data-up]');
    await phone.waitForSelector('#move-folders button[data-into="Photos"]');
    await phone.click('#move-folders button[data-into="Photos"]');
    await until(async () => (await phone.textContent('#move-where')) === 'To “Photos”', 'the chooser did not open Photos');
    await shot(phone, 'changes-phone-move.png');
    await phone.click('#move-here');
    await phone.waitForSelector('#move-dialog', { state: 'hidden' });
    await until(async () => !(await listed(phone)).includes('alpha.txt'), 'alpha.txt is still listed');
    check(exists('Photos/alpha.txt') && !exists('Docs/alpha.txt'), 'alpha.txt did not land in Photos');
  });

  await step('phone: a refusal is said in plain words', async () => {
    fs.writeFileSync(path.join(share, 'Docs', 'taken.txt'), 'taken\n');
    await openFolder(phone, 'Docs');
    await phone.click('[data-select-toggle] >> visible=true');
    await phone.click(row('b.txt'));
    await phone.click('#select-rename');
    await phone.waitForSelector('.rename-field');
    await phone.fill('.rename-field', 'taken.txt');
    await phone.keyboard.press('Enter');
    await phone.waitForSelector('#change-note:not([hidden])');
    const said = await phone.textContent('#change-note');
    check(/exists|taken/i.test(said), `the refusal says: ${said}`);
    eq(read('Docs/taken.txt'), 'taken\n', 'the file in the way');
    check(exists('Docs/b.txt'), 'b.txt went');
    await shot(phone, 'changes-phone-refused.png');
    await phone.keyboard.press('Escape');
  });

  await step('computer: the row menu deletes, F2 renames, and a file dragged onto a folder moves there', async () => {
    await openFolder(desktop, 'Docs');
    await desktop.click(row('b.txt') + ' .n', { button: 'right' });
    await desktop.waitForSelector('#row-menu:not([hidden])');
    await shot(desktop, 'changes-desktop-menu.png');
    await desktop.click('#row-menu [data-act="delete"]');
    await desktop.waitForSelector('#undo-bar:not([hidden])');
    await until(() => !exists('Docs/b.txt'), 'b.txt is still there');
    await desktop.click('#undo-button');
    await until(() => exists('Docs/b.txt'), 'Undo did not bring b.txt back');
    await until(async () => (await listed(desktop)).includes('b.txt'), 'b.txt is not listed again');

    await desktop.focus(row('b.txt') + ' a.e');
    await desktop.keyboard.press('F2');
    await desktop.waitForSelector('.rename-field');
    await desktop.keyboard.type('beta');
    await desktop.keyboard.press('Enter');
    await until(() => exists('Docs/beta.txt'), 'F2 did not rename b.txt');
    await until(async () => (await listed(desktop)).includes('beta.txt'), 'beta.txt is not listed');

    await desktop.dragAndDrop(row('beta.txt') + ' a.e', row('Sub') + ' a.e');
    await until(() => exists('Docs/Sub/beta.txt') && !exists('Docs/beta.txt'), 'the dragged file did not move into Sub');
    await shot(desktop, 'changes-desktop-after-drag.png');
  });

  await step('computer: a search result is renamed and deleted where it is found', async () => {
    await desktop.goto(on.origin + '/');
    await desktop.waitForSelector('#list > li');
    await desktop.fill('#search', 'inside');
    const found = '#search-list li[data-result] a.e';
    await desktop.waitForSelector(found);
    await desktop.click(found, { button: 'right' });
    await desktop.waitForSelector('#row-menu:not([hidden])');
    check(await desktop.isHidden('#row-menu [data-act="move"]'), 'Move is offered for a search result');
    await desktop.click('#row-menu [data-act="rename"]');
    await desktop.waitForSelector('#search-list .rename-field');
    await desktop.keyboard.type('found');
    await desktop.keyboard.press('Enter');
    await until(() => exists('Docs/Sub/found.txt') && !exists('Docs/Sub/inside.txt'), 'the result was not renamed');
    await desktop.fill('#search', 'found');
    await desktop.waitForSelector(found);
    await desktop.focus(found);
    await desktop.keyboard.press('Delete');
    await desktop.waitForSelector('#undo-bar:not([hidden])');
    await until(() => !exists('Docs/Sub/found.txt'), 'the result was not deleted');
    await shot(desktop, 'changes-desktop-search.png');
    await desktop.click('#undo-button');
    await until(() => exists('Docs/Sub/found.txt'), 'Undo did not bring the result back');
  });

  await step('with changes off, the page offers none', async () => {
    const page = await openPage('off', off.origin, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    await page.goto(off.origin + '/?path=Docs');
    await page.waitForSelector('#list > li');
    await page.click('[data-select-toggle] >> visible=true');
    check(!(await page.isVisible('#select-delete')), 'Delete shows with changes off');
    check(!(await page.evaluate(() => document.body.classList.contains('can-change'))), 'the page thinks changes are allowed');
  });

  eq(pageErrors, [], 'page errors');
}

finish(main);
