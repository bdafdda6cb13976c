// A small stand-in for the plug-in on the other side of the page's bridge: it records every
// message object the page hands to IPlugSendMsg and makes the script calls the plug-in makes
// (SPVFD, SAMFD), formatted as the plug-in formats them. The parameter list it sends is the one
// the C++ side dumped from the plug-in's parameters.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { kPageUrl, kParamListPath, newPageContext, poll } from "./browser.mjs";

// Records the page's messages from the very start, as the web view's injected function does.
const kRecorderScript = `
  window.__sentMessages = [];
  window.IPlugSendMsg = function (m) { window.__sentMessages.push(JSON.stringify(m)); };
`;

export function loadParamList() {
  return JSON.parse(readFileSync(kParamListPath, "utf8"));
}

// A page payload's text as the plug-in reads it: UTF-8 where the bytes are valid UTF-8, else
// one byte per character (Latin-1).
export function decodeData(base64) {
  const bytes = Buffer.from(base64, "base64");
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return bytes.toString("latin1");
  }
}

export class FakePlugin {
  // Opens the page in a new context of the browser. options: context options (viewport,
  // colorScheme, screen, ...) and { recordFromStart: false } to leave IPlugSendMsg undefined.
  static async open(browser, options = {}) {
    const { recordFromStart = true, beforeLoad, ...contextOptions } = options;
    const { context, blocked } = await newPageContext(browser, contextOptions);
    const page = await context.newPage();
    if (recordFromStart) await page.addInitScript(kRecorderScript);
    if (beforeLoad) await beforeLoad(page);
    const fake = new FakePlugin(context, page, blocked);
    page.on("pageerror", (e) => fake.pageErrors.push(e));
    page.on("console", (m) => {
      if (m.type() === "error") fake.consoleErrors.push(m.text());
    });
    await page.goto(kPageUrl);
    return fake;
  }

  constructor(context, page, blocked) {
    this.context = context;
    this.page = page;
    this.blocked = blocked;
    this.pageErrors = [];
    this.consoleErrors = [];
    this.paramList = loadParamList();
  }

  async close() {
    await this.context.close();
  }

  // ---- plug-in to page ----

  async script(text) {
    await this.page.evaluate(text);
  }

  // SPVFD(%i, %f): a normalised value with six decimals.
  async sendValue(paramIdx, normalized) {
    await this.script(`SPVFD(${paramIdx}, ${normalized.toFixed(6)})`);
  }

  // SAMFD(%i, %lu, "%s"): the payload's base64 and the size field 4 * ceil(n / 3) + 1.
  async sendMessage(tag, payload) {
    const bytes = Buffer.isBuffer(payload)
      ? payload
      : Buffer.from(typeof payload === "string" ? payload : JSON.stringify(payload), "utf8");
    const size = 4 * Math.ceil(bytes.length / 3) + 1;
    await this.script(`SAMFD(${tag}, ${size}, "${bytes.toString("base64")}")`);
  }

  async sendParamList(list = this.paramList) {
    await this.sendMessage(-1, list);
  }

  // The plain value of a parameter as normalised by its description.
  normalized(paramIdx, plain) {
    const p = this.paramList.params[paramIdx];
    return (plain - p.min) / (p.max - p.min);
  }

  async sendPlainValue(paramIdx, plain) {
    await this.sendValue(paramIdx, this.normalized(paramIdx, plain));
  }

  async sendPlugInfo(overrides = {}) {
    await this.sendMessage(-2, {
      buildDate: "Apr 14 2026", copyright: "(c) 2026 Tarvik", dark: 0, height: 768,
      manufacturer: "Tarvik", name: "TarvikRumoraMK2", version: "2.0.0", width: 1024,
      ...overrides,
    });
  }

  async sendPresetList(presets, selected = "default", def = "default") {
    await this.sendMessage(11, { default: def, presets: ["default", ...presets], selected });
  }

  async sendLevel(level) {
    await this.sendMessage(12, level.toFixed(6));
  }

  // What the plug-in sends when the page reports ready: the parameter list, every parameter's
  // value (the defaults unless given), the plug-in information, the room numbers and the
  // preset list.
  async startUp({ values = {}, presets = [], plugInfo = {} } = {}) {
    await this.sendParamList();
    for (const p of this.paramList.params) {
      const plain = values[p.id] !== undefined ? values[p.id] : p.default;
      await this.sendPlainValue(p.id, plain);
    }
    await this.sendPlugInfo(plugInfo);
    await this.sendMessage(1, { lenght: 600.0, spkDstSide: 135.6846467004541, spkMinWall: 1.0, width: 500.0 });
    await this.sendPresetList(presets);
  }

  // ---- page to plug-in ----

  // Every message object so far, parsed; clearing leaves later ones only.
  async messages({ clear = false } = {}) {
    const texts = await this.page.evaluate((clearAfter) => {
      const all = window.__sentMessages || [];
      if (clearAfter) window.__sentMessages = [];
      return all;
    }, clear);
    return texts.map((t) => JSON.parse(t));
  }

  async clearMessages() {
    await this.messages({ clear: true });
  }

  // Tagged messages (SAMFUI) with their payload decoded as the plug-in decodes it.
  async tagged(tag) {
    return (await this.messages())
      .filter((m) => m.msg === "SAMFUI" && (tag === undefined || m.msgTag === tag))
      .map((m) => ({ ...m, text: decodeData(m.data) }));
  }

  async paramChanges(paramIdx) {
    return (await this.messages()).filter((m) => m.msg === "SPVFUI" && (paramIdx === undefined || m.paramIdx === paramIdx));
  }

  async waitForMessages(predicate, message = "messages") {
    return poll(async () => {
      const all = await this.messages();
      return predicate(all) ? all : null;
    }, { message });
  }

  // ---- reading the page ----

  async fieldText(id) {
    return this.page.locator(`#${id}`).inputValue();
  }

  async waitForField(id, text) {
    await poll(async () => (await this.fieldText(id)) === text, { message: `#${id} to show ${text}` });
  }
}

// Opens the page with a fake plug-in, runs body(fake), then checks that the page raised no
// script error and sent no request anywhere, and closes it.
export async function withFakePlugin(browser, options, body) {
  const fake = await FakePlugin.open(browser, options);
  try {
    await body(fake);
    assert.deepEqual(fake.pageErrors.map(String), [], "script errors in the page");
    assert.deepEqual(fake.blocked, [], "requests left the page");
  } finally {
    await fake.close();
  }
}
