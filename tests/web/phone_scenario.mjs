// The page's main paths on a phone, written once for every browser engine: list and open a folder,
// the grid's thumbnails, the viewer with swipes and arrow keys, search, select and download,
// upload with progress, a text to the PC, light and dark. Each step drives the page through
// `drive`, the engine's adapter (phone_engines.mjs says what each one does for real and what it
// dispatches):
//   open(url)                 loads the page (the colour scheme asked last applies)
//   evaluate(fn, ...args)     runs fn in the page, awaits it, returns its JSON value
//   shot(name)                a PNG of the screen into the artifacts folder
//   colorScheme('light'|'dark'), tap(x, y), swipe(x, y, dx), press(key), type(text)
//   pickFiles(x, y, paths)    taps there and answers the file picker it opens with `paths`
//   foreign()                 the addresses beyond 127.0.0.1 the browser asked for
// The share is the one run_phone_engines_test.py makes; uploads land in it.
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { READY_MS, check, eq, fail } from './steps.mjs';

export const PHONE = { width: 390, height: 844, scale: 2 };
const MiB = 1024 * 1024;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const sha = buf => crypto.createHash('sha256').update(buf).digest('hex');

// Collects the page's uncaught errors; run by every engine before the page's own scripts.
export const PAGE_WATCH = `window.__pageErrors = [];
addEventListener('error', e => window.__pageErrors.push(String(e.message || e.type) + (e.filename ? ' at ' + e.filename + ':' + e.lineno : '')));
addEventListener('unhandledrejection', e => window.__pageErrors.push('unhandled: ' + String(e.reason && e.reason.message || e.reason)));`;


// Names in a ZIP, with Python's zipfile (the archive must be one any unzip reads).
function zipNames(bytes) {
  return execFileSync('python3', ['-c', 'import io, sys, zipfile; print("\\n".join(sorted(zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read())).namelist())))'],
    { input: bytes, encoding: 'utf8' }).trim().split('\n').filter(Boolean);
}

