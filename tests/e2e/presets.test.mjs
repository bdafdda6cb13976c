// Presets, preferences and state through the page: saving from the dialog, loading with the
// chooser, the default star, the theme, a preset named like markup, a name beyond ASCII in both
// editor flavours, and a state restore while the editor is open.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { fieldText, fields, fieldsMatch, paramSteps, waitForEditor } from "./harness.mjs";
import { openModal, poll, presetListShown, useBrowser, withEditor } from "./common.mjs";

useBrowser();

const near = (a, b) => Math.abs(a - b) < 1e-9;

async function prefsText(host) {
  return (await host.cmd("readPrefs")).text;
}

async function choosePreset(page, name) {
  await openModal(page, "#roomPresetDisplay", "roomPresetsModal");
  await page.selectOption("#roomPresetList", name);
  await page.click("#roomPresetModalOk");
  await page.locator("#roomPresetsModal").waitFor({ state: "hidden" });
}

describe("presets and preferences", () => {
  test("a preset saved from the dialog is stored, listed and loads back; the star and the theme write the preferences", async () => {
    await withEditor("macOS", async (host) => {
      const page = host.page;
      await host.cmd("automate", { idx: 2, plain: 7.5 });
      await poll(async () => (await fieldText(page, "roomWidth")) === "7.5", { message: "Room Width 7.5" });

      await openModal(page, "#saveRoomPresetBtn", "saveRoomPresetModal");
      await page.keyboard.type("My Room");
      await page.click("#confirmSaveRoomPresetBtn");
      await poll(async () => (await host.cmd("listSettings")).files.includes("Presets/My Room.json"),
                 { message: "the preset file" });
      const text = readFileSync(join(host.hello.settingsFolder, "Presets", "My Room.json"), "utf8");
      const saved = JSON.parse(text);
      assert.equal(saved.name, "My Room");
      assert.equal(Object.keys(saved.params).length, 47);
      assert.equal(saved.params.roomWidth, 7.5);
      assert.ok(text.startsWith('{\n  "name": "My Room",\n  "params": {\n    "dryWet": 50.0,\n'), text.slice(0, 80));
      assert.ok(text.endsWith("\n  }\n}"), "indented by two blanks, no line break at the end");
      await poll(async () => (await presetListShown(page)).includes("My Room"), { message: "the list to gain the preset" });

      await host.cmd("automate", { idx: 2, plain: 9 });
      await poll(async () => (await fieldText(page, "roomWidth")) === "9", { message: "Room Width 9" });
      await choosePreset(page, "My Room");
      await poll(async () => near((await host.param(2)).plain, 7.5), { message: "the preset's width in the plug-in" });
      await poll(async () => (await fieldText(page, "roomWidth")) === "7.5", { message: "the preset's width in the field" });
      await poll(async () => (await page.locator("#roomPresetDisplay").textContent()) === "My Room",
                 { message: "the preset's name in the bar" });

      await page.click("#setDefaultRoomPresetBtn");
      await poll(async () => (await prefsText(host)) === '{"dark":0,"defaultRoomPreset":"My Room"}',
                 { message: "the default preset in preferences.json" });

      await openModal(page, "#footerProductLogo", "aboutModal");
      await page.selectOption("#dark", "2");
      await poll(async () => (await prefsText(host)) === '{"dark":2,"defaultRoomPreset":"My Room"}',
                 { message: "the theme in preferences.json" });
      assert.equal(await page.evaluate(() => document.documentElement.dataset.bsTheme), "dark");
    }, { contextOptions: { colorScheme: "light" } });
  });

  test("a preset named like markup is listed and shown literally and runs nothing", async () => {
    const name = '<img src=x onerror="window.__pwned=1"><b>Bold</b>';
    await withEditor("macOS", async (host) => {
      const page = host.page;
      // Stored under the file name the store gives that name, so it can be loaded.
      const file = join(host.hello.settingsFolder, "Presets", `${name.replace(/["*/:<>?\\|]/g, "_")}.json`);
      writeFileSync(file, JSON.stringify({ name, params: { roomWidth: 11 } }));
      await openModal(page, "#saveRoomPresetBtn", "saveRoomPresetModal");
      await page.keyboard.type("Another");
      await page.click("#confirmSaveRoomPresetBtn");  // the answer brings the new list
      await poll(async () => (await presetListShown(page)).includes(name), { message: "the markup name in the list" });
      await choosePreset(page, name);
      await poll(async () => (await page.locator("#roomPresetDisplay").textContent()) === name,
                 { message: "the markup name in the bar" });
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await page.evaluate(() => document.querySelectorAll("img[src=x], b").length), 0);
      await poll(async () => near((await host.param(2)).plain, 11), { message: "the preset applied" });
    });
  });
});

