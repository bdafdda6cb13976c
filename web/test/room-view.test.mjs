// The room view: objects by listening mode, selection and the field panel, dragging across the
// floor and up with Shift, the wheel, fitting long rooms, the level arcs and redrawing only on
// change.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, poll } from "./browser.mjs";
import { withFakePlugin } from "./fake-plugin.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function startedPage(body, options = {}) {
  await withFakePlugin(browser, options, async (fake) => {
    await fake.startUp();
    await fake.clearMessages();
    await body(fake);
  });
}

const shownObjects = (fake) => fake.page.evaluate(() =>
  [...document.querySelectorAll("#objectsGraphics image")].map((el) => el.dataset.object));

async function waitForObjects(fake, ids) {
  await poll(async () => JSON.stringify(await shownObjects(fake)) === JSON.stringify(ids),
             { message: `objects ${ids}` });
}

// The middle of an object's picture, in whole pixels, once a press there reaches that picture.
// Objects are drawn on the frame after their values arrive, so a picture can appear before it
// has moved to its place, or under another one that has not moved yet: each try lets two
// frames pass before it reads the box and what lies on top at its middle.
async function pictureCentre(fake, id) {
  const picture = fake.page.locator(`#objectsGraphics image[data-object=${id}]`);
  return poll(async () => {
    await fake.page.evaluate(() =>
      new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const b = await picture.boundingBox();
    if (!b) return null;
    const at = { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) };
    const onTop = await fake.page.evaluate(({ x, y }) =>
      document.elementFromPoint(x, y)?.dataset?.object, at);
    return onTop === id ? at : null;
  }, { message: `the picture of ${id}, on top at its middle` });
}

async function panel(fake) {
  return fake.page.evaluate(() => ({
    title: document.getElementById("popupTitle").textContent,
    groups: [...document.getElementById("popupControls").children].map((el) => el.id),
    opacity: getComputedStyle(document.getElementById("popupControls")).opacity,
  }));
}

// The last normalised value sent for each of the given parameters (undefined when none).
async function lastValues(fake, indices) {
  const changes = await fake.paramChanges();
  return indices.map((idx) => changes.filter((m) => m.paramIdx === idx).at(-1)?.value);
}

// Scale (drawing units per metre) of a room fitted into the view box.
function fittedScale(depth, width, height) {
  const cos30 = Math.cos(Math.PI / 6);
  return Math.min(1150 / ((depth + width) * cos30), 750 / ((depth + width) / 2 + height));
}

describe("objects", () => {
  test("binaural shows the head instead of the microphones; a hidden selection stays selected", async () => {
    await startedPage(async (fake) => {
      await waitForObjects(fake, ["speakerL", "speakerR", "micL", "micR"]);
      const mic = await pictureCentre(fake, "micL");
      await fake.page.mouse.click(mic.x, mic.y);
      assert.deepEqual(await panel(fake), { title: "Left Mic", groups: ["controls-micL"], opacity: "1" });
      await fake.sendValue(0, 1);
      await waitForObjects(fake, ["speakerL", "speakerR", "head"]);
      assert.deepEqual((await panel(fake)).groups, ["controls-micL"]);
      assert.equal(await fake.fieldText("micLPosY"), "60");
      await fake.sendValue(0, 0);
      await waitForObjects(fake, ["speakerL", "speakerR", "micL", "micR"]);
    });
  });

  test("a press elsewhere clears the selection; a press in the panel keeps it", async () => {
    await startedPage(async (fake) => {
      await waitForObjects(fake, ["speakerL", "speakerR", "micL", "micR"]);
      const speaker = await pictureCentre(fake, "speakerR");
      await fake.page.mouse.click(speaker.x, speaker.y);
      assert.equal((await panel(fake)).title, "Right Speaker");
      assert.equal(await fake.page.evaluate(() =>
        getComputedStyle(document.getElementById("popupTitle")).textTransform), "uppercase");
      await fake.page.click("#speakerRPosZ");
      await fake.page.keyboard.press("Enter");
      assert.equal((await panel(fake)).title, "Right Speaker");
      const room = await fake.page.locator("#roomContainer").boundingBox();
      await fake.page.mouse.click(room.x + 10, room.y + 10);
      assert.deepEqual(await panel(fake), { title: "Click an object", groups: ["controls-none"], opacity: "0.5" });
    });
  });
});

