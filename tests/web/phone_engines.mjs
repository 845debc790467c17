// One adapter per browser engine for phone_scenario.mjs, each a phone of 390x844 CSS pixels at
// twice the density, logged in with HTTP Basic, and kept on this machine: every address beyond
// 127.0.0.1 goes to a proxy on 127.0.0.1:9, where nothing listens.
//
// Chromium (Debian's, through Playwright and the DevTools protocol): a touch phone; taps, swipes,
//   keys and the file picker are the browser's own input (Input.dispatchTouchEvent and
//   Input.dispatchKeyEvent); the login from the context's credentials.
// Firefox ESR (Debian's, through WebDriver BiDi and puppeteer-core): touch emulated; taps and
//   swipes are BiDi touch pointer actions, keys BiDi key actions, the file picker answered with
//   input.setFiles; the login answered from the network's authRequired event. The colour scheme is
//   a preference of the profile: asking for another one starts the browser again at the next open.
// WebKit (Debian's WebKitGTK, through webkit_driver.py in an X server that the runner starts):
//   taps, keys and typing are real X input (XTEST, with xdotool), so a tap is a mouse click;
//   swipes are touch pointer events dispatched in the page, as no X server here has a touch
//   screen; the file picker is answered by the driver (run-file-chooser); the login by the
//   WebView's authenticate signal.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { READY_MS, fail } from './steps.mjs';
import { PAGE_WATCH, PHONE } from './phone_scenario.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const NOWHERE = '127.0.0.1:9';
const sleep = ms => new Promise(r => setTimeout(r, ms));
// The expression that runs fn with args in a page and gives its (awaited) value.
const call = (fn, args) => `(${fn})(...${JSON.stringify(args)})`;
const isForeign = (url, origin) => !/^(data|blob|about):/.test(url) && new URL(url).origin !== origin;

export const engines = {
  chromium: { binary: process.env.CHROMIUM || '/usr/bin/chromium', launch: launchChromium },
  firefox: { binary: process.env.FIREFOX || '/usr/bin/firefox-esr', launch: launchFirefox },
  webkit: { binary: '/usr/lib/x86_64-linux-gnu/girepository-1.0/WebKit2-4.1.typelib', launch: launchWebKit },
};

async function launchChromium({ origin, user, password, artifacts, cleanups }) {
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({ executablePath: engines.chromium.binary, headless: true, timeout: READY_MS,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--proxy-server=http://${NOWHERE}`] });
  cleanups.push(() => browser.close());
  const ctx = await browser.newContext({ viewport: { width: PHONE.width, height: PHONE.height }, deviceScaleFactor: PHONE.scale,
    isMobile: true, hasTouch: true, httpCredentials: { username: user, password } });
  ctx.setDefaultTimeout(READY_MS);
  const foreign = [];
  ctx.on('request', r => { if (isForeign(r.url(), origin)) foreign.push(r.url()); });
  await ctx.addInitScript(PAGE_WATCH);
  const page = await ctx.newPage();
  const cdp = await ctx.newCDPSession(page);
  const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
  return {
    name: 'chromium',
    input: 'taps, swipes and keys through the DevTools input of a touch phone',
    open: url => page.goto(url, { waitUntil: 'load' }),
    evaluate: (fn, ...args) => page.evaluate(call(fn, args)),
    shot: file => page.screenshot({ path: path.join(artifacts, file) }),
    colorScheme: scheme => page.emulateMedia({ colorScheme: scheme }),
    tap: (x, y) => page.touchscreen.tap(x, y),
    async swipe(x, y, dx) {
      await touch('touchStart', x, y);
      for (let i = 1; i <= 6; i++) await touch('touchMove', x + dx * i / 6, y);
      await touch('touchEnd');
    },
    press: key => page.keyboard.press(key),
    type: text => page.keyboard.type(text),
    async pickFiles(x, y, files) {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.touchscreen.tap(x, y)]);
      await chooser.setFiles(files);
    },
    foreign: async () => foreign,
  };
}

