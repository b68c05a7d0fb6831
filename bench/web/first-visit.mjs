// First-visit bytes and start-up times of the page for docs/WEB.md, in headless Chromium
// (software WebGL) on 127.0.0.1:
// - a first visit: every body the server sends (compressed as sent) until the menu's first frame
//   and the offline copy is installed, per file;
// - start-up, navigation to the menu's first frame (Module.zdFirstFrameMs): a first visit (a
//   fresh browser profile each load, nothing cached), a repeat visit (the service worker serves
//   the build) and offline (the server gone, the browser offline), LOADS loads each, the median
//   and the range.
// Usage (after scripts/test-web): ZD_PLAYWRIGHT=... ZD_CHROMIUM=... node bench/web/first-visit.mjs
//   build-web [LOADS]
import { resolve } from 'node:path';
import { serve } from '../../tests/web/serve.mjs';

const [dir = 'build-web', loadsArg = '9'] = process.argv.slice(2);
const loads = Number(loadsArg);
const { chromium } = await import(resolve(process.env.ZD_PLAYWRIGHT, 'node_modules/playwright-core/index.mjs'));
const browser = await chromium.launch({ executablePath: process.env.ZD_CHROMIUM, headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'] });
const phone = { viewport: { width: 393, height: 852 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const median = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const summary = (name, ms) => console.log(`${name}: median ${median(ms).toFixed(0)} ms ` +
  `(${Math.min(...ms).toFixed(0)} to ${Math.max(...ms).toFixed(0)} ms over ${ms.length} loads)`);
const firstFrame = async (page) => {
  await page.waitForFunction(() => Module.zdFirstFrameMs !== undefined, null, { timeout: 60000 });
  return page.evaluate(() => Module.zdFirstFrameMs);
};
const installed = (page) => page.evaluate(async () => {
  const reg = await navigator.serviceWorker.ready;
  while (reg.installing || reg.waiting) await new Promise((ok) => setTimeout(ok, 50));
});

// One first visit with every byte counted, then LOADS more for the time alone.
const server = await serve(dir, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const first = [];
for (let i = 0; i < loads; i++) {
  server.served = [];
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  await page.goto(base);
  first.push(await firstFrame(page));
  await installed(page);
  await page.waitForTimeout(300);
  if (i === 0) {
    const perFile = {};
    for (const r of server.served) perFile[r.path] = (perFile[r.path] || 0) + r.bytes;
    let total = 0;
    for (const [path, bytes] of Object.entries(perFile)) {
      console.log(`  ${path}: ${bytes} bytes`);
      total += bytes;
    }
    console.log(`first visit: ${total} bytes in ${server.served.length} responses ` +
                `(${server.served.filter((r) => r.status === 304).length} of them 304)`);
  }
  await context.close();
}
server.served = null;
summary('start-up, first visit', first);

// Repeat visits and offline ones, in one profile with the offline copy installed.
const context = await browser.newContext(phone);
const page = await context.newPage();
await page.goto(base);
await firstFrame(page);
await installed(page);
const repeat = [];
for (let i = 0; i < loads; i++) {
  await page.reload();
  repeat.push(await firstFrame(page));
}
summary('start-up, repeat visit (service worker)', repeat);
server.closeAllConnections();
await new Promise((ok) => server.close(ok));
await context.setOffline(true);
const offline = [];
for (let i = 0; i < loads; i++) {
  await page.reload();
  offline.push(await firstFrame(page));
}
summary('start-up, offline', offline);
await browser.close();
