// The page around the game in real Chromium: the canvas's shape, density and touches on phones
// held either way and on a desktop; the loading screen; the offline copy and a new build taken
// whole; one tab on the save; a browser without WebGL; a run left by hiding the tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve } from './serve.mjs';
import { readPng } from './png.mjs';
import { env, phone, design, launch, open, lines, scene, frameIndex, storeInt, waitForLine,
         waitForScene, pagePoint, tap, tapUntilScene, startLevelOne, rewardButton, setHidden,
         waitUntilSaved } from './support.mjs';

const build = env('ZD_WEB_BUILD');
const outDir = process.env.ZD_WEB_OUT || join(tmpdir(), 'zd-web-out');
const pageSources = resolve(new URL('../../platform/web', import.meta.url).pathname);
// The colour of the bands around the canvas (the game's night sky).
const band = [0x1b, 0x2a, 0x4a];

let server, browser, base, work;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'zd-page-'));
  server = await serve(build, 0);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launch();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

const canvasBox = (page) => page.evaluate(() => {
  const r = Module.canvas.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height,
           bufferWidth: Module.canvas.width, bufferHeight: Module.canvas.height };
});

// The extent in device pixels of the menu's round play button (green, at the design's centre)
// across and down through its centre: the widest run of green pixels within reach.
function playButtonExtent(shot, box, dpr) {
  const cx = Math.round((box.left + box.width / 2) * dpr);
  const cy = Math.round((box.top + box.height / 2) * dpr);
  const reach = Math.round(box.width * 0.25 * dpr);
  const green = (x, y) => {
    const i = (y * shot.width + x) * 4, p = shot.pixels;
    return p[i + 1] > 150 && p[i + 1] > p[i] + 60 && p[i + 1] > p[i + 2] + 20;
  };
  const span = (at) => {
    let lo = null, hi = null;
    for (let d = -reach; d <= reach; d++) if (at(d)) { lo ??= d; hi = d; }
    return lo === null ? 0 : hi - lo + 1;
  };
  return { across: span((d) => cx + d >= 0 && cx + d < shot.width && green(cx + d, cy)),
           down: span((d) => cy + d >= 0 && cy + d < shot.height && green(cx, cy + d)) };
}

