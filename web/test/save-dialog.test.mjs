// The save dialog and the plug-in's answer to a save: the dialog closes only when the preset is
// saved, a refusal is shown under the name (opening the dialog again if it was closed), and a
// name that could never be stored is flagged while it is typed.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, poll } from "./browser.mjs";
import { withFakePlugin } from "./fake-plugin.mjs";
import { display, isShown, openSaveDialog, star, utf8Base64, waitHidden, waitShown } from "./preset-bar.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const kDialog = "saveRoomPresetModal";

async function startedPage(body) {
  await withFakePlugin(browser, {}, async (fake) => {
    await fake.startUp({ presets: ["Hall: Castle", "Studio: A"] });
    await fake.sendPresetList(["Hall: Castle", "Studio: A"], "Studio: A", "Hall: Castle");
    await fake.clearMessages();
    await body(fake);
  });
}

// The name field as a person sees it: its text, its invalid mark and the line under it.
const nameField = (fake) => fake.page.evaluate(() => {
  const field = document.getElementById("roomPresetNameInput");
  const line = document.getElementById("roomPresetNameFeedback");
  return {
    value: field.value,
    invalid: field.classList.contains("is-invalid"),
    line: line && getComputedStyle(line).display !== "none" ? line.textContent : "",
  };
});

// Everything else a save could change: the bar, the chooser's list and the theme.
const pageState = async (fake) => ({
  display: await display(fake),
  star: (await star(fake)).filled,
  options: await fake.page.evaluate(() => [...document.getElementById("roomPresetList").options].map((o) => o.value)),
  chosen: await fake.page.locator("#roomPresetList").inputValue(),
  theme: await fake.page.evaluate(() => document.documentElement.dataset.bsTheme),
});

const savesSent = async (fake) => (await fake.tagged(10)).map((m) => m.text);

// Types a name and presses Ok; the dialog must still be open right after.
async function typeAndSave(fake, name) {
  await openSaveDialog(fake);
  await fake.page.keyboard.type(name);
  await fake.page.click("#confirmSaveRoomPresetBtn");
  assert.equal(await isShown(fake, kDialog), true, "the dialog closed before the answer");
}

