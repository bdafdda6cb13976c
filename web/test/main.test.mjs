// The preset bar (chooser, save dialog, default star), the about box and the theme, the
// resize handle and the small-screen request, and preset names that try to be markup.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, poll } from "./browser.mjs";
import { withFakePlugin } from "./fake-plugin.mjs";
import { display, isShown, openSaveDialog, star, utf8Base64, waitHidden } from "./preset-bar.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withFakePlugin(browser, options, body);

async function startedPage(body, { options = {}, presets = [], plugInfo = {} } = {}) {
  await withPage(options, async (fake) => {
    await fake.startUp({ presets, plugInfo });
    await fake.clearMessages();
    await body(fake);
  });
}

describe("save dialog", () => {
  const cases = [
    { name: "only blanks", text: "   ", submit: "ok", sent: null, invalid: true },
    { name: "blanks around a name", text: "  My Room  ", submit: "ok", sent: "My Room" },
    { name: "Enter in the field", text: "Hall 2", submit: "enter", sent: "Hall 2" },
    { name: "a Latin-1 letter", text: "Caf\u00e9", submit: "ok", sent: "Caf\u00e9" },
    { name: "a character above U+00FF", text: "Z\u00fcrich \u20ac 2", submit: "ok", sent: "Z\u00fcrich \u20ac 2" },
    { name: "Greek letters", text: "\u0391\u03af\u03b8\u03bf\u03c5\u03c3\u03b1 \u039b", submit: "enter",
      sent: "\u0391\u03af\u03b8\u03bf\u03c5\u03c3\u03b1 \u039b" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await startedPage(async (fake) => {
        await openSaveDialog(fake);
        await fake.page.keyboard.type(c.text);
        if (c.submit === "enter") await fake.page.keyboard.press("Enter");
        else await fake.page.click("#confirmSaveRoomPresetBtn");
        if (c.sent === null) {
          assert.equal(await isShown(fake, "saveRoomPresetModal"), true, "the dialog closed");
          assert.equal(await fake.page.locator("#roomPresetNameInput").evaluate((el) =>
            el.classList.contains("is-invalid")), c.invalid);
          assert.deepEqual(await fake.tagged(10), []);
          await fake.page.click("#saveRoomPresetModal .btn-close");
          await waitHidden(fake, "saveRoomPresetModal");
        } else {
          await waitHidden(fake, "saveRoomPresetModal");
          const sent = await fake.tagged(10);
          assert.equal(sent.length, 1);
          assert.equal(sent[0].data, utf8Base64(c.sent));
          assert.equal(sent[0].ctrlTag, c.sent.length);
        }
        // Opened again, the dialog starts empty and unmarked.
        await openSaveDialog(fake);
        assert.deepEqual(await fake.page.locator("#roomPresetNameInput").evaluate((el) =>
          [el.value, el.classList.contains("is-invalid")]), ["", false]);
      });
    });
  }

  test("Cancel closes without sending", async () => {
    await startedPage(async (fake) => {
      await openSaveDialog(fake);
      await fake.page.keyboard.type("Never");
      await fake.page.click("#saveRoomPresetModal .btn-outline-secondary");
      await waitHidden(fake, "saveRoomPresetModal");
      assert.deepEqual(await fake.tagged(10), []);
    });
  });
});

