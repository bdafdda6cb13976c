// Figures of the editor page in headless Chromium (not a test: nothing here passes or fails):
//   - the size of the built document;
//   - the time from the start of navigation to ControlSetup, median of 10 loads, with a
//     stand-in plug-in that answers the ready report with the parameter list at once, and the
//     page's main-thread CPU time over the same span (from Chromium's trace), which a busy
//     machine does not inflate;
//   - script time per animation frame while an object is dragged in the room view (one pointer
//     move per frame) and while the level arcs run, from Chromium's own script-time counter.
//
//   node bench/page-figures.mjs        (after a build: needs build/editor.html)
import { readFileSync, statSync } from "node:fs";
import os from "node:os";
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

function answeringPlugin() {
  const list = readFileSync(kParamListPath);
  return answeringPluginScript(list.toString("base64"), 4 * Math.ceil(list.length / 3) + 1);
}

async function loadTimes(browser, loads) {
  const script = answeringPlugin();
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

// CPU time of the page's main thread from the start of the load to ControlSetup, from
// Chromium's trace (each task's thread time): what the page costs, however busy the machine.
async function loadCpuTimes(browser, loads) {
  const script = answeringPlugin() +
    'window.addEventListener("ControlSetup", () => performance.mark("tarvik-control-setup"));';
  const cpu = [];
  for (let i = 0; i < loads; i++) {
    const { context } = await newPageContext(browser);
    const page = await context.newPage();
    await page.addInitScript(script);
    await browser.startTracing(page, { categories: ["toplevel", "blink.user_timing", "__metadata"] });
    await page.goto(kPageUrl);
    await poll(() => page.evaluate(() => window.__controlSetupAt !== undefined), { message: "ControlSetup" });
    const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
    const mark = events.find((e) => e.name === "tarvik-control-setup");
    const main = events.find((e) => e.name === "thread_name" && e.pid === mark.pid && e.args.name === "CrRendererMain");
    const tasks = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === "X" &&
                                       e.name === "ThreadControllerImpl::RunTask" && e.ts <= mark.ts);
    cpu.push(tasks.reduce((sum, e) => sum + (e.tdur || 0), 0) / 1000);
    await context.close();
  }
  return cpu;
}

// Script, style and layout milliseconds (Chromium's counters) and the frames that passed while
// `during` runs (it gets a frame counter).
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
  const total = (k) => (after[k] - before[k]) * 1000;
  return { frames, script: total("script"), style: total("style"), layout: total("layout") };
}

// The page's main-thread CPU milliseconds (all its tasks: script, style, layout, paint) while
// `during` runs, from Chromium's trace.
async function mainThreadCpu(browser, page, during) {
  await page.evaluate(() => performance.mark("tarvik-cpu-start"));
  await browser.startTracing(page, { categories: ["toplevel", "blink.user_timing", "__metadata"] });
  await page.evaluate(() => performance.mark("tarvik-cpu-from"));
  await during();
  await page.evaluate(() => performance.mark("tarvik-cpu-to"));
  const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  const from = events.find((e) => e.name === "tarvik-cpu-from");
  const to = events.find((e) => e.name === "tarvik-cpu-to");
  const tasks = events.filter((e) => e.pid === from.pid && e.tid === from.tid && e.ph === "X" &&
                                     e.name === "ThreadControllerImpl::RunTask" && e.ts >= from.ts && e.ts <= to.ts);
  return tasks.reduce((sum, e) => sum + (e.tdur || 0), 0) / 1000;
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
  const busy = await loadCpuTimes(browser, 10);
  console.log(`navigation to ControlSetup: median ${median(setup).toFixed(1)} ms over ${setup.length} loads ` +
              `(min ${Math.min(...setup).toFixed(1)}, max ${Math.max(...setup).toFixed(1)}); ` +
              `document parsed at median ${median(parsed).toFixed(1)} ms; target under 200 ms`);
  console.log(`page main-thread CPU time up to ControlSetup: median ${median(busy).toFixed(1)} ms ` +
              `(min ${Math.min(...busy).toFixed(1)}, max ${Math.max(...busy).toFixed(1)})`);
  console.log(`machine load average while measuring: ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);

  const fake = await FakePlugin.open(browser);
  await fake.startUp();
  const b = await fake.page.locator("#objectsGraphics image[data-object=speakerL]").boundingBox();
  const x0 = Math.round(b.x + b.width / 2);
  const y0 = Math.round(b.y + b.height / 2);
  await fake.page.mouse.move(x0, y0);
  await fake.page.mouse.down();
  await fake.page.evaluate(() => {
    window.__moves = 0;
    document.addEventListener("mousemove", () => window.__moves++);
  });
  const drag = await scriptTimePerFrame(fake.page, async () => {
    // Pointer moves as fast as they can be sent, round and round a circle across the floor;
    // the browser hands the page at most one per frame, as it does with a real mouse.
    for (let i = 0; i < 600; i++) {
      const angle = (i / 120) * 2 * Math.PI;
      await fake.page.mouse.move(x0 + 60 * Math.cos(angle), y0 + 30 * Math.sin(angle));
    }
  });
  await fake.page.evaluate(() => { window.__moves = 0; });
  let cpuFrames = 0;
  const dragCpu = await mainThreadCpu(browser, fake.page, async () => {
    const f0 = await fake.page.evaluate(() => window.__frames);
    for (let i = 0; i < 600; i++) {
      const angle = (i / 120) * 2 * Math.PI;
      await fake.page.mouse.move(x0 + 60 * Math.cos(angle), y0 + 30 * Math.sin(angle));
    }
    cpuFrames = (await fake.page.evaluate(() => window.__frames)) - f0;
  });
  const cpuMoveFrames = Math.min(cpuFrames, await fake.page.evaluate(() => window.__moves));
  await fake.page.mouse.up();
  // Frames with a pointer move: one per move while moves come slower than frames.
  const moveFrames = Math.min(drag.frames, await fake.page.evaluate(() => window.__moves));
  const perMoveFrame = (k) => (drag[k] / moveFrames).toFixed(3);
  console.log(`dragging an object: ${perMoveFrame("script")} ms script per frame with a pointer move ` +
              `(style ${perMoveFrame("style")} ms, layout ${perMoveFrame("layout")} ms; ${moveFrames} such frames ` +
              `of ${drag.frames}); target under 2 ms`);

  console.log(`dragging an object: ${(dragCpu / cpuMoveFrames).toFixed(3)} ms main-thread CPU per frame with ` +
              `a pointer move (all of the page's work, from the trace)`);

  await fake.sendLevel(0.8);
  await untilFrames(() => fake.page.evaluate(() => window.__frames), 30);
  const arcs = await scriptTimePerFrame(fake.page, (frames) => untilFrames(frames, 300));
  let arcFrames = 0;
  const arcsCpu = await mainThreadCpu(browser, fake.page, async () => {
    const f0 = await fake.page.evaluate(() => window.__frames);
    await untilFrames(() => fake.page.evaluate(() => window.__frames), 300);
    arcFrames = (await fake.page.evaluate(() => window.__frames)) - f0;
  });
  const perFrame = (k) => (arcs[k] / arcs.frames).toFixed(3);
  console.log(`level arcs running: ${perFrame("script")} ms script per frame ` +
              `(style ${perFrame("style")} ms, layout ${perFrame("layout")} ms) over ${arcs.frames} frames; target under 2 ms`);
  console.log(`level arcs running: ${(arcsCpu / arcFrames).toFixed(3)} ms main-thread CPU per frame ` +
              `(all of the page's work, from the trace)`);
  await fake.close();
} finally {
  await browser.close();
}
