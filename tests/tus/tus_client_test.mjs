// Uploads to the running program with the stock tus-js-client: a file in several chunks, one cut
// off and resumed from the server's offset, one cancelled, and one whose name is refused.
//
// Run: TESSALINE_URL=http://127.0.0.1:PORT TESSALINE_SHARE=/the/shared/folder TESSALINE_USER=u
//      TESSALINE_PASSWORD=p node tus_client_test.mjs
// Exit code 0 only when every step passed.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import * as tus from 'tus-js-client';

const base = process.env.TESSALINE_URL;
const share = process.env.TESSALINE_SHARE;
const authorization =
  'Basic ' + Buffer.from(`${process.env.TESSALINE_USER}:${process.env.TESSALINE_PASSWORD}`).toString('base64');
const MiB = 1024 * 1024;

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok: ${what}`);
}

function upload(data, options) {
  return new tus.Upload(data, {
    endpoint: `${base}/api/upload`,
    headers: { Authorization: authorization },
    retryDelays: [],
    ...options,
  });
}

function finish(upload) {
  return new Promise((resolve, reject) => {
    upload.options.onSuccess = () => resolve(upload);
    upload.options.onError = reject;
    upload.start();
  });
}

async function head(url) {
  const response = await fetch(url, { method: 'HEAD', headers: { Authorization: authorization, 'Tus-Resumable': '1.0.0' } });
  return { status: response.status, offset: response.headers.get('upload-offset') };
}

async function wholeFileInChunks() {
  const data = crypto.randomBytes(20 * MiB + 5);
  const name = 'Ünïcødé фото.jpg';
  let chunks = 0;
  await finish(upload(data, {
    chunkSize: 8 * MiB,
    metadata: { filename: name, folder: 'Pictures' },
    onChunkComplete: () => { chunks += 1; },
  }));
  check(chunks === 3, 'a 20 MiB file goes in three chunks of at most 8 MiB');
  check(sha256(fs.readFileSync(path.join(share, 'Pictures', name))) === sha256(data), 'the file on disk has the same bytes');
}

async function cutOffAndResumed() {
  const data = crypto.randomBytes(16 * MiB);
  const first = upload(data, { chunkSize: 4 * MiB, metadata: { filename: 'resumed.bin' } });
  const url = await new Promise((resolve, reject) => {
    first.options.onChunkComplete = (_size, accepted) => {
      if (accepted >= 8 * MiB) {
        first.abort();
        resolve(first.url);
      }
    };
    first.options.onError = reject;
    first.start();
  });
  check((await head(url)).offset === String(8 * MiB), 'the server holds the two chunks sent before the cut');
  let firstProgress = null;
  const second = upload(data, {
    chunkSize: 4 * MiB,
    uploadUrl: url,
    metadata: { filename: 'resumed.bin' },
    onProgress: (sent) => { if (firstProgress === null) firstProgress = sent; },
  });
  await finish(second);
  check(second.url === url, 'the second client went on with the same upload');
  check(firstProgress !== null && firstProgress >= 8 * MiB, 'it resumed after the bytes the server had, not from zero');
  check(sha256(fs.readFileSync(path.join(share, 'resumed.bin'))) === sha256(data), 'the resumed file is whole');
}

async function cancelled() {
  const data = crypto.randomBytes(6 * MiB);
  const started = upload(data, { chunkSize: 2 * MiB, metadata: { filename: 'cancelled.bin' } });
  const url = await new Promise((resolve, reject) => {
    started.options.onChunkComplete = () => resolve(started.url);
    started.options.onError = reject;
    started.start();
  });
  await started.abort(true);
  check((await head(url)).status === 404, 'a cancelled upload is gone from the server');
  check(!fs.existsSync(path.join(share, 'cancelled.bin')), 'and nothing landed');
}

async function refusedName() {
  let failure = null;
  try {
    await finish(upload(Buffer.from('x'), { metadata: { filename: '../escape.txt' } }));
  } catch (error) {
    failure = error;
  }
  check(failure?.originalResponse?.getStatus() === 400, 'a name with a path in it is refused with 400');
  check(/cannot contain/.test(failure.originalResponse.getBody()), 'and the answer says why');
  check(!fs.existsSync(path.join(share, '..', 'escape.txt')), 'nothing was written above the share');
}

const timer = setTimeout(() => { console.error('timed out'); process.exit(1); }, 120_000);
try {
  await wholeFileInChunks();
  await cutOffAndResumed();
  await cancelled();
  await refusedName();
  clearTimeout(timer);
} catch (error) {
  console.error(error);
  process.exit(1);
}