describe("preset display", () => {
  const long = "L".repeat(61);
  const labels = [
    [long, `${"L".repeat(60)}\u2026`],
    ["L".repeat(60), "L".repeat(60)],
    ['{"name":"Nice Room","title":"other"}', "Nice Room"],
    ['{"preset":"By Preset"}', "By Preset"],
    ['{"name":"","title":"By Title"}', "By Title"],
    ['{"name":5}', '{"name":5}'],
    ['{"name":{"x":1}}', '{"name":{"x":1}}'],
    ["{not json", "{not json"],
    ["Room: Hell's Kitchen Live A", "Room: Hell's Kitchen Live A"],
    // Cut after 60 characters, not in the middle of one.
    [`${"\u{1F3B9}".repeat(61)}`, `${"\u{1F3B9}".repeat(60)}\u2026`],
  ];
  test("shows each stored name as its label, and the star still follows", async () => {
    await startedPage(async (fake) => {
      for (const [name, label] of labels) {
        await fake.sendPresetList([name], name, name);
        assert.equal(await display(fake), label, name);
        assert.equal((await star(fake)).filled, true, name);
      }
    });
  });

  // Long labels keep their first 60 characters as a reader counts them, never part of one.
  const family = "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}";  // seven code points
  const thumb = "\u{1F44D}\u{1F3FD}";  // with a skin tone
  const accented = "e\u0301";  // a letter and a combining accent
  const flag = "\u{1F1EB}\u{1F1EE}";  // two regional indicators
  const wholeCharacters = [
    { name: "61 families joined by ZWJ", text: family.repeat(61), shown: `${family.repeat(60)}\u2026` },
    { name: "60 families joined by ZWJ", text: family.repeat(60), shown: family.repeat(60) },
    { name: "61 thumbs with a skin tone", text: thumb.repeat(61), shown: `${thumb.repeat(60)}\u2026` },
    { name: "31 thumbs with a skin tone", text: thumb.repeat(31), shown: thumb.repeat(31) },
    { name: "61 accented letters", text: accented.repeat(61), shown: `${accented.repeat(60)}\u2026` },
    { name: "60 letters, the last accented", text: `${"a".repeat(59)}${accented}`, shown: `${"a".repeat(59)}${accented}` },
    { name: "61 flags", text: flag.repeat(61), shown: `${flag.repeat(60)}\u2026` },
    { name: "31 flags", text: flag.repeat(31), shown: flag.repeat(31) },
    { name: "a family as the 61st character", text: `${"a".repeat(60)}${family}`, shown: `${"a".repeat(60)}\u2026` },
    { name: "61 ASCII letters", text: "a".repeat(61), shown: `${"a".repeat(60)}\u2026` },
    { name: "60 ASCII letters", text: "a".repeat(60), shown: "a".repeat(60) },
  ];
  test("long labels are cut between whole characters", async () => {
    await startedPage(async (fake) => {
      for (const c of wholeCharacters) {
        await fake.sendPresetList([c.text], c.text, "default");
        assert.equal(await display(fake), c.shown, c.name);
      }
    });
  });

  test("a preset chosen in the chooser shows its label at once", async () => {
    const long = `${family.repeat(30)}${"b".repeat(31)}`;
    await startedPage(async (fake) => {
      await fake.page.click("#roomPresetDisplay");
      await fake.page.selectOption("#roomPresetList", long);
      await fake.page.click("#roomPresetModalOk");
      assert.equal(await display(fake), `${family.repeat(30)}${"b".repeat(30)}\u2026`);
      await waitHidden(fake, "roomPresetsModal");
    }, { presets: [long] });
  });

  // A long name, its label cut and then cut again by the bar's width: the bar and the chooser
  // give each name its own direction, so the start of the name is what shows and the ellipses
  // fall at its end. Left-to-right names read from the left as ever.
  const directions = [
    { name: "Hebrew", text: "\u05d0\u05d5\u05dc\u05dd \u05e7\u05d5\u05e0\u05e6\u05e8\u05d8\u05d9\u05dd \u05d2\u05d3\u05d5\u05dc ".repeat(11).slice(0, 200), dir: "rtl" },
    { name: "Arabic", text: "\u0642\u0627\u0639\u0629 \u0627\u0644\u062d\u0641\u0644\u0627\u062a \u0627\u0644\u0643\u0628\u0631\u0649 ".repeat(11).slice(0, 200), dir: "rtl" },
    { name: "Hebrew after a number", text: `2 ${"\u05d0\u05d5\u05dc\u05dd ".repeat(40)}`.slice(0, 200), dir: "rtl" },
    { name: "Latin", text: "Hall with a very long name ".repeat(8).slice(0, 200), dir: "ltr" },
    { name: "Latin with a Hebrew word", text: `Hall \u05d0\u05d5\u05dc\u05dd ${"with a very long name ".repeat(9)}`.slice(0, 200), dir: "ltr" },
  ];
  for (const size of [{ width: 1024, height: 768 }, { width: 512, height: 384 }]) {
    test(`a long name reads from its own start at ${size.width} x ${size.height}: right-to-left from the right, left-to-right from the left`, async () => {
      await startedPage(async (fake) => {
        for (const c of directions) {
          await fake.sendPresetList([c.text], c.text, "default");
          const seen = await fake.page.evaluate(() => {
            const box = document.getElementById("roomPresetDisplay");
            const style = getComputedStyle(box);
            const outer = box.getBoundingClientRect();
            const text = box.firstChild;
            const rect = (from, to) => {
              const range = document.createRange();
              range.setStart(text, from);
              range.setEnd(text, to);
              return range.getBoundingClientRect();
            };
            const first = rect(0, 1);
            const last = rect(text.length - 1, text.length);  // the label's own ellipsis
            return {
              direction: style.direction,
              cut: box.scrollWidth > box.clientWidth,
              left: outer.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft),
              right: outer.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight),
              first: [first.left, first.right],
              last: [last.left, last.right],
              options: [...document.getElementById("roomPresetList").options].map((o) => getComputedStyle(o).direction),
            };
          });
          assert.equal(seen.direction, c.dir, c.name);
          assert.deepEqual(seen.options, ["ltr", c.dir], c.name);
          assert.ok(seen.cut, `${c.name}: the bar cuts the label`);
          // The first character shows, at the side where the name starts.
          const [from, to] = seen.first;
          assert.ok(from >= seen.left - 0.5 && to <= seen.right + 0.5, `${c.name}: first character at ${from}..${to}, box ${seen.left}..${seen.right}`);
          if (c.dir === "rtl") {
            assert.ok(Math.abs(to - seen.right) < 1, `${c.name}: starts at the right (${to} vs ${seen.right})`);
            assert.ok(seen.last[1] <= from, `${c.name}: the ellipsis is left of the start`);
          } else {
            assert.ok(Math.abs(from - seen.left) < 1, `${c.name}: starts at the left (${from} vs ${seen.left})`);
            assert.ok(seen.last[0] >= to, `${c.name}: the ellipsis is right of the start`);
          }
        }
      }, { options: { viewport: size } });
    });
  }

  test("an empty selected preset shows the default preset and a filled star", async () => {
    await startedPage(async (fake) => {
      await fake.sendMessage(11, { default: "Studio: A", presets: ["default", "Studio: A"], selected: "" });
      assert.equal(await display(fake), "Studio: A");
      assert.equal((await star(fake)).filled, true);
      assert.equal(await fake.page.locator("#roomPresetList").inputValue(), "Studio: A");
    });
  });

  test("a list that cannot be parsed leaves the bar as it was", async () => {
    await startedPage(async (fake) => {
      await fake.sendPresetList(["Hall: Castle"], "Hall: Castle");
      await fake.sendMessage(11, "{broken");
      assert.equal(await display(fake), "Hall: Castle");
      assert.ok(fake.consoleErrors.some((t) => t.startsWith("Error parsing room presets:")), fake.consoleErrors.join("\n"));
    }, { presets: ["Hall: Castle"] });
  });

  test("names that look like markup are listed and shown literally and run nothing", async () => {
    const hostile = [
      '<img src=x onerror="window.__pwned=1">',
      '"><script>window.__pwned=2</script>',
      `a"b'c]\\`,
      "</option><option>injected",
      "Room: Hell's Kitchen Live A",
    ];
    await startedPage(async (fake) => {
      await fake.sendPresetList(hostile, hostile[0], hostile[1]);
      const seen = await fake.page.evaluate(() => ({
        options: [...document.getElementById("roomPresetList").options].map((o) => [o.text, o.value]),
        chosen: document.getElementById("roomPresetList").value,
        display: document.getElementById("roomPresetDisplay").textContent,
        elements: document.querySelectorAll("#roomPresetList *, #roomPresetDisplay *").length,
        pwned: window.__pwned,
      }));
      assert.deepEqual(seen.options, ["default", ...hostile].map((n) => [n, n]));
      assert.equal(seen.chosen, hostile[0]);
      assert.equal(seen.display, hostile[0]);
      assert.equal(seen.elements, 6, "only the six options");
      assert.equal(seen.pwned, undefined);
      // Chosen and loaded, the name goes back exactly as it came.
      await fake.page.click("#roomPresetDisplay");
      await fake.page.selectOption("#roomPresetList", { index: 3 });
      await fake.page.click("#roomPresetModalOk");
      await waitHidden(fake, "roomPresetsModal");
      assert.deepEqual((await fake.tagged(9)).map((m) => m.text), [hostile[2]]);
      assert.equal(await display(fake), hostile[2]);
      assert.equal(await fake.page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(fake.blocked, []);
    });
  });
});

