// The parameter controls and the page side of the bridge, driven as a person would: values
// queued before the parameter list, dragging, the wheel, Shift, double-click, typing, the
// switch, the list, right-clicks, and what reaches the plug-in.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, poll } from "./browser.mjs";
import { decodeData, withFakePlugin } from "./fake-plugin.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withFakePlugin(browser, options, body);

async function startedPage(body) {
  await withPage({}, async (fake) => {
    await fake.startUp();
    await fake.clearMessages();
    await body(fake);
  });
}

async function box(page, selector) {
  return page.locator(selector).boundingBox();
}

// Presses the middle of a field (whole pixels: mouse events carry whole-pixel positions) and
// returns the pointer's place and the field's rendered height; the button stays down.
async function press(page, selector) {
  const b = await box(page, selector);
  const at = { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2), height: b.height };
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  return at;
}

// Moves the pressed pointer up by `up` whole pixels (down when negative) in steps of `step`.
async function moveUp(page, at, up, step = 4) {
  const direction = Math.sign(up);
  for (let done = 0; done < Math.abs(up);) {
    done = Math.min(Math.abs(up), done + step);
    await page.mouse.move(at.x, at.y - direction * done);
  }
  at.y -= up;
}

async function dragUp(page, selector, up, step = 4) {
  const at = await press(page, selector);
  await moveUp(page, at, up, step);
  return at;
}

// The last value sent for a parameter, once the sends have settled on `expected`.
async function lastSent(fake, paramIdx, expected, tolerance = 1e-9) {
  return poll(async () => {
    const changes = await fake.paramChanges(paramIdx);
    const last = changes.at(-1);
    return last && Math.abs(last.value - expected) <= tolerance ? last : null;
  }, { message: `parameter ${paramIdx} to reach ${expected}` });
}

const width = (m) => (m - 2) / 98;  // "Room Width", 2 to 100 m
// What the page holds after the plug-in sent 5 m: the normalised value with six decimals.
const kWidth5Sent = Number(width(5).toFixed(6));

describe("values from the plug-in", () => {
  test("are held until the parameter list, then shown before any held message", async () => {
    await withPage({}, async (fake) => {
      await fake.page.evaluate(() => {
        window.__events = [];
        window.addEventListener("ArbitraryMessage", (e) =>
          window.__events.push([e.detail.tag, document.getElementById("roomWidth").value]));
      });
      await fake.sendValue(2, width(10));
      await fake.sendMessage(1, { lenght: 100.0 });
      await fake.sendValue(2, width(20));
      assert.equal(await fake.fieldText("roomWidth"), "");
      assert.deepEqual(await fake.page.evaluate(() => window.__events), []);
      await fake.sendParamList();
      assert.equal(await fake.fieldText("roomWidth"), "20");
      // The held message first (the field already shows the held value), then the list's own.
      assert.deepEqual(await fake.page.evaluate(() => window.__events), [[1, "20"], [-1, "20"]]);
      // Nothing was echoed back.
      assert.deepEqual(await fake.paramChanges(), []);
    });
  });

  test("a second parameter list builds no second set of controls but applies its ranges", async () => {
    await withPage({}, async (fake) => {
      await fake.page.evaluate(() => {
        window.__setups = 0;
        window.addEventListener("ControlSetup", () => window.__setups++);
      });
      await fake.startUp();
      const narrower = structuredClone(fake.paramList);
      narrower.params[2].max = 50.0;
      await fake.sendParamList(narrower);
      await fake.sendValue(2, 1.0);
      assert.equal(await fake.fieldText("roomWidth"), "50");
      assert.deepEqual(await fake.page.evaluate(() =>
        [window.__setups, GetControlByParamId(2).length, GetControlByParamId("2").length]), [1, 1, 1]);
    });
  });

  test("show the defaults of the plug-in's descriptions", async () => {
    await startedPage(async (fake) => {
      const shown = {};
      for (const id of ["roomWidth", "roomDepth", "roomHeight", "dryWet", "globalReflection", "speakerLPosX", "micLPosX"])
        shown[id] = await fake.fieldText(id);
      assert.deepEqual(shown, { roomWidth: "5", roomDepth: "6", roomHeight: "3", dryWet: "50",
                                globalReflection: "100", speakerLPosX: "70", micLPosX: "70" });
      assert.equal(await fake.page.locator("#listeningMode").inputValue(), "0");
      assert.equal(await fake.page.locator("#removeCeilingSwitch").isChecked(), false);
    });
  });
});

