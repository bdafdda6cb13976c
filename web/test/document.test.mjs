// The page document: self-contained loading, fonts and pictures, the parameter elements, the
// ready reports, scaling with the view's width, the walls accordion and the theme's logos.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, poll } from "./browser.mjs";
import { withFakePlugin } from "./fake-plugin.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withFakePlugin(browser, options, body);

// index, element id, control type; every other element is a number field.
const kParameterElements = [
  [0, "listeningMode", "select"], [1, "dryWet"], [2, "roomWidth"], [3, "roomDepth"],
  [4, "roomHeight"], [5, "removeCeilingSwitch", "switch"], [6, "globalReflection"],
  [7, "globalDiffusion"],
  ...["LeftWall", "RightWall", "FrontWall", "BackWall", "Ceiling", "Floor"].flatMap((wall, k) =>
    ["ReflectionLow", "ReflectionHigh", "DiffusionLow", "DiffusionHigh"].map((what, i) =>
      [8 + 4 * k + i, `wall${wall}${what}`])),
  ...["speakerL", "speakerR", "micL", "micR", "head"].flatMap((obj, k) =>
    ["X", "Y", "Z"].map((axis, i) => [32 + 3 * k + i, `${obj}Pos${axis}`])),
];

describe("document", () => {
  test("loads with no request leaving the page, fonts, icons and pictures included", async () => {
    await withPage({}, async (fake) => {
      await fake.startUp();
      const loaded = await fake.page.evaluate(async () => {
        const faces = async (spec, text) => (await document.fonts.load(spec, text)).map((f) => f.status);
        const pictures = [...document.images].map((img) => [img.className, img.naturalWidth, img.naturalHeight]);
        const drawings = await Promise.all([...document.querySelectorAll("#objectsGraphics image")].map((el) =>
          new Promise((resolve) => {
            const img = new Image();
            img.onload = () => resolve([el.dataset.object, img.naturalWidth, img.naturalHeight]);
            img.onerror = () => resolve([el.dataset.object, 0, 0]);
            img.src = el.getAttribute("href");
          })));
        return {
          oxanium: await faces("16px Oxanium", "Global Controls"),
          titillium: await faces("16px 'Titillium Web'", "Reflections"),
          icons: await faces("16px bootstrap-icons", "\uF52A"),
          headingFont: getComputedStyle(document.querySelector(".global-controls h5")).fontFamily,
          bodyFont: getComputedStyle(document.body).fontFamily,
          pictures, drawings,
        };
      });
      for (const family of ["oxanium", "titillium", "icons"]) {
        assert.ok(loaded[family].length > 0, `${family}: no font face matched`);
        assert.ok(loaded[family].every((s) => s === "loaded"), `${family}: ${loaded[family]}`);
      }
      assert.match(loaded.headingFont, /^"?Oxanium/);
      assert.match(loaded.bodyFont, /^"?Titillium Web/);
      // Footer product logo, footer maker logo, about maker logo, about product logo.
      const sizes = loaded.pictures.map(([, w, h]) => `${w}x${h}`).sort();
      assert.deepEqual(sizes, ["300x107", "300x107", "526x135", "526x135"]);
      // Loudspeakers and microphones in stereo mode; about 1.5 and 2.2 times as high as wide.
      for (const [id, w, h] of loaded.drawings) {
        assert.ok(w > 0 && h > 0, `${id} drawing did not load`);
        const ratio = h / w;
        assert.ok(id.startsWith("speaker") ? Math.abs(ratio - 1.55) < 0.1 : Math.abs(ratio - 2.18) < 0.1, `${id}: ${ratio}`);
      }
      assert.deepEqual(fake.blocked, []);
    });
  });

  test("has one element per parameter with its id and control type, and no range of its own", async () => {
    await withPage({}, async (fake) => {
      const found = await fake.page.evaluate(() => [...document.querySelectorAll("[data-paramid]")].map((el) => ({
        idx: Number(el.dataset.paramid), id: el.id, type: el.dataset.controltype,
        own: ["min", "max", "value"].filter((a) => el.hasAttribute(a)),
      })));
      assert.equal(found.length, 47);
      const byIdx = new Map(found.map((f) => [f.idx, f]));
      assert.equal(byIdx.size, 47, "every index exactly once");
      for (const [idx, id, type = "draggable-input"] of kParameterElements) {
        const f = byIdx.get(idx);
        assert.ok(f, `no element for parameter ${idx}`);
        assert.equal(f.id, id, `parameter ${idx}`);
        assert.equal(f.type, type, `parameter ${idx}`);
        assert.deepEqual(f.own, [], `${id} carries ${f.own}`);
      }
    });
  });

  test("reports ready once, then asks twice for the editor state", async () => {
    await withPage({}, async (fake) => {
      const sent = await fake.waitForMessages((all) => all.length >= 3, "ready reports");
      assert.deepEqual(sent.slice(0, 3).map((m) => [m.msg, m.msgTag, m.ctrlTag, m.data]), [
        ["JSREADY", undefined, undefined, undefined],
        ["SAMFUI", 8, 0, Buffer.from("READY").toString("base64")],
        ["SAMFUI", 8, 0, Buffer.from("READY").toString("base64")],
      ]);
    });
  });

  test("runs without the plug-in's message function and sends nothing", async () => {
    await withPage({ recordFromStart: false }, async (fake) => {
      await fake.startUp();
      await fake.page.click("#saveRoomPresetBtn");
      await fake.page.fill("#roomPresetNameInput", "Quiet");
      await fake.page.click("#confirmSaveRoomPresetBtn");
      assert.equal(await fake.page.evaluate(() => typeof window.IPlugSendMsg), "undefined");
    });
  });

  test("scales every text with the view's width", async () => {
    await withPage({}, async (fake) => {
      await fake.startUp();
      const sizes = () => fake.page.evaluate(() => ["html", "#popupTitle", "#roomWidth", ".accordion-button"].map((s) =>
        parseFloat(getComputedStyle(document.querySelector(s)).fontSize)));
      const wide = await sizes();
      await fake.page.setViewportSize({ width: 512, height: 384 });
      const narrow = await sizes();
      assert.equal(wide[0], 15.36);
      wide.forEach((size, i) => assert.ok(Math.abs(narrow[i] - size / 2) < 0.01, `${narrow[i]} vs ${size}`));
      assert.ok(await fake.page.evaluate(() =>
        document.documentElement.scrollHeight <= window.innerHeight), "the page scrolls");
    });
  });

  test("keeps exactly one wall section open", async () => {
    await withPage({}, async (fake) => {
      await fake.startUp();
      const openSections = () => fake.page.evaluate(() => {
        if (document.querySelector("#wallsAccordion .collapsing")) return null;
        return [...document.querySelectorAll("#wallsAccordion .accordion-collapse.show")].map((el) => el.id);
      });
      assert.deepEqual(await openSections(), ["collapseFrontWall"]);
      await fake.page.click("#headingCeiling button");
      await poll(async () => JSON.stringify(await openSections()) === '["collapseCeiling"]', { message: "ceiling open" });
      // The open section's header takes no pointer: clicking it leaves the section open.
      await fake.page.mouse.click(...(await center(fake.page, "#headingCeiling button")));
      await fake.page.click("#headingFloor button");
      await poll(async () => JSON.stringify(await openSections()) === '["collapseFloor"]', { message: "floor open" });
      await fake.page.mouse.click(...(await center(fake.page, "#headingFloor button")));
      assert.equal(await fake.page.evaluate(() => document.querySelector("#collapseFloor").classList.contains("show")), true);
      await poll(async () => JSON.stringify(await openSections()) === '["collapseFloor"]', { message: "floor still open" });
      // A field built inside a closed section shows its value once the section opens.
      assert.equal(await fake.fieldText("wallFloorReflectionLow"), "50");
    });
  });

  test("gives accordion items 2-pixel borders at every size", async () => {
    await withPage({}, async (fake) => {
      await fake.startUp();
      for (const width of [512, 1024, 1600]) {
        await fake.page.setViewportSize({ width, height: width * 0.75 });
        const borders = await fake.page.evaluate(() => [...document.querySelectorAll("#wallsAccordion .accordion-item")]
          .map((el, i) => {
            const style = getComputedStyle(el);
            const sides = [style.borderLeftWidth, style.borderRightWidth, style.borderBottomWidth];
            return i === 0 ? [style.borderTopWidth, ...sides] : sides;
          }));
        assert.equal(borders.length, 6);
        for (const sides of borders) assert.ok(sides.every((w) => w === "2px"), `${width} px: ${sides}`);
      }
    });
  });

  test("inverts the footer logos in the dark theme, not the about box's maker logo", async () => {
    await withPage({}, async (fake) => {
      await fake.startUp({ plugInfo: { dark: 2 } });
      const filters = () => fake.page.evaluate(() => [...document.images].map((img) =>
        [img.classList.contains("tarvik-logo") ? "maker-about" : "plug", getComputedStyle(img).filter]));
      for (const [kind, filter] of await filters())
        assert.equal(filter, kind === "maker-about" ? "none" : "invert(1)", kind);
      await fake.sendPlugInfo({ dark: 1 });
      for (const [, filter] of await filters()) assert.equal(filter, "none");
      assert.equal(await fake.page.evaluate(() =>
        getComputedStyle(document.documentElement).getPropertyValue("--bs-tertiary").trim()), "rgb(255, 67, 205)");
    });
  });
});

async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

describe("footer", () => {
  // Wide letters, so that 60 of them overflow the display at every size.
  const names = [["60", "W".repeat(60)], ["200", "W".repeat(200)]];

  // The footer's boxes once every font is ready, and whether the display cuts its text.
  const footer = (fake) => fake.page.evaluate(async () => {
    await document.fonts.ready;
    const box = (selector) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const display = document.getElementById("roomPresetDisplay");
    return {
      fixed: {
        productLogo: box("#footerProductLogo"), bar: box(".preset-bar"), save: box("#saveRoomPresetBtn"),
        star: box("#setDefaultRoomPresetBtn"), makerLogo: box(".footer-maker-logo"),
      },
      handle: box("#resizeHandle"),
      window: { width: window.innerWidth, height: window.innerHeight },
      cut: display.scrollWidth > display.clientWidth && getComputedStyle(display).textOverflow === "ellipsis",
    };
  });

  for (const width of [512, 1024, 1600]) {
    test(`at ${width} px a long preset name is cut and moves nothing`, async () => {
      await withPage({ viewport: { width, height: width * 0.75 } }, async (fake) => {
        // The display is empty until the first preset list.
        await fake.sendParamList();
        await fake.sendPlugInfo();
        const empty = await footer(fake);
        assert.equal(await fake.page.locator("#roomPresetDisplay").textContent(), "");
        assert.equal(empty.cut, false);
        const logo = empty.fixed.makerLogo;
        assert.ok(logo.left >= 0 && logo.top >= 0 && logo.right <= empty.window.width &&
                  logo.bottom <= empty.window.height, `the maker's logo leaves the window: ${JSON.stringify(logo)}`);
        assert.ok(logo.right <= empty.handle.left || logo.bottom <= empty.handle.top,
                  `the maker's logo is under the resize handle: ${JSON.stringify([logo, empty.handle])}`);
        for (const [length, name] of names) {
          await fake.sendPresetList([name], name, "default");
          const shown = await footer(fake);
          assert.equal(shown.cut, true, `${length} characters: not cut`);
          assert.deepEqual(shown.fixed, empty.fixed, `${length} characters moved the footer`);
        }
      });
    });
  }
});
