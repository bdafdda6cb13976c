// The page side of the bridge to the plug-in: receivers for the script calls the plug-in makes
// into the page, senders that hand message objects to IPlugSendMsg, the registry of control
// objects, the queues that hold what arrives before the controls exist, right-clicks over
// controls and the ready report. Runs in the document head before icontrols and editor-main.
(function () {
  "use strict";

  const parameters = [];  // parameter descriptions from the plug-in, in arrival order
  const controls = [];    // control objects, in creation order
  const paramQueue = [];  // [paramIdx, normalised value] received before set-up
  const eventQueue = [];  // page events made before set-up
  let setupReady = false;

  function debug(...args) {
    if (window.__DEBUG) console.log(...args);
  }

  function send(message) {
    if (typeof window.IPlugSendMsg === "function") window.IPlugSendMsg(message);
  }

  // A text of one byte per character (code points up to U+00FF) as base64; btoa throws for
  // any character above U+00FF, so such a text is never sent.
  function encodeBytes(text) {
    return btoa(String(text));
  }

  function decodeJson(base64) {
    try {
      return JSON.parse(atob(base64));
    } catch (e) {
      return undefined;
    }
  }

  function dispatchOrQueue(event) {
    if (setupReady) window.dispatchEvent(event);
    else eventQueue.push(event);
  }

  // ---- registry ----

  function AddControl(control) {
    const id = control.getDomElement().id;
    if (id && controls.some((c) => c.getDomElement().id === id)) return;
    controls.push(control);
  }

  function GetControlByParamId(id) {
    const idx = Number(id);
    return controls.filter((c) => c.getParamIdx() === idx);
  }

  function GetControlById(id) {
    return controls.find((c) => c.getDomElement().id === id) || null;
  }

  function GetControlByMessageId(id) {
    const idx = Number(id);
    return controls.filter((c) => c.getMessageIdx() === idx);
  }

  function GetParameterInfo(paramIdx) {
    const idx = Number(paramIdx);
    return parameters.find((p) => p && Number(p.id) === idx) || null;
  }

  // The provisional description an element carries until the plug-in's arrives.
  function markupDescription(el) {
    const num = (name, fallback) => {
      const text = el.dataset[name];
      return text === undefined || text === "" ? fallback : Number(text);
    };
    return {
      id: Number(el.dataset.paramid),
      min: num("min", 0),
      max: num("max", 1),
      default: num("default", NaN),
      step: num("step", 0),
      displayType: el.dataset.displaytype === undefined ? 0 : Number(el.dataset.displaytype),
      label: el.dataset.label || "",
    };
  }

  const controlClasses = {
    "draggable-input": () => window.iDraggableInput,
    "select": () => window.iSelect,
    "switch": () => window.iSwitch,
    "knob": () => window.iRotatingKnob,
    "vertical-fader": () => window.iVerticalFader,
    "radio": () => window.iRadio,
  };

  function SetupControls() {
    if (controls.length > 0) return;
    for (const el of document.querySelectorAll("[data-paramid]")) {
      const pick = controlClasses[el.dataset.controltype];
      const ControlClass = pick && pick();
      if (!ControlClass) continue;
      const description = markupDescription(el);
      const control = new ControlClass({ id: el.id, paramData: description });
      // Starts at the provisional default without reporting it to the plug-in.
      control.setInformHostOfParamChange(false);
      control.setValue(control.toNormalized(description.default));
      control.setInformHostOfParamChange(true);
      AddControl(control);
    }
    for (const el of document.querySelectorAll("[data-messageid]")) {
      const pick = controlClasses[el.dataset.controltype];
      const ControlClass = pick && pick();
      if (!ControlClass) continue;
      AddControl(new ControlClass({ id: el.id, messageId: Number(el.dataset.messageid) }));
    }
    window.dispatchEvent(new CustomEvent("ControlSetup"));
  }

  // A value from the plug-in: shown on every control of the parameter that the user is not
  // dragging, without sending anything back.
  function OnParamChange(paramIdx, value) {
    for (const control of GetControlByParamId(paramIdx)) {
      if (control.isCaptured()) continue;
      control.setInformHostOfParamChange(false);
      control.setValue(value);
      control.getDomElement().dispatchEvent(new Event("change"));
      control.setInformHostOfParamChange(true);
    }
  }

  function applyDescription(description) {
    parameters.push(description);
    if (!description || typeof description !== "object") return;
    for (const control of GetControlByParamId(description.id)) control.setParamData(description);
  }

  // ---- receivers (script calls from the plug-in) ----

  function SPVFD(paramIdx, value) {
    debug("SPVFD", paramIdx, value);
    if (setupReady) OnParamChange(paramIdx, value);
    else paramQueue.push([paramIdx, value]);
  }

  function SAMFD(msgTag, dataSize, msg) {
    debug("SAMFD", msgTag, dataSize, msg);
    const json = decodeJson(msg);
    if (json && json.id === "params") {
      SetupControls();
      if (Array.isArray(json.params)) json.params.forEach(applyDescription);
      setupReady = true;
      for (const [idx, value] of paramQueue.splice(0)) OnParamChange(idx, value);
      for (const event of eventQueue.splice(0)) window.dispatchEvent(event);
    }
    dispatchOrQueue(new CustomEvent("ArbitraryMessage", { detail: { tag: msgTag, value: msg } }));
  }

  function SCVFD(ctrlTag, value) {
    debug("SCVFD", ctrlTag, value);
    dispatchOrQueue(new CustomEvent("ControlChange", { detail: { tag: ctrlTag, value: value } }));
  }

  function SCMFD(ctrlTag, msgTag, msgSize, msg) {
    debug("SCMFD", ctrlTag, msgTag, msgSize, msg);
    if (msgTag !== -1) return;
    SetupControls();
    const description = decodeJson(msg);
    if (description !== undefined) applyDescription(description);
  }

  function SMMFD(statusByte, dataByte1, dataByte2) {
    debug("SMMFD", statusByte, dataByte1, dataByte2);
  }

  function SSMFD(offset, size, msg) {
    debug("SSMFD", offset, size, msg);
  }

  // ---- senders (message objects to the plug-in) ----

  function SPVFUI(paramIdx, value) {
    send({ msg: "SPVFUI", paramIdx: paramIdx, value: value });
  }

  // data = "" is sent as empty data; only a missing argument means the text "0".
  function SAMFUI(msgTag, ctrlTag = -1, data = 0) {
    const encoded = encodeBytes(data);
    debug("SAMFUI", msgTag, ctrlTag, data);
    send({ msg: "SAMFUI", msgTag: msgTag, ctrlTag: ctrlTag, data: encoded });
  }

  function CTXMFUI(paramIdx, x, y, dpr, ctrlTag = -1) {
    send({ msg: "CTXMFUI", paramIdx: paramIdx, x: x, y: y, dpr: dpr, ctrlTag: ctrlTag });
  }

  function EPCFUI(paramIdx) {
    send({ msg: "EPCFUI", paramIdx: paramIdx });
  }

  function SMMFUI(statusByte, dataByte1, dataByte2) {
    send({ msg: "SMMFUI", statusByte: statusByte, dataByte1: dataByte1, dataByte2: dataByte2 });
  }

  function SSMFUI(data = 0) {
    send({ msg: "SSMFUI", data: data });
  }

  // ---- right-click over a control: the plug-in's menu instead of the web view's ----

  document.addEventListener("contextmenu", (e) => {
    let paramIdx = -1;
    for (let el = e.target; el && el.nodeType === Node.ELEMENT_NODE; el = el.parentElement) {
      if (el.dataset && el.dataset.vst3Contextmenu === "0") return;
      if (el._iControlInstance) {
        paramIdx = el._iControlInstance.getParamIdx();
        break;
      }
      if (el.dataset && el.dataset.paramid !== undefined) {
        paramIdx = Number(el.dataset.paramid);
        break;
      }
    }
    if (!(paramIdx >= 0)) return;
    e.preventDefault();
    const origin = document.documentElement.getBoundingClientRect();
    CTXMFUI(paramIdx, e.clientX - origin.left, e.clientY - origin.top, window.devicePixelRatio || 1);
  });

  // ---- ready report ----

  function reportReady() {
    send({ msg: "JSREADY" });
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", reportReady);
  else reportReady();

  // ---- size observer for web views without one: polls offset sizes every 200 ms ----

  if (typeof window.ResizeObserver !== "function") {
    class PollingResizeObserver {
      constructor(callback) {
        this._callback = callback;
        this._sizes = new Map();  // element -> [width, height] last reported
        this._timer = null;
      }
      _entry(el) {
        const width = el.offsetWidth;
        const height = el.offsetHeight;
        this._sizes.set(el, [width, height]);
        return { target: el, contentRect: { x: 0, y: 0, top: 0, left: 0, width: width, height: height,
                                             right: width, bottom: height } };
      }
      _report(entries) {
        if (entries.length) this._callback(entries, this);
      }
      observe(el) {
        if (this._sizes.has(el)) return;
        this._sizes.set(el, [el.offsetWidth, el.offsetHeight]);
        this._report([...this._sizes.keys()].map((target) => this._entry(target)));
        if (!this._timer) this._timer = setInterval(() => this._poll(), 200);
      }
      _poll() {
        const changed = [];
        for (const [el, [w, h]] of this._sizes)
          if (el.offsetWidth !== w || el.offsetHeight !== h) changed.push(this._entry(el));
        this._report(changed);
      }
      unobserve(el) {
        this._sizes.delete(el);
        if (this._sizes.size === 0) this.disconnect();
      }
      disconnect() {
        this._sizes.clear();
        clearInterval(this._timer);
        this._timer = null;
      }
    }
    window.ResizeObserver = PollingResizeObserver;
  }

  Object.assign(window, {
    SPVFD, SAMFD, SCVFD, SCMFD, SMMFD, SSMFD,
    SPVFUI, SAMFUI, CTXMFUI, EPCFUI, SMMFUI, SSMFUI,
    SetupControls, AddControl, GetControlByParamId, GetControlById, GetControlByMessageId,
    GetParameterInfo, OnParamChange,
  });
})();