describe("dragging and the wheel", () => {
  test("one field height of upward travel raises the value by an eighth of its range", async () => {
    await startedPage(async (fake) => {
      const at = await press(fake.page, "#roomWidth");
      const travel = Math.round(at.height);
      await moveUp(fake.page, at, travel);
      // About 5 m + 98 m / 8 = 17.25 m: the value as it was dragged, then, when the field lets
      // go, the shown value to the step.
      const dragged = kWidth5Sent + (travel / at.height) * 0.125;
      await lastSent(fake, 2, dragged, 1e-9);
      await fake.page.mouse.up();
      const shown = (Math.round((2 + dragged * 98) * 10) / 10);
      await fake.waitForField("roomWidth", String(shown));
      await lastSent(fake, 2, width(shown), 1e-12);
      assert.equal(await fake.page.evaluate(() => document.activeElement === document.body), true);
      assert.equal(await fake.page.evaluate(() =>
        document.getElementById("roomWidth").classList.contains("captured-control")), false);
    });
  });

  test("reports a drag at most once per animation frame", async () => {
    await startedPage(async (fake) => {
      await fake.page.evaluate(() => {
        window.__frames = 0;
        requestAnimationFrame(function count() { window.__frames++; requestAnimationFrame(count); });
      });
      await dragUp(fake.page, "#roomDepth", 60, 1);
      const frames = await fake.page.evaluate(() => window.__frames);
      const sends = (await fake.paramChanges(3)).length;
      await fake.page.mouse.up();
      assert.ok(sends >= 1 && sends <= frames + 1, `${sends} sends in ${frames} frames`);
    });
  });

  test("the wheel moves a twentieth of the range per notch at base gearing, and up raises", async () => {
    await startedPage(async (fake) => {
      const b = await box(fake.page, "#roomWidth");
      await fake.page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
      await fake.page.mouse.wheel(0, -100);
      await lastSent(fake, 2, kWidth5Sent + 0.0125);
      await fake.waitForField("roomWidth", "6.2");
      await fake.page.mouse.wheel(0, 200);
      await lastSent(fake, 2, kWidth5Sent - 0.0125);
      assert.equal(await fake.page.evaluate(() => window.scrollY), 0);
    });
  });

  const shiftCases = [
    { name: "Shift held: four times finer", keys: async (p) => p.keyboard.down("Shift"), eighths: 0.25 },
    { name: "Shift released again: base gearing", keys: async (p) => { await p.keyboard.down("Shift"); await p.keyboard.up("Shift"); }, eighths: 1 },
    { name: "repeated key-downs of a held Shift count once", keys: async (p) => {
      await p.keyboard.down("Shift");
      await p.evaluate(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Shift", shiftKey: true, repeat: true })));
    }, eighths: 0.25 },
    { name: "a Shift release never pressed in the page leaves base gearing", keys: async (p) =>
      p.evaluate(() => document.dispatchEvent(new KeyboardEvent("keyup", { key: "Shift" }))), eighths: 1 },
    { name: "Shift held while the window loses focus: base gearing", keys: async (p) => {
      await p.keyboard.down("Shift");
      await p.evaluate(() => window.dispatchEvent(new Event("blur")));
    }, eighths: 1 },
  ];
  for (const c of shiftCases) {
    test(`gearing: ${c.name}`, async () => {
      await startedPage(async (fake) => {
        await c.keys(fake.page);
        const at = await press(fake.page, "#roomWidth");
        const travel = Math.round(at.height);
        await moveUp(fake.page, at, travel);
        await lastSent(fake, 2, kWidth5Sent + (travel / at.height) * 0.125 * c.eighths, 1e-9);
        await fake.page.mouse.up();
        await fake.page.keyboard.up("Shift");
      });
    });
  }

  test("pressing Shift in the middle of a drag makes the rest of the travel finer", async () => {
    await startedPage(async (fake) => {
      const at = await press(fake.page, "#roomWidth");
      await moveUp(fake.page, at, 16);
      await fake.page.keyboard.down("Shift");
      await moveUp(fake.page, at, 16);
      await lastSent(fake, 2, kWidth5Sent + (16 / at.height) * (0.125 + 0.125 / 4), 1e-9);
      await fake.page.mouse.up();
      await fake.page.keyboard.up("Shift");
    });
  });

  test("with Shift, one-pixel moves stay under a quarter step and do not add up; three-pixel moves count", async () => {
    await startedPage(async (fake) => {
      const b = await box(fake.page, "#dryWet");
      assert.ok(b.height >= 22 && b.height <= 30, `field height ${b.height}`);
      await fake.page.keyboard.down("Shift");
      await dragUp(fake.page, "#dryWet", 20, 1);
      await poll(async () => (await fake.paramChanges(1)).length > 0, { message: "a report" });
      assert.ok((await fake.paramChanges(1)).every((m) => m.value === 0.5), "the value moved");
      await fake.page.mouse.up();
      await fake.clearMessages();
      await dragUp(fake.page, "#dryWet", 9, 3);
      await poll(async () => ((await fake.paramChanges(1)).at(-1)?.value ?? 0.5) > 0.5, { message: "a change" });
      await fake.page.mouse.up();
      await fake.page.keyboard.up("Shift");
    });
  });
});

describe("a field being dragged", () => {
  test("ignores values from the plug-in", async () => {
    await startedPage(async (fake) => {
      await press(fake.page, "#roomWidth");
      await fake.sendValue(2, width(50));
      assert.equal(await fake.fieldText("roomWidth"), "5");
      await fake.page.mouse.up();
      assert.equal(await fake.fieldText("roomWidth"), "5");
      await fake.sendValue(2, width(50));
      assert.equal(await fake.fieldText("roomWidth"), "50");
    });
  });

  test("stays captured when the button is released over a drop-down list", async () => {
    await startedPage(async (fake) => {
      await press(fake.page, "#roomWidth");
      const list = await box(fake.page, "#listeningMode");
      await fake.page.mouse.move(list.x + 10, list.y + list.height / 2);
      await fake.page.mouse.up();
      await fake.sendValue(2, width(50));
      assert.notEqual(await fake.fieldText("roomWidth"), "50");
      assert.equal(await fake.page.evaluate(() =>
        document.getElementById("roomWidth").classList.contains("captured-control")), true);
      const heading = await box(fake.page, ".global-controls h5");
      await fake.page.mouse.click(heading.x + 2, heading.y + 2);
      await fake.sendValue(2, width(50));
      assert.equal(await fake.fieldText("roomWidth"), "50");
    });
  });

  // A release the page never sees (outside the web view) must not leave the field deaf.
  const unseenReleases = [
    ["the window loses focus", () => window.dispatchEvent(new Event("blur"))],
    ["the pointer is cancelled", () => document.dispatchEvent(new PointerEvent("pointercancel"))],
    ["the mouse moves with no button held", () =>
      document.dispatchEvent(new MouseEvent("mousemove", { clientX: 5, clientY: 5, buttons: 0, bubbles: true }))],
  ];
  for (const [name, release] of unseenReleases) {
    test(`lets go when ${name}`, async () => {
      await startedPage(async (fake) => {
        await dragUp(fake.page, "#roomWidth", 8);
        await fake.page.evaluate(release);
        await fake.sendValue(2, width(50));
        assert.equal(await fake.fieldText("roomWidth"), "50");
        await fake.page.mouse.up();
      });
    });
  }
});

describe("typing and clicking", () => {
  const typed = [
    { field: "roomWidth", idx: 2, text: "", leave: "Tab", shown: "2", sent: 0 },
    { field: "dryWet", idx: 1, text: "150", leave: "Tab", shown: "100", sent: 1 },
    { field: "roomWidth", idx: 2, text: "7.26", leave: "Enter", shown: "7.3", sent: width(7.3) },
    { field: "roomDepth", idx: 3, text: "-4", leave: "Enter", shown: "2", sent: 0 },
  ];
  for (const c of typed) {
    test(`"${c.text}" in ${c.field}, left with ${c.leave}, shows ${c.shown}`, async () => {
      await startedPage(async (fake) => {
        // A real click selects the field's text, so typing replaces it.
        await fake.page.click(`#${c.field}`);
        if (c.text) await fake.page.keyboard.type(c.text);
        else await fake.page.keyboard.press("Backspace");
        await fake.page.keyboard.press(c.leave);
        await fake.waitForField(c.field, c.shown);
        await lastSent(fake, c.idx, c.sent, 1e-12);
        assert.notEqual(await fake.page.evaluate(() => document.activeElement.id), c.field);
      });
    });
  }

  test("double-click sets the default from the plug-in's description", async () => {
    await startedPage(async (fake) => {
      await fake.sendValue(2, width(20));
      await fake.page.dblclick("#roomWidth");
      await fake.waitForField("roomWidth", "5");
      await lastSent(fake, 2, width(5), 1e-12);
    });
  });

  test("the switch and the list send their stepped values; values from the plug-in send nothing", async () => {
    await startedPage(async (fake) => {
      await fake.page.click("#headingCeiling button");
      await fake.page.locator("#removeCeilingSwitch").waitFor({ state: "visible" });
      await fake.page.click("#removeCeilingSwitch");
      await lastSent(fake, 5, 1);
      assert.equal(await fake.page.locator("#removeCeilingSwitch").isChecked(), true);
      await fake.page.click("#removeCeilingSwitch");
      await lastSent(fake, 5, 0);
      assert.equal(await fake.page.locator("#removeCeilingSwitch").isChecked(), false);

      await fake.page.selectOption("#listeningMode", "1");
      await lastSent(fake, 0, 1);
      const before = (await fake.paramChanges()).length;
      await fake.sendValue(0, 0);
      await fake.sendValue(5, 1);
      assert.equal(await fake.page.locator("#listeningMode").inputValue(), "0");
      assert.equal(await fake.page.locator("#removeCeilingSwitch").isChecked(), true);
      assert.equal((await fake.paramChanges()).length, before);
    });
  });
});

describe("right-click", () => {
  test("over a field asks the plug-in with the field's parameter and keeps the web view's menu shut", async () => {
    await startedPage(async (fake) => {
      await fake.page.evaluate(() => {
        window.__menuPrevented = [];
        window.addEventListener("contextmenu", (e) => window.__menuPrevented.push(e.defaultPrevented));
      });
      const b = await box(fake.page, "#roomDepth");
      await fake.page.mouse.click(b.x + 6, b.y + 5, { button: "right" });
      const label = await box(fake.page, "label[for=roomDepth]");
      await fake.page.mouse.click(label.x + 2, label.y + 2, { button: "right" });
      const menus = (await fake.messages()).filter((m) => m.msg === "CTXMFUI");
      assert.equal(menus.length, 1);
      assert.equal(menus[0].paramIdx, 3);
      assert.equal(menus[0].ctrlTag, -1);
      assert.equal(menus[0].dpr, 1);
      assert.ok(Math.abs(menus[0].x - (b.x + 6)) < 1 && Math.abs(menus[0].y - (b.y + 5)) < 1);
      assert.deepEqual(await fake.page.evaluate(() => window.__menuPrevented), [true, false]);
    });
  });
});

describe("tagged messages from the page", () => {
  test("carry one byte per character and never a character above U+00FF", async () => {
    await startedPage(async (fake) => {
      const results = await fake.page.evaluate(() => ["abc\u00e9", "\u20ac", ""].map((text) => {
        try {
          SAMFUI(7, text.length, text);
          return "sent";
        } catch (e) {
          return "refused";
        }
      }));
      assert.deepEqual(results, ["sent", "refused", "sent"]);
      const sent = await fake.tagged(7);
      assert.deepEqual(sent.map((m) => [...Buffer.from(m.data, "base64")]), [[0x61, 0x62, 0x63, 0xe9], []]);
      assert.equal(decodeData(sent[0].data), "abc\u00e9");
    });
  });
});
