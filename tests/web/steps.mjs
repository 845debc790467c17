// What the browser tests share: checks that throw, numbered steps, clean-ups that always run, and
// a deadline for the whole test.

// How long a browser may take to start, or a page that has loaded to show what it fetches: a
// ceiling that costs nothing when it is quick, wide enough for a machine whose every core is busy.
export const READY_MS = 60_000;

export function fail(msg) { throw new Error(msg); }
export function check(cond, msg) { if (!cond) fail(msg); }
export function eq(actual, expected, what) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) fail(`${what}: expected ${e}, got ${a}`);
}

// One test run named `label`: step() runs and counts a step, cleanups collects what to undo, and
// finish(main) runs the test, prints the summary, cleans up and exits with 0 only when it passed.
export function createRun(label, totalTimeout) {
  let passed = 0;
  let current = 'start';
  const cleanups = [];
  async function cleanup() {
    for (const c of cleanups.reverse()) { try { await c(); } catch { /* best effort */ } }
    cleanups.length = 0;
  }
  async function step(name, fn) {
    current = name;
    await fn();
    passed++;
    console.log(`ok ${passed} - ${name}`);
  }
  async function abandon(why) {
    console.error(`not ok - "${current}" ${why}`);
    console.log(`${label}: ${passed} passed, 1 failed`);
    await Promise.race([cleanup(), new Promise(r => setTimeout(r, 3000))]);
    process.exit(1);
  }
  const watchdog = setTimeout(() => abandon(`did not finish: the whole test took more than ${totalTimeout / 1000} s`), totalTimeout);
  // Whoever started the test ends it with SIGTERM when it gives up on it: what it started ends too.
  process.once('SIGTERM', () => abandon('was ended by SIGTERM'));
  async function finish(main) {
    let code = 0;
    try {
      await main();
      console.log(`${label}: ${passed} passed, 0 failed`);
    } catch (e) {
      code = 1;
      console.error(`not ok - ${current}: ${e && e.message ? e.message : e}`);
      console.log(`${label}: ${passed} passed, 1 failed`);
    }
    await Promise.race([cleanup(), new Promise(r => setTimeout(r, 5000))]);
    clearTimeout(watchdog);
    process.exit(code);
  }
  return { step, cleanups, finish };
}

// Collects into `foreign` every request the pages of a browser context make to another origin:
// the page must never reach beyond the server it came from.
export function recordForeignRequests(ctx, origin, foreign) {
  ctx.on('request', r => {
    const u = r.url();
    if (!u.startsWith('data:') && !u.startsWith('blob:') && new URL(u).origin !== origin) foreign.push(u);
  });
}
