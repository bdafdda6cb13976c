// Screenshots of the running editor: the real plug-in in tarvik-webhost, its page in headless
// Chromium, light and dark, with the left loudspeaker selected and a sine coming in, then the
// chooser with the factory presets and the binaural room. PNG files go into
// build/editor-screenshots/ (or the folder given).
//
//   node tests/e2e/screenshots.mjs [OUTPUT_FOLDER]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { WebHost, launchBrowser, poll, waitForEditor } from "./harness.mjs";
import { kBuildDir } from "../../web/test/browser.mjs";

const outDir = process.argv[2] || join(kBuildDir, "editor-screenshots");
mkdirSync(outDir, { recursive: true });

const settled = (page, modal) => poll(() => page.evaluate((id) => {
  const el = document.getElementById(id);
  return el.classList.contains("show") && el.querySelector(".modal-dialog").getAnimations().length === 0;
}, modal), { message: `${modal} to open` });

const browser = await launchBrowser();
try {
  for (const theme of ["light", "dark"]) {
    const host = await WebHost.start(browser, { contextOptions: { colorScheme: theme } });
    try {
      await host.openEditor(theme === "light" ? "macOS" : "Windows");
      await waitForEditor(host);
      const page = host.page;
      await page.evaluate(() => document.fonts.ready);
      await host.cmd("setLevel", { level: 0.7 });
      await page.click("#objectsGraphics image[data-object=speakerL]");
      await page.mouse.move(5, 5);
      await poll(() => page.evaluate(() => document.querySelector("#wavesGraphics path") !== null), { message: "level arcs" });
      await page.screenshot({ path: join(outDir, `editor-${theme}.png`) });

      await page.click("#roomPresetDisplay");
      await settled(page, "roomPresetsModal");
      await page.screenshot({ path: join(outDir, `editor-${theme}-presets.png`) });
      await page.keyboard.press("Escape");
      await page.locator("#roomPresetsModal").waitFor({ state: "hidden" });

      await page.selectOption("#listeningMode", "1");
      await page.locator("#objectsGraphics image[data-object=head]").click();
      await page.mouse.move(5, 5);
      await page.screenshot({ path: join(outDir, `editor-${theme}-binaural.png`) });
      console.log(`editor-${theme}.png, editor-${theme}-presets.png, editor-${theme}-binaural.png`);
    } finally {
      await host.stop();
    }
  }
} finally {
  await browser.close();
}
console.log(`screenshots in ${outDir}`);
