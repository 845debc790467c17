// Requests to the server that the page makes besides listing folders.
export const TUS = { 'Tus-Resumable': '1.0.0' };

// fetch that never throws: status 0 when the server could not be reached. `it`, an upload, gets
// a way to cancel the request while it runs.
export async function ask(url, init, it) {
  const ctl = new AbortController();
  if (it) it.abortRequest = () => ctl.abort();
  try {
    return await answerOf(fetch(url, Object.assign({ cache: 'no-store', signal: ctl.signal }, init)), init.method);
  } finally {
    if (it) it.abortRequest = null;
  }
}

// A started fetch as ask answers it.
export async function answerOf(started, method) {
  try {
    const res = await started;
    const text = method === 'HEAD' ? '' : await res.text().catch(() => '');
    return { status: res.status, text: text.trim(), headers: res.headers };
  } catch (e) {
    return { status: 0, text: '', headers: new Headers() };
  }
}

// One of the requests that early.js started before the modules loaded, when it asked for `url`:
// { response (a fetch's promise), aborter }, once. Null when it was not started, asked something
// else or was taken already; an unused early listing is then stopped.
export function takeEarly(kind, url) {
  if (!window.earlyAsks) window.earlyAsks = {};  // early.js, should it come later, asks nothing
  const early = window.earlyAsks[kind];
  if (!early) return null;
  window.earlyAsks[kind] = null;
  if (early.url === url) return early;
  if (early.aborter) early.aborter.abort();
  return null;
}

// Why a request failed, in words: the server's own text when it sent one.
export function reasonOf(r) {
  if (r.text) return r.text.length > 300 ? r.text.slice(0, 300) + '…' : r.text;
  if (r.status === 0) return 'Can’t reach the server';
  if (r.status === 401) return 'Not signed in: reload the page to sign in again';
  return 'The server answered with error ' + r.status;
}
