// Control classes: each control object wraps one element, keeps its parameter's value
// normalised to 0..1, converts between normalised and plain values with the parameter's
// description, lets the user change the value (drag, wheel, typing, click, choice), sends every
// change to the plug-in and shows every value the plug-in sends. Relies on editor-glue (senders,
// registry, size-observer fallback).
(function () {
  "use strict";

  const kShiftGearingFactor = 4;  // Shift held: drags and wheel steps four times finer

  let shiftHeld = false;
  const draggables = new Set();  // every iDraggable, for Shift gearing and drag ends

  function clamp01(v) {
    return Math.min(1, Math.max(0, v));
  }

  function isDisplayed(el) {
    return el.isConnected && el.getClientRects().length > 0;
  }

  function isInsideSelect(el) {
    return el instanceof Element && el.closest("select") !== null;
  }

  // ---------------------------------------------------------------------------------------------

  class iControl {
    constructor(options = {}) {
      const el = options.element || document.getElementById(options.id);
      if (!el) throw new Error(`no element for control ${options.id}`);
      this._domElement = el;
      el._iControlInstance = this;
      this._paramIdx = -1;
      this._messageIdx = options.messageId === undefined ? -1 : Number(options.messageId);
      this._value = 0;
      this._minVal = 0;
      this._maxVal = 1;
      this._defaultVal = 0;
      this._stepRaw = 0;
      this._step = 1;
      this._displayType = 0;
      this._label = "";
      this._captured = false;
      this._informHostOfParamChange = true;
      this._suppressDomChange = false;
      this._pendingValue = null;
      this._rafPending = false;
      this._deferWhileCaptured = true;
      this._dragThresholdFactor = 0.25;  // of one step: smaller changes during a drag are not taken
      this._changeCallback = () => {};
      this._disabled = false;

      if (options.paramData) {
        const idx = Number(options.paramData.id);
        this._paramIdx = Number.isInteger(idx) ? idx : -1;
        this.setParamData(options.paramData);
      }
      if (typeof options.value === "number" && !Number.isNaN(options.value))
        this._value = clamp01(options.value);

      el.addEventListener("dblclick", () => this.setValue(this.toNormalized(this._defaultVal)));
      // A size change while displayed (a section opening, the editor resizing) shows the value
      // again without sending anything.
      new ResizeObserver(() => {
        if (isDisplayed(el)) this.setValue(this._value);
      }).observe(el);
    }

    // ---- conversion ----

    fromNormalized(v) {
      const min = this._minVal;
      const max = this._maxVal;
      switch (this._displayType) {
        case 0:
          return min + (max - min) * v;
        case 1: {
          const lo = Math.max(min, 0.000001);
          return Math.exp(Math.log(lo) + v * Math.log(max / lo));
        }
        default:
          // No parameter of this plug-in reports another shape; a shape added to the plug-in
          // needs the same mapping here.
          return NaN;
      }
    }

    toNormalized(plain) {
      const min = this._minVal;
      const max = this._maxVal;
      switch (this._displayType) {
        case 0:
          return max === min ? 0 : (plain - min) / (max - min);
        case 1: {
          const lo = Math.max(min, 0.000001);
          const m = Math.log(max / lo);
          return m === 0 ? 0 : (Math.log(plain) - Math.log(lo)) / m;
        }
        default:
          return NaN;
      }
    }

    setParamData(description) {
      const num = (v, fallback) => (typeof v === "number" || typeof v === "string") &&
                                   v !== "" && !Number.isNaN(Number(v)) ? Number(v) : fallback;
      this._minVal = num(description.min, 0);
      this._maxVal = num(description.max, 1);
      this._defaultVal = num(description.default, NaN);
      const step = num(description.step, 0);
      const usable = Number.isFinite(step) && step > 0;
      this._stepRaw = usable ? step : 0;
      this._step = usable ? 1 / step : 1;
      this._displayType = description.displayType === undefined ? 0 : Number(description.displayType);
      this._label = description.label === undefined ? "" : String(description.label);
    }

    // ---- taking a value ----

    setValue(value) {
      if (typeof value !== "number" || Number.isNaN(value)) return;
      value = clamp01(value);
      let threshold = 0;
      if (this._captured) {
        const step = this._stepRaw > 0 ? this._stepRaw : 1;
        const plain = this.fromNormalized(this._value);
        const upOneStep = Math.min(this._maxVal, Math.max(this._minVal, plain + step));
        threshold = this._dragThresholdFactor * Math.abs(this.toNormalized(upOneStep) - this._value);
        if (!Number.isFinite(threshold)) threshold = 0;
      }
      if (Math.abs(value - this._value) < threshold) {
        this._pendingValue = value;
      } else if (value !== this._value) {
        this._value = value;
        this._pendingValue = value;
      }
      if (this._pendingValue === null) return;
      if (this._captured && this._deferWhileCaptured) {
        if (this._rafPending) return;
        this._rafPending = true;
        requestAnimationFrame(() => {
          this._rafPending = false;
          if (this._pendingValue !== null) this._report();
        });
      } else {
        this._report();
      }
    }

    _report() {
      const pending = this._pendingValue;
      this._pendingValue = null;
      const origin = this._informHostOfParamChange;
      if (origin && this._paramIdx >= 0) window.SPVFUI(this._paramIdx, this._value);
      this._changeCallback(this.fromNormalized(this._value));
      if (!this._suppressDomChange) this._domElement.dispatchEvent(new Event("change"));
      if (origin && this._paramIdx >= 0) {
        for (const other of window.GetControlByParamId(this._paramIdx)) {
          if (other === this) continue;
          other.setInformHostOfParamChange(false);
          other._suppressDomChange = true;
          other.setValue(pending);
          other._suppressDomChange = false;
          other.setInformHostOfParamChange(true);
        }
      }
    }

    // ---- accessors ----

    getValue() { return this._value; }
    getParamIdx() { return this._paramIdx; }
    getDomElement() { return this._domElement; }
    getMessageIdx() { return this._messageIdx; }
    setMessageIdx(id) { this._messageIdx = Number(id); }
    setCaptured(flag) { this._captured = !!flag; }
    isCaptured() { return this._captured; }
    setInformHostOfParamChange(flag) { this._informHostOfParamChange = !!flag; }
    setChangeCallback(callback) { this._changeCallback = typeof callback === "function" ? callback : () => {}; }
    setDisabled(flag) {
      this._disabled = !!flag;
      this._domElement.classList.toggle("disabled", this._disabled);
    }
    isDisabled() { return this._disabled; }
  }

  // ---------------------------------------------------------------------------------------------
  // Dragging, wheel and fine adjustment. One element height of travel changes the normalised
  // value by 0.5 / gearing; a wheel notch of 100 by 0.05 / gearing.

  class iDraggable extends iControl {
    constructor(options = {}) {
      super(options);
      const el = this._domElement;
      this._horizontal = !!options.horizontal;
      this._baseGearing = this._horizontal ? 2 : 4;
      this._gearing = this._baseGearing * (shiftHeld ? kShiftGearingFactor : 1);
      this._startX = 0;
      this._startY = 0;
      this._endX = 0;
      this._endY = 0;
      this._pressedByMouse = false;
      // Rendered size in CSS pixels: measured at every press and whenever an attribute of the
      // element or of its descendants changes (not here: measuring 45 fields one after another
      // would lay out the page 45 times while it starts).
      this._width = 0;
      this._height = 0;
      new MutationObserver(() => this._measure()).observe(el, { attributes: true, subtree: true });
      draggables.add(this);

      el.addEventListener("mousedown", (e) => {
        this._pressedByMouse = true;
        this._press(e.clientX, e.clientY);
      });
      el.addEventListener("wheel", (e) => {
        if (this._disabled) return;
        e.preventDefault();
        this.setValue(this._value - ((e.deltaY / 100) * 0.05) / this._gearing);
      }, { passive: false });
      el.addEventListener("mouseenter", () => {
        if (!this._captured && !this._disabled) el.style.cursor = "ns-resize";
      });
      el.addEventListener("mouseleave", () => {
        el.style.cursor = "initial";
      });
    }

    _measure() {
      const rect = this._domElement.getBoundingClientRect();
      this._width = rect.width;
      this._height = rect.height;
    }

    _press(x, y) {
      if (this._disabled) return;
      for (const other of draggables) {
        if (other !== this && other._captured) {
          other.setCaptured(false);
          other._domElement.classList.remove("captured-control");
        }
      }
      this._startX = this._endX = x;
      this._startY = this._endY = y;
      this._measure();
      this.setCaptured(true);
      this._domElement.classList.add("captured-control");
    }

    // A move that counts changes the value by the travel since the last move.
    _drag(x, y, counts) {
      if (counts) {
        const size = this._horizontal ? this._width : this._height;
        const travel = this._horizontal ? x - this._endX : this._endY - y;
        if (size > 0) this.setValue(this._value + ((travel / size) * 0.5) / this._gearing);
      }
      this._endX = x;
      this._endY = y;
    }

    _endDrag() {
      this.setCaptured(false);
      this._pressedByMouse = false;
      this._domElement.classList.remove("captured-control");
      if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
      this._domElement.blur();
    }

    _applyGearing() {
      this._gearing = this._baseGearing * (shiftHeld ? kShiftGearingFactor : 1);
    }
  }

  function capturedDraggables() {
    return [...draggables].filter((c) => c._captured);
  }

  function endAllDrags() {
    for (const c of capturedDraggables()) c._endDrag();
  }

  document.addEventListener("mousemove", (e) => {
    for (const c of capturedDraggables()) {
      if (c._pressedByMouse && (e.buttons & 1) === 0) {
        // The release happened where the page could not see it (outside the web view).
        c._endDrag();
        continue;
      }
      c._drag(e.clientX, e.clientY, e.buttons === 1);
    }
  });
  document.addEventListener("mouseup", (e) => {
    if (isInsideSelect(e.target)) return;
    endAllDrags();
  });
  document.addEventListener("pointercancel", endAllDrags);

  function setShiftHeld(held) {
    if (held === shiftHeld) return;
    shiftHeld = held;
    for (const c of draggables) c._applyGearing();
  }
  document.addEventListener("keydown", (e) => {
    if (e.key === "Shift") setShiftHeld(true);
  });
  document.addEventListener("keyup", (e) => {
    if (e.key === "Shift") setShiftHeld(false);
  });
  // A key release or a mouse release outside the window is never seen: start afresh.
  window.addEventListener("blur", () => {
    setShiftHeld(false);
    endAllDrags();
  });

  // ---------------------------------------------------------------------------------------------
  // A number field edited by dragging, the wheel, typing or touch.

  class iDraggableInput extends iDraggable {
    constructor(options = {}) {
      super(options);
      const el = this._domElement;
      this._touchStartTime = 0;
      this._touchStartX = 0;
      this._touchStartY = 0;
      this._hasMoved = false;
      this._dragThreshold = 5;       // pixels a touch may move and still be a tap
      this._tapTimeThreshold = 200;  // milliseconds a tap may last

      el.addEventListener("click", (e) => {
        if (!e.isTrusted) return;
        el.focus();
        el.select();
      });
      el.addEventListener("blur", () => this._commitText());
      el.addEventListener("keydown", (e) => {
        if (e.key !== "Enter") return;
        e.preventDefault();
        this._commitText();
        el.blur();
      });
      el.addEventListener("touchstart", (e) => {
        e.preventDefault();
        const t = e.touches[0];
        this._touchStartTime = performance.now();
        this._touchStartX = t.clientX;
        this._touchStartY = t.clientY;
        this._hasMoved = false;
        this._pressedByMouse = false;
        this._press(t.clientX, t.clientY);
      }, { passive: false });
      el.addEventListener("touchmove", (e) => {
        if (!this._captured) return;
        e.preventDefault();
        const t = e.touches[0];
        if (Math.abs(t.clientX - this._touchStartX) > this._dragThreshold ||
            Math.abs(t.clientY - this._touchStartY) > this._dragThreshold)
          this._hasMoved = true;
        this._drag(t.clientX, t.clientY, true);
      }, { passive: false });
      el.addEventListener("touchend", () => {
        if (this._captured) this._endDrag();
        if (!this._hasMoved && performance.now() - this._touchStartTime < this._tapTimeThreshold) {
          setTimeout(() => {  // after the touch's own focus changes have settled
            el.focus();
            el.select();
          }, 10);
        }
      });
    }

    setValue(value) {
      super.setValue(value);
      this._show();
    }

    // The plain value to the nearest step, without trailing zeros.
    _show() {
      const plain = this.fromNormalized(this._value);
      if (!Number.isFinite(plain)) return;
      const decimals = Math.max(0, Math.ceil(Math.log10(this._step) - 1e-9));
      const shown = Math.round(plain * this._step) / this._step;
      this._domElement.value = String(Number(shown.toFixed(decimals)));
    }

    // The field's text (the typed number, else the shown one) becomes the value; empty is 0.
    _commitText() {
      const el = this._domElement;
      const text = el.value.trim();
      let plain = text === "" ? 0 : Number(text);
      if (Number.isNaN(plain)) return;
      if (el.hasAttribute("min") && plain < Number(el.min)) plain = Number(el.min);
      if (el.hasAttribute("max") && plain > Number(el.max)) plain = Number(el.max);
      this.setValue(this.toNormalized(plain));
    }
  }

  // ---------------------------------------------------------------------------------------------
  // An on/off control: a checkbox is ticked at 1; any other element carries the class "on".

  class iSwitch extends iControl {
    constructor(options = {}) {
      super(options);
      const el = this._domElement;
      el.addEventListener("click", (e) => {
        e.stopPropagation();
        if (this._disabled) {
          e.preventDefault();
          return;
        }
        this.setValue(this._value === 0 ? 1 : 0);
        el.blur();
      });
      this._show();
    }

    setValue(value) {
      super.setValue(value);
      this._show();
    }

    _show() {
      const on = this._value === 1;
      if (this._domElement.type === "checkbox") this._domElement.checked = on;
      else this._domElement.classList.toggle("on", on);
    }
  }

  // ---------------------------------------------------------------------------------------------
  // A drop-down list bound to a parameter; entry values are plain values.

  class iSelect extends iControl {
    constructor(options = {}) {
      super(options);
      const el = this._domElement;
      el.addEventListener("change", () => {
        if (this._disabled) {
          this._showEntry(this._value);
          return;
        }
        this.setValue(this.toNormalized(Number(el.value)));
        if (document.activeElement) document.activeElement.blur();
      });
    }

    _showEntry(value) {
      const plain = this.fromNormalized(clamp01(value));
      if (Number.isFinite(plain)) this._domElement.value = String(Math.round(plain));
    }

    setValue(value) {
      if (typeof value === "number" && !Number.isNaN(value)) this._showEntry(value);
      const suppressed = this._suppressDomChange;
      this._suppressDomChange = true;
      super.setValue(value);
      this._suppressDomChange = suppressed;
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Further controls of the library (the editor page builds none of them).

  class iVerticalFader extends iDraggable {
    setValue(value) {
      super.setValue(value);
      this._domElement.style.setProperty("--value", String(this._value));
    }
  }

  class iRotatingKnob extends iDraggable {
    setValue(value) {
      super.setValue(value);
      this._domElement.style.transform = `rotate(${-135 + 270 * this._value}deg)`;  // 270 degree sweep
    }
  }

  class iButton extends iControl {
    constructor(options = {}) {
      super(options);
      this._domElement.addEventListener("click", () => {
        if (!this._disabled) this.setValue(this._value === 0 ? 1 : 0);
      });
    }
    setValue(value) {
      super.setValue(value);
      this._domElement.classList.toggle("on", this._value === 1);
    }
  }

  // A group of radio inputs whose values are plain values.
  class iRadio extends iControl {
    constructor(options = {}) {
      super(options);
      this._domElement.addEventListener("change", (e) => {
        if (this._disabled || !(e.target instanceof HTMLInputElement)) return;
        this.setValue(this.toNormalized(Number(e.target.value)));
      });
    }
    setValue(value) {
      const suppressed = this._suppressDomChange;
      this._suppressDomChange = true;
      super.setValue(value);
      this._suppressDomChange = suppressed;
      const plain = Math.round(this.fromNormalized(this._value));
      for (const input of this._domElement.querySelectorAll("input[type=radio]"))
        input.checked = Number(input.value) === plain;
    }
  }

  class iText extends iControl {
    setValue(value) {
      super.setValue(value);
      const plain = this.fromNormalized(this._value);
      if (Number.isFinite(plain))
        this._domElement.textContent = `${Math.round(plain * this._step) / this._step}${this._label}`;
    }
  }

  // Lights the first value x N of its N children.
  class iSegmentMeter extends iControl {
    setValue(value) {
      super.setValue(value);
      const segments = this._domElement.children;
      for (let i = 0; i < segments.length; i++)
        segments[i].classList.toggle("on", i < Math.round(this._value * segments.length));
    }
  }

  // Turns its first child through 90 degrees.
  class iNeedleVUMeter extends iControl {
    setValue(value) {
      super.setValue(value);
      const needle = this._domElement.firstElementChild;
      if (needle) needle.style.transform = `rotate(${-45 + 90 * this._value}deg)`;
    }
  }

  Object.assign(window, {
    iControl, iDraggable, iDraggableInput, iSwitch, iSelect,
    iVerticalFader, iRotatingKnob, iButton, iRadio, iText, iSegmentMeter, iNeedleVUMeter,
  });
})();
