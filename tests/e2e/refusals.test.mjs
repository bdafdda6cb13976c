// Saves the real plug-in refuses or cannot write, through the page: the save dialog stays open
// and says why, the star and the theme go back to what the preferences hold, and the host's
// stderr carries one line per refusal. The settings lock is held by another process (flock(1)),
// as a host stopped in a debugger would hold it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { openModal, poll, presetListShown, useBrowser, withEditor } from "./common.mjs";

useBrowser();

const saveDialog = (page) => page.evaluate(() => ({
  open: document.getElementById("saveRoomPresetModal").classList.contains("show"),
  invalid: document.getElementById("roomPresetNameInput").classList.contains("is-invalid"),
  line: document.getElementById("roomPresetNameFeedback").textContent,
  name: document.getElementById("roomPresetNameInput").value,
}));

const starFilled = (page) =>
  page.evaluate(() => document.querySelector("#setDefaultRoomPresetBtn .bi").classList.contains("bi-star-fill"));

async function choosePreset(page, name) {
  await openModal(page, "#roomPresetDisplay", "roomPresetsModal");
  await page.selectOption("#roomPresetList", name);
  await page.click("#roomPresetModalOk");
  await page.locator("#roomPresetsModal").waitFor({ state: "hidden" });
  await poll(async () => (await page.locator("#roomPresetDisplay").textContent()) === name, { message: `${name} shown` });
}

async function save(page, name) {
  await openModal(page, "#saveRoomPresetBtn", "saveRoomPresetModal");
  await page.fill("#roomPresetNameInput", name);
  await page.click("#confirmSaveRoomPresetBtn");
}

// Holds the settings folder's lock in another process until the returned function is called.
async function holdSettingsLock(settingsFolder) {
  // --no-fork: flock becomes the command, so killing that one process releases the lock.
  const child = spawn("flock", ["--no-fork", join(settingsFolder, ".tarvik.lock"),
                                "sh", "-c", "echo held; exec sleep 600"],
                      { stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`flock ended (${code})`)));
    child.stdout.once("data", resolve);
  });
  child.removeAllListeners("exit");
  return () => {
    child.stdout.destroy();
    child.kill("SIGKILL");
  };
}

describe("refused saves", () => {
  for (const flavour of ["macOS", "Windows"]) {
    test(`${flavour}: a name whose file holds another preset is refused; the dialog stays open and says why`, async () => {
      await withEditor(flavour, async (host) => {
        const page = host.page;
        await save(page, "a:b");
        await poll(async () => !(await saveDialog(page)).open, { message: "the first save's dialog to close" });
        const file = join(host.hello.settingsFolder, "Presets", "a_b.json");
        const before = readFileSync(file, "utf8");

        await save(page, "a_b");
        await poll(async () => (await saveDialog(page)).invalid, { message: "the refusal" });
        assert.deepEqual(await saveDialog(page), {
          open: true, invalid: true, name: "a_b",
          line: 'Preset not saved: the name shares its file with the preset "a:b"',
        });
        assert.equal(readFileSync(file, "utf8"), before);
        assert.deepEqual((await presetListShown(page)).filter((n) => n.startsWith("a")), ["a:b"]);
        assert.match(host.stderr, /^Preset not saved: the name shares its file with the preset "a:b"$/m);

        // Another name goes through, and the dialog closes.
        await page.fill("#roomPresetNameInput", "a_c");
        await page.click("#confirmSaveRoomPresetBtn");
        await poll(async () => !(await saveDialog(page)).open, { message: "the dialog to close" });
        await poll(async () => (await presetListShown(page)).includes("a_c"), { message: "the list to gain a_c" });
      });
    });
  }

  test("while another process holds the settings lock, the save, the star and the theme keep what holds", async () => {
    await withEditor("macOS", async (host) => {
      const page = host.page;
      const prefs = async () => (await host.cmd("readPrefs")).text;
      const lock = join(host.hello.settingsFolder, ".tarvik.lock");
      const said = (what) => host.stderr.includes(`${what} not saved: the settings lock file '${lock}' is held by another instance or process\n`);
      await choosePreset(page, "Hall: Club");
      const before = await prefs();
      const release = await holdSettingsLock(host.hello.settingsFolder);
      try {
        await save(page, "Locked Room");
        await poll(async () => (await saveDialog(page)).invalid, { message: "the refusal", timeout: 30000 });
        assert.equal((await saveDialog(page)).line,
                     "Preset not saved: the settings are locked by another instance or program; try again");
        assert.ok(said("Preset"), host.stderr);
        await page.click("#saveRoomPresetModal .btn-close");
        await poll(async () => !(await saveDialog(page)).open, { message: "the dialog to close" });

        // The star fills at the click and empties again with the plug-in's answer.
        await page.click("#setDefaultRoomPresetBtn");
        await poll(() => said("Default room preset"), { message: "the star's refusal", timeout: 30000 });
        await poll(async () => !(await starFilled(page)), { message: "the star empty again" });

        await openModal(page, "#footerProductLogo", "aboutModal");
        await page.selectOption("#dark", "2");
        await poll(() => said("Theme"), { message: "the theme's refusal", timeout: 30000 });
        await poll(async () => (await page.evaluate(() => document.getElementById("dark").value)) === "0",
                   { message: "the theme list back on Auto" });
        assert.equal(await page.evaluate(() => document.documentElement.dataset.bsTheme), "light");
        assert.equal(await prefs(), before);
      } finally {
        release();
      }
    }, { contextOptions: { colorScheme: "light" } });
  });
});