test('the canvas has the design\'s shape at the device\'s pixels, centred, and touches land in it', async (t) => {
  const screens = [
    { name: 'a 393x852 phone', viewport: { width: 393, height: 852 }, deviceScaleFactor: 3, isMobile: true },
    { name: 'a 360x640 phone', viewport: { width: 360, height: 640 }, deviceScaleFactor: 2, isMobile: true },
    { name: 'a phone held sideways', viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true },
    { name: 'a 1280x720 desktop', viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, isMobile: false },
  ];
  mkdirSync(outDir, { recursive: true });
  for (const screen of screens) {
    await t.test(screen.name, async () => {
      const { name, ...options } = screen;
      const context = await browser.newContext({ ...options, hasTouch: true });
      const page = await open(context, base);
      await waitForScene(page, 'MenuScene');
      await page.waitForTimeout(500);
      const { width: vw, height: vh } = screen.viewport, dpr = screen.deviceScaleFactor;
      const box = await canvasBox(page);
      // The largest 640:1136 box: one side fills the window, the other fits, centred.
      assert.ok(Math.abs(box.width / box.height - design.width / design.height) < 0.003,
                `box ${box.width}x${box.height} is not 640:1136`);
      assert.ok(box.width <= vw + 0.01 && box.height <= vh + 0.01, 'the box overflows the window');
      // One device pixel wider would not fit.
      const wider = box.width + 1 / dpr;
      assert.ok(wider > vw + 0.01 || wider * design.height / design.width > vh + 0.01,
                `box ${box.width}x${box.height} is not the largest`);
      assert.ok(Math.abs(box.left - (vw - box.width - box.left)) <= 1, 'not centred across');
      assert.ok(Math.abs(box.top - (vh - box.height - box.top)) <= 1, 'not centred down');
      // The drawing buffer has the device's pixels.
      assert.ok(Math.abs(box.bufferWidth - box.width * dpr) <= 1, `buffer ${box.bufferWidth} for ${box.width} CSS px`);
      assert.ok(Math.abs(box.bufferHeight - box.height * dpr) <= 2, `buffer ${box.bufferHeight} for ${box.height} CSS px`);
      const png = await page.screenshot();
      writeFileSync(join(outDir, `page-${vw}x${vh}.png`), png);
      const shot = readPng(png);
      // The bands, where there are any, have the backdrop's colour.
      const corner = shot.pixels.slice(0, 3);
      if (box.left >= 1 || box.top >= 1) assert.deepEqual(Array.from(corner), band, 'band colour');
      // A round button stays round.
      const play = playButtonExtent(shot, box, dpr);
      assert.ok(play.across > 20, `no play button found (${JSON.stringify(play)})`);
      assert.ok(Math.abs(play.across / play.down - 1) < 0.04,
                `the play button is ${play.across} across and ${play.down} down`);
      // A tap on a card off the centre goes where it is drawn.
      await startLevelOne(page);
      assert.deepEqual(page.errors, []);
      await context.close();
    });
  }

  await t.test('rotating the phone lays the canvas out again, and taps follow it', async () => {
    const context = await browser.newContext({ viewport: { width: 393, height: 852 }, deviceScaleFactor: 3,
                                               isMobile: true, hasTouch: true });
    const page = await open(context, base);
    await waitForScene(page, 'MenuScene');
    await page.setViewportSize({ width: 852, height: 393 });
    await page.waitForFunction(() => Module.canvas.getBoundingClientRect().height <= 393.01);
    await page.waitForTimeout(500);
    const box = await canvasBox(page);
    assert.ok(Math.abs(box.height - 393) < 1 && Math.abs(box.left * 2 + box.width - 852) <= 1,
              `box after turning: ${JSON.stringify(box)}`);
    assert.ok(Math.abs(box.bufferWidth - box.width * 3) <= 1, `buffer ${box.bufferWidth} for ${box.width} CSS px`);
    const play = playButtonExtent(readPng(await page.screenshot()), box, 3);
    assert.ok(Math.abs(play.across / play.down - 1) < 0.04, JSON.stringify(play));
    await startLevelOne(page);
    assert.deepEqual(page.errors, []);
    await context.close();
  });
});

test('the page shows the name and the share of bytes received until the menu\'s first frame', async () => {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  // Slow enough to watch the bytes come in (about 2 s for the build).
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions',
                 { offline: false, latency: 20, downloadThroughput: 2.5e6, uploadThroughput: 1e6 });
  await page.goto(base);
  const seen = [];
  let shot = false;
  for (;;) {
    const state = await page.evaluate(() => ({
      shown: !document.getElementById('loading').hidden,
      name: document.querySelector('#loading h1')?.textContent,
      percent: document.getElementById('percent')?.textContent,
      started: typeof Module.calledRun !== 'undefined' && !!Module.calledRun,
      drawn: Module.zdFirstFrameMs !== undefined,
    }));
    if (state.drawn) {
      assert.equal(state.shown, false, 'the loading screen stays over the menu');
      break;
    }
    assert.ok(state.shown, 'nothing shows while the game loads');
    assert.equal(state.name, 'ZEPHYRDASH');
    const percent = Number(/^(\d+) %$/.exec(state.percent)?.[1]);
    assert.ok(percent >= 0 && percent <= 100, state.percent);
    seen.push({ percent, started: state.started });
    if (!shot && percent > 30 && percent < 90) {
      writeFileSync(join(outDir, 'page-loading.png'), await page.screenshot());
      shot = true;
    }
    await page.waitForTimeout(50);
  }
  const percents = seen.map((s) => s.percent);
  assert.deepEqual(percents, [...percents].sort((a, b) => a - b), 'the percent went back');
  assert.ok(new Set(percents.filter((p) => p > 0 && p < 100)).size >= 3, `percents seen: ${percents}`);
  // Drawn by the page itself: the game's module had not started while bytes were coming in.
  assert.ok(seen.filter((s) => s.percent < 100).every((s) => !s.started), 'the module ran before its bytes');
  assert.deepEqual(page.errors, []);
  await context.close();
});

