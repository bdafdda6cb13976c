// Opening the editor in a real browser, in both web-view flavours: what the page shows, what the
// host printed, the Windows key forwarding, and a host running under a comma locale.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import { kDidFinishLine, kReadyLines, fieldText, waitForEditor } from "./harness.mjs";
import { openModal, poll, presetListShown, printedLines, storedPresetNames, useBrowser, withEditor, withHost } from "./common.mjs";

useBrowser();

const kStartupLines = kReadyLines.slice(1);  // a start-up without a ready report

describe("opening the editor", () => {
  const flavours = [
    // macOS: the page reports ready once its document is parsed and again after its load
    // event; the finished navigation only prints.
    { flavour: "macOS", lines: [...kReadyLines, kDidFinishLine, ...kReadyLines] },
    // Windows: the page's own report, then the completed navigation starts it once more.
    { flavour: "Windows", lines: [...kReadyLines, ...kStartupLines] },
  ];
  for (const c of flavours) {
    test(`${c.flavour}: the page shows the plug-in's controls, values, presets and version`, async () => {
      await withEditor(c.flavour, async (host) => {
        const page = host.page;
        assert.equal(await page.evaluate(() => {
          let n = 0;
          for (let i = 0; i < 47; i++) n += GetControlByParamId(i).length;
          return n;
        }), 47);
        const shown = {};
        for (const id of ["roomWidth", "roomDepth", "roomHeight", "dryWet"]) shown[id] = await fieldText(page, id);
        assert.deepEqual(shown, { roomWidth: "5", roomDepth: "6", roomHeight: "3", dryWet: "50" });

        const stored = storedPresetNames(host.hello.settingsFolder);
        assert.equal(stored.length, 31);
        assert.deepEqual(await presetListShown(page), ["default", ...stored]);
        assert.equal(await page.locator("#roomPresetDisplay").textContent(), "default");

        await openModal(page, "#footerProductLogo", "aboutModal");
        assert.match(await page.locator("#aboutModal .about-text").innerText(), /^Version 2\.0\.0\n/);

        assert.deepEqual(await printedLines(host, c.lines.length), c.lines);
      });
    });
  }
});

describe("Windows key forwarding", () => {
  const keyMessages = (host) => host.driver.posted.map((t) => JSON.parse(t)).filter((m) => m.msg === "SKPFUI");
  // Waits for the page's release message of key (each key's messages come before it), then asks
  // the host, whose answer follows every page message before it on the pipe.
  async function postedAfterRelease(host, key) {
    await poll(() => keyMessages(host).some((m) => m.utf8 === key && m.isUp), { message: `the release of ${key}` });
    return (await host.cmd("postedKeys")).keys;
  }
  const spaceBar = { msg: 0x0100, wParam: 0x20, lParam: 0 };

  test("typing into fields and lone modifiers post nothing; other keys post one space-bar key-down each", async () => {
    await withEditor("Windows", async (host) => {
      const page = host.page;
      // A number field: the keys still reach the plug-in as key messages, but not the host.
      await page.focus("#roomHeight");
      await page.keyboard.press("End");
      await postedAfterRelease(host, "End");
      const before = keyMessages(host).length;
      await page.keyboard.type("12");
      await postedAfterRelease(host, "2");
      assert.deepEqual(keyMessages(host).slice(before).map((m) => [m.utf8, m.isUp]),
                       [["1", false], ["1", true], ["2", false], ["2", true]]);
      // A select and the preset name's text field.
      await page.focus("#listeningMode");
      await page.keyboard.press("x");
      await openModal(page, "#saveRoomPresetBtn", "saveRoomPresetModal");
      await page.keyboard.type("ab");
      await page.keyboard.press("Escape");
      await page.locator("#saveRoomPresetModal").waitFor({ state: "hidden" });
      // Shift alone, as for a fine drag, with nothing focused.
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      await page.keyboard.press("Shift");
      assert.deepEqual(await postedAfterRelease(host, "Shift"), []);

      // The space bar and a letter on the page itself: the host's space bar, once each.
      await page.keyboard.press(" ");
      await page.keyboard.press("a");
      assert.deepEqual(await postedAfterRelease(host, "a"), [spaceBar, spaceBar]);

      // One ready report and one completed navigation started the page; nothing else did.
      assert.equal(host.stdout.filter((l) => l === "OnWebContentLoaded called!").length, 2);
      assert.equal(host.stdout.filter((l) => l === kDidFinishLine).length, 0);
    });
  });
});

// A locale whose decimal separator is a comma, built into a folder of its own; null when the
// system cannot build one.
function buildCommaLocale() {
  const folder = mkdtempSync(join(tmpdir(), "tarvik-locale-"));
  try {
    execFileSync("localedef", ["-i", "de_DE", "-f", "UTF-8", join(folder, "de_DE.UTF-8")], { stdio: "ignore" });
    return folder;
  } catch {
    rmSync(folder, { recursive: true, force: true });
    return null;
  }
}

describe("a host under a comma locale", () => {
  test("changes nothing the page sees", async (t) => {
    const locales = buildCommaLocale();
    if (!locales) return t.skip("localedef cannot build de_DE.UTF-8 here");
    try {
      const env = { LOCPATH: locales, LC_ALL: "de_DE.UTF-8" };
      await withHost({ env, args: ["--setlocale"] }, async (host) => {
        assert.equal(host.hello.decimalPoint, ",", "the host runs under the comma locale");
        await host.openEditor("macOS");
        await waitForEditor(host);
        const page = host.page;
        // Values with decimals both ways, and a level the room view draws.
        await host.cmd("automate", { idx: 2, plain: 7.3 });
        await poll(async () => (await fieldText(page, "roomWidth")) === "7.3", { message: "Room Width 7.3" });
        await page.locator("#roomDepth").fill("8.7");
        await page.keyboard.press("Tab");
        await poll(async () => Math.abs((await host.param(3)).plain - 8.7) < 1e-9, { message: "Room Depth 8.7 in the plug-in" });
        await host.cmd("setLevel", { level: 0.5 });
        await poll(() => page.evaluate(() => document.querySelectorAll("#wavesGraphics path").length > 0),
                   { message: "level arcs" });
        await host.cmd("setLevel", { level: 0 });
      });
    } finally {
      rmSync(locales, { recursive: true, force: true });
    }
  });
});
