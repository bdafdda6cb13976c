// Figures of the editor end to end (not a test: nothing here passes or fails):
//   - opening: from the host's command to open the editor until the page shows every value the
//     plug-in holds and its preset list (whichever start-up brought them), for each web-view
//     flavour;
//   - drag: from one mouse move that drags Room Width until the plug-in holds the new value;
//   - automation: from a host change of Room Depth until its field shows it. The host sends such
//     values with its 50 ms timer, so each change is made at a random point of the timer's
//     period (a loop that starts right after the last field update would always wait a whole
//     period).
// Each is measured ROUNDS times (10 by default) and reported as median, minimum and maximum in
// milliseconds. Waiting is polling every 2 ms, so each figure includes up to about 2 ms of it.
//
//   node bench/editor-figures.mjs [ROUNDS]      (after a build; tarvik-webhost from build/)
import { WebHost, launchBrowser, poll, waitForEditor } from "../tests/e2e/harness.mjs";

const rounds = Number(process.argv[2]) || 10;
const fast = { interval: 2, timeout: 30000 };

function summary(name, times) {
  const sorted = [...times].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  console.log(`${name.padEnd(40)} median ${median.toFixed(1).padStart(7)} ms   ` +
              `min ${sorted[0].toFixed(1).padStart(7)}   max ${sorted.at(-1).toFixed(1).padStart(7)}   (n=${times.length})`);
}

const browser = await launchBrowser();
try {
  for (const flavour of ["macOS", "Windows"]) {
    const times = [];
    for (let i = 0; i < rounds; i++) {
      const host = await WebHost.start(browser);
      try {
        const t0 = performance.now();
        await host.openEditor(flavour);
        await waitForEditor(host, { timeout: 30000, interval: 2, startUps: false });
        times.push(performance.now() - t0);
      } finally {
        await host.stop();
      }
    }
    summary(`open editor (${flavour})`, times);
  }

  const host = await WebHost.start(browser);
  try {
    await host.openEditor("macOS");
    await waitForEditor(host, { timeout: 30000 });
    const page = host.page;

    const drags = [];
    const b = await page.locator("#roomWidth").boundingBox();
    const x = Math.round(b.x + b.width / 2);
    let y = Math.round(b.y + b.height / 2);
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 0; i < rounds; i++) {
      const before = (await host.param(2)).plain;
      const t0 = performance.now();
      y -= 6;
      await page.mouse.move(x, y);
      await poll(async () => (await host.param(2)).plain !== before, { ...fast, message: "the dragged value" });
      drags.push(performance.now() - t0);
    }
    await page.mouse.up();
    summary("drag Room Width -> plug-in", drags);

    const automation = [];
    for (let i = 0; i < rounds; i++) {
      const depth = 10 + i;
      await new Promise((r) => setTimeout(r, Math.random() * 50));
      const t0 = performance.now();
      await host.cmd("automate", { idx: 3, plain: depth });
      await poll(async () => (await page.evaluate(() => document.getElementById("roomDepth").value)) === String(depth),
                 { ...fast, message: "the field" });
      automation.push(performance.now() - t0);
    }
    summary("host automation Room Depth -> field", automation);
  } finally {
    await host.stop();
  }
} finally {
  await browser.close();
}
