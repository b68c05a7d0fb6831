// The page's service worker: keeps one whole build in the browser's cache so that the game
// loads and plays without the network, and takes a new build only whole.
//
// The build's files and their SHA-256 are written in below when the build is made, under a
// version named by their content. Installing fetches every file of this version and checks
// each against its hash: a server that holds part of another build (a deploy half done) makes
// the install fail, and the build that runs goes on running. Each page asks for the files of
// its own build (FILE?v=VERSION) and gets them from that version's cache, so a page never runs
// a new script with an old module; a page load (a navigation) gets the newest installed build.
const BUILD = /*@BUILD@*/null;
const PREFIX = 'zephyrdash-';
const CACHE = PREFIX + BUILD.version;

async function hex(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

async function install() {
  const cache = await caches.open(CACHE);
  await Promise.all(Object.entries(BUILD.files).map(async ([name, want]) => {
    // The page's own request for this file revalidates its HTTP-cached copy (a first visit
    // downloads each file once).
    const response = await fetch(`${name}?v=${BUILD.version}`, { cache: 'no-cache' });
    if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
    const body = await response.arrayBuffer();
    if (body.byteLength !== want.bytes || (await hex(body)) !== want.sha256)
      throw new Error(`${name} is not the file of build ${BUILD.version}`);
    const type = response.headers.get('Content-Type') || 'application/octet-stream';
    await cache.put(name, new Response(body, { headers: { 'Content-Type': type } }));
  }));
}

self.addEventListener('install', (event) => {
  event.waitUntil(install().then(() => self.skipWaiting(), async (e) => {
    await caches.delete(CACHE);
    throw e;
  }));
});

// Keeps this build's cache and the one before it (a page of that build may still be asking
// for its files while this worker takes over).
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const ours = (await caches.keys()).filter((k) => k.startsWith(PREFIX) && k !== CACHE);
    const keep = ours.slice(-1);
    await Promise.all(ours.filter((k) => !keep.includes(k)).map((k) => caches.delete(k)));
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const navigate = request.mode === 'navigate';
  const name = navigate ? 'index.html' : url.pathname.slice(scope.pathname.length);
  if (!BUILD.files[name] || name === 'sw.js') return;
  const version = navigate ? BUILD.version : url.searchParams.get('v');
  if (!version) return;
  event.respondWith((async () => {
    const hit = await caches.match(name, { cacheName: PREFIX + version });
    return hit || fetch(request);
  })());
});

// The page asks which build this worker serves (the answer goes to the port it sends, if any).
self.addEventListener('message', (event) => {
  if (event.data === 'version') (event.ports[0] || event.source).postMessage({ version: BUILD.version });
});
