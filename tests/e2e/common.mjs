// What the end-to-end test files share: one browser per file, one host per test with a settings
// folder of its own, and the checks every test ends with.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before } from "node:test";
import { WebHost, launchBrowser, poll, waitForEditor } from "./harness.mjs";

let browser;

export function useBrowser() {
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });
}

// Runs body(host) against a fresh host; afterwards no script may have failed, nothing but the
// editor's own document may have loaded, and the host must end cleanly.
export async function withHost(options, body) {
  const host = await WebHost.start(browser, options);
  let failure = null;
  try {
    await body(host);
    assert.deepEqual(host.driver.errors, [], "script errors");
    assert.deepEqual(host.driver.blocked, [], "requests other than the editor's document");
  } catch (e) {
    failure = e;
  }
  const ended = await host.stop();
  if (failure) {
    if (host.stderr) failure.message += `\nhost stderr:\n${host.stderr}`;
    throw failure;
  }
  assert.deepEqual(ended, { code: 0, signal: null }, `the host's end; stderr:\n${host.stderr}`);
}

// A host whose editor is open in the flavour and shows the plug-in's values.
export async function withEditor(flavour, body, options = {}) {
  await withHost(options, async (host) => {
    await host.openEditor(flavour);
    await waitForEditor(host);
    await body(host);
  });
}

// The names of the presets in the settings folder, in the store's order: letters compared
// without case first, then the bytes as they are.
export function storedPresetNames(settingsFolder) {
  const folder = join(settingsFolder, "Presets");
  const names = readdirSync(folder)
    .filter((f) => f.endsWith(".json") && f.length > 5)
    .map((f) => {
      try {
        const doc = JSON.parse(readFileSync(join(folder, f), "utf8"));
        if (typeof doc.name === "string") return doc.name;
      } catch {
        // listed under its file name
      }
      return f.slice(0, -5);
    });
  const lower = (s) => Buffer.from(s.replace(/[A-Z]/g, (c) => c.toLowerCase()));
  return names.sort((a, b) => Buffer.compare(lower(a), lower(b)) || Buffer.compare(Buffer.from(a), Buffer.from(b)));
}

export async function presetListShown(page) {
  return page.evaluate(() => [...document.getElementById("roomPresetList").options].map((o) => o.value));
}

// Waits until the host has printed at least n lines; returns them all.
export async function printedLines(host, n) {
  await poll(() => host.stdout.length >= n, { message: `${n} printed lines (have: ${JSON.stringify(host.stdout)})` });
  return host.stdout.slice();
}

export async function openModal(page, trigger, modal) {
  await page.click(trigger);
  await poll(() => page.evaluate((id) => {
    const el = document.getElementById(id);
    return el.classList.contains("show") && el.querySelector(".modal-dialog").getAnimations().length === 0;
  }, modal), { message: `${modal} to open` });
}

export { poll };
