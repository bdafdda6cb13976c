// The editor end to end: tarvik-webhost (the real plug-in in OfflineHost) in a child process of
// its own, its editor in Debian's headless Chromium through the pipe web view's driver, and the
// host's commands. Standard output of the host carries the editor's diagnostic lines; the pipe
// (the child's file descriptor 3) carries the web view and the commands.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { WebViewDriver } from "../../platform/webview/driver.mjs";
import { kBuildDir, launchBrowser, poll } from "../../web/test/browser.mjs";

export { launchBrowser, poll };

export const kWebHostPath = process.env.TARVIK_WEBHOST || join(kBuildDir, "tarvik-webhost");

// The diagnostic lines of one start-up of the editor page, as its ready report brings it.
export const kReadyLines = [
  "Received JSREADY message from JavaScript - DOM is ready!",
  "OnWebContentLoaded called!",
  "WebView is now ready!",
  "Sending params via SendJSONFromDelegate",
];
export const kDidFinishLine = "didFinishNavigation called - waiting for JSREADY message from JavaScript";

export class WebHost {
  // Starts a host with a settings folder of its own. options.env: more environment for the
  // host; options.args: its arguments; options.contextOptions: for the browser contexts.
  static async start(browser, { env = {}, args = [], contextOptions = {} } = {}) {
    const dataHome = mkdtempSync(join(tmpdir(), "tarvik-e2e-"));
    const child = spawn(kWebHostPath, args, {
      stdio: ["ignore", "pipe", "pipe", "pipe"],
      env: { ...process.env, XDG_DATA_HOME: dataHome, ...env },
    });
    const host = new WebHost(browser, child, dataHome, contextOptions);
    host.hello = await host._hello;
    if (host.hello.error) throw new Error(`the plug-in could not be created: ${host.hello.error}`);
    return host;
  }

  constructor(browser, child, dataHome, contextOptions) {
    this.child = child;
    this.dataHome = dataHome;
    this.stdout = [];  // lines the host printed
    this.stderr = "";
    this._pending = new Map();
    this._nextId = 1;
    const pipe = child.stdio[3];
    this.driver = new WebViewDriver({
      browser,
      send: (m) => pipe.write(`${JSON.stringify(m)}\n`),
      contextOptions,
    });
    this._hello = new Promise((resolve, reject) => {
      this._helloResolve = resolve;
      child.once("exit", (code) => reject(new Error(`tarvik-webhost ended (${code}): ${this.stderr}`)));
    });
    this.exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (s) => { this.stderr += s; });
    createInterface({ input: child.stdout }).on("line", (line) => this.stdout.push(line));
    createInterface({ input: pipe, crlfDelay: Infinity }).on("line", (line) => this._received(line));
    // A host that ends while messages are still on their way resets the pipe; its exit status
    // tells the rest.
    for (const stream of [pipe, child.stdout, child.stderr]) stream.on("error", () => {});
  }

  _received(line) {
    let m;
    try {
      m = JSON.parse(line);
    } catch {
      this.driver.errors.push({ text: `host sent a line that is not JSON: ${line.slice(0, 100)}`, script: null });
      return;
    }
    if (m.t === "hello") return this._helloResolve(m);
    if (m.t === "reply") {
      const pending = this._pending.get(m.id);
      this._pending.delete(m.id);
      if (pending) pending(m);
      return;
    }
    this.driver.handle(m);
  }

  // One command; resolves with the reply, rejects when the host refuses it.
  async cmd(op, args = {}) {
    const id = this._nextId++;
    const reply = new Promise((resolve) => this._pending.set(id, resolve));
    this.child.stdio[3].write(`${JSON.stringify({ t: "cmd", id, op, ...args })}\n`);
    const r = await Promise.race([reply, this.exited.then(() => ({ ok: false, error: `host ended: ${this.stderr}` }))]);
    if (!r.ok) throw new Error(`${op}: ${r.error}`);
    return r;
  }

  get page() {
    return this.driver.page;
  }

  // Opens the editor in a flavour ("macOS" or "Windows"); resolves once its web view exists.
  async openEditor(flavour) {
    this.startupsBeforeOpening = this.startups();
    const { view } = await this.cmd("openEditor", { flavour });
    await poll(() => this.driver.view && this.driver.view.id === view, { message: "the web view to open" });
    return view;
  }

  async closeEditor() {
    await this.cmd("closeEditor");
    await poll(() => this.driver.view === null, { message: "the web view to close" });
  }

  // Start-ups of the editor page so far, as the host printed them.
  startups() {
    return this.stdout.filter((l) => l === "Sending params via SendJSONFromDelegate").length;
  }

  // Resolves once every script the host sent so far has been run: the host answers a command
  // only after the scripts it sent before it, and the driver runs them in order.
  async settled() {
    await this.cmd("getParams");
    await this.driver.idle();
  }

  async param(idx) {
    return this.cmd("getParam", { idx });
  }

  async params() {
    return (await this.cmd("getParams")).values;
  }

  async stop() {
    try {
      await this.cmd("quit");
    } catch {
      // already gone
    }
    // A minute: on a machine busy with every other test a host had once not ended 10 s after quit.
    const ended = await Promise.race([this.exited, new Promise((r) => setTimeout(r, 60000, null))]);
    if (!ended) this.child.kill("SIGKILL");
    await this.driver.close();
    rmSync(this.dataHome, { recursive: true, force: true });
    return ended;
  }
}

