// Browser figures for docs/WEB.md, from the page in headless Chromium (software WebGL) against
// the native build on the same machine: start-up from navigation to the menu's first frame, and
// the per-frame update_us of --frame-times (and render_us) for level 1's replay (headless, update
// only) and for 600 drawn frames of level 1 (the page with ?level=1&frames=600&fixed, natively
// --offscreen). Page and native runs alternate, one pair per load; each run gives the mean of
// its frames after the first (start-up and the level's build): the page's clock counts in steps
// of 0.1 ms (the browser's coarsened performance.now), so a single frame mostly reads 0 or 100
// and only the mean over the run says what a frame costs. The figures printed are the medians of
// those means over the loads, and the median of the pairs' ratios.
// Usage (after scripts/test-web): ZD_PLAYWRIGHT=... ZD_CHROMIUM=... node bench/web/frame-cost.mjs
//   build-web build/platform/zephyrdash [LOADS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve } from '../../tests/web/serve.mjs';

const [dir = 'build-web', native = 'build/platform/zephyrdash', loadsArg = '7'] = process.argv.slice(2);
const loads = Number(loadsArg);
const source = resolve(new URL('../..', import.meta.url).pathname);
const { chromium } = await import(resolve(process.env.ZD_PLAYWRIGHT, 'node_modules/playwright-core/index.mjs'));
const server = await serve(dir, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: process.env.ZD_CHROMIUM, headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'] });
const phone = { viewport: { width: 320, height: 568 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const median = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
// "frame update_us render_us draws vertices" lines: the means of update_us and render_us over
// the frames after the first.
function frameMeans(text) {
  const rows = text.trim().split('\n').slice(1).map((l) => l.split(' ').map(Number));
  const mean = (k) => rows.reduce((a, r) => a + r[k], 0) / rows.length;
  return { update: mean(1), render: mean(2) };
}
const runs = {
  replay: { page: '?replay=1&frame-times',
            native: ['--headless', '--level', '1', '--input', 'tests/replays/level1.input'] },
  drawn: { page: '?level=1&frames=600&fixed&frame-times',
           native: ['--offscreen', '--level', '1', '--frames', '600'] },
};
async function pageRun(query) {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  await page.goto(base + query);
  await page.waitForFunction(() => Module.zdFrameTimes !== undefined, null, { timeout: 180000 });
  const text = await page.evaluate(() => Module.zdFrameTimes);
  await context.close();
  return frameMeans(text);
}
function nativeRun(args) {
  const work = mkdtempSync(join(tmpdir(), 'zd-frame-cost-'));
  try {
    execFileSync(native, [...args, '--store', join(work, 'save.db'), '--frame-times', join(work, 't.txt')],
                 { cwd: source, stdio: 'ignore' });
    return frameMeans(readFileSync(join(work, 't.txt'), 'utf8'));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}
async function startup() {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  await page.goto(base);
  await page.waitForFunction(() => Module.zdFirstFrameMs !== undefined, null, { timeout: 60000 });
  const ms = await page.evaluate(() => Module.zdFirstFrameMs);
  await context.close();
  return ms;
}

const figures = { startup: [] };
for (const name of Object.keys(runs)) figures[name] = { page: [], native: [], ratio: [] };
for (let i = 0; i < loads; i++) {
  figures.startup.push(await startup());
  for (const [name, run] of Object.entries(runs)) {
    const p = await pageRun(run.page);
    const n = nativeRun(run.native);
    const f = figures[name];
    f.page.push(p);
    f.native.push(n);
    f.ratio.push(p.update / n.update);
    console.log(`load ${i + 1} ${name}: update_us page ${p.update.toFixed(1)} native ` +
                `${n.update.toFixed(1)}; render_us page ${p.render.toFixed(0)} native ${n.render.toFixed(0)}`);
  }
  console.log(`load ${i + 1}: start-up ${figures.startup[i].toFixed(0)} ms`);
}
console.log(`median start-up ${median(figures.startup).toFixed(0)} ms ` +
            `(${Math.min(...figures.startup).toFixed(0)} to ${Math.max(...figures.startup).toFixed(0)})`);
for (const name of Object.keys(runs)) {
  const f = figures[name];
  const m = (side, key) => median(f[side].map((r) => r[key])).toFixed(key === 'update' ? 1 : 0);
  console.log(`median ${name}: update_us page ${m('page', 'update')} native ${m('native', 'update')} ` +
              `(ratio of pairs ${median(f.ratio).toFixed(2)}, ${Math.min(...f.ratio).toFixed(2)} to ` +
              `${Math.max(...f.ratio).toFixed(2)}); render_us page ${m('page', 'render')} native ` +
              `${m('native', 'render')}`);
}
await browser.close();
server.close();
