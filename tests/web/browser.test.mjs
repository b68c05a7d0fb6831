// The browser build in real Chromium (headless, software WebGL), driven by playwright-core:
// the four level replays against the native headless output byte for byte; menus and a jump by
// real touch events with the level's pixels against the native offscreen frame; the balance kept
// across a reload through IndexedDB; no frames and suspended audio while the page is hidden.
//
// The helpers and the environment are in support.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve } from './serve.mjs';
import { readPng, writePng } from './png.mjs';
import { env, phone, design, launch, open as openAt, lines, scene, frameIndex, storeInt, waitForLine,
         waitForScene, pagePoint, tap, tapUntilScene, startLevelOne, rewardButton, setHidden,
         storeDump } from './support.mjs';

const native = env('ZD_NATIVE');
const outDir = process.env.ZD_WEB_OUT || join(tmpdir(), 'zd-web-out');
const source = resolve(new URL('../..', import.meta.url).pathname);

let server, browser, base, work;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'zd-web-'));
  server = await serve(env('ZD_WEB_BUILD'), 0);
  base = `http://127.0.0.1:${server.address().port}/`;
  // A browser that does not start fails here, and with it every test.
  browser = await launch();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

function runNative(args) {
  const dir = mkdtempSync(join(work, 'native-'));
  return execFileSync(native, [...args, '--store', join(dir, 'save.db')],
                      { cwd: source, encoding: 'utf8', maxBuffer: 64 << 20 });
}

const open = (context, query) => openAt(context, base + query);
// Whether pixel i (an RGBA index) of two images differs by more than 48 in a colour channel.
const differs = (a, b, i) => Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]),
                                      Math.abs(a[i + 2] - b[i + 2])) > 48;
// Share of pixels of two same-sized RGBA images that differ.
function differingShare(a, b) {
  let off = 0;
  for (let i = 0; i < a.length; i += 4) if (differs(a, b, i)) off++;
  return off / (a.length / 4);
}
// The square of `size` pixels (top-down rows) where the two differ most: its share and corner.
function worstSquare(a, b, width, height, size) {
  let worst = { share: 0, x: 0, y: 0 };
  for (let y0 = 0; y0 < height; y0 += size) {
    for (let x0 = 0; x0 < width; x0 += size) {
      let off = 0, n = 0;
      for (let y = y0; y < Math.min(y0 + size, height); y++)
        for (let x = x0; x < Math.min(x0 + size, width); x++, n++) if (differs(a, b, (y * width + x) * 4)) off++;
      if (off / n > worst.share) worst = { share: off / n, x: x0, y: y0 };
    }
  }
  return worst;
}

test('each level replay prints the native headless output byte for byte', async () => {
  await Promise.all([1, 2, 3, 4].map(async (n) => {
    const expected = runNative(['--headless', '--level', String(n), '--input',
                                `tests/replays/level${n}.input`, '--trace', '--dump-store']);
    const context = await browser.newContext(phone);
    // With the frame times (what bench/web measures), which change nothing of the output.
    const page = await open(context, `?replay=${n}&frame-times`);
    await page.waitForFunction(() => Module.zdExitStatus !== undefined, null, { timeout: 120000 });
    const got = (await lines(page)).map((l) => l + '\n').join('');
    const times = await page.evaluate(() => Module.zdFrameTimes);
    await context.close();
    assert.deepEqual(page.errors, []);
    const frames = Number(/^exit: frames=(\d+) /m.exec(got)?.[1]);
    assert.equal(times?.split('\n').filter((l) => /^\d+ \d+ \d+ \d+ \d+$/.test(l)).length, frames,
                 `level ${n}: not one frame-times line a frame`);
    if (got !== expected) {
      const a = got.split('\n'), b = expected.split('\n');
      const i = a.findIndex((l, k) => l !== b[k]);
      assert.fail(`level ${n}: line ${i + 1} differs\n  page:   ${a[i]}\n  native: ${b[i]}`);
    }
  }));
});