describe("names beyond ASCII", () => {
  // Latin-1 letters, a letter and a sign above U+00FF, Greek, and a character outside the BMP.
  const names = ["Caf\u00e9", "S\u00e4len", "Z\u00fcrich \u20ac 2", "\u0391\u03af\u03b8\u03bf\u03c5\u03c3\u03b1 \u03a3\u03c5\u03bd\u03b1\u03c5\u03bb\u03b9\u03ce\u03bd", "Hall \u{1F3B9}"];

  async function choose(fake, name) {
    await fake.page.click("#roomPresetDisplay");
    await fake.page.selectOption("#roomPresetList", name);
    await fake.page.click("#roomPresetModalOk");
    await waitHidden(fake, "roomPresetsModal");
  }

  test("the chooser and the bar show each name as it was stored; load and star send its UTF-8 bytes", async () => {
    await startedPage(async (fake) => {
      for (const name of names) {
        // As after a project was restored with that preset.
        await fake.sendPresetList(names, name, "default");
        assert.deepEqual(await fake.page.evaluate(() =>
          [...document.getElementById("roomPresetList").options].map((o) => [o.text, o.value])),
        ["default", ...names].map((n) => [n, n]));
        assert.equal(await fake.page.locator("#roomPresetList").inputValue(), name);
        assert.equal(await display(fake), name);

        await choose(fake, name);
        await fake.page.click("#setDefaultRoomPresetBtn");
        const sent = [...await fake.tagged(9), ...await fake.tagged(7)];
        assert.deepEqual(sent.map((m) => [m.msgTag, m.ctrlTag, m.data]),
                         [[9, name.length, utf8Base64(name)], [7, name.length, utf8Base64(name)]], name);
        await fake.sendPresetList(names, name, name);
        assert.deepEqual([await display(fake), (await star(fake)).filled], [name, true], name);
        await fake.clearMessages();
      }
    });
  });

  test("a list that is not UTF-8 is read one byte per character", async () => {
    await startedPage(async (fake) => {
      const name = Buffer.from("Caf\u00e9", "latin1");
      await fake.sendMessage(11, Buffer.concat([
        Buffer.from('{"default":"default","presets":["default","'), name, Buffer.from('"],"selected":"'), name,
        Buffer.from('"}')]));
      assert.equal(await display(fake), "Caf\u00e9");
      await choose(fake, "Caf\u00e9");
      assert.deepEqual((await fake.tagged(9)).map((m) => m.data), [utf8Base64("Caf\u00e9")]);
    });
  });
});