// The service worker's answer to "which build do you serve?".
const workerVersion = (page) => page.evaluate(async () => {
  const reg = await navigator.serviceWorker.ready;
  const channel = new MessageChannel();
  const answer = new Promise((ok) => { channel.port1.onmessage = (e) => ok(e.data.version); });
  reg.active.postMessage('version', [channel.port2]);
  return answer;
});
// Which build the page runs: the version in its page, and a mark a test may add to a script.
const running = (page) => page.evaluate(() => ({ version: zdBuild.version, mark: Module.zdBuildMark || null }));
// Asks the browser to look for a new worker (as it does on a load) and waits until it is
// installed or has failed.
async function settled(page) {
  await page.evaluate(async () => {
    const reg = await navigator.serviceWorker.ready;
    await reg.update().catch(() => {});
    while (reg.installing || reg.waiting) await new Promise((ok) => setTimeout(ok, 50));
  });
}

test('after one visit the game loads and plays with the network off', async () => {
  const own = await serve(build, 0);
  const url = `http://127.0.0.1:${own.address().port}/`;
  const context = await browser.newContext(phone);
  const page = await open(context, url);
  await waitForScene(page, 'MenuScene');
  const version = await page.evaluate(() => zdBuild.version);
  assert.equal(await workerVersion(page), version);
  // The server gone and the browser offline.
  own.closeAllConnections();
  await new Promise((ok) => own.close(ok));
  await context.setOffline(true);
  await page.reload();
  await waitForScene(page, 'MenuScene');
  assert.deepEqual(await running(page), { version, mark: null });
  await startLevelOne(page);
  const at = await frameIndex(page);
  await page.waitForFunction((f) => Module._zdFrameIndex() > f + 60, at, { timeout: 10000 });
  assert.equal(await scene(page), 'GameScene');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a new build is taken whole at the load after it arrived, and a half-deployed one not at all', async () => {
  // Build B: build A with one line more in its script, finished as a build is.
  const copy = (to) => {
    mkdirSync(to);
    for (const f of ['index.html', 'index.js', 'index.wasm', 'index.data', 'sw.js', 'manifest.webmanifest',
                     'icon-192.png', 'icon-512.png'])
      for (const suffix of ['', '.br', '.gz'])
        try { cpSync(join(build, f + suffix), join(to, f + suffix), { preserveTimestamps: true }); } catch {}
  };
  const a = join(work, 'a'), b = join(work, 'b'), half = join(work, 'half');
  copy(a);
  copy(b);
  writeFileSync(join(b, 'index.js'), readFileSync(join(a, 'index.js'), 'utf8') + "\nModule.zdBuildMark = 'B';\n");
  execFileSync('node', [join(pageSources, 'package.mjs'), pageSources, b], { encoding: 'utf8' });
  // Half a deploy: B's page and worker, A's script.
  cpSync(b, half, { recursive: true });
  for (const suffix of ['', '.br', '.gz']) cpSync(join(a, 'index.js' + suffix), join(half, 'index.js' + suffix));

  const own = await serve(a, 0);
  const url = `http://127.0.0.1:${own.address().port}/`;
  const context = await browser.newContext(phone);
  const page = await open(context, url);
  await waitForScene(page, 'MenuScene');
  const A = await running(page);
  assert.equal(A.mark, null);
  assert.equal(await workerVersion(page), A.version);

  const load = async () => {
    await page.reload();
    await waitForScene(page, 'MenuScene');
    await settled(page);
    return running(page);
  };
  try {
    own.root = half;
    assert.deepEqual(await load(), A, 'the half deploy reached the page');
    assert.deepEqual(await load(), A, 'a build with another build\'s script ran');
    assert.equal(await workerVersion(page), A.version);

    own.root = b;
    // This load still runs A (the worker serves it) while B arrives whole...
    assert.deepEqual(await load(), A);
    const B = { version: JSON.parse(/zdBuild = (\{.*?\});/.exec(readFileSync(join(b, 'index.html'), 'utf8'))[1]).version,
                mark: 'B' };
    assert.notEqual(B.version, A.version);
    assert.equal(await workerVersion(page), B.version);
    // ... and the next runs B, every file of it.
    assert.deepEqual(await load(), B);
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
    own.closeAllConnections();
    own.close();
  }
});

