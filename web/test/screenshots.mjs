// Screenshots of the editor page as a person sees it, light and dark, at 1024 x 768 and
// 512 x 384, after the fake plug-in's start-up, with the left loudspeaker selected and input
// coming in; then with a long preset name beyond ASCII in the bar, and the save dialog.
// Writes PNG files into build/screenshots/ (or the folder given).
//
//   node test/screenshots.mjs [OUTPUT_FOLDER]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { kBuildDir, launchBrowser, poll } from "./browser.mjs";
import { FakePlugin } from "./fake-plugin.mjs";

const outDir = process.argv[2] || join(kBuildDir, "screenshots");
mkdirSync(outDir, { recursive: true });

const sizes = [{ width: 1024, height: 768 }, { width: 512, height: 384 }];
const themes = [{ name: "light", mode: 1 }, { name: "dark", mode: 2 }];
const presets = ["Hall: Castle", "Room: Hell's Kitchen Live A", "Studio: Control Room"];
const longName = "Z\u00fcrich \u20ac 2: Gro\u00dfer Saal, \u0391\u03af\u03b8\u03bf\u03c5\u03c3\u03b1 " + "with a very long name ".repeat(6);

const browser = await launchBrowser();
try {
  for (const size of sizes) {
    for (const theme of themes) {
      const fake = await FakePlugin.open(browser, { viewport: size });
      await fake.startUp({ presets, plugInfo: { dark: theme.mode } });
      await fake.sendPresetList(presets, "Hall: Castle", "Hall: Castle");
      await fake.sendLevel(0.6);
      await fake.page.click("#objectsGraphics image[data-object=speakerL]");
      await fake.page.mouse.move(5, 5);
      await fake.page.mouse.up();
      await poll(() => fake.page.evaluate(() => document.querySelector("#wavesGraphics path") !== null),
                 { message: "level arcs" });
      await fake.page.evaluate(() => document.fonts.ready);
      const base = `editor-${size.width}x${size.height}-${theme.name}`;
      await fake.page.screenshot({ path: join(outDir, `${base}.png`) });
      await fake.sendPresetList([...presets, longName], longName, longName);
      await fake.page.screenshot({ path: join(outDir, `${base}-long-name.png`) });
      await fake.page.click("#saveRoomPresetBtn");
      // Open (its name field has the focus) and done with its entrance.
      await poll(() => fake.page.evaluate(() =>
        document.activeElement.id === "roomPresetNameInput" &&
        document.getAnimations().every((a) => a.playState === "finished")), { message: "save dialog" });
      await fake.page.screenshot({ path: join(outDir, `${base}-save.png`) });
      await fake.close();
      console.log(`${base}.png, ${base}-long-name.png, ${base}-save.png`);
    }
  }
} finally {
  await browser.close();
}
console.log(`screenshots in ${outDir}`);
