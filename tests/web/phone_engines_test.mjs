// The page's main paths on a phone in one browser engine: node phone_engines_test.mjs ENGINE
// (chromium, firefox or webkit; phone_engines.mjs says how each is driven). The program runs with a
// login and uploads on, started by run_phone_engines_test.py, which gives:
//   TESSALINE_URL, TESSALINE_SHARE, TESSALINE_USER, TESSALINE_PASSWORD, TESSALINE_ARTIFACTS, and
//   TESSALINE_TEXT, the text the phone sends to the PC
// The page is opened through a proxy on 127.0.0.1 (upload_proxy.mjs) that holds an upload
// part-way, so that its progress can be looked at. Screenshots: phone-ENGINE-*.png.
// Exit code 0 only when every step passed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRun } from './steps.mjs';
import { engines } from './phone_engines.mjs';
import { runScenario } from './phone_scenario.mjs';
import { startProxy } from './upload_proxy.mjs';

const env = name => {
  const v = process.env[name];
  if (!v) { console.error(`phone_engines_test: ${name} is not set`); process.exit(2); }
  return v;
};
const engineName = process.argv[2];
const engine = engines[engineName];
if (!engine) { console.error(`usage: node phone_engines_test.mjs ${Object.keys(engines).join('|')}`); process.exit(2); }
const program = new URL(env('TESSALINE_URL'));
if (program.hostname !== '127.0.0.1') { console.error(`${program} is not on this machine`); process.exit(2); }
const artifacts = env('TESSALINE_ARTIFACTS');
fs.mkdirSync(artifacts, { recursive: true });

const { step, cleanups, finish } = createRun(`phone in ${engineName}`, 300_000);
finish(async () => {
  const proxy = await startProxy(+program.port);
  cleanups.push(() => proxy.close());
  const origin = `http://127.0.0.1:${proxy.port}`;
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), `tessaline-phone-${engineName}-`));
  cleanups.push(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const drive = await engine.launch({ origin, user: env('TESSALINE_USER'), password: env('TESSALINE_PASSWORD'), artifacts, cleanups });
  console.log(`# ${engineName}: ${drive.input}`);
  await runScenario({ drive, step, origin, share: env('TESSALINE_SHARE'), proxy, tmp, artifactsPrefix: 'phone-', text: env('TESSALINE_TEXT') });
});
