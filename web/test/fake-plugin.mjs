// A small stand-in for the plug-in on the other side of the page's bridge: it records every
// message object the page hands to IPlugSendMsg and makes the script calls the plug-in makes
// (SPVFD, SAMFD), formatted as the plug-in formats them. The parameter list it sends is the one
// the C++ side dumped from the plug-in's parameters. It answers save requests (tag 10) as the
// plug-in does; everything else a test sends itself.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { kPageUrl, kParamListPath, newPageContext, poll } from "./browser.mjs";

const kMsgSavePreset = 10;

// Records the page's messages from the very start, as the web view's injected function does,
// and hands each to the fake plug-in.
const kRecorderScript = `
  window.__sentMessages = [];
  window.IPlugSendMsg = function (m) {
    const text = JSON.stringify(m);
    window.__sentMessages.push(text);
    window.__toFakePlugin(text);
  };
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
    await page.exposeFunction("__toFakePlugin", (text) => fake.receive(text));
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
    // The last preset list sent, which a saved preset joins.
    this.presetList = { default: "default", presets: ["default"], selected: "default" };
    // How save requests are answered: { saved: true } lists the name and answers saved;
    // { saved: false, reason } refuses with that reason; null answers nothing (a test answers
    // later with sendSaveReply).
    this.saveAnswer = { saved: true };
    this.answering = new Set();   // answers on their way to the page
    this.answerErrors = [];
  }

  async close() {
    await Promise.allSettled(this.answering);
    await this.context.close();
  }

  // A message the page sent: save requests get their answer, as the plug-in's message handler
  // gives it, after the page's call has returned.
  receive(text) {
    const m = JSON.parse(text);
    if (m.msg !== "SAMFUI" || m.msgTag !== kMsgSavePreset || this.saveAnswer === null) return;
    const name = decodeData(m.data);
    const { saved, reason = "" } = this.saveAnswer;
    const answer = (async () => {
      if (saved) {
        const { presets, selected, default: def } = this.presetList;
        await this.sendPresetList(presets.slice(1).concat(presets.includes(name) ? [] : [name]), selected, def);
      }
      await this.sendSaveReply(name, saved, saved ? "" : reason);
    })().catch((e) => this.answerErrors.push(e)).finally(() => this.answering.delete(answer));
    this.answering.add(answer);
  }

  // ---- plug-in to page ----

  async script(text) {
    await this.page.evaluate(text);
  }

  // SPVFD(%i, %f): a normalised value with six decimals.
  async sendValue(paramIdx, normalized) {
    await this.script(`SPVFD(${paramIdx}, ${normalized.toFixed(6)})`);
  }

  // SAMFD(%i, %lu, "%s"): the payload's base64 and the size field 4 * ceil(n / 3) + 1. The
  // script alone is for a test that runs it in one go with something the page does.
  messageScript(tag, payload) {
    const bytes = Buffer.isBuffer(payload)
      ? payload
      : Buffer.from(typeof payload === "string" ? payload : JSON.stringify(payload), "utf8");
    const size = 4 * Math.ceil(bytes.length / 3) + 1;
    return `SAMFD(${tag}, ${size}, "${bytes.toString("base64")}")`;
  }

  async sendMessage(tag, payload) {
    await this.script(this.messageScript(tag, payload));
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
    this.presetList = { default: def, presets: ["default", ...presets], selected };
    await this.sendMessage(11, this.presetList);
  }

  // The answer to a save request: compact JSON with its keys in order.
  saveReplyScript(name, saved, reason = "") {
    return this.messageScript(kMsgSavePreset, { name, reason, saved });
  }

  async sendSaveReply(name, saved, reason = "") {
    await this.script(this.saveReplyScript(name, saved, reason));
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
    await Promise.allSettled(fake.answering);
    assert.deepEqual(fake.answerErrors.map(String), [], "answers that did not reach the page");
  } finally {
    await fake.close();
  }
}