async function launchFirefox({ origin, user, password, artifacts, cleanups }) {
  const { default: puppeteer } = await import('puppeteer-core');
  let browser = null, page = null, scheme = 'light';
  const foreign = [];
  const [proxyHost, proxyPort] = NOWHERE.split(':');
  async function start() {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: engines.firefox.binary, headless: true, timeout: READY_MS, protocolTimeout: READY_MS,
      extraPrefsFirefox: {
        'layout.css.prefers-color-scheme.content-override': scheme === 'dark' ? 0 : 1,
        'network.proxy.type': 1, 'network.proxy.http': proxyHost, 'network.proxy.http_port': +proxyPort,
        'network.proxy.ssl': proxyHost, 'network.proxy.ssl_port': +proxyPort, 'network.proxy.no_proxies_on': '',
        'network.proxy.allow_hijacking_localhost': false, 'network.dns.disablePrefetch': true, 'network.prefetch-next': false,
      },
    });
    page = await browser.newPage();
    page.setDefaultTimeout(READY_MS);
    page.on('request', r => { if (isForeign(r.url(), origin)) foreign.push(r.url()); });
    await page.setViewport({ width: PHONE.width, height: PHONE.height, deviceScaleFactor: PHONE.scale, isMobile: true, hasTouch: true });
    await page.authenticate({ username: user, password });
    await page.evaluateOnNewDocument(PAGE_WATCH);
  }
  async function stop() {
    if (browser) await browser.close();
    browser = page = null;
  }
  cleanups.push(stop);
  return {
    name: 'firefox',
    input: 'taps, swipes and keys as WebDriver BiDi input actions (touch pointers)',
    async open(url) {
      if (!browser) await start();
      await page.goto(url, { waitUntil: 'load' });
    },
    evaluate: (fn, ...args) => page.evaluate(call(fn, args)),
    shot: file => page.screenshot({ path: path.join(artifacts, file) }),
    async colorScheme(wanted) {
      if (wanted !== scheme) { scheme = wanted; await stop(); }
    },
    tap: (x, y) => page.touchscreen.tap(x, y),
    async swipe(x, y, dx) {
      await page.touchscreen.touchStart(x, y);
      for (let i = 1; i <= 6; i++) await page.touchscreen.touchMove(x + dx * i / 6, y);
      await page.touchscreen.touchEnd();
    },
    press: key => page.keyboard.press(key),
    type: text => page.keyboard.type(text),
    async pickFiles(x, y, files) {
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.touchscreen.tap(x, y)]);
      await chooser.accept(files);
    },
    foreign: async () => foreign,
  };
}

// webkit_driver.py, spoken to in lines of JSON: {"id", "op", ...} in, {"id", "ok", "value" | "error"} out.
async function launchWebKit({ origin, user, password, artifacts, cleanups }) {
  if (!process.env.DISPLAY) fail('WebKit needs an X display (DISPLAY)');
  const driver = spawn('/usr/bin/python3', [path.join(here, 'webkit_driver.py')], {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: { ...process.env, GDK_SCALE: String(PHONE.scale), TESSALINE_LOGIN: `${user}:${password}`, TESSALINE_NOWHERE: NOWHERE,
      TESSALINE_PAGE_WATCH: PAGE_WATCH, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  });
  const ended = new Promise(r => driver.on('exit', r));
  cleanups.push(async () => {
    driver.stdin.end();
    const gone = await Promise.race([ended.then(() => true), sleep(5000)]);
    if (!gone) { driver.kill('SIGKILL'); await ended; }
  });
  const waiting = new Map();
  let next = 0;
  readline.createInterface({ input: driver.stdout }).on('line', line => {
    let reply;
    try { reply = JSON.parse(line); } catch { console.error('webkit driver: ' + line); return; }
    const w = waiting.get(reply.id);
    if (!w) return;
    waiting.delete(reply.id);
    if (reply.ok) w.resolve(reply.value); else w.reject(new Error('webkit: ' + reply.error));
  });
  ended.then(code => { for (const w of waiting.values()) w.reject(new Error(`the WebKit driver ended (${code})`)); waiting.clear(); });
  const ask = (op, fields = {}) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject });
    driver.stdin.write(JSON.stringify({ id, op, ...fields }) + '\n');
  });
  await ask('ready');
  // A touch swipe as pointer events dispatched on what is under the finger (the page listens for
  // pointer events of a non-mouse pointer).
  const touchPointer = (x, y, dx) => {
    const target = document.elementFromPoint(x, y);
    const at = (type, px) => target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 7, pointerType: 'touch', isPrimary: true, clientX: px, clientY: y }));
    at('pointerdown', x);
    for (let i = 1; i <= 6; i++) at('pointermove', x + dx * i / 6);
    at('pointerup', x + dx);
    return true;
  };
  return {
    name: 'webkit',
    input: 'taps (mouse clicks), keys and typing as real X input; swipes as dispatched touch pointer events',
    open: url => ask('open', { url }),
    evaluate: async (fn, ...args) => JSON.parse(await ask('evaluate', { script: call(fn, args) })),
    shot: file => ask('shot', { path: path.join(artifacts, file) }),
    colorScheme: scheme => ask('scheme', { dark: scheme === 'dark' }),
    tap: (x, y) => ask('click', { x, y }),
    swipe: (x, y, dx) => ask('evaluate', { script: call(touchPointer, [x, y, dx]) }),
    press: key => ask('key', { key }),
    type: text => ask('type', { text }),
    async pickFiles(x, y, files) {
      await ask('files', { files });
      await ask('click', { x, y });
      const end = Date.now() + READY_MS;
      while (!(await ask('filesTaken'))) {
        if (Date.now() > end) fail('the page opened no file picker');
        await sleep(50);
      }
    },
    foreign: () => ask('foreign', { origin }),
  };
}
