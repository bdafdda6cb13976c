// The page's main script: ready report, tagged messages from the plug-in, about box and theme,
// the preset bar (chooser, save dialog, default star), the resize handle and the small-screen
// request. Talks to the plug-in only through SAMFUI (editor-glue).
(function () {
  "use strict";

  const kMsgSetDefaultRoomPreset = 7;
  const kMsgUIReady = 8;
  const kMsgLoadPreset = 9;
  const kMsgSavePreset = 10;
  const kMsgGetPresetList = 11;

  const kPresetLabelMaxLength = 60;  // characters (as a reader counts them) shown before the ellipsis
  // A preset is stored as "<name>.json", and file systems allow 255 bytes in a file name: the
  // name's UTF-8 form may take 250 of them.
  const kPresetNameMaxBytes = 250;

  document.plugInfo = { dark: 0 };
  window.roomSelectedPreset = "";
  window.roomDefaultPreset = "";
  window.lastRoomData = undefined;

  let aboutFilled = false;

  const byId = (id) => document.getElementById(id);

  function showModal(id) {
    bootstrap.Modal.getOrCreateInstance(byId(id)).show();
  }

  function hideModal(id) {
    bootstrap.Modal.getOrCreateInstance(byId(id)).hide();
  }

  // ---- theme ----

  const darkScheme = window.matchMedia("(prefers-color-scheme: dark)");

  function handleUIModeChange(mode) {
    let theme;
    switch (String(mode)) {
      case "0": theme = darkScheme.matches ? "dark" : "light"; break;
      case "1": theme = "light"; break;
      case "2": theme = "dark"; break;
      default: return;
    }
    document.documentElement.setAttribute("data-bs-theme", theme);
  }

  // The about box's theme list shows the theme preference the plug-in holds.
  function showThemeChoice() {
    byId("dark").value = String(document.plugInfo.dark);
  }

  // ---- preset names ----

  // The text shown for a preset name: a name written as a JSON object shows its "name",
  // "preset" or "title" text (the first that is a non-empty string); long labels end in "…".
  function formatPresetLabel(s) {
    const name = s === undefined || s === null ? "" : String(s);
    if (name === "") return "";
    let label = name;
    if (name[0] === "{") {
      try {
        const obj = JSON.parse(name);
        if (obj && typeof obj === "object" && !Array.isArray(obj)) {
          const field = [obj.name, obj.preset, obj.title].find((v) => typeof v === "string" && v !== "");
          if (field !== undefined) label = field;
        }
      } catch (e) {
        // not JSON: the name itself
      }
    }
    const end = labelCutIndex(label, kPresetLabelMaxLength);
    return end < label.length ? label.slice(0, end) + "…" : label;
  }

  const graphemes = typeof Intl.Segmenter === "function" ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;

  // Where text is cut to keep its first `count` characters as a reader sees them (an emoji with
  // its skin tone or joined parts, a letter with its accents, a flag): the index, in UTF-16 code
  // units, just past them, or text.length when it has no more. Web views without grapheme
  // segmentation count code points, which still never splits a surrogate pair.
  function labelCutIndex(text, count) {
    let seen = 0;
    if (graphemes) {
      for (const { index } of graphemes.segment(text)) {
        if (seen === count) return index;
        seen++;
      }
      return text.length;
    }
    let index = 0;
    for (const c of text) {
      if (seen === count) return index;
      seen++;
      index += c.length;
    }
    return text.length;
  }

  // The bar's display shows the label of the chosen preset; its dir="auto" (in the markup) gives
  // it the label's own direction, so a right-to-left name starts at the right and is cut at its
  // end.
  function showPresetLabel(name) {
    byId("roomPresetDisplay").textContent = formatPresetLabel(name);
  }

  function currentPreset() {
    return window.roomSelectedPreset || byId("roomPresetDisplay").textContent;
  }

  window.updateRoomDefaultStar = function () {
    const button = byId("setDefaultRoomPresetBtn");
    const icon = button.querySelector(".bi");
    const current = currentPreset();
    const isDefault = current !== "" && current === window.roomDefaultPreset;
    icon.classList.toggle("bi-star-fill", isDefault);
    icon.classList.toggle("bi-star", !isDefault);
    icon.style.color = isDefault ? "var(--bs-tertiary)" : "";
    button.title = isDefault ? "Unset as Default" : "Set as Default";
  };

  // A preset name goes to the plug-in as its UTF-8 bytes: SAMFUI sends a text of one byte per
  // character, so the bytes are handed over as such a text. ctrlTag is the name's length as the
  // page counts it (UTF-16 code units).
  function sendName(tag, name) {
    let bytes = "";
    for (const b of new TextEncoder().encode(name)) bytes += String.fromCharCode(b);
    SAMFUI(tag, name.length, bytes);
  }

  // ---- messages from the plug-in ----

  // A payload as one character per byte.
  function decodePayload(msgVal) {
    return atob(String(msgVal));
  }

  // A payload of UTF-8 text (the plug-in information, the preset list), read as UTF-8 where it
  // is valid and one character per byte otherwise.
  function decodeUtf8Payload(msgVal) {
    const bytes = decodePayload(msgVal);
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(bytes, (c) => c.charCodeAt(0)));
    } catch (e) {
      return bytes;
    }
  }

  function onPlugInfo(msgVal) {
    let info;
    try {
      info = JSON.parse(decodeUtf8Payload(msgVal));
    } catch (e) {
      return;
    }
    if (!info || typeof info !== "object" || Array.isArray(info)) return;
    document.plugInfo = info;
    if (!aboutFilled) {
      aboutFilled = true;
      const text = (v) => (v === undefined || v === null ? "" : String(v));
      byId("aboutVersion").textContent = text(info.version);
      byId("aboutBuildDate").textContent = text(info.buildDate);
      byId("aboutCopyright").textContent = text(info.copyright);
    }
    handleUIModeChange(info.dark);
    // Every plug-in information, also the one that answers a theme the plug-in could not store.
    showThemeChoice();
  }

  function onRoomData(msgVal) {
    try {
      window.lastRoomData = JSON.parse(decodePayload(msgVal));
    } catch (e) {
      console.error("RoomSimData parse error:", e);
    }
  }

  function onPresetList(msgVal) {
    let list;
    try {
      list = JSON.parse(decodeUtf8Payload(msgVal));
    } catch (e) {
      console.error("Error parsing room presets:", e);
      return;
    }
    const asText = (v) => (typeof v === "string" ? v : "");
    let names = [];
    let selected = "";
    let def = "";
    if (Array.isArray(list)) {
      names = list;
    } else if (list && typeof list === "object") {
      names = Array.isArray(list.presets) ? list.presets : [];
      selected = asText(list.selected);
      def = asText(list.default);
    } else {
      console.error("Error parsing room presets:", new TypeError("not a preset list"));
      return;
    }
    if (def === "") def = "default";
    if (selected === "") selected = def;
    window.roomDefaultPreset = def;
    window.roomSelectedPreset = selected;

    const select = byId("roomPresetList");
    const options = names.map((n) => {
      const name = String(n);
      const option = new Option(name, name, false, name === selected);
      option.dir = "auto";  // a right-to-left name reads from the right, in the list and when chosen
      return option;
    });
    select.replaceChildren(...options);
    const chosen = options.findIndex((o) => o.value === selected);
    if (chosen >= 0) select.selectedIndex = chosen;

    showPresetLabel(selected);
    window.updateRoomDefaultStar();
  }

  function OnArbitraryMessage(msgTag, msgVal) {
    switch (Number(msgTag)) {
      case -2: onPlugInfo(msgVal); break;
      case 1: onRoomData(msgVal); break;
      case kMsgGetPresetList: onPresetList(msgVal); break;
      case kMsgSavePreset: onSaveReply(msgVal); break;
      default: break;  // 9 needs nothing; 12 is the room view's, -1 the controls'
    }
  }

  // ---- user actions ----

  function onChooserOk() {
    const select = byId("roomPresetList");
    const name = select.options.length > 0 && select.selectedIndex >= 0
      ? select.options[select.selectedIndex].value
      : window.roomDefaultPreset;
    if (!name) {
      hideModal("roomPresetsModal");
      return;
    }
    sendName(kMsgLoadPreset, name);
    hideModal("roomPresetsModal");
    window.roomSelectedPreset = name;
    showPresetLabel(name);
    window.updateRoomDefaultStar();
  }

  // ---- the save dialog ----

  // Names sent with Ok whose answer has not come, oldest first: the plug-in answers every save
  // request, in order, on the same tag. The dialog stays open until its answer.
  const pendingSaves = [];

  // The dialog's state as Bootstrap's events report it. Bootstrap ignores show() while the dialog
  // fades out and hide() while it fades in: what is asked for then waits in saveDialogWanted
  // until the fade ends.
  let saveDialogState = "hidden";  // "showing", "shown", "hiding" or "hidden"
  let saveDialogWanted = null;     // true, false, or null for nothing waiting

  function setSaveDialogOpen(open) {
    if (saveDialogState === "showing" || saveDialogState === "hiding") {
      saveDialogWanted = open;
      return;
    }
    saveDialogWanted = null;
    if (open && saveDialogState === "hidden") showModal("saveRoomPresetModal");
    if (!open && saveDialogState === "shown") hideModal("saveRoomPresetModal");
  }

  // Why a (trimmed) name cannot be saved, or "" when it can.
  function saveNameProblem(name) {
    if (/[\u0000-\u001f]/.test(name)) return "The name holds a control character.";
    if (new TextEncoder().encode(name).length > kPresetNameMaxBytes) return "The name is too long for a file name.";
    return "";
  }

  // Marks the name field: problem null clears the mark, otherwise the field is marked invalid
  // and the line under it says problem (which may be empty).
  function markSaveName(problem) {
    byId("roomPresetNameInput").classList.toggle("is-invalid", problem !== null);
    byId("roomPresetNameFeedback").textContent = problem || "";
  }

  // While typing: a name that could never be saved is flagged at once; the empty name only on Ok.
  function onSaveNameInput() {
    const problem = saveNameProblem(byId("roomPresetNameInput").value.trim());
    markSaveName(problem === "" ? null : problem);
  }

  function onSaveOk() {
    const name = byId("roomPresetNameInput").value.trim();
    const problem = saveNameProblem(name);
    if (name === "" || problem !== "") {
      markSaveName(problem);
      return;
    }
    markSaveName(null);
    sendName(kMsgSavePreset, name);
    pendingSaves.push(name);
  }

  // The plug-in's answer to the oldest pending save: {"name", "reason", "saved"}. Saved, the
  // dialog closes if it still shows that name; refused, the dialog shows the name and why, opened
  // again if the user had closed it, so no save is lost unnoticed.
  function onSaveReply(msgVal) {
    if (pendingSaves.length === 0) return;
    let reply;
    try {
      reply = JSON.parse(decodeUtf8Payload(msgVal));
    } catch (e) {
      reply = undefined;
    }
    if (!reply || typeof reply !== "object" || typeof reply.saved !== "boolean") {
      console.error("Error parsing the save answer:", decodePayload(msgVal));
      return;
    }
    const name = pendingSaves.shift();
    const field = byId("roomPresetNameInput");
    if (reply.saved) {
      if (pendingSaves.length === 0 && field.value.trim() === name) setSaveDialogOpen(false);
      return;
    }
    const reason = typeof reply.reason === "string" ? reply.reason : "";
    field.value = name;
    markSaveName(reason === "" ? "Preset not saved." : `Preset not saved: ${reason}`);
    setSaveDialogOpen(true);
  }

  function onStar() {
    const current = currentPreset();
    if (current === "") return;
    if (current === window.roomDefaultPreset) {
      SAMFUI(kMsgSetDefaultRoomPreset, 0, "");
      window.roomDefaultPreset = "";
    } else {
      sendName(kMsgSetDefaultRoomPreset, current);
      window.roomDefaultPreset = current;
    }
    window.updateRoomDefaultStar();
  }

  function installHandlers() {
    const display = byId("roomPresetDisplay");
    display.addEventListener("click", () => showModal("roomPresetsModal"));
    byId("roomPresetModalOk").addEventListener("click", onChooserOk);

    const nameField = byId("roomPresetNameInput");
    byId("saveRoomPresetBtn").addEventListener("click", () => {
      nameField.value = "";
      markSaveName(null);
      setSaveDialogOpen(true);
    });
    const saveModal = byId("saveRoomPresetModal");
    saveModal.addEventListener("show.bs.modal", () => { saveDialogState = "showing"; });
    saveModal.addEventListener("hide.bs.modal", () => { saveDialogState = "hiding"; });
    saveModal.addEventListener("shown.bs.modal", () => {
      saveDialogState = "shown";
      nameField.focus();
      nameField.select();
      if (saveDialogWanted === false) setSaveDialogOpen(false);
      saveDialogWanted = null;
    });
    saveModal.addEventListener("hidden.bs.modal", () => {
      saveDialogState = "hidden";
      if (saveDialogWanted === true) {
        // Asked to open while it faded out (a refusal, the Save button): open again, keeping
        // the field's name and line.
        setSaveDialogOpen(true);
        return;
      }
      saveDialogWanted = null;
      nameField.value = "";
      markSaveName(null);
    });
    nameField.addEventListener("input", onSaveNameInput);
    nameField.addEventListener("keydown", (e) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      byId("confirmSaveRoomPresetBtn").click();
    });
    byId("confirmSaveRoomPresetBtn").addEventListener("click", onSaveOk);

    byId("setDefaultRoomPresetBtn").addEventListener("click", onStar);

    byId("footerProductLogo").addEventListener("click", () => showModal("aboutModal"));
    const themeList = byId("dark");
    byId("aboutModal").addEventListener("shown.bs.modal", showThemeChoice);
    themeList.addEventListener("change", () => {
      handleUIModeChange(themeList.value);
      document.plugInfo.dark = themeList.value;
      SAMFUI(999, -1, JSON.stringify({ dark: themeList.value }));
    });
    byId("preferences").addEventListener("submit", (e) => e.preventDefault());

    darkScheme.addEventListener("change", () => handleUIModeChange(document.plugInfo.dark));
  }

  // ---- resize handle and small screens ----

  function isAppleMobile() {
    const ua = navigator.userAgent;
    return /iPad|iPhone|iPod/.test(ua) ||
           (navigator.platform === "MacIntel" && navigator.maxTouchPoints > 1) ||
           ua.includes("iOS");
  }

  function requestEditorSize(x, y) {
    SAMFUI(-99, -1, JSON.stringify({ x: x, y: y }));
  }

  function addResizeHandle() {
    const handle = document.createElement("div");
    handle.id = "resizeHandle";
    Object.assign(handle.style, {
      position: "absolute",
      right: "0",
      bottom: "0",
      width: "48px",
      height: "48px",
      zIndex: "1001",
      borderRight: "8px solid rgb(255,205,67)",
      borderBottom: "8px solid rgb(255,205,67)",
      boxSizing: "border-box",
    });
    handle.addEventListener("mouseenter", () => { handle.style.cursor = "nwse-resize"; });
    handle.addEventListener("mouseleave", () => { handle.style.cursor = "initial"; });
    let resizing = false;
    handle.addEventListener("mousedown", (e) => {
      e.preventDefault();
      resizing = true;
    });
    window.addEventListener("mousemove", (e) => {
      if (!resizing) return;
      if ((e.buttons & 1) === 0) {
        // released outside the window, where the page could not see it
        resizing = false;
        return;
      }
      const x = Math.min(document.uimaxwidth, Math.max(document.uiminwidth, e.clientX));
      requestEditorSize(x, x / document.uiratio);
    });
    window.addEventListener("mouseup", () => { resizing = false; });
    window.addEventListener("blur", () => { resizing = false; });
    document.body.appendChild(handle);
  }

  window.addEventListener("ControlSetup", () => {
    const root = document.documentElement;
    document.uiratio = root.clientWidth / root.clientHeight;
    document.uiminwidth = root.clientWidth / 2;
    document.uimaxwidth = root.clientWidth * 2;
    if (!isAppleMobile()) addResizeHandle();
    if (window.screen.height < 900) requestEditorSize(800, 600);
  });

  // ---- start ----

  function start() {
    SAMFUI(kMsgUIReady, 0, "READY");
    SAMFUI(kMsgUIReady, 0, "READY");
    window.addEventListener("ArbitraryMessage", (e) => OnArbitraryMessage(e.detail.tag, e.detail.value));
    installHandlers();
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();

  Object.assign(window, { OnArbitraryMessage, handleUIModeChange, formatPresetLabel });
})();