describe("dragging", () => {
  // Pointer travel far beyond the room in each direction: the positions stop at the walls.
  const walls = [
    { name: "left", dx: -3000, dy: 0, x: 1, y: 0 },
    { name: "right", dx: 3000, dy: 0, x: 0, y: 1 },
    { name: "up", dx: 0, dy: -3000, x: 0, y: 0 },
    { name: "down", dx: 0, dy: 3000, x: 1, y: 1 },
  ];
  for (const c of walls) {
    test(`a loudspeaker dragged far ${c.name} stops at the walls`, async () => {
      await startedPage(async (fake) => {
        const at = await pictureCentre(fake, "speakerL");
        await fake.page.mouse.move(at.x, at.y);
        await fake.page.mouse.down();
        await fake.page.mouse.move(at.x + c.dx / 10, at.y + c.dy / 10);
        await fake.page.mouse.move(at.x + c.dx, at.y + c.dy);
        await fake.page.mouse.up();
        await poll(async () => {
          const [x, y] = await lastValues(fake, [32, 33]);
          return x === c.x && y === c.y;
        }, { message: `X ${c.x}, Y ${c.y}` });
        assert.deepEqual([await fake.fieldText("speakerLPosX"), await fake.fieldText("speakerLPosY")],
                         [String(c.x * 100), String(c.y * 100)]);
        assert.deepEqual(await lastValues(fake, [34]), [undefined], "the height changed");
        assert.equal((await panel(fake)).title, "Left Speaker", "the object stays selected");
      });
    });
  }

  test("Shift pressed mid-drag moves the height by the whole vertical travel; X and Y keep their values", async () => {
    await startedPage(async (fake) => {
      const at = await pictureCentre(fake, "speakerL");
      await fake.page.mouse.move(at.x, at.y);
      await fake.page.mouse.down();
      await fake.page.mouse.move(at.x + 20, at.y + 10);
      const [x, y] = await poll(async () => {
        const v = await lastValues(fake, [32, 33]);
        return v[0] !== undefined && v[1] !== undefined ? v : null;
      }, { message: "a floor move" });
      const floorMessages = (await fake.paramChanges()).length;
      await fake.page.keyboard.down("Shift");
      await fake.page.mouse.move(at.x + 20, at.y - 40);
      await fake.page.mouse.up();
      await fake.page.keyboard.up("Shift");
      const expectedZ = 30 + (40 / fittedScale(6, 5, 3) / 3) * 100;
      const [z] = await poll(async () => {
        const v = await lastValues(fake, [34]);
        return v[0] !== undefined ? v : null;
      }, { message: "a height move" });
      assert.ok(Math.abs(z * 100 - expectedZ) < 1e-6, `Z ${z * 100} vs ${expectedZ}`);
      const after = (await fake.paramChanges()).slice(floorMessages);
      assert.ok(after.every((m) => m.paramIdx === 34), "X or Y changed with Shift held");
      assert.deepEqual(await lastValues(fake, [32, 33]), [x, y]);
    });
  });

  test("the wheel over the drawing moves the selected object's height, half a metre per notch", async () => {
    await startedPage(async (fake) => {
      const room = await fake.page.locator("#roomSvg").boundingBox();
      await fake.page.mouse.move(room.x + room.width / 2, room.y + 20);
      await fake.page.mouse.wheel(0, 100);
      assert.deepEqual(await fake.paramChanges(), [], "nothing selected, nothing moves");
      const at = await pictureCentre(fake, "speakerL");
      await fake.page.mouse.click(at.x, at.y);
      await fake.page.mouse.move(room.x + room.width / 2, room.y + 20);
      await fake.page.mouse.wheel(0, 100);
      // 3 m room: 0.5 m is 16.7 % of the height.
      await poll(async () => Math.abs((await lastValues(fake, [34]))[0] - (30 - 50 / 3) / 100) < 1e-9,
                 { message: "Z lowered by 16.7 %" });
      await fake.waitForField("speakerLPosZ", "13");
      await fake.page.mouse.wheel(0, -100);
      await poll(async () => Math.abs((await lastValues(fake, [34]))[0] - (13 + 50 / 3) / 100) < 1e-9,
                 { message: "Z raised from the shown 13 %" });
      assert.equal(await fake.page.evaluate(() => window.scrollY), 0);
    });
  });
});

