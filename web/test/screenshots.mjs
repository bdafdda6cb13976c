// Screenshots of the editor page as a person sees it, light and dark, at 1024 x 768 and
// 512 x 384, after the fake plug-in's start-up, with the left loudspeaker selected and input
// coming in; then with a long preset name beyond ASCII in the bar, a long right-to-left name,
// the save dialog, and the save dialog after the plug-in refused a save.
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
const rtlName = "\u05d0\u05d5\u05dc\u05dd \u05e7\u05d5\u05e0\u05e6\u05e8\u05d8\u05d9\u05dd \u05d2\u05d3\u05d5\u05dc 2 ".repeat(8);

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
      await fake.sendPresetList([...presets, longName, rtlName], rtlName, longName);
      await fake.page.screenshot({ path: join(outDir, `${base}-rtl-name.png`) });
      // Open (its name field has the focus) and done with its entrance.
      const saveDialogOpen = () => poll(() => fake.page.evaluate(() =>
        document.activeElement.id === "roomPresetNameInput" &&
        document.getAnimations().every((a) => a.playState === "finished")), { message: "save dialog" });
      await fake.page.click("#saveRoomPresetBtn");
      await saveDialogOpen();
      await fake.page.screenshot({ path: join(outDir, `${base}-save.png`) });
      fake.saveAnswer = { saved: false, reason: 'the name belongs to the factory preset "Hall: Castle"' };
      await fake.page.keyboard.type("Hall: Castle");
      await fake.page.keyboard.press("Enter");
      await poll(() => fake.page.evaluate(() => document.getElementById("roomPresetNameFeedback").textContent !== ""),
                 { message: "the refusal" });
      await saveDialogOpen();
      await fake.page.screenshot({ path: join(outDir, `${base}-save-refused.png`) });
      await fake.close();
      console.log(`${base}.png, ${base}-long-name.png, ${base}-rtl-name.png, ${base}-save.png, ${base}-save-refused.png`);
    }
  }
} finally {
  await browser.close();
}
console.log(`screenshots in ${outDir}`);
