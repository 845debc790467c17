// Started before the page's modules: asks at once for the listing of the folder in the address
// and for the server's settings, so that both are on their way while the modules load. The
// modules take the answers over (navigation.js and settings.js, through api.js's takeEarly);
// an answer that is not taken, because the page went elsewhere first, is dropped.
// The page runs it as soon as it arrives (an async script waits, in Chromium, until the page has
// been laid out, hundreds of milliseconds later on a phone); the modules run after it.
'use strict';
// Should the modules ever have asked first, there is nothing to do.
if (!window.earlyAsks) window.earlyAsks = (() => {
  // The folder as paths.js reads it from the address; the listing is taken only when the
  // modules ask for the very same address.
  let path = new URLSearchParams(location.search).get('path');
  if (path == null && location.hash.startsWith('#/')) {
    try { path = decodeURIComponent(location.hash.slice(2)); } catch (e) { path = ''; }
  }
  const segs = String(path || '').split('/').filter(s => s !== '' && s !== '.');
  const url = '/api/list' + (segs.length ? '?path=' + encodeURIComponent(segs.join('/')) + '&' : '?') + 'order=name';
  const aborter = new AbortController();
  const asked = (address, signal) => {
    const started = fetch(address, { signal, cache: 'no-store', headers: { Accept: 'application/json' } });
    started.catch(() => {});  // seen by whoever takes it; unhandled only when nobody does
    return started;
  };
  return {
    listing: { url, aborter, response: asked(url, aborter.signal) },
    settings: { url: '/api/settings', response: asked('/api/settings') },
  };
})();