describe("names beyond ASCII", () => {
  const name = "Z\u00fcrich \u20ac 2";
  const barShows = (page) => page.evaluate(() => ({
    display: document.getElementById("roomPresetDisplay").textContent,
    chosen: document.getElementById("roomPresetList").value,
    star: document.querySelector("#setDefaultRoomPresetBtn .bi").classList.contains("bi-star-fill"),
  }));
  const flavours = [{ save: "macOS", reopen: "Windows" }, { save: "Windows", reopen: "macOS" }];
  for (const c of flavours) {
    test(`${c.save}: a name with letters above U+007F is saved, listed, loaded and made the default as typed; ${c.reopen} shows it`, async () => {
      await withEditor(c.save, async (host) => {
        let page = host.page;
        await host.cmd("automate", { idx: 2, plain: 7.5 });
        await poll(async () => (await fieldText(page, "roomWidth")) === "7.5", { message: "Room Width 7.5" });
        await openModal(page, "#saveRoomPresetBtn", "saveRoomPresetModal");
        await page.keyboard.type(name);
        await page.click("#confirmSaveRoomPresetBtn");
        await poll(async () => (await host.cmd("listSettings")).files.includes(`Presets/${name}.json`),
                   { message: "the preset file" });
        const saved = JSON.parse(readFileSync(join(host.hello.settingsFolder, "Presets", `${name}.json`), "utf8"));
        assert.deepEqual([saved.name, saved.params.roomWidth], [name, 7.5]);
        await poll(async () => (await presetListShown(page)).includes(name), { message: "the list to gain the preset" });

        await host.cmd("automate", { idx: 2, plain: 9 });
        await poll(async () => (await fieldText(page, "roomWidth")) === "9", { message: "Room Width 9" });
        await choosePreset(page, name);
        await poll(async () => near((await host.param(2)).plain, 7.5), { message: "the preset's width in the plug-in" });
        await poll(async () => (await fieldText(page, "roomWidth")) === "7.5", { message: "the preset's width in the field" });

        await page.click("#setDefaultRoomPresetBtn");
        await poll(async () => JSON.parse((await prefsText(host)) || "{}").defaultRoomPreset === name,
                   { message: "the default preset in preferences.json" });
        await poll(async () => (await barShows(page)).star, { message: "the filled star" });

        await host.closeEditor();
        await host.openEditor(c.reopen);
        await waitForEditor(host);
        page = host.page;
        assert.deepEqual(await barShows(page), { display: name, chosen: name, star: true });
      });
    });
  }
});

describe("state", () => {
  test("a state restored while the editor is open shows in every field", async () => {
    await withEditor("Windows", async (host) => {
      const page = host.page;
      const steps = await paramSteps(page);
      const { state } = await host.cmd("saveState");
      const saved = await host.params();

      // Every parameter away from its saved value, as the page shows it.
      for (let idx = 0; idx < 47; idx++) {
        const { normalized } = await host.param(idx);
        await host.cmd("automate", { idx, normalized: normalized > 0.5 ? 0.13 : 0.87 });
      }
      const changed = await host.params();
      changed.forEach((v, idx) => assert.ok(Math.abs(v - saved[idx]) > steps[idx] / 2, `parameter ${idx} changed`));
      await poll(async () => fieldsMatch(await fields(page), changed, steps), { message: "the changed values shown" });

      await host.cmd("restoreState", { state });
      assert.deepEqual(await host.params(), saved);
      await poll(async () => fieldsMatch(await fields(page), saved, steps), { message: "the restored values shown" });
    });
  });
});
