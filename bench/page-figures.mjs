// Figures of the editor page in headless Chromium (not a test: nothing here passes or fails):
//   - the size of the built document;
//   - the time from the start of navigation to ControlSetup, median of 10 loads, with a
//     stand-in plug-in that answers the ready report with the parameter list at once;
//   - script time per animation frame while an object is dragged in the room view (one pointer
//     move per frame) and while the level arcs run, from Chromium's own script-time counter.
//
//   node bench/page-figures.mjs        (after a build: needs build/editor.html)
import { readFileSync, statSync } from "node:fs";
import { kEditorHtmlPath, kPageUrl, kParamListPath, launchBrowser, newPageContext, poll } from "../web/test/browser.mjs";
import { FakePlugin } from "../web/test/fake-plugin.mjs";

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The plug-in's answer to the ready report, as soon as the page's task is done.
function answeringPluginScript(paramListBase64, size) {
  return `
    window.IPlugSendMsg = function (m) {
      if (m && m.msg === "JSREADY") setTimeout(() => SAMFD(-1, ${size}, "${paramListBase64}"), 0);
    };
    window.addEventListener("ControlSetup", () => { window.__controlSetupAt = performance.now(); });
    document.addEventListener("DOMContentLoaded", () => { window.__parsedAt = performance.now(); });
  `;
}

async function loadTimes(browser, loads) {
  const list = readFileSync(kParamListPath);
  const script = answeringPluginScript(list.toString("base64"), 4 * Math.ceil(list.length / 3) + 1);
  const setup = [];
  const parsed = [];
  for (let i = 0; i < loads; i++) {
    const { context } = await newPageContext(browser);
    const page = await context.newPage();
    await page.addInitScript(script);
    await page.goto(kPageUrl);
    const [s, p] = await poll(() => page.evaluate(() =>
      window.__controlSetupAt !== undefined ? [window.__controlSetupAt, window.__parsedAt] : null),
    { message: "ControlSetup" });
    setup.push(s);
    parsed.push(p);
    await context.close();
  }
  return { setup, parsed };
}

// Script milliseconds per animation frame while `during` runs (it gets a frame counter).
async function scriptTimePerFrame(page, during) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const get = (name) => metrics.find((m) => m.name === name).value;
    return { script: get("ScriptDuration"), style: get("RecalcStyleDuration"), layout: get("LayoutDuration") };
  };
  await page.evaluate(() => {
    window.__frames = 0;
    requestAnimationFrame(function count() { window.__frames++; requestAnimationFrame(count); });
  });
  const before = await metric();
  const framesBefore = await page.evaluate(() => window.__frames);
  await during(() => page.evaluate(() => window.__frames));
  const after = await metric();
  const frames = (await page.evaluate(() => window.__frames)) - framesBefore;
  await cdp.detach();
  const perFrame = (k) => ((after[k] - before[k]) * 1000) / frames;
  return { frames, script: perFrame("script"), style: perFrame("style"), layout: perFrame("layout") };
}

async function untilFrames(frames, target) {
  const start = await frames();
  await poll(async () => (await frames()) - start >= target, { timeout: 60000, message: `${target} frames` });
}

const browser = await launchBrowser();
try {
  const size = statSync(kEditorHtmlPath).size;
  console.log(`document size: ${size} bytes (${(size / 1024).toFixed(1)} KiB), target under 900 kB`);

  await loadTimes(browser, 2);  // warm-up
  const { setup, parsed } = await loadTimes(browser, 10);
  console.log(`navigation to ControlSetup: median ${median(setup).toFixed(1)} ms over ${setup.length} loads ` +
              `(min ${Math.min(...setup).toFixed(1)}, max ${Math.max(...setup).toFixed(1)}); ` +
              `document parsed at median ${median(parsed).toFixed(1)} ms; target under 200 ms`);

  const fake = await FakePlugin.open(browser);
  await fake.startUp();
  const b = await fake.page.locator("#objectsGraphics image[data-object=speakerL]").boundingBox();
  const x0 = Math.round(b.x + b.width / 2);
  const y0 = Math.round(b.y + b.height / 2);
  await fake.page.mouse.move(x0, y0);
  await fake.page.mouse.down();
  const drag = await scriptTimePerFrame(fake.page, async (frames) => {
    // One pointer move per frame, round and round a circle across the floor.
    for (let i = 0; i < 240; i++) {
      const angle = (i / 60) * 2 * Math.PI;
      await fake.page.mouse.move(x0 + 60 * Math.cos(angle), y0 + 30 * Math.sin(angle));
      await untilFrames(frames, 1);
    }
  });
  await fake.page.mouse.up();
  console.log(`dragging an object: ${drag.script.toFixed(3)} ms script per frame ` +
              `(style ${drag.style.toFixed(3)} ms, layout ${drag.layout.toFixed(3)} ms) over ${drag.frames} frames; target under 2 ms`);

  await fake.sendLevel(0.8);
  await untilFrames(() => fake.page.evaluate(() => window.__frames), 30);
  const arcs = await scriptTimePerFrame(fake.page, (frames) => untilFrames(frames, 300));
  console.log(`level arcs running: ${arcs.script.toFixed(3)} ms script per frame ` +
              `(style ${arcs.style.toFixed(3)} ms, layout ${arcs.layout.toFixed(3)} ms) over ${arcs.frames} frames; target under 2 ms`);
  await fake.close();
} finally {
  await browser.close();
}
