// What the browser tests share: the environment scripts/test-web sets, the browser's start, a
// page with its output lines, and the game's state and input as a test sees them.
//
// Environment: ZD_PLAYWRIGHT (folder holding node_modules/playwright-core), ZD_CHROMIUM (the
// browser), ZD_WEB_BUILD (build-web/), ZD_NATIVE (the native zephyrdash), ZD_WEB_OUT (where
// failing frames and looked-at screenshots are written).
import assert from 'node:assert/strict';
import { resolve } from 'node:path';

export const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set (scripts/test-web sets it)`);
  return process.env[name];
};
const { chromium } = await import(resolve(env('ZD_PLAYWRIGHT'), 'node_modules/playwright-core/index.mjs'));

// A phone: 320x568 CSS pixels at twice the density is the canvas's 640x1136 one to one.
export const phone = { viewport: { width: 320, height: 568 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
export const design = { width: 640, height: 1136 };
// Software WebGL (SwiftShader) unless `args` say otherwise.
export const webglArgs = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'];

// Headless Chromium; a browser that does not start fails the test that asked for it.
export function launch(args = webglArgs) {
  return chromium.launch({ executablePath: env('ZD_CHROMIUM'), headless: true,
                           args: ['--no-sandbox', '--autoplay-policy=user-gesture-required', ...args] });
}

// A page with its output lines collected; page errors fail the test that opened it.
export async function open(context, url) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(url);
  return page;
}
export const lines = (page) => page.evaluate(() => Module.zdLog.slice());
export const scene = (page) => page.evaluate(() => UTF8ToString(Module._zdSceneName()));
export const frameIndex = (page) => page.evaluate(() => Module._zdFrameIndex());
export const storeInt = (page, key) =>
  page.evaluate((k) => Module.ccall('zdStoreInt', 'number', ['string'], [k]), key);
export async function waitForLine(page, wanted, from = 0, timeout = 30000) {
  await page.waitForFunction(([w, f]) => Module.zdLog.slice(f).includes(w), [wanted, from], { timeout });
}
export async function waitForScene(page, name, timeout = 15000) {
  // Until the runtime has started, the exported functions are only placeholders.
  await page.waitForFunction((n) => typeof Module !== 'undefined' && Module.calledRun &&
                             UTF8ToString(Module._zdSceneName()) === n, name, { timeout });
}
// The page's CSS point of a design point (bottom-left origin), through the canvas's box.
export async function pagePoint(page, x, y) {
  const box = await page.evaluate(() => {
    const r = Module.canvas.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  return [box.left + x * box.width / design.width,
          box.top + (design.height - y) * box.height / design.height];
}
export async function tap(page, x, y) {
  const [px, py] = await pagePoint(page, x, y);
  await page.touchscreen.tap(px, py);
}
// Taps until the scene changes (a transition ignores touches until it ends).
export async function tapUntilScene(page, x, y, name) {
  for (let attempt = 0; attempt < 10; attempt++) {
    await tap(page, x, y);
    try {
      await waitForScene(page, name, 1500);
      return;
    } catch {}
  }
  assert.fail(`tapping (${x}, ${y}) never led to ${name}; scene is ${await scene(page)}`);
}
// The menu's play button, then level select's first card: level 1 runs.
export async function startLevelOne(page) {
  await tapUntilScene(page, 320, 568, 'LvlSelectScene');
  await tapUntilScene(page, 320, 0.82 * 1136, 'GameScene');
}
// The menu's rewarded-video button.
export const rewardButton = [0.29 * 640, 0.32 * 1136];
// Sets document.visibilityState and tells the page; returns the frame index at that moment.
export const setHidden = (page, hidden) => page.evaluate((h) => {
  Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
  Object.defineProperty(document, 'hidden', { value: h, configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
  return Module._zdFrameIndex();
}, hidden);
// The page's --dump-store lines: the saved keys, and under notSaved the writes not yet lasting.
export async function storeDump(page) {
  const from = (await lines(page)).length;
  await page.evaluate(() => Module._zdDumpStore());
  const dump = { notSaved: {} };
  for (const l of (await lines(page)).slice(from)) {
    const unsaved = /^store: not saved: (.*)$/.exec(l);
    if (unsaved) {
      for (const kv of unsaved[1].split(' ')) dump.notSaved[kv.split('=')[0]] = kv.split('=')[1];
      continue;
    }
    const m = /^store: ([^=]+)=(.*)$/.exec(l);
    if (m) dump[m[1]] = m[2];
  }
  return dump;
}
// Waits until the store's copy on lasting storage holds `key` = `value` and nothing is unsaved.
export async function waitUntilSaved(page, key, value, timeout = 10000) {
  for (let waited = 0; ; waited += 100) {
    const dump = await storeDump(page);
    if (dump[key] === String(value) && Object.keys(dump.notSaved).length === 0) return;
    assert.ok(waited < timeout, `${key} never saved as ${value}: ${JSON.stringify(dump)}`);
    await page.waitForTimeout(100);
  }
}