describe("chooser", () => {
  test("Ok loads the chosen preset and shows its name", async () => {
    await startedPage(async (fake) => {
      await fake.page.click("#roomPresetDisplay");
      await fake.page.selectOption("#roomPresetList", "Hall: Castle");
      await fake.page.click("#roomPresetModalOk");
      await waitHidden(fake, "roomPresetsModal");
      const sent = await fake.tagged(9);
      assert.deepEqual(sent.map((m) => [m.text, m.ctrlTag]), [["Hall: Castle", 12]]);
      assert.equal(await display(fake), "Hall: Castle");
      assert.equal((await star(fake)).filled, false);
    }, { presets: ["Hall: Castle", "Studio: A"] });
  });

  test("Ok with an empty list loads the default preset", async () => {
    await startedPage(async (fake) => {
      await fake.sendMessage(11, []);
      assert.equal(await fake.page.evaluate(() => document.getElementById("roomPresetList").options.length), 0);
      await fake.page.click("#roomPresetDisplay");
      await fake.page.click("#roomPresetModalOk");
      await waitHidden(fake, "roomPresetsModal");
      assert.deepEqual((await fake.tagged(9)).map((m) => [m.text, m.ctrlTag]), [["default", 7]]);
    });
  });

  test("closing it any other way sends nothing", async () => {
    await startedPage(async (fake) => {
      await fake.page.click("#roomPresetDisplay");
      await fake.page.selectOption("#roomPresetList", "Hall: Castle");
      await fake.page.click("#roomPresetsModal .btn-close");
      await waitHidden(fake, "roomPresetsModal");
      assert.deepEqual(await fake.tagged(9), []);
      assert.equal(await display(fake), "default");
    }, { presets: ["Hall: Castle"] });
  });
});

