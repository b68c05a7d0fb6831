// Serves a build folder on 127.0.0.1 as a static host should serve the page: each file's
// precompressed copy (FILE.br, else FILE.gz) where the browser accepts that encoding, with
// Content-Encoding and Vary; the content types the page needs; an ETag from the file's content
// and "Cache-Control: no-cache", so that a browser revalidates (a 304 costs no body) and never
// keeps an old build's file under a name a new build reuses. Usage: node serve.mjs DIR [PORT];
// port 0 picks a free one. Prints "serving http://127.0.0.1:PORT/" once listening. Also
// imported by the browser tests, which may point a running server at another folder.
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

async function readIfFile(path) {
  try {
    if (!(await stat(path)).isFile()) return null;
    return await readFile(path);
  } catch {
    return null;
  }
}

// `server.root` is the folder served; tests may change it between requests.
export function serve(dir, port = 0) {
  const server = createServer(async (req, res) => {
    const root = server.root;
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    const file = normalize(join(root, path === '/' ? '/index.html' : path));
    // Nothing outside the served folder, and the compressed copies only through their file.
    if (file !== root && !file.startsWith(root + sep) || /\.(br|gz)$/.test(file)) {
      res.writeHead(403).end();
      return;
    }
    const body = await readIfFile(file);
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    const accepts = (req.headers['accept-encoding'] || '').split(',').map((e) => e.trim().split(';')[0]);
    let encoding = null, sent = body;
    for (const [name, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
      if (!accepts.includes(name)) continue;
      const packed = await readIfFile(file + suffix);
      if (packed) {
        encoding = name;
        sent = packed;
        break;
      }
    }
    const etag = `"${createHash('sha256').update(sent).digest('hex').slice(0, 32)}"`;
    const headers = {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: etag,
      Vary: 'Accept-Encoding',
    };
    if (encoding) headers['Content-Encoding'] = encoding;
    const fresh = req.headers['if-none-match'] !== etag;
    if (server.served) server.served.push({ path, encoding, status: fresh ? 200 : 304, bytes: fresh ? sent.length : 0 });
    if (!fresh) {
      res.writeHead(304, headers).end();
      return;
    }
    headers['Content-Length'] = sent.length;
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : sent);
  });
  server.root = resolve(dir);
  // Tests set this to a list to see what was asked for.
  server.served = null;
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => ok(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dir = '.', port = '8017'] = process.argv.slice(2);
  const server = await serve(dir, Number(port));
  console.log(`serving http://127.0.0.1:${server.address().port}/`);
}