describe("answers to a save", () => {
  const refusals = [
    { name: "Hall: Castle", reason: 'the name belongs to the factory preset "Hall: Castle"' },
    { name: "a/b", reason: 'the name shares its file with the preset "a:b"' },
    { name: "Room", reason: "another instance is writing the settings; try again" },
    { name: "Room", reason: "the preset folder cannot be written (Permission denied)" },
    { name: "default", reason: '"default" and the empty name stand for no preset' },
    { name: "x".repeat(240), reason: "the name is too long for a file name" },
    // The answer is UTF-8, like the preset list.
    { name: "Z\u00fcrich \u20ac 2", reason: 'the name shares its file with the preset "Z\u00fcrich \u20ac 2 \u0391"' },
    { name: "Room", reason: "", line: "Preset not saved." },
  ];
  for (const c of refusals) {
    test(`refused (${c.reason || "no reason"}): the dialog stays open and says why, nothing else changes`, async () => {
      await startedPage(async (fake) => {
        const before = await pageState(fake);
        fake.saveAnswer = { saved: false, reason: c.reason };
        await typeAndSave(fake, c.name);
        const line = c.line ?? `Preset not saved: ${c.reason}`;
        await poll(async () => (await nameField(fake)).line === line, { message: `the line "${line}"` });
        assert.deepEqual(await nameField(fake), { value: c.name, invalid: true, line });
        assert.equal(await isShown(fake, kDialog), true);
        assert.deepEqual(await pageState(fake), before);
        assert.deepEqual((await fake.messages()).map((m) => [m.msg, m.msgTag, m.data]),
                         [["SAMFUI", 10, utf8Base64(c.name)]]);
        // Closed and opened again, the dialog starts afresh.
        await fake.page.click(`#${kDialog} .btn-outline-secondary`);
        await waitHidden(fake, kDialog);
        await openSaveDialog(fake);
        assert.deepEqual(await nameField(fake), { value: "", invalid: false, line: "" });
      });
    });
  }

  test("saved: the dialog closes with the answer, not with Ok or the new list", async () => {
    await startedPage(async (fake) => {
      fake.saveAnswer = null;
      await typeAndSave(fake, "My Room");
      assert.deepEqual(await savesSent(fake), ["My Room"]);
      await fake.sendPresetList(["Hall: Castle", "Studio: A", "My Room"], "Studio: A", "Hall: Castle");
      assert.equal(await isShown(fake, kDialog), true, "closed by the list");
      await fake.sendSaveReply("My Room", true);
      await waitHidden(fake, kDialog);
      assert.deepEqual(await savesSent(fake), ["My Room"]);
    });
  });

  test("a refusal corrected and saved again closes the dialog", async () => {
    await startedPage(async (fake) => {
      fake.saveAnswer = { saved: false, reason: "another instance is writing the settings; try again" };
      await typeAndSave(fake, "My Room");
      await poll(async () => (await nameField(fake)).invalid, { message: "the refusal" });
      fake.saveAnswer = { saved: true };
      await fake.page.click("#confirmSaveRoomPresetBtn");
      await waitHidden(fake, kDialog);
      assert.deepEqual(await savesSent(fake), ["My Room", "My Room"]);
      assert.ok((await fake.page.evaluate(() =>
        [...document.getElementById("roomPresetList").options].map((o) => o.value))).includes("My Room"));
    });
  });

  // The plug-in may answer at any moment of the dialog's fades; these run the user's action and
  // the answer in one go, so the answer meets the fade every time.
  const lateAnswers = [
    { name: "a refusal after the dialog was closed opens it again with the name and why", fade: false },
    { name: "a refusal while the dialog fades out opens it again with the name and why", fade: true },
  ];
  for (const c of lateAnswers) {
    test(c.name, async () => {
      await startedPage(async (fake) => {
        fake.saveAnswer = null;
        const reason = 'the name belongs to the factory preset "Hall: Castle"';
        await typeAndSave(fake, "Hall: Castle");
        const cancel = `document.querySelector("#${kDialog} .btn-outline-secondary").click();`;
        if (c.fade) {
          await fake.script(`${cancel} ${fake.saveReplyScript("Hall: Castle", false, reason)}`);
        } else {
          await fake.script(cancel);
          await waitHidden(fake, kDialog);
          await fake.sendSaveReply("Hall: Castle", false, reason);
        }
        await waitShown(fake, kDialog);
        assert.deepEqual(await nameField(fake), { value: "Hall: Castle", invalid: true, line: `Preset not saved: ${reason}` });
        assert.equal(await fake.page.evaluate(() => document.activeElement.id), "roomPresetNameInput");
        assert.deepEqual(await savesSent(fake), ["Hall: Castle"]);
      });
    });
  }

  test("a save answered while the dialog still fades in closes it when it is open", async () => {
    await startedPage(async (fake) => {
      fake.saveAnswer = null;
      await fake.script(`
        window.__saveDialogEvents = [];
        for (const type of ["shown", "hidden"]) {
          document.getElementById("saveRoomPresetModal").addEventListener(type + ".bs.modal", () => window.__saveDialogEvents.push(type));
        }
        document.getElementById("saveRoomPresetBtn").click();
        document.getElementById("roomPresetNameInput").value = "Quick";
        document.getElementById("confirmSaveRoomPresetBtn").click();
        ${fake.saveReplyScript("Quick", true)}`);
      await poll(() => fake.page.evaluate(() => window.__saveDialogEvents.join() === "shown,hidden"),
                 { message: "the dialog to open, then close" });
      assert.equal(await isShown(fake, kDialog), false);
      assert.deepEqual(await savesSent(fake), ["Quick"]);
    });
  });

  test("an answer with no save pending changes nothing; the next save gets its own answer", async () => {
    await startedPage(async (fake) => {
      await fake.page.evaluate(() => {
        window.__saveDialogShows = 0;
        document.getElementById("saveRoomPresetModal").addEventListener("show.bs.modal", () => { window.__saveDialogShows++; });
      });
      await fake.sendSaveReply("Old", false, "the preset folder cannot be written (Permission denied)");
      assert.equal(await fake.page.evaluate(() => window.__saveDialogShows), 0, "opened by a stray refusal");
      fake.saveAnswer = null;
      await openSaveDialog(fake);
      await fake.page.keyboard.type("Old");
      await fake.sendSaveReply("Old", true);
      await fake.sendSaveReply("Old", false, "another instance is writing the settings; try again");
      assert.equal(await isShown(fake, kDialog), true, "closed by a stray answer");
      assert.deepEqual(await nameField(fake), { value: "Old", invalid: false, line: "" });
      await fake.page.click("#confirmSaveRoomPresetBtn");
      assert.equal(await isShown(fake, kDialog), true, "the dialog closed before the answer");
      await fake.sendSaveReply("Old", false, "the name is too long for a file name");
      assert.deepEqual(await nameField(fake), { value: "Old", invalid: true, line: "Preset not saved: the name is too long for a file name" });
    });
  });

  test("answers that cannot be read are not taken for one: the dialog waits for the real answer", async () => {
    const unreadable = ["{broken", "[]", "null", '{"name":"Room","reason":""}', '{"name":"Room","saved":"yes"}'];
    await startedPage(async (fake) => {
      fake.saveAnswer = null;
      await typeAndSave(fake, "Room");
      for (const payload of unreadable) {
        await fake.sendMessage(10, payload);
        assert.equal(await isShown(fake, kDialog), true, payload);
        assert.deepEqual(await nameField(fake), { value: "Room", invalid: false, line: "" }, payload);
      }
      assert.equal(fake.consoleErrors.filter((t) => t.startsWith("Error parsing the save answer:")).length,
                   unreadable.length, fake.consoleErrors.join("\n"));
      await fake.sendSaveReply("Room", true);
      await waitHidden(fake, kDialog);
    });
  });

  test("a reason holding markup is shown as text and runs nothing", async () => {
    const reason = 'the name shares its file with the preset "<img src=x onerror="window.__pwned=1"><b>Bold</b>"';
    await startedPage(async (fake) => {
      fake.saveAnswer = { saved: false, reason };
      await typeAndSave(fake, "<b>Bold</b>");
      await poll(async () => (await nameField(fake)).invalid, { message: "the refusal" });
      assert.equal((await nameField(fake)).line, `Preset not saved: ${reason}`);
      assert.equal(await fake.page.evaluate(() => document.querySelectorAll("#roomPresetNameFeedback *, img[src=x], b").length), 0);
      assert.equal(await fake.page.evaluate(() => window.__pwned), undefined);
    });
  });
});