describe("default star", () => {
  test("sets the shown preset as default, then unsets it with empty data", async () => {
    await startedPage(async (fake) => {
      await fake.sendPresetList(["Hall: Castle"], "Hall: Castle", "default");
      assert.deepEqual(await star(fake), { filled: false, title: "Set as Default", colour: (await star(fake)).colour });
      await fake.page.click("#setDefaultRoomPresetBtn");
      assert.deepEqual(await star(fake), { filled: true, title: "Unset as Default", colour: "rgb(255, 67, 205)" });
      await fake.page.click("#setDefaultRoomPresetBtn");
      const sent = await fake.tagged(7);
      assert.deepEqual(sent.map((m) => [m.text, m.ctrlTag, m.data]), [
        ["Hall: Castle", 12, Buffer.from("Hall: Castle").toString("base64")],
        ["", 0, ""],
      ]);
      assert.equal((await star(fake)).filled, false);
    });
  });

  test("a default the plug-in could not store: its list naming the old default outlines the star again", async () => {
    await startedPage(async (fake) => {
      await fake.sendPresetList(["Hall: Castle"], "Hall: Castle", "default");
      await fake.page.click("#setDefaultRoomPresetBtn");
      assert.equal((await star(fake)).filled, true);
      await fake.sendPresetList(["Hall: Castle"], "Hall: Castle", "default");
      assert.deepEqual([(await star(fake)).filled, (await star(fake)).title], [false, "Set as Default"]);
    });
  });

  test("unsetting while the default preset is shown empties the star until the plug-in answers", async () => {
    await startedPage(async (fake) => {
      assert.equal((await star(fake)).filled, true);
      await fake.page.click("#setDefaultRoomPresetBtn");
      assert.deepEqual((await fake.tagged(7)).map((m) => m.data), [""]);
      assert.equal((await star(fake)).filled, false);
      await fake.sendPresetList([], "default", "default");
      assert.equal((await star(fake)).filled, true);
    });
  });
});

describe("about box and theme", () => {
  async function openAbout(fake) {
    await fake.page.click("#footerProductLogo");
    await poll(async () => (await isShown(fake, "aboutModal")) &&
      fake.page.evaluate(() => document.querySelector("#aboutModal .modal-dialog").getAnimations().length === 0),
    { message: "the about box to open" });
  }

  async function closeAbout(fake) {
    await fake.page.click("#aboutModalOk");
    await waitHidden(fake, "aboutModal");
  }

  const theme = (fake) => fake.page.evaluate(() => document.documentElement.dataset.bsTheme);

  test("shows the first plug-in information only, literally", async () => {
    await withPage({}, async (fake) => {
      await fake.startUp({ plugInfo: { version: "2.0.0", copyright: "<b>x</b> $& $' \u00a9 Tarvik", buildDate: "Apr 14 2026" } });
      await fake.sendPlugInfo({ version: "9.9.9", copyright: "other", buildDate: "Jan 1 2030" });
      await openAbout(fake);
      const text = await fake.page.locator("#aboutModal .about-text").innerText();
      assert.equal(text, "Version 2.0.0\n<b>x</b> $& $' \u00a9 Tarvik\nBuilt on Apr 14 2026");
      assert.equal(await fake.page.evaluate(() => document.querySelectorAll("#aboutModal b").length), 0);
    });
  });

  test("opened three times, one theme change sends one preference message", async () => {
    await startedPage(async (fake) => {
      for (let i = 0; i < 3; i++) {
        await openAbout(fake);
        assert.equal(await fake.page.locator("#dark").inputValue(), "1");
        await closeAbout(fake);
      }
      await openAbout(fake);
      await fake.page.selectOption("#dark", "2");
      assert.equal(await theme(fake), "dark");
      await closeAbout(fake);
      const sent = await fake.tagged(999);
      assert.deepEqual(sent.map((m) => [m.text, m.ctrlTag]), [['{"dark":"2"}', -1]]);
      await openAbout(fake);
      assert.equal(await fake.page.locator("#dark").inputValue(), "2");
    }, { plugInfo: { dark: 1 } });
  });

  const followCases = [
    { mode: 0, light: "light", dark: "dark" },
    { mode: 1, light: "light", dark: "light" },
    { mode: 2, light: "dark", dark: "dark" },
  ];
  for (const c of followCases) {
    test(`theme preference ${c.mode} with the system scheme light, then dark`, async () => {
      await withPage({ colorScheme: "light" }, async (fake) => {
        assert.equal(await theme(fake), "dark", "the markup's theme until the preference arrives");
        await fake.startUp({ plugInfo: { dark: c.mode } });
        assert.equal(await theme(fake), c.light);
        await fake.page.emulateMedia({ colorScheme: "dark" });
        await poll(async () => (await theme(fake)) === c.dark, { message: `theme ${c.dark}` });
        await fake.page.emulateMedia({ colorScheme: "light" });
        await poll(async () => (await theme(fake)) === c.light, { message: `theme ${c.light}` });
        assert.deepEqual(await fake.tagged(999), []);
      });
    });
  }

  test("a theme the plug-in could not store: its answer sets the page and the open list back", async () => {
    await withPage({ colorScheme: "dark" }, async (fake) => {
      await fake.startUp({ plugInfo: { dark: 1 } });
      await openAbout(fake);
      await fake.page.selectOption("#dark", "2");
      assert.equal(await theme(fake), "dark");
      // The preferences were not written: the plug-in sends its information again, with the
      // theme it still holds.
      await fake.sendPlugInfo({ dark: 1 });
      assert.equal(await theme(fake), "light");
      assert.equal(await fake.page.locator("#dark").inputValue(), "1");
      assert.equal(await isShown(fake, "aboutModal"), true);
      await closeAbout(fake);
      await openAbout(fake);
      assert.equal(await fake.page.locator("#dark").inputValue(), "1");
    });
  });

  test("Auto chosen in the about box follows the system from then on", async () => {
    await withPage({ colorScheme: "dark" }, async (fake) => {
      await fake.startUp({ plugInfo: { dark: 1 } });
      await openAbout(fake);
      await fake.page.selectOption("#dark", "0");
      assert.equal(await theme(fake), "dark");
      await closeAbout(fake);
      await fake.page.emulateMedia({ colorScheme: "light" });
      await poll(async () => (await theme(fake)) === "light", { message: "light theme" });
    });
  });
});

