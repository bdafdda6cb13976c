// JSON nested deeper than the host and the plug-in read: a page message in either web-view
// flavour and a command on the host's pipe are each dropped with one line on the host's standard
// error, and the host goes on working.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { poll, useBrowser, withEditor, withHost } from "./common.mjs";

useBrowser();

const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);

// The lines the host has printed on standard error that are `line`, once at least one is there.
async function printedOnStandardError(host, line) {
  const count = () => host.stderr.split("\n").filter((l) => l === line).length;
  await poll(() => count() > 0, { message: `"${line}" on standard error` });
  return count();
}

describe("JSON nested too deep", () => {
  for (const flavour of ["macOS", "Windows"]) {
    test(`${flavour}: a page message nested 100,000 levels deep is dropped, one at the limit is read`, async () => {
      await withEditor(flavour, async (host) => {
        const view = host.driver.view.id;
        // The texts the page's message function would hand over: Dry/Wet to 20 %, then to 80 %.
        const message = (value, depth) => `{"msg":"SPVFUI","paramIdx":1,"value":${value},"x":${nested(depth - 1)}}`;
        host.driver.send({ t: "msg", view, text: message(0.2, 100000) });
        assert.equal((await host.param(1)).plain, 50);
        host.driver.send({ t: "msg", view, text: message(0.8, 64) });
        assert.equal((await host.param(1)).plain, 80);
        assert.equal(await printedOnStandardError(host, "Dropped an editor message nested deeper than 64 levels"), 1);
      });
    });
  }

  test("a host command whose id is nested 100,000 levels deep is dropped", async () => {
    await withHost({}, async (host) => {
      host.child.stdio[3].write(`{"t":"cmd","op":"getParams","id":${nested(100000)}}\n`);
      assert.equal((await host.params()).length, 47);
      assert.equal(await printedOnStandardError(host, "LineChannel: dropped a line nested deeper than 64 levels"), 1);
    });
  });
});