test('touches play the first level, its frame matches the native one, a tap jumps, hiding stops it', async (t) => {
  const hold = 60;
  const context = await browser.newContext(phone);
  const page = await open(context, `?trace&fixed&hold=${hold}`);
  await waitForScene(page, 'MenuScene');

  await t.test('menu play and the first card by touch start level 1, each tap once', async () => {
    // A touch whose default action goes through also reaches the page as emulated mouse
    // events, which the game would take as a second press.
    await page.evaluate(() => {
      window.zdMouseEvents = 0;
      for (const type of ['mousedown', 'mouseup'])
        Module.canvas.addEventListener(type, () => window.zdMouseEvents++, true);
    });
    await startLevelOne(page);
    assert.equal(await page.evaluate(() => window.zdMouseEvents), 0, 'taps made mouse events');
  });

  await t.test('the held level frame shows what the native offscreen frame shows', async (t) => {
    await page.waitForFunction(() => Module.zdHeld !== undefined, null, { timeout: 20000 });
    const held = await page.evaluate(() => ({ w: Module.zdHeld.width, h: Module.zdHeld.height,
                                             px: Array.from(Module.zdHeld.pixels) }));
    const web = Buffer.from(held.px);
    // The drawing buffer has no alpha channel: where it had one, the page would blend the
    // frame's translucent pixels with what lies behind the canvas.
    let seeThrough = 0;
    for (let i = 3; i < web.length; i += 4) if (web[i] !== 255) seeThrough++;
    assert.equal(seeThrough, 0, 'pixels of the drawing buffer are not opaque');
    const shot = join(work, 'native.png');
    runNative(['--offscreen', '--level', '1', '--frames', String(hold + 1), '--screenshot', `${hold}:${shot}`]);
    const ref = readPng(readFileSync(shot));
    assert.equal(held.w, ref.width);
    assert.equal(held.h, ref.height);
    // Blocks, coins, the character and the HUD stand where the physics put them: allow for the
    // two software rasterisers' edges, not for anything misplaced.
    const share = differingShare(web, ref.pixels);
    // Everywhere, too: a coin, block or HUD figure missing or out of place leaves a 32-pixel
    // square that differs over most of it; text edges leave at most about an eighth.
    const worst = worstSquare(web, ref.pixels, held.w, held.h, 32);
    const where = `the 32-pixel square at design (${worst.x}, ${design.height - worst.y - 32})`;
    t.diagnostic(`${(share * 100).toFixed(2)} % of the pixels differ; at most ` +
                 `${(worst.share * 100).toFixed(1)} % of ${where}`);
    if (share >= 0.02 || worst.share >= 0.25 || process.env.ZD_WEB_KEEP_FRAMES) {
      mkdirSync(outDir, { recursive: true });
      writeFileSync(join(outDir, 'web-level1.png'), writePng(held.w, held.h, web));
      writeFileSync(join(outDir, 'native-level1.png'), readFileSync(shot));
    }
    assert.ok(share < 0.02, `${(share * 100).toFixed(2)} % of the pixels differ (frames in ${outDir})`);
    assert.ok(worst.share < 0.25, `${(worst.share * 100).toFixed(1)} % of ${where} differ (frames in ${outDir})`);
  });

  await t.test('the space bar jumps; its repeat while held is dropped', async () => {
    // Resumed at the level's frame 60 the character is on the ground.
    const from = (await lines(page)).length;
    await page.evaluate(() => Module._zdResume());
    await page.keyboard.down('Space');
    await page.keyboard.down('Space');  // a repeat while held
    await page.keyboard.up('Space');
    await waitForLine(page, 'audio: play-effect raw/187025_jump1.wav', from, 10000);
    await page.waitForTimeout(300);
    const jumps = (await lines(page)).slice(from).filter((l) => l.startsWith('audio: play-effect raw/'));
    assert.deepEqual(jumps, ['audio: play-effect raw/187025_jump1.wav']);
  });

  await t.test('a tap, Enter and the up arrow make the character jump', async () => {
    // Each tries until it lands while the character is on the ground again.
    const jumped = async (from) => (await lines(page)).slice(from).includes(
      'audio: play-effect raw/187025_jump1.wav');
    const presses = [['a tap', () => tap(page, 320, 300)],
                     ['Enter', () => page.keyboard.press('Enter')],
                     ['the up arrow', () => page.keyboard.press('ArrowUp')]];
    for (const [name, press] of presses) {
      let ok = false;
      for (let attempt = 0; attempt < 8 && !ok; attempt++) {
        await page.waitForTimeout(400);
        const from = (await lines(page)).length;
        await press();
        await page.waitForTimeout(200);
        ok = await jumped(from);
      }
      assert.ok(ok, `${name} never made the character jump`);
    }
    // Every sound and the Ogg music loaded (a file that cannot be used logs "audio: FILE: ...").
    const audioFaults = (await lines(page)).filter((l) => /^audio: raw\//.test(l));
    assert.deepEqual(audioFaults, []);
  });

  await t.test('a hidden page runs no frames and suspends audio; shown, it goes on', async () => {
    const sceneBefore = await scene(page);
    const atHide = await setHidden(page, true);
    await page.waitForTimeout(500);
    assert.equal(await frameIndex(page), atHide, 'frames ran while hidden');
    const states = await page.evaluate(() => Module.zdAudioStates());
    assert.ok(states.length > 0 && states.every((s) => s === 'suspended'), `audio: ${states}`);
    await setHidden(page, false);
    await page.waitForFunction((f) => Module._zdFrameIndex() > f + 10, atHide, { timeout: 5000 });
    assert.equal(await scene(page), sceneBefore);
    const resumed = await page.evaluate(() => Module.zdAudioStates());
    assert.ok(resumed.every((s) => s !== 'suspended'), `audio after showing: ${resumed}`);
  });
  // Every frame drew the level with the physics overlay through WebGL without a GL error (a
  // draw from client-side arrays is one).
  assert.deepEqual((await lines(page)).filter((l) => /OpenGL error/.test(l)), []);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a cancelled touch presses nothing, a mouse click does', async () => {
  const context = await browser.newContext(phone);
  const page = await open(context, '');
  await waitForScene(page, 'MenuScene');
  const cdp = await context.newCDPSession(page);
  const [px, py] = await pagePoint(page, 320, 568);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: px, y: py, id: 1 }] });
  // A second finger comes down elsewhere while the first holds the play button; the browser
  // then takes both back (a system gesture).
  const [qx, qy] = await pagePoint(page, 100, 100);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart',
    touchPoints: [{ x: px, y: py, id: 1 }, { x: qx, y: qy, id: 2 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
  await page.waitForTimeout(1000);
  assert.equal(await scene(page), 'MenuScene', 'the cancelled touch pressed play');
  for (let attempt = 0; attempt < 10 && (await scene(page)) === 'MenuScene'; attempt++) {
    await page.mouse.click(px, py);
    await page.waitForTimeout(1000);
  }
  await waitForScene(page, 'LvlSelectScene', 5000);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('audio starts at the first touch end, not at its start (the autoplay policy of phones)', async () => {
  const context = await browser.newContext(phone);
  // This Chromium lets a touch start start audio; a phone's browser counts only its end (or a
  // key, or a click) as the gesture. Audio that is resumed before such a gesture stays silent.
  await context.addInitScript(() => {
    let gesture = false;
    for (const type of ['touchend', 'mouseup', 'keydown', 'click'])
      window.addEventListener(type, () => { gesture = true; }, true);
    const resume = AudioContext.prototype.resume;
    AudioContext.prototype.resume = function () {
      return gesture ? resume.call(this) : Promise.resolve();
    };
  });
  const page = await open(context, '');
  await waitForScene(page, 'MenuScene');
  const states = () => page.evaluate(() => Module.zdAudioStates());
  const cdp = await context.newCDPSession(page);
  const [px, py] = await pagePoint(page, 40, 40);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: px, y: py, id: 1 }] });
  await page.waitForTimeout(300);
  assert.deepEqual(await states(), ['suspended']);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await page.waitForFunction(() => Module.zdAudioStates().every((s) => s === 'running'), null,
                             { timeout: 5000 });
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a damaged map gives its reader\'s line and the game goes on', async () => {
  // The menu's map, its width made "x.." in the page's data package as the browser downloads
  // it: the reader reports that by throwing, which without C++ exceptions aborts the whole page.
  const build = env('ZD_WEB_BUILD');
  const js = readFileSync(join(build, 'index.js'), 'utf8');
  const entry = /"filename":"\/assets\/map_menu\.tmx","start":(\d+),"end":(\d+)/.exec(js);
  assert.ok(entry, 'map_menu.tmx is not in the data package');
  const map = readFileSync(join(build, 'assets/map_menu.tmx'), 'latin1');
  const width = map.indexOf(' width="', map.indexOf('<map ')) + ' width="'.length;
  const context = await browser.newContext(phone);
  await context.route(/index\.data(\?.*)?$/, async (route) => {
    const response = await route.fetch();
    const body = Buffer.from(await response.body());
    body.write('x', Number(entry[1]) + width, 'latin1');
    await route.fulfill({ response, body });
  });
  const page = await open(context, '');
  await waitForScene(page, 'MenuScene');
  const at = await frameIndex(page);
  await page.waitForFunction((f) => Module._zdFrameIndex() > f + 30, at, { timeout: 10000 });
  const faults = (await lines(page)).filter((l) => l.startsWith('engine: map_menu.tmx: '));
  assert.equal(faults.length, 1, faults.join('\n'));
  assert.match(faults[0], /^engine: map_menu\.tmx: map has bad width 'x/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a lost WebGL context comes back with the menu drawn as before', async (t) => {
  const context = await browser.newContext(phone);
  const page = await open(context, '');
  await waitForScene(page, 'MenuScene');
  await page.waitForTimeout(1000);
  const before = readPng(await page.screenshot());
  let from = (await lines(page)).length;
  await page.evaluate(() => {
    window.zdLose = Module.canvas.getContext('webgl').getExtension('WEBGL_lose_context');
    window.zdLose.loseContext();
  });
  await waitForLine(page, 'engine: web: WebGL context lost', from, 5000);
  from = (await lines(page)).length;
  await page.evaluate(() => window.zdLose.restoreContext());
  await waitForLine(page, 'engine: web: WebGL context restored; pictures and programs are made again',
                    from, 5000);
  await page.waitForTimeout(500);
  const after = readPng(await page.screenshot());
  const share = differingShare(before.pixels, after.pixels);
  t.diagnostic(`${(share * 100).toFixed(2)} % of the pixels differ`);
  // The menu moves a little between the two; a frame without its pictures differs everywhere.
  assert.ok(share < 0.1, `${(share * 100).toFixed(2)} % of the pixels differ after the restore`);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('unreadable persistent storage: the session plays in memory and never writes it back', async () => {
  const context = await browser.newContext(phone);
  await context.addInitScript(() => {
    indexedDB.open = () => { throw new Error('storage refused for the test'); };
  });
  const page = await open(context, '?trace');
  await waitForScene(page, 'MenuScene');
  assert.ok((await lines(page)).includes(
    'web: persistent storage cannot be read; this session keeps its data in memory and saves nothing'));
  const from = (await lines(page)).length;
  await tap(page, ...rewardButton);
  await waitForLine(page, 'ads: reward 25', from);
  await page.waitForTimeout(500);
  assert.equal(await storeInt(page, 'ncoin'), 25);
  // Hidden, a page writes its store back; this one has nothing it may write.
  await setHidden(page, true);
  await setHidden(page, false);
  await page.waitForTimeout(300);
  assert.ok(!(await lines(page)).some((l) => l.startsWith('web: store ')), 'a sync ran');
  await context.close();
});

test('the balance and the games played survive a reload, counted as saved once copied', async () => {
  const context = await browser.newContext(phone);
  // A game played first, so that "ngame" is saved too.
  let page = await open(context, '?trace');
  await waitForScene(page, 'MenuScene');
  await startLevelOne(page);
  // Until a copy holding it has succeeded, the game's count is not saved.
  for (let waited = 0; !(Number((await storeDump(page)).ngame) > 0); waited += 100) {
    assert.ok(waited < 10000, 'the games played were never saved');
    await page.waitForTimeout(100);
  }
  await page.close();

  page = await open(context, '?trace');
  await waitForScene(page, 'MenuScene');
  // Copies to IndexedDB wait until the test lets each go, with success or with a failure.
  await page.evaluate(() => {
    const syncfs = FS.syncfs.bind(FS);
    window.zdCopies = [];
    window.zdLetCopy = (ok) => {
      const [done] = window.zdCopies.splice(0, 1);
      if (ok) syncfs(false, done); else done(new Error('refused for the test'));
    };
    FS.syncfs = (populate, done) => {
      if (populate) syncfs(populate, done); else window.zdCopies.push(done);
    };
  });
  const copies = () => page.evaluate(() => window.zdCopies.length);
  let from = (await lines(page)).length;
  await tap(page, ...rewardButton);
  await waitForLine(page, 'ads: reward 25', from);
  await page.waitForFunction(() => window.zdCopies.length > 0);
  await page.waitForTimeout(300);
  assert.equal(await copies(), 1, 'more than one copy at a time');
  // Written to the file in memory, not yet lasting.
  let dump = await storeDump(page);
  assert.equal(dump.ncoin, undefined);
  assert.ok(Number(dump.notSaved.ncoin) > 0, `not saved: ${JSON.stringify(dump.notSaved)}`);
  // Hiding the page asks for a copy: it waits behind the one in flight.
  await setHidden(page, true);
  await setHidden(page, false);
  assert.equal(await copies(), 1, 'a second copy started while one was in flight');
  from = (await lines(page)).length;
  await page.evaluate(() => window.zdLetCopy(false));
  await waitForLine(page, 'web: store not saved to persistent storage; the next write tries again', from);
  assert.ok(Number((await storeDump(page)).notSaved.ncoin) > 0, 'a failed copy counted as saved');
  await page.waitForFunction(() => window.zdCopies.length > 0, null, { timeout: 5000 });
  from = (await lines(page)).length;
  while ((await copies()) > 0) {
    await page.evaluate(() => window.zdLetCopy(true));
    await waitForLine(page, 'web: store saved to persistent storage', from);
    from = (await lines(page)).length;
    await page.waitForTimeout(100);
  }
  // The page going away (pagehide, e.g. a tab closed) copies once more.
  await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
  assert.equal(await copies(), 1, 'no copy when the page went away');
  await page.evaluate(() => window.zdLetCopy(true));
  await waitForLine(page, 'web: store saved to persistent storage', from);
  const saved = await storeDump(page);
  assert.deepEqual(saved.notSaved, {});
  assert.ok(Number(saved.ncoin) > 0, `ncoin=${saved.ncoin}`);
  assert.ok(Number(saved.ngame) > 0, `ngame=${saved.ngame}`);

  await page.reload();
  await waitForScene(page, 'MenuScene');
  const loaded = await storeDump(page);
  assert.equal(loaded.ncoin, saved.ncoin);
  assert.equal(loaded.ngame, saved.ngame);
  assert.deepEqual(page.errors, []);
  await context.close();
});
