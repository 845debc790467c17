// A TCP proxy on 127.0.0.1 in front of the program that reads the requests going by: it counts the
// bytes of each PATCH, can hold them (to look at the upload panel while a file is part-way), cut
// every connection (to see an upload go on where it stopped), or refuse upload requests for a
// while (a phone that lost the network).
import net from 'node:net';

// Forwards 127.0.0.1:<its port> to the program and reads the requests on the way (the page speaks
// plain HTTP/1.1 with a Content-Length on every body).
export function startProxy(targetPort) {
  const proxy = {
    conns: new Set(), requests: [], patchBytes: 0,
    limit: null,          // { at: patch bytes, action: 'hold' | 'cut' }: what happens when the count reaches it
    held: [], blockUploads: false, cuts: 0,
  };
  const destroy = conn => { conn.client.destroy(); conn.upstream.destroy(); proxy.conns.delete(conn); };
  proxy.cutAll = () => { proxy.cuts++; for (const c of [...proxy.conns]) destroy(c); proxy.held = []; };
  proxy.release = () => {
    proxy.limit = null;
    const held = proxy.held; proxy.held = [];
    for (const conn of held) { conn.isHeld = false; const rest = conn.pending; conn.pending = null; if (rest) feed(conn, rest); if (!conn.isHeld) conn.client.resume(); }
  };
  proxy.patches = (since = 0) => proxy.requests.slice(since).filter(r => r.method === 'PATCH');
  const forward = (conn, bytes) => { if (bytes.length && !conn.upstream.write(bytes)) conn.client.pause(); };
  function feed(conn, buf) {
    let i = 0;
    for (let guard = 0; i < buf.length && guard < 10_000; guard++) {
      if (!conn.req) {
        const head = Buffer.concat([conn.head, buf.subarray(i)]);
        const end = head.indexOf('\r\n\r\n');
        if (end < 0) { forward(conn, buf.subarray(i)); conn.head = head; return; }
        const fromBuf = end + 4 - conn.head.length;
        const lines = head.subarray(0, end).toString('latin1').split('\r\n');
        const [method, target] = lines[0].split(' ');
        const headers = {};
        for (const l of lines.slice(1)) { const c = l.indexOf(':'); if (c > 0) headers[l.slice(0, c).trim().toLowerCase()] = l.slice(c + 1).trim(); }
        const req = { method, path: target, offset: headers['upload-offset'] == null ? null : Number(headers['upload-offset']),
          length: Number(headers['content-length'] || 0), body: 0, cut: proxy.cuts };
        if (proxy.blockUploads && target.startsWith('/api/upload')) { req.refused = true; proxy.requests.push(req); destroy(conn); return; }
        proxy.requests.push(req);
        forward(conn, buf.subarray(i, i + fromBuf));
        i += fromBuf;
        conn.head = Buffer.alloc(0);
        if (req.length > 0) conn.req = req;
        continue;
      }
      const req = conn.req;
      let n = Math.min(req.length - req.body, buf.length - i);
      const limit = req.method === 'PATCH' && proxy.limit;
      if (limit) n = Math.min(n, Math.max(0, limit.at - proxy.patchBytes));
      forward(conn, buf.subarray(i, i + n));
      req.body += n; i += n;
      if (req.method === 'PATCH') proxy.patchBytes += n;
      if (req.body === req.length) { conn.req = null; continue; }
      if (limit && proxy.patchBytes >= limit.at) {
        if (limit.action === 'cut') { proxy.limit = null; proxy.cutAll(); return; }
        conn.isHeld = true; conn.pending = buf.subarray(i); conn.client.pause(); proxy.held.push(conn); return;
      }
    }
  }
  const server = net.createServer(client => {
    const upstream = net.connect(targetPort, '127.0.0.1');
    const conn = { client, upstream, head: Buffer.alloc(0), req: null, isHeld: false, pending: null };
    proxy.conns.add(conn);
    client.on('data', buf => feed(conn, buf));
    upstream.on('drain', () => { if (!conn.isHeld) client.resume(); });
    upstream.on('data', d => client.write(d));
    const end = () => destroy(conn);
    for (const s of [client, upstream]) { s.on('error', end); s.on('close', end); }
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      proxy.port = server.address().port;
      proxy.close = () => new Promise(r => { proxy.cutAll(); server.close(() => r()); });
      resolve(proxy);
    });
  });
}