test('a second tab waits with a message and takes over the save when the first closes', async () => {
  const context = await browser.newContext(phone);
  const first = await open(context, base + '?trace');
  await waitForScene(first, 'MenuScene');
  // A reward paid and on lasting storage.
  const reward = async (page, balance) => {
    await page.bringToFront();
    const from = (await lines(page)).length;
    await tap(page, ...rewardButton);
    await waitForLine(page, 'ads: reward 25', from);
    await waitUntilSaved(page, 'ncoin', balance);
  };
  await reward(first, 25);
  const second = await open(context, base + '?trace');
  await second.waitForFunction(() => !document.getElementById('message').hidden, null, { timeout: 15000 });
  assert.equal(await second.evaluate(() => document.getElementById('message').textContent.trim()),
               'Zephyrdash is open in another tab');
  // The first earns on while the second waits without a game (it neither reads nor writes).
  await reward(first, 50);
  const balance = 50;
  await second.waitForTimeout(500);
  assert.equal(await second.evaluate(() => !!Module.calledRun), false, 'the second tab started its game');
  await first.close();
  await waitForScene(second, 'MenuScene');
  assert.equal(await second.evaluate(() => document.getElementById('message').hidden), true);
  assert.equal(await storeInt(second, 'ncoin'), balance, 'the second tab lost the first one\'s coins');
  await reward(second, balance + 25);
  await second.reload();
  await waitForScene(second, 'MenuScene');
  assert.equal(await storeInt(second, 'ncoin'), balance + 25);
  assert.deepEqual([...first.errors, ...second.errors], []);
  await context.close();
});

test('without WebGL the page says so instead of showing a black canvas', async (t) => {
  await t.test('a browser with its GPU and software rasteriser turned off', async () => {
    const bare = await launch(['--disable-gpu', '--disable-software-rasterizer']);
    try {
      const context = await bare.newContext(phone);
      const page = await open(context, base);
      await page.waitForFunction(() => !document.getElementById('message').hidden, null, { timeout: 10000 });
      const text = await page.evaluate(() => document.getElementById('message').textContent);
      assert.match(text, /Zephyrdash needs WebGL/);
      writeFileSync(join(outDir, 'page-no-webgl.png'), await page.screenshot());
      await context.close();
    } finally {
      await bare.close();
    }
  });

  await t.test('a context lost and never given back', async () => {
    const context = await browser.newContext(phone);
    const page = await open(context, base);
    await waitForScene(page, 'MenuScene');
    await page.evaluate(() => {
      window.zdLose = Module.canvas.getContext('webgl').getExtension('WEBGL_lose_context');
      window.zdLose.loseContext();
    });
    await page.waitForFunction(() => !document.getElementById('message').hidden, null, { timeout: 10000 });
    assert.match(await page.evaluate(() => document.getElementById('message').textContent),
                 /lost its drawing surface/);
    // Given back after all, the game shows again.
    await page.evaluate(() => window.zdLose.restoreContext());
    await page.waitForFunction(() => document.getElementById('message').hidden, null, { timeout: 5000 });
    assert.deepEqual(page.errors, []);
    await context.close();
  });
});

test('leaving the tab pauses the run; it waits on the pause overlay when the tab shows again', async () => {
  const context = await browser.newContext(phone);
  const page = await open(context, base + '?trace');
  await waitForScene(page, 'MenuScene');
  await startLevelOne(page);
  await page.waitForTimeout(500);
  const from = (await lines(page)).length;
  await setHidden(page, true);
  await setHidden(page, false);
  const at = await frameIndex(page);
  await page.waitForFunction((f) => Module._zdFrameIndex() > f + 30, at, { timeout: 5000 });
  const since = (await lines(page)).slice(from);
  assert.ok(since.includes('audio: pause-music'), `no pause: ${since.join(' | ')}`);
  assert.ok(!since.includes('audio: resume-music'), 'the run went on by itself');
  // The pause overlay's resume (the pause key) lets it go on.
  const before = (await lines(page)).length;
  await page.keyboard.press('Escape');
  await waitForLine(page, 'audio: resume-music', before, 5000);
  assert.equal(await scene(page), 'GameScene');
  assert.deepEqual(page.errors, []);
  await context.close();
});
