// Headless Chromium for the page tests, the screenshots and the page benchmark: Debian's
// chromium driven by playwright-core (no browser is ever downloaded), with the editor page
// served from a routed address and every other request aborted and counted, so the tests show
// that the page needs no network.
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const buildDir = resolve(webDir, "..", "build");

export const kChromiumPath = process.env.CHROMIUM_PATH || "/usr/bin/chromium";
export const kEditorHtmlPath = process.env.TARVIK_EDITOR_HTML || join(buildDir, "editor.html");
export const kParamListPath = process.env.TARVIK_PARAM_LIST || join(buildDir, "page-test", "param-list.json");
export const kBuildDir = buildDir;

// The address the page is loaded from; nothing is ever served from it but the page.
export const kPageUrl = "http://editor.tarvik.invalid/editor.html";

// Flags for a closed network: no background connections, no first-run or sync services.
const kChromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-default-apps",
  "--disable-extensions",
  "--mute-audio",
];

// Playwright gives each launch its own fresh user-data folder.
export async function launchBrowser() {
  return chromium.launch({ executablePath: kChromiumPath, headless: true, args: kChromiumArgs });
}

export function readEditorHtml() {
  return readFileSync(kEditorHtmlPath);
}

// A new browser context whose only reachable address is the page. Returns { context, blocked },
// where blocked lists the addresses of every request that was aborted.
export async function newPageContext(browser, options = {}) {
  const { html = readEditorHtml(), ...contextOptions } = options;
  const context = await browser.newContext({
    viewport: { width: 1024, height: 768 },
    screen: { width: 1920, height: 1080 },
    colorScheme: "dark",
    ...contextOptions,
  });
  const blocked = [];
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url === kPageUrl) {
      return route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html });
    }
    blocked.push(url);
    return route.abort();
  });
  return { context, blocked };
}

// Polls fn (sync or async) until it returns a truthy value; throws with the last value when
// the deadline passes. For waiting on what the page does, never on a fixed time.
export async function poll(fn, { timeout = 10000, interval = 20, message = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${message} (last: ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, interval));
  }
}
