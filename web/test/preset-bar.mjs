// The preset bar and its dialogs as a person works and reads them: opening the save dialog,
// whether a dialog is open, the default star and the name shown in the bar.
import { poll } from "./browser.mjs";

export async function openSaveDialog(fake) {
  await fake.page.click("#saveRoomPresetBtn");
  await poll(() => fake.page.evaluate(() => document.activeElement.id === "roomPresetNameInput"),
             { message: "the save dialog's name field to take focus" });
}

export async function isShown(fake, id) {
  return fake.page.evaluate((modal) => document.getElementById(modal).classList.contains("show"), id);
}

export async function waitHidden(fake, id) {
  await fake.page.locator(`#${id}`).waitFor({ state: "hidden" });
}

export async function star(fake) {
  return fake.page.evaluate(() => {
    const button = document.getElementById("setDefaultRoomPresetBtn");
    const icon = button.querySelector(".bi");
    return {
      filled: icon.classList.contains("bi-star-fill") && !icon.classList.contains("bi-star"),
      title: button.title,
      colour: getComputedStyle(icon).color,
    };
  });
}

export const display = (fake) => fake.page.evaluate(() => document.getElementById("roomPresetDisplay").textContent);

export const utf8Base64 = (text) => Buffer.from(text, "utf8").toString("base64");

// Open and done with its entrance.
export async function waitShown(fake, id) {
  await poll(() => fake.page.evaluate((modal) => {
    const el = document.getElementById(modal);
    return el.classList.contains("show") && el.getAnimations({ subtree: true }).length === 0;
  }, id), { message: `#${id} to open` });
}