describe("names flagged while typing", () => {
  const tooLong = "The name is too long for a file name.";
  const control = "The name holds a control character.";
  const alpha = "\u03b1";  // two bytes in UTF-8
  const cases = [
    { name: "250 ASCII letters", text: "a".repeat(250), problem: null },
    { name: "251 ASCII letters", text: "a".repeat(251), problem: tooLong },
    { name: "250 letters with blanks around", text: `  ${"a".repeat(250)}  `, problem: null, sent: "a".repeat(250) },
    { name: "125 Greek letters", text: alpha.repeat(125), problem: null },
    { name: "126 Greek letters", text: alpha.repeat(126), problem: tooLong },
    { name: "62 emoji of four bytes", text: "\u{1F3B9}".repeat(62), problem: null },
    { name: "63 emoji of four bytes", text: "\u{1F3B9}".repeat(63), problem: tooLong },
    { name: "a pasted tab", text: "Hall\t2", problem: control },
    { name: "a pasted U+0001", text: "Hall\u00012", problem: control },
    { name: "U+001F at the end", text: "Hall 2\u001f", problem: control },
    { name: "U+0000", text: "\u0000Hall", problem: control },
    { name: "DEL", text: "Hall\u007f2", problem: null },
  ];
  for (const c of cases) {
    test(`${c.name}: ${c.problem === null ? "saved" : "flagged, and Ok sends nothing"}`, async () => {
      await startedPage(async (fake) => {
        await openSaveDialog(fake);
        await fake.page.fill("#roomPresetNameInput", c.text);
        assert.deepEqual(await nameField(fake), { value: c.text, invalid: c.problem !== null, line: c.problem ?? "" });
        await fake.page.click("#confirmSaveRoomPresetBtn");
        if (c.problem === null) {
          await waitHidden(fake, kDialog);
          assert.deepEqual(await savesSent(fake), [c.sent ?? c.text]);
          return;
        }
        assert.equal(await isShown(fake, kDialog), true);
        assert.deepEqual(await nameField(fake), { value: c.text, invalid: true, line: c.problem });
        assert.deepEqual(await savesSent(fake), []);
        // A valid name again removes the mark.
        await fake.page.fill("#roomPresetNameInput", "Hall 2");
        assert.deepEqual(await nameField(fake), { value: "Hall 2", invalid: false, line: "" });
      });
    });
  }

  test("one letter past 250 bytes is flagged as it is typed, and Backspace takes the mark away", async () => {
    await startedPage(async (fake) => {
      await openSaveDialog(fake);
      await fake.page.fill("#roomPresetNameInput", "b".repeat(249));
      await fake.page.keyboard.type("c");
      assert.deepEqual(await nameField(fake), { value: `${"b".repeat(249)}c`, invalid: false, line: "" });
      await fake.page.keyboard.type("d");
      assert.equal((await nameField(fake)).line, tooLong);
      await fake.page.keyboard.press("Backspace");
      assert.deepEqual(await nameField(fake), { value: `${"b".repeat(249)}c`, invalid: false, line: "" });
      await fake.page.keyboard.press("Enter");
      await waitHidden(fake, kDialog);
      assert.deepEqual(await savesSent(fake), [`${"b".repeat(249)}c`]);
    });
  });

  test("the empty name is still flagged on Ok only, with no line", async () => {
    await startedPage(async (fake) => {
      await openSaveDialog(fake);
      await fake.page.keyboard.type("a");
      await fake.page.keyboard.press("Backspace");
      assert.deepEqual(await nameField(fake), { value: "", invalid: false, line: "" });
      await fake.page.click("#confirmSaveRoomPresetBtn");
      assert.deepEqual(await nameField(fake), { value: "", invalid: true, line: "" });
      await fake.page.click("#roomPresetNameInput");
      await fake.page.keyboard.type("Hall");
      assert.deepEqual(await nameField(fake), { value: "Hall", invalid: false, line: "" });
      assert.deepEqual(await savesSent(fake), []);
    });
  });
});
