// Browser figures for docs/WEB.md, from the page in headless Chromium (software WebGL): start-up
// from navigation to the menu's first frame, the cost of a headless frame (level 1's replay,
// update only) and of a drawn menu frame (update and render). Prints each load's figures and the
// medians. Usage (after scripts/web and scripts/test-web): ZD_PLAYWRIGHT=... ZD_CHROMIUM=...
// node bench/web/frame-cost.mjs build-web [LOADS]
import { resolve } from 'node:path';
import { serve } from '../../tests/web/serve.mjs';

const [dir = 'build-web', loadsArg = '5'] = process.argv.slice(2);
const loads = Number(loadsArg);
const { chromium } = await import(resolve(process.env.ZD_PLAYWRIGHT, 'node_modules/playwright-core/index.mjs'));
const server = await serve(dir, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: process.env.ZD_CHROMIUM, headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'] });
const phone = { viewport: { width: 320, height: 568 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const startup = [], headless = [], drawn = [];
// Milliseconds per frame, leaving out the first callback (start-up and the level's build), as
// the native figures leave out a one-frame run.
const afterStart = () => {
  const rest = Module.zdStepLog.slice(1);
  return rest.reduce((a, [ms]) => a + ms, 0) / rest.reduce((a, [, n]) => a + n, 0);
};
for (let i = 0; i < loads; i++) {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  await page.goto(base);
  await page.waitForFunction(() => Module.zdFirstFrameMs !== undefined, null, { timeout: 60000 });
  startup.push(await page.evaluate(() => Module.zdFirstFrameMs));
  await page.waitForFunction(() => Module.zdSteps >= 301, null, { timeout: 60000 });
  drawn.push(await page.evaluate(afterStart));
  await page.goto(base + '?replay=1');
  await page.waitForFunction(() => Module.zdExitStatus !== undefined, null, { timeout: 120000 });
  headless.push(await page.evaluate(afterStart));
  await context.close();
  console.log(`load ${i + 1}: start-up ${startup[i].toFixed(0)} ms, headless frame ${(headless[i] * 1000).toFixed(0)} us, drawn menu frame ${(drawn[i] * 1000).toFixed(0)} us`);
}
console.log(`median: start-up ${median(startup).toFixed(0)} ms, headless frame ${(median(headless) * 1000).toFixed(0)} us, drawn menu frame ${(median(drawn) * 1000).toFixed(0)} us`);
await browser.close();
server.close();