describe("drawing", () => {
  test("a 2 m wide, 100 m deep room fits the view box with its length running down to the right", async () => {
    await startedPage(async (fake) => {
      await fake.sendPlainValue(2, 2);
      await fake.sendPlainValue(3, 100);
      // Drawn at the next frame after both values arrived.
      await fake.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const drawn = await fake.page.evaluate(() => {
        const floor = document.querySelector("#roomGraphics polygon");
        const points = floor.getAttribute("points").split(" ").map((p) => p.split(",").map(Number));
        const b = document.getElementById("roomGraphics").getBBox();
        return { points, box: [b.x, b.y, b.width, b.height] };
      });
      const [x, y, w, h] = drawn.box;
      assert.ok(x >= -600 - 1 && y >= -400 - 1 && x + w <= 600 + 1 && y + h <= 400 + 1, `box ${drawn.box}`);
      assert.ok(Math.abs(w - 1150) < 1 || Math.abs(h - 750) < 1, `not fitted: ${drawn.box}`);
      const [origin, deep, , wide] = drawn.points;
      assert.ok(deep[0] > origin[0] && deep[1] > origin[1], "depth runs down to the right");
      assert.ok(wide[0] < origin[0] && wide[1] > origin[1], "width runs down to the left");
      assert.ok(Math.hypot(deep[0] - origin[0], deep[1] - origin[1]) >
                40 * Math.hypot(wide[0] - origin[0], wide[1] - origin[1]));
    });
  });

  test("redraws the room and objects only when a watched value changes", async () => {
    await startedPage(async (fake) => {
      await fake.page.evaluate(() => {
        window.__redraws = 0;
        window.__frames = 0;
        new MutationObserver(() => window.__redraws++).observe(document.getElementById("roomGraphics"), { childList: true });
        requestAnimationFrame(function count() { window.__frames++; requestAnimationFrame(count); });
      });
      const framesFrom = async (n) => poll(() => fake.page.evaluate((m) => window.__frames >= m, n), { message: "frames" });
      // The values of the start-up are drawn on the first frame after them: count from later.
      await framesFrom(3);
      await fake.page.evaluate(() => { window.__redraws = 0; });
      await framesFrom(10);
      await fake.sendValue(16, 0.2);  // a wall value: not drawn
      await fake.sendValue(1, 0.2);   // dry/wet: not drawn
      await framesFrom(20);
      assert.equal(await fake.page.evaluate(() => window.__redraws), 0);
      await fake.sendPlainValue(4, 6);
      await poll(() => fake.page.evaluate(() => window.__redraws === 1), { message: "one redraw" });
      await framesFrom(35);
      assert.equal(await fake.page.evaluate(() => window.__redraws), 1);
    });
  });
});

describe("level arcs", () => {
  // The page's clock is driven by the test, so frames come exactly when the test says.
  async function clockedPage(body) {
    await startedPage(async (fake) => {
      await fake.page.clock.pauseAt(Date.now() + 60000);
      await body(fake, (ms) => fake.page.clock.runFor(ms));
    }, { beforeLoad: (page) => page.clock.install() });
  }

  const arcs = (fake) => fake.page.evaluate(() => document.querySelectorAll("#wavesGraphics path").length);

  test("run while the level is up and are gone within a second after it drops", async () => {
    await clockedPage(async (fake, run) => {
      assert.equal(await arcs(fake), 0);
      await fake.sendLevel(1);
      await run(500);
      const full = await arcs(fake);
      assert.ok(full >= 4 && full <= 20, `${full} arcs`);
      await fake.sendMessage(12, "not a level");
      await run(100);
      assert.ok(await arcs(fake) > 0, "a message that is not a level stopped the arcs");
      await fake.sendLevel(0);
      await run(300);
      const fading = await arcs(fake);
      assert.ok(fading > 0 && fading < full, `${fading} arcs 0.3 s after the drop`);
      await run(700);
      assert.equal(await arcs(fake), 0);
    });
  });

  test("a level of 0.0015 draws no arcs", async () => {
    await clockedPage(async (fake, run) => {
      await fake.sendLevel(0.0015);
      for (let i = 0; i < 10; i++) {
        await run(200);
        assert.equal(await arcs(fake), 0);
      }
    });
  });
});