// ---- reading the page ----

// Every parameter control as a person sees it: { paramIdx: text } (a switch shows "on"/"off").
export async function fields(page) {
  return page.evaluate(() => {
    const shown = {};
    for (const el of document.querySelectorAll("[data-paramid]")) {
      shown[el.dataset.paramid] = el.type === "checkbox" ? (el.checked ? "on" : "off") : el.value;
    }
    return shown;
  });
}

export async function fieldText(page, id) {
  return page.locator(`#${id}`).inputValue();
}

// True when every control shows the plug-in's plain value (to the control's step).
export function fieldsMatch(shown, values, steps) {
  return values.every((plain, idx) => {
    const text = shown[idx];
    if (text === undefined || text === "") return false;
    if (text === "on" || text === "off") return (text === "on") === (plain >= 0.5);
    return Math.abs(Number(text) - plain) <= steps[idx] / 2 + 1e-9;
  });
}

// The step of each parameter, from the list the page was given.
export async function paramSteps(page) {
  return page.evaluate(() => {
    const steps = [];
    for (let i = 0; i < 47; i++) steps.push(GetParameterInfo(i).step || 1);
    return steps;
  });
}

// Waits until the editor shows every value the plug-in holds and the preset list has arrived,
// in its final layout (its fonts loaded), so that what a test points at stays where it is. With
// startUps (the default) it first waits for both start-ups of the newly opened page to have run
// (the ready report when its document is parsed, then the one after its load: the second ready
// report on macOS, the completed navigation on Windows): each sends every value again, and the
// listening mode's value takes the keyboard focus away from the page.
export async function waitForEditor(host, { timeout = 20000, interval = 20, startUps = true } = {}) {
  if (startUps) {
    await poll(() => host.startups() >= host.startupsBeforeOpening + 2, { timeout, message: "the page's two start-ups" });
    await host.settled();
  }
  await poll(async () => {
    const page = host.page;
    if (!page) return false;
    try {
      const ready = await page.evaluate(async () => typeof GetParameterInfo === "function" && GetParameterInfo(46) &&
        document.getElementById("roomPresetList").options.length > 0 && (await document.fonts.ready) !== null);
      if (!ready) return false;
      return fieldsMatch(await fields(page), await host.params(), await paramSteps(page));
    } catch {
      return false;  // the document is being replaced
    }
  }, { timeout, interval, message: "the editor to show the plug-in's values" });
}