describe("editor size", () => {
  test("the handle asks for sizes between half and twice the set-up width, keeping its ratio", async () => {
    await startedPage(async (fake) => {
      const handle = await fake.page.locator("#resizeHandle").boundingBox();
      assert.deepEqual([handle.x + handle.width, handle.y + handle.height, handle.width, handle.height], [1024, 768, 48, 48]);
      await fake.page.mouse.move(handle.x + 24, handle.y + 24);
      await fake.page.mouse.down();
      const sizes = [];
      for (const x of [900, 3000, 100, 800]) {
        await fake.page.mouse.move(x, 700);
        sizes.push(JSON.parse((await fake.tagged(-99)).at(-1).text));
      }
      assert.deepEqual(sizes, [{ x: 900, y: 675 }, { x: 2048, y: 1536 }, { x: 512, y: 384 }, { x: 800, y: 600 }]);
      await fake.page.mouse.up();
      const count = (await fake.tagged(-99)).length;
      await fake.page.mouse.move(600, 600);
      // A press that ends outside the window stops resizing at the next move without a button.
      await fake.page.mouse.move(handle.x + 24, handle.y + 24);
      await fake.page.mouse.down();
      await fake.page.mouse.move(700, 600);
      await fake.page.evaluate(() => window.dispatchEvent(new MouseEvent("mousemove", { clientX: 650, buttons: 0 })));
      await fake.page.evaluate(() => window.dispatchEvent(new MouseEvent("mousemove", { clientX: 640, buttons: 1 })));
      assert.equal((await fake.tagged(-99)).length, count + 1);
      await fake.page.mouse.up();
      assert.ok((await fake.tagged(-99)).every((m) => m.ctrlTag === -1));
    });
  });

  const screens = [
    { name: "a screen 800 pixels high asks once for 800 x 600", screen: { width: 1280, height: 800 }, sent: ['{"x":800,"y":600}'] },
    { name: "a screen 1080 pixels high asks for nothing", screen: { width: 1920, height: 1080 }, sent: [] },
  ];
  for (const c of screens) {
    test(c.name, async () => {
      await withPage({ screen: c.screen }, async (fake) => {
        await fake.sendPlugInfo();
        assert.deepEqual(await fake.tagged(-99), [], "nothing before the controls are set up");
        await fake.startUp();
        await fake.sendParamList();
        assert.deepEqual((await fake.tagged(-99)).map((m) => m.text), c.sent);
      });
    });
  }

  test("no handle on iPad or iPhone", async () => {
    await withPage({ userAgent: "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", screen: { width: 1024, height: 768 } }, async (fake) => {
      await fake.startUp();
      assert.equal(await fake.page.locator("#resizeHandle").count(), 0);
      assert.deepEqual((await fake.tagged(-99)).map((m) => m.text), ['{"x":800,"y":600}']);
    });
  });
});
