// Finishes the page in a build folder once emscripten has linked index.js, index.wasm and
// index.data: copies the web app manifest, names the build by its content (a version made from
// the SHA-256 of every file the page loads), writes index.html (the page, with the list of files,
// their sizes and the version) and sw.js (the service worker, with the same list and each file's
// hash), and precompresses every file that compresses (FILE.br and FILE.gz beside it).
// Usage: node package.mjs SOURCE_DIR BUILD_DIR (SOURCE_DIR holds shell.html, sw.js and
// manifest.webmanifest). Unchanged files keep their time stamps and compressed copies.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, statSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const [source, build] = process.argv.slice(2);
if (!source || !build) {
  console.error('usage: node package.mjs SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

// What the page loads itself (index.html and sw.js are made here and listed after).
const loaded = ['index.js', 'index.wasm', 'index.data', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png'];
const compressible = new Set(['.html', '.js', '.wasm', '.data', '.webmanifest']);

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Writes only when the bytes differ, through a temporary file and a rename.
function writeIfChanged(path, bytes) {
  if (existsSync(path) && readFileSync(path).equals(bytes)) return false;
  writeFileSync(path + '.tmp', bytes);
  renameSync(path + '.tmp', path);
  return true;
}

writeIfChanged(join(build, 'manifest.webmanifest'), readFileSync(join(source, 'manifest.webmanifest')));

const files = {};
const version = createHash('sha256');
for (const name of loaded) {
  const path = join(build, name);
  if (!existsSync(path)) {
    console.error(`web: ${path} is missing; the page cannot be finished`);
    process.exit(1);
  }
  const bytes = readFileSync(path);
  files[name] = { bytes: bytes.length, sha256: sha256(bytes) };
  version.update(`${name} ${files[name].sha256}\n`);
}
const shell = readFileSync(join(source, 'shell.html'), 'utf8');
const worker = readFileSync(join(source, 'sw.js'), 'utf8');
version.update(sha256(shell) + sha256(worker));
const id = version.digest('hex').slice(0, 16);

// The page needs the sizes (its progress bar counts bytes as they arrive, whatever the
// transfer encoding) and the version (it asks for every file of its own build).
// The links the browser follows itself (manifest, icons) name the version too, so that the
// service worker's copy of them is the file the page already has (a revalidation, not a second
// download).
const page = Buffer.from(shell.replace('/*@BUILD@*/null', JSON.stringify({ version: id, files }))
  .replaceAll('@VERSION@', id));
if (!shell.includes('/*@BUILD@*/null')) {
  console.error('web: shell.html has no /*@BUILD@*/null for the build list');
  process.exit(1);
}
writeIfChanged(join(build, 'index.html'), page);
const all = { ...files, 'index.html': { bytes: page.length, sha256: sha256(page) } };
const sw = Buffer.from(worker.replace('/*@BUILD@*/null', JSON.stringify({ version: id, files: all })));
writeIfChanged(join(build, 'sw.js'), sw);

for (const name of [...Object.keys(all), 'sw.js']) {
  const dot = name.lastIndexOf('.');
  if (!compressible.has(name.slice(dot))) continue;
  const path = join(build, name);
  const mtime = statSync(path).mtimeMs;
  const stale = (p) => !existsSync(p) || statSync(p).mtimeMs < mtime;
  const bytes = readFileSync(path);
  if (stale(path + '.br')) {
    writeFileSync(path + '.br', brotliCompressSync(bytes, { params: {
      [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 24,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length } }));
  }
  if (stale(path + '.gz')) writeFileSync(path + '.gz', gzipSync(bytes, { level: 9 }));
}
console.log(`web: build ${id}: ${Object.entries(all).map(([n, f]) => `${n} ${f.bytes}`).join(', ')}`);
