// Changing the plug-in from the page and the page from the plug-in: a field dragged, typed into
// and reset, host automation, the listener's head dragged in the room view, and the level arcs
// of a running audio thread.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { fieldText } from "./harness.mjs";
import { poll, useBrowser, withEditor } from "./common.mjs";

useBrowser();

const near = (a, b) => Math.abs(a - b) < 1e-9;

async function plainBecomes(host, idx, predicate, message) {
  return poll(async () => {
    const { plain } = await host.param(idx);
    return predicate(plain) ? plain : null;
  }, { message });
}

describe("Room Width", () => {
  test("a vertical drag and a typed value reach the plug-in; a double-click gives 5 m back", async () => {
    await withEditor("macOS", async (host) => {
      const page = host.page;
      const b = await page.locator("#roomWidth").boundingBox();
      const x = Math.round(b.x + b.width / 2);
      const y = Math.round(b.y + b.height / 2);
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let dy = 4; dy <= 40; dy += 4) await page.mouse.move(x, y - dy);
      await page.mouse.up();
      const dragged = await plainBecomes(host, 2, (w) => w > 5, "a wider room after dragging up");
      await poll(async () => Math.abs(Number(await fieldText(page, "roomWidth")) - dragged) <= 0.05,
                 { message: "the field to show the dragged width" });

      await page.locator("#roomWidth").fill("12.5");
      await page.keyboard.press("Tab");
      await plainBecomes(host, 2, (w) => near(w, 12.5), "12.5 m typed");

      await page.locator("#roomWidth").dblclick();
      await plainBecomes(host, 2, (w) => near(w, 5), "5 m after a double-click");
      await poll(async () => (await fieldText(page, "roomWidth")) === "5", { message: "the field to show 5" });
    });
  });
});

describe("host automation", () => {
  test("Room Depth set by the host shows in its field", async () => {
    await withEditor("Windows", async (host) => {
      for (const depth of [8.4, 2, 100]) {
        await host.cmd("automate", { idx: 3, plain: depth });
        await poll(async () => (await fieldText(host.page, "roomDepth")) === String(depth),
                   { message: `Room Depth ${depth}` });
      }
    });
  });
});

describe("room view", () => {
  test("dragging the listener's head in binaural mode moves it in the plug-in", async () => {
    await withEditor("macOS", async (host) => {
      const page = host.page;
      await page.selectOption("#listeningMode", "1");
      await plainBecomes(host, 0, (m) => m === 1, "binaural listening");
      const head = page.locator("#objectsGraphics image[data-object=head]");
      await head.waitFor();
      const [x0, y0] = [(await host.param(44)).plain, (await host.param(45)).plain];
      const b = await head.boundingBox();
      const x = Math.round(b.x + b.width / 2);
      const y = Math.round(b.y + b.height / 2);
      // Straight to the right on the screen runs along the drawing's diagonal: further along
      // the room's depth (Y) and towards its left wall (X).
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let dx = 5; dx <= 60; dx += 5) await page.mouse.move(x + dx, y);
      await page.mouse.up();
      const moved = await poll(async () => {
        const [hx, hy] = [(await host.param(44)).plain, (await host.param(45)).plain];
        return hx !== x0 && hy !== y0 ? [hx, hy] : null;
      }, { message: "Head X and Head Y to change" });
      assert.ok(moved[0] < x0 && moved[1] > y0, `head moved from ${[x0, y0]} to ${moved}`);
      // The panel's fields follow the plug-in.
      await poll(async () => Number(await fieldText(page, "headPosX")) === Math.round(moved[0]),
                 { message: "the Head X field" });
    });
  });

  test("a level from the audio thread draws arcs; silence clears them", async () => {
    await withEditor("macOS", async (host) => {
      const arcs = () => host.page.evaluate(() => document.querySelectorAll("#wavesGraphics path").length);
      assert.equal(await arcs(), 0);
      await host.cmd("setLevel", { level: 0.5 });
      await poll(async () => (await arcs()) > 0, { message: "arcs while the input sounds" });
      await host.cmd("setLevel", { level: 0 });
      await poll(async () => (await arcs()) === 0, { message: "no arcs in silence" });
    });
  });
});