// `text` is what the phone sends to the PC (the runner looks for it in the program's output).
export async function runScenario({ drive, step, origin, share, proxy, tmp, artifactsPrefix, text }) {
  const engine = drive.name;
  async function until(fn, args, what, ms = READY_MS) {
    const end = Date.now() + ms;
    for (let i = 0; i < 100_000; i++) {
      const v = await drive.evaluate(fn, ...args);
      if (v) return v;
      if (Date.now() > end) fail(typeof what === 'function' ? await what() : what);
      await sleep(50);
    }
    fail('gave up polling: ' + what);
  }
  // The middle of the first visible element matching `selector`, in CSS pixels of the screen.
  const centre = selector => until(sel => {
    const el = [...document.querySelectorAll(sel)].find(e => e.getClientRects().length && !e.closest('[hidden]'));
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, [selector], `nothing visible matches ${selector}`);
  const tap = async selector => { const c = await centre(selector); await drive.tap(c.x, c.y); };
  const shot = name => drive.shot(`${artifactsPrefix}${engine}-${name}.png`);
  const names = () => drive.evaluate(() => [...document.querySelectorAll('#list > li')].map(li => li.dataset.name));
  const listed = (expected, what) => until(want => {
    const got = [...document.querySelectorAll('#list > li')].map(li => li.dataset.name);
    return JSON.stringify(got) === JSON.stringify(want) && !document.body.classList.contains('busy');
  }, [expected], async () => `${what}: expected ${JSON.stringify(expected)}, listed ${JSON.stringify(await names())}`);
  const title = () => drive.evaluate(() => document.getElementById('folder-title').textContent);
  // A download address as the page gives it (read from the page, never made here), fetched by the
  // page itself without the login, as a download manager the browser hands it to would: its
  // bytes, base64. The share has a login: the address must carry its own key.
  const fetchHref = selector => drive.evaluate(async sel => {
    const a = document.querySelector(sel);
    if (!a) return { error: 'no ' + sel };
    const href = a.getAttribute('href');
    const res = await fetch(href, { credentials: 'omit' });
    const bytes = new Uint8Array(await res.arrayBuffer());
    let chars = '';
    for (let i = 0; i < bytes.length; i += 0x8000) chars += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { href, status: res.status, body: btoa(chars) };
  }, selector);
  async function downloaded(selector, what) {
    const got = await fetchHref(selector);
    check(!got.error, `${what}: ${got.error}`);
    eq(got.status, 200, `${what}: the status of ${got.href}`);
    check(!/^https?:/.test(got.href) || got.href.startsWith(origin), `${what}: ${got.href} leaves the page's server`);
    return Buffer.from(got.body, 'base64');
  }
  const shaOfShared = rel => sha(fs.readFileSync(path.join(share, rel)));
  // What sticks out of the phone's screen sideways (the page must never scroll sideways).
  const overflow = () => drive.evaluate(() => {
    const out = [];
    if (document.documentElement.scrollWidth > window.innerWidth) out.push(`the page is ${document.documentElement.scrollWidth}px wide`);
    for (const el of document.querySelectorAll('.bar *, .tools *, #list *, #uploads *, .select-bar *, .viewer-bar *, .dialog *')) {
      const r = el.getBoundingClientRect();
      if (!r.width || el.closest('[hidden]') || getComputedStyle(el).visibility === 'hidden') continue;
      // Visually hidden labels sit at -1px on purpose; the breadcrumbs scroll within their bar. An
      // icon is measured by its <svg>, which clips what it draws (Firefox measures a <use> by the
      // whole symbol it draws, before the clip).
      if (el.closest('.vh') || el.closest('#breadcrumbs li') || el.ownerSVGElement) continue;
      if (r.right > window.innerWidth + 0.5 || r.left < -0.5) {
        const where = el.closest('[id], [data-name]'), cls = el.getAttribute('class');
        out.push(`${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}${cls ? '.' + cls : ''} in ${where ? where.id || where.dataset.name : 'the page'} spans ${Math.round(r.left)}..${Math.round(r.right)}`);
      }
    }
    return out;
  });
  // Icons drawn from the page's sprite: every <use> points at a symbol that is there, and draws.
  const brokenIcons = () => drive.evaluate(() => [...document.querySelectorAll('svg use')].filter(u => {
    if (u.closest('[hidden]') || !u.closest('svg').getClientRects().length) return false;
    const id = (u.getAttribute('href') || '').slice(1), r = u.closest('svg').getBoundingClientRect();
    return !document.getElementById(id) || !r.width || !r.height;
  }).map(u => u.getAttribute('href')));
  const pageErrors = () => drive.evaluate(() => window.__pageErrors || ['the page watch did not run']);

  await step(`${engine}: the page asks for the login, lists the shared folder and fits the phone`, async () => {
    await drive.colorScheme('light');
    await drive.open(origin + '/');
    await listed(['Docs', 'Photos', 'readme.txt'], 'the shared folder');
    eq(await title(), 'Shared folder', 'the title');
    eq(await drive.evaluate(() => [innerWidth, matchMedia('(prefers-color-scheme: dark)').matches]), [PHONE.width, false], 'the screen and its scheme');
    eq(await overflow(), [], 'what sticks out of the screen');
    eq(await brokenIcons(), [], 'icons that do not draw');
    await shot('list-light');
  });

  await step(`${engine}: a tap opens a folder; its crumbs lead back`, async () => {
    await tap('#list > li[data-name="Docs"] a.e');
    await listed(['report.pdf', 'notes.txt'].sort(), 'Docs');
    eq(await title(), 'Docs', 'the title in Docs');
    eq(await drive.evaluate(() => location.pathname + location.search), '/?path=Docs', 'the address of Docs');
    eq(await drive.evaluate(() => [...document.querySelectorAll('#breadcrumbs a')].map(a => a.textContent)), ['Shared', 'Docs'], 'the crumbs');
    const notes = await downloaded('#list > li[data-name="notes.txt"] a.dl', 'the download button of notes.txt');
    eq(sha(notes), shaOfShared('Docs/notes.txt'), 'the bytes of notes.txt');
    await shot('folder');
    await tap('#breadcrumbs a[href="/"]');
    await listed(['Docs', 'Photos', 'readme.txt'], 'back in the shared folder');
  });

  const pictures = ['beach.png', 'harbour.jpg', 'sunrise.jpg'];
  await step(`${engine}: the grid shows the pictures' thumbnails`, async () => {
    await tap('#list > li[data-name="Photos"] a.e');
    await listed(pictures, 'Photos');
    await tap('#view-grid');
    await until(() => document.getElementById('list').classList.contains('grid') || document.querySelector('#list > li.tile'), [], 'the grid did not show');
    const thumbs = await until(n => {
      const imgs = [...document.querySelectorAll('#list > li.tile img.thumb.on')];
      // Shown and faded in all the way.
      return imgs.length === n && imgs.every(i => i.complete && i.naturalWidth > 0 && getComputedStyle(i).opacity === '1') && imgs.map(i => [i.closest('li').dataset.name, i.naturalWidth, i.naturalHeight]);
    }, [pictures.length], async () => `the thumbnails did not all show: ${JSON.stringify(await drive.evaluate(() => [...document.querySelectorAll('#list > li.tile')].map(t => t.dataset.name + ':' + t.className + ':' + t.querySelectorAll('img.thumb').length)))}`);
    eq(thumbs.map(t => t[0]), pictures, 'the tiles with thumbnails');
    // The pictures are 640x480 and 480x640: a thumbnail is made smaller, its sides kept in proportion.
    for (const [name, w, h] of thumbs) check(w <= 256 && h <= 256 && w > 0 && Math.abs(w / h - (name === 'harbour.jpg' ? 0.75 : 4 / 3)) < 0.05, `${name}'s thumbnail is ${w}x${h}`);
    await shot('grid-light');
    eq(await overflow(), [], 'what sticks out of the grid');
    eq(await brokenIcons(), [], 'icons that do not draw in the grid');
  });

  await step(`${engine}: the viewer goes through the pictures with arrow keys and swipes, and downloads the one shown`, async () => {
    await tap('#list > li[data-name="beach.png"] a.e');
    const shows = (name, count) => until((n, c) => {
      const img = document.getElementById('viewer-image');
      return !document.getElementById('viewer').hidden && document.getElementById('viewer-name').textContent === n &&
        document.getElementById('viewer-count').textContent === c && img.complete && img.naturalWidth > 0 && decodeURIComponent(new URL(img.src).pathname).endsWith('/' + n);
    }, [name, count], async () => `the viewer should show ${name} (${count}), it shows ${JSON.stringify(await drive.evaluate(() => [document.getElementById('viewer').hidden, document.getElementById('viewer-name').textContent, document.getElementById('viewer-count').textContent, document.getElementById('viewer-image').src]))}`);
    await shows('beach.png', '1 / 3');
    eq(await drive.evaluate(() => document.getElementById('viewer-image').naturalWidth), 640, 'the viewer shows the picture itself');
    await drive.press('ArrowRight');
    await shows('harbour.jpg', '2 / 3');
    await drive.press('ArrowLeft');
    await shows('beach.png', '1 / 3');
    const stage = await centre('#viewer-stage');
    await drive.swipe(stage.x + 120, stage.y, -240);   // right to left: the next one
    await shows('harbour.jpg', '2 / 3');
    await drive.swipe(stage.x + 120, stage.y, -240);
    await shows('sunrise.jpg', '3 / 3');
    await drive.swipe(stage.x - 120, stage.y, 240);    // left to right: back
    await shows('harbour.jpg', '2 / 3');
    eq(await overflow(), [], 'what sticks out of the viewer');
    eq(await brokenIcons(), [], 'icons that do not draw in the viewer');
    await shot('viewer');
    eq(sha(await downloaded('#viewer-download', 'the viewer\'s download')), shaOfShared('Photos/harbour.jpg'), 'the bytes of harbour.jpg');
    await drive.press('Escape');
    await until(() => document.getElementById('viewer').hidden, [], 'Escape did not close the viewer');
  });

  await step(`${engine}: search below a folder finds by part of a name; the picture found opens and downloads`, async () => {
    await tap('#view-list');
    await tap('#breadcrumbs a[href="/"]');
    await listed(['Docs', 'Photos', 'readme.txt'], 'the shared folder again');
    await tap('#search');
    await drive.type('harb');
    const results = await until(() => {
      const status = document.getElementById('search-status').textContent;
      return /results? below|Nothing below|stopped/.test(status) && [...document.querySelectorAll('#search-list > li')].map(li => li.querySelector('.n').textContent + ' | ' + li.querySelector('.where').textContent);
    }, [], 'the search did not end');
    eq(results, ['harbour.jpg | in Photos'], 'what "harb" finds');
    eq(await overflow(), [], 'what sticks out of the results');
    await shot('search');
    eq(sha(await downloaded('#search-list > li a.dl', 'the found picture\'s download button')), shaOfShared('Photos/harbour.jpg'), 'the bytes of the result');
    // The picture found opens in the viewer, alone, which downloads it.
    await tap('#search-list > li a.e');
    await until(() => !document.getElementById('viewer').hidden && document.getElementById('viewer-name').textContent === 'harbour.jpg' &&
      document.getElementById('viewer-image').naturalWidth > 0, [], 'the result did not open in the viewer');
    eq(sha(await downloaded('#viewer-download', 'the found picture\'s download')), shaOfShared('Photos/harbour.jpg'), 'the bytes of the result');
    await drive.press('Escape');
    await until(() => document.getElementById('viewer').hidden, [], 'Escape did not close the viewer over the results');
    // The field emptied as a phone's clear button does: the folder shows again.
    await drive.evaluate(() => { const s = document.getElementById('search'); s.value = ''; s.dispatchEvent(new Event('input', { bubbles: true })); });
    await until(() => document.getElementById('search-results').hidden && !document.getElementById('panel').hidden, [], 'the folder did not come back after the search');
  });

  await step(`${engine}: two items chosen in select mode download as one ZIP; the folder as another`, async () => {
    await tap('[data-select-toggle]');
    await until(() => !document.getElementById('select-bar').hidden, [], 'select mode did not start');
    await tap('#list > li[data-name="readme.txt"]');
    await tap('#list > li[data-name="Docs"]');
    await until(() => document.getElementById('select-count').textContent === '2 selected', [], 'two items were not chosen');
    eq(await drive.evaluate(() => document.querySelector('#select-download span').textContent), 'Download 2 items', 'the bar\'s button');
    // The chosen rows show it all across, the one just tapped too (under the mouse, where the engine has one).
    eq(await drive.evaluate(() => [...document.querySelectorAll('#list > li.picked')].map(li => [li.dataset.name, getComputedStyle(li.querySelector('.e')).backgroundColor])),
      [['Docs', 'rgba(0, 0, 0, 0)'], ['readme.txt', 'rgba(0, 0, 0, 0)']], 'what covers the colour of the chosen rows');
    eq(await overflow(), [], 'what sticks out in select mode');
    await shot('select');
    await until(() => /[?&]key=/.test(document.getElementById('select-download').getAttribute('href')), [], 'the ZIP\'s address got no key');
    eq(zipNames(await downloaded('#select-download', 'Download 2 items')), ['Docs/', 'Docs/notes.txt', 'Docs/report.pdf', 'readme.txt'], 'the ZIP of the two');
    await tap('#select-cancel');
    await until(() => document.getElementById('select-bar').hidden, [], 'select mode did not end');
    eq(zipNames(await downloaded('#download-folder', 'Download folder')).filter(n => !n.endsWith('/')),
      ['Docs/notes.txt', 'Docs/report.pdf', 'Photos/beach.png', 'Photos/harbour.jpg', 'Photos/sunrise.jpg', 'readme.txt'].map(n => path.basename(share) + '/' + n),
      'the ZIP of the folder (in a folder of its name)');
    eq(sha(await downloaded('#list > li[data-name="readme.txt"] a.dl', 'the download button of readme.txt')), shaOfShared('readme.txt'), 'the bytes of readme.txt');
  });

  await step(`${engine}: picked files upload with their progress shown, and land whole`, async () => {
    const big = path.join(tmp, `video from ${engine}.mp4`), small = path.join(tmp, `list from ${engine}.txt`);
    fs.writeFileSync(big, crypto.randomBytes(12 * MiB + 321));
    fs.writeFileSync(small, `milk, bread\n${engine}\n`);
    proxy.limit = { at: 5 * MiB, action: 'hold' };  // the big file held part-way
    await tap('#upload-button');
    await until(() => !document.getElementById('upload-menu').hidden, [], 'the upload menu did not open');
    eq(await overflow(), [], 'what sticks out of the open menu');
    const pick = await centre('#pick-files');
    await drive.pickFiles(pick.x, pick.y, [big, small]);
    await until(() => !document.getElementById('uploads').hidden, [], 'the upload panel did not show');
    const bigName = path.basename(big);
    for (const end = Date.now() + READY_MS; !proxy.held.length; await sleep(50)) {
      if (Date.now() > end) fail('the big file never got part-way to the PC');
    }
    const part = await until(name => {
      const row = [...document.querySelectorAll('#up-list .up-row')].find(r => r.getAttribute('data-name') === name);
      const bar = row && parseFloat(row.querySelector('.up-bar span').style.width);
      return row && bar > 0 && bar < 100 && { bar, status: row.querySelector('.up-status').textContent, state: row.getAttribute('data-state') };
    }, [bigName], async () => `the big file never showed part-way: ${JSON.stringify(await drive.evaluate(() => [...document.querySelectorAll('#up-list .up-row')].map(r => [r.dataset.name, r.dataset.state, r.querySelector('.up-bar span').style.width, r.querySelector('.up-status').textContent])))}`);
    check(part.state === 'uploading' && / of 12 MB/.test(part.status), `the big file part-way: ${JSON.stringify(part)}`);
    eq(await overflow(), [], 'what sticks out of the upload panel');
    await shot('upload-progress');
    proxy.release();
    await until(names => names.every(n => {
      const row = [...document.querySelectorAll('#up-list .up-row')].find(r => r.getAttribute('data-name') === n);
      return row && row.getAttribute('data-state') === 'done';
    }), [[bigName, path.basename(small)]], 'the uploads did not finish');
    for (const file of [big, small]) {
      const landed = path.join(share, path.basename(file));
      check(fs.existsSync(landed), `${path.basename(file)} is not in the share`);
      eq(sha(fs.readFileSync(landed)), sha(fs.readFileSync(file)), `the bytes of ${path.basename(file)} on the PC`);
    }
    await until(n => [...document.querySelectorAll('#list > li')].some(li => li.dataset.name === n), [bigName], 'the upload is not listed');
    await shot('upload-done');
    if (await drive.evaluate(() => !document.getElementById('up-close').hidden)) await tap('#up-close');
  });

  await step(`${engine}: a text typed on the phone goes to the PC`, async () => {
    await tap('#upload-button');
    await tap('#pick-text');
    await until(() => document.getElementById('text-dialog').open, [], 'the text dialog did not open');
    await tap('#text-input');
    await drive.type(text);
    await until(t => document.getElementById('text-input').value === t, [text],
      async () => `the text field holds ${JSON.stringify(await drive.evaluate(() => document.getElementById('text-input').value))}`);
    await shot('text');
    eq(await overflow(), [], 'what sticks out of the text dialog');
    await tap('#text-send');
    await until(() => !document.getElementById('text-dialog').open && document.getElementById('text-error').hidden, [], async () => `the text was not sent: ${await drive.evaluate(() => document.getElementById('text-error').textContent)}`);
  });

  const errors = [];
  await step(`${engine}: dark, as the phone asks for it`, async () => {
    errors.push(...await pageErrors());
    await drive.colorScheme('dark');
    await drive.open(origin + '/');
    await listed(['Docs', 'Photos', `list from ${engine}.txt`, 'readme.txt', `video from ${engine}.mp4`], 'the shared folder in dark');
    eq(await drive.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches), true, 'the page sees dark');
    // The page's background is dark and its text light (sRGB luminance).
    const [bg, fg] = await drive.evaluate(() => {
      const lum = c => { const [r, g, b] = c.match(/[\d.]+/g).map(Number); return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255; };
      return [lum(getComputedStyle(document.body).backgroundColor), lum(getComputedStyle(document.getElementById('folder-title')).color)];
    });
    check(bg < 0.2 && fg > 0.7, `dark: background luminance ${bg}, text ${fg}`);
    await shot('list-dark');
    await tap('#list > li[data-name="Photos"] a.e');
    await listed(pictures, 'Photos in dark');
    await tap('#view-grid');
    await until(n => [...document.querySelectorAll('#list > li.tile img.thumb.on')].filter(i => getComputedStyle(i).opacity === '1').length === n,
      [pictures.length], 'the thumbnails in dark');
    eq(await brokenIcons(), [], 'icons that do not draw in dark');
    await shot('grid-dark');
    await tap('#list > li[data-name="sunrise.jpg"] a.e');
    await until(() => !document.getElementById('viewer').hidden && document.getElementById('viewer-image').naturalWidth > 0, [], 'the viewer in dark');
    await shot('viewer-dark');
    await drive.press('Escape');
    await tap('#view-list');
  });

  await step(`${engine}: no page errors, and nothing asked of another address`, async () => {
    eq([...errors, ...await pageErrors()], [], 'page errors');
    eq(await drive.foreign(), [], 'requests beyond 127.0.0.1');
  });
}
