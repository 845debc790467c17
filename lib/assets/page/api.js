// Requests to the server that the page makes besides listing folders.
export const TUS = { 'Tus-Resumable': '1.0.0' };

// fetch that never throws: status 0 when the server could not be reached. `it`, an upload, gets
// a way to cancel the request while it runs.
export async function ask(url, init, it) {
  const ctl = new AbortController();
  if (it) it.abortRequest = () => ctl.abort();
  try {
    const res = await fetch(url, Object.assign({ cache: 'no-store', signal: ctl.signal }, init));
    const text = init.method === 'HEAD' ? '' : await res.text().catch(() => '');
    return { status: res.status, text: text.trim(), headers: res.headers };
  } catch (e) {
    return { status: 0, text: '', headers: new Headers() };
  } finally {
    if (it) it.abortRequest = null;
  }
}

// Why a request failed, in words: the server's own text when it sent one.
export function reasonOf(r) {
  if (r.text) return r.text.length > 300 ? r.text.slice(0, 300) + '…' : r.text;
  if (r.status === 0) return 'Can’t reach the server';
  if (r.status === 401) return 'Not signed in: reload the page to sign in again';
  return 'The server answered with error ' + r.status;
}
