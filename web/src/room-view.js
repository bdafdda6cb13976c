// The room view: an isometric drawing of the room (floor and two walls) scaled to its width,
// depth and height, with the loudspeakers and the microphones or the listener's head in it.
// Objects are selected and dragged with the mouse (Shift or the wheel for height) and edited in
// the field panel; level arcs run from the loudspeakers while audio comes in. The view keeps no
// parameter state: it reads the parameter fields and changes positions through their controls.
(function () {
  "use strict";

  const COS30 = Math.cos(Math.PI / 6);
  const SIN30 = Math.sin(Math.PI / 6);

  const kPictures = {
    speaker: "img/speaker.svg",
    head: "img/head.svg",
    microphone: "img/microphone.svg",
  };

  // Drawing order. size: picture box (drawing units); offset: from the object's position to the
  // box's top; mode: the listening mode that shows it (undefined: always).
  const objs = [
    { id: "speakerL", label: "Left Speaker", picture: "speaker", size: 80, offset: -72 },
    { id: "speakerR", label: "Right Speaker", picture: "speaker", size: 80, offset: -72 },
    { id: "micL", label: "Left Mic", picture: "microphone", size: 48, offset: -48, mode: 0 },
    { id: "micR", label: "Right Mic", picture: "microphone", size: 48, offset: -48, mode: 0 },
    { id: "head", label: "Listener", picture: "head", size: 72, offset: -64, mode: 1 },
  ];

  const kFitWidth = 1150;   // view box 1200 x 800 less 25 units each side
  const kFitHeight = 750;
  const kLevelRiseRate = 22;  // per second, envelope towards a higher level
  const kLevelFallRate = 7;   // per second, towards a lower level
  const kLevelFloor = 0.002;  // envelope below which the arcs have no intensity
  const kArcSpacing = 44;     // drawing units between arcs
  const kArcSpeed = 190;      // drawing units per second
  const kArcHalfAngle = Math.PI / 3.2;

  // ---- geometry (pure) ----

  // Room point (x along depth, y along width, z up; metres) to the unscaled drawing plane.
  function projectRaw(x, y, z) {
    return { x: (x - y) * COS30, y: (x + y) * SIN30 - z };
  }

  // Scale and offsets that fit the room into the view box, centred; null for a room without
  // size along any dimension.
  function fitProjection(depth, width, height) {
    if (!(depth > 0 && width > 0 && height > 0)) return null;
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (const x of [0, depth])
      for (const y of [0, width])
        for (const z of [0, height]) {
          const p = projectRaw(x, y, z);
          minX = Math.min(minX, p.x); maxX = Math.max(maxX, p.x);
          minY = Math.min(minY, p.y); maxY = Math.max(maxY, p.y);
        }
    const boxWidth = maxX - minX || 1;
    const boxHeight = maxY - minY || 1;
    const scale = Math.min(kFitWidth / boxWidth, kFitHeight / boxHeight);
    return { scale: scale, offsetX: -((minX + maxX) / 2) * scale, offsetY: -((minY + maxY) / 2) * scale };
  }

  function clampPercent(v) {
    return Math.min(100, Math.max(0, v));
  }

  // Floor drag: pointer travel (page pixels taken as drawing units) to new X% (along the
  // width) and Y% (along the depth).
  function dragFloor(start, dx, dy, scale, depth, width) {
    const u = dx / scale;
    const v = dy / scale;
    const alongDepth = (u / COS30 + v / SIN30) / 2;
    const alongWidth = (v / SIN30 - u / COS30) / 2;
    return {
      x: clampPercent(start.x + (alongWidth / width) * 100),
      y: clampPercent(start.y + (alongDepth / depth) * 100),
    };
  }

  // Shift drag: vertical travel to a new Z%.
  function dragHeight(startZ, dy, scale, height) {
    return clampPercent(startZ + (-(dy / scale) / height) * 100);
  }

  // Wheel: deltaY of 100 moves by 0.5 m worth of the room's height; wheel up raises.
  function wheelHeight(z, deltaY, height) {
    return clampPercent(z - ((deltaY * 0.005) / (height || 1)) * 100);
  }

  // Envelope of the input level after dt seconds.
  function followLevel(envelope, level, dt) {
    const rate = level > envelope ? kLevelRiseRate : kLevelFallRate;
    return envelope + (level - envelope) * (1 - Math.exp(-rate * dt));
  }

  function arcIntensity(envelope) {
    return Math.max(0, (envelope - kLevelFloor) / (1 - kLevelFloor));
  }

  const f2 = (v) => (Number.isFinite(v) ? v.toFixed(2) : "0");
  const f3 = (v) => (Number.isFinite(v) ? v.toFixed(3) : "0");

  // Markup of the arcs of one loudspeaker: centre c, direction (radians), reach, intensity,
  // running offset.
  function arcMarkup(c, direction, reach, intensity, runOffset) {
    let out = "";
    if (reach < 8) return out;
    for (let i = 0; i < 10; i++) {
      const r = runOffset + kArcSpacing * i;
      if (r > reach) break;
      if (r <= 0.5) continue;
      const fade = 1 - r / reach;
      const a0 = direction - kArcHalfAngle;
      const a1 = direction + kArcHalfAngle;
      out += `<path d="M${f2(c.x + r * Math.cos(a0))} ${f2(c.y + r * Math.sin(a0))}` +
             `A${f2(r)} ${f2(r)} 0 0 1 ${f2(c.x + r * Math.cos(a1))} ${f2(c.y + r * Math.sin(a1))}"` +
             ` fill="none" stroke-linecap="round" stroke="rgba(67,205,255,${f3(0.12 + 0.55 * intensity * fade)})"` +
             ` stroke-width="${f2(2 + 2.2 * intensity * fade)}"/>`;
    }
    return out;
  }

  // ---- page state ----

  let currentScale = 1;    // drawing units per metre
  let currentOffsetX = 0;  // drawing units
  let currentOffsetY = 0;
  let selectedId = null;
  let drag = null;  // { id, pageX, pageY, x, y, z } while dragging
  let level = 0;
  let envelope = 0;
  let arcOffset = 0;
  let lastFrameTime = null;
  let lastKey = null;

  const byId = (id) => document.getElementById(id);

  // A field's shown value as a number; empty or not a number reads as 0.
  function fieldNumber(id) {
    const el = byId(id);
    const v = el ? Number(el.value) : 0;
    return Number.isFinite(v) ? v : 0;
  }

  function room() {
    return { depth: fieldNumber("roomDepth"), width: fieldNumber("roomWidth"), height: fieldNumber("roomHeight") };
  }

  function listeningMode() {
    return fieldNumber("listeningMode");
  }

  function isShown(obj) {
    return obj.mode === undefined || obj.mode === listeningMode();
  }

  function percentages(obj) {
    return { x: fieldNumber(obj.id + "PosX"), y: fieldNumber(obj.id + "PosY"), z: fieldNumber(obj.id + "PosZ") };
  }

  // The object's room point in metres.
  function position(obj, r) {
    const p = percentages(obj);
    return { x: (p.y / 100) * r.depth, y: (p.x / 100) * r.width, z: (p.z / 100) * r.height };
  }

  function setPercent(fieldId, value) {
    const el = byId(fieldId);
    if (!el) return;
    for (const control of window.GetControlByParamId(el.dataset.paramid))
      control.setValue(control.toNormalized(value));
  }

  // ---- drawing ----

  // Drawing coordinates of a room point.
  function project(x, y, z) {
    const p = projectRaw(x, y, z);
    return { x: p.x * currentScale + currentOffsetX, y: p.y * currentScale + currentOffsetY };
  }

  function updateProjection() {
    const r = room();
    const fit = fitProjection(r.depth, r.width, r.height);
    if (!fit) return;
    currentScale = fit.scale;
    currentOffsetX = fit.offsetX;
    currentOffsetY = fit.offsetY;
  }

  function polygon(points, fill) {
    const pts = points.map((p) => { const q = project(...p); return `${f2(q.x)},${f2(q.y)}`; }).join(" ");
    return `<polygon points="${pts}" fill="${fill}" stroke="#111" stroke-width="2"/>`;
  }

  function line(a, b, attrs) {
    return `<line x1="${f2(a.x)}" y1="${f2(a.y)}" x2="${f2(b.x)}" y2="${f2(b.y)}" ${attrs}/>`;
  }

  function drawRoom() {
    const { depth: d, width: w, height: h } = room();
    let out = polygon([[0, 0, 0], [d, 0, 0], [d, w, 0], [0, w, 0]], "#2b2b2b");
    out += polygon([[0, 0, 0], [0, w, 0], [0, w, h], [0, 0, h]], "#3d3d3d");
    out += polygon([[0, 0, 0], [d, 0, 0], [d, 0, h], [0, 0, h]], "#333333");
    const grid = 'stroke="#444" stroke-width="1"';
    for (let i = 1; i <= 9; i++) {
      out += line(project((d * i) / 10, 0, 0), project((d * i) / 10, w, 0), grid);
      out += line(project(0, (w * i) / 10, 0), project(d, (w * i) / 10, 0), grid);
    }
    byId("roomGraphics").innerHTML = out;
  }

  function drawObjects() {
    const r = room();
    let out = "";
    for (const obj of objs) {
      if (!isShown(obj)) continue;
      const pos = position(obj, r);
      const P = project(pos.x, pos.y, pos.z);
      const F = project(pos.x, pos.y, 0);
      out += line(P, F, 'stroke="#999" stroke-width="2" stroke-dasharray="4"');
      out += `<ellipse cx="${f2(F.x)}" cy="${f2(F.y)}" rx="10" ry="5" fill="black" fill-opacity="0.5"/>`;
      if (obj.id === selectedId) {
        const guide = 'stroke="#ff43cd" stroke-width="2" stroke-dasharray="3" opacity="0.6"';
        for (const W of [project(0, pos.y, pos.z), project(pos.x, 0, pos.z)]) {
          out += line(P, W, guide);
          out += `<circle cx="${f2(W.x)}" cy="${f2(W.y)}" r="3" fill="#ff43cd" opacity="0.6"/>`;
        }
        out += `<ellipse cx="${f2(P.x)}" cy="${f2(P.y + obj.offset / 2 + 10)}" rx="${f2(obj.size / 1.2)}"` +
               ` ry="${f2(obj.size / 1.5)}" fill="none" stroke="rgb(255,67,205)" stroke-width="3"` +
               ' stroke-dasharray="5"/>';
      }
      out += `<image href="${kPictures[obj.picture]}" x="${f2(P.x - obj.size / 2)}" y="${f2(P.y + obj.offset)}"` +
             ` width="${obj.size}" height="${obj.size}" preserveAspectRatio="xMidYMid meet"` +
             ` style="cursor:pointer" pointer-events="all" data-object="${obj.id}"/>`;
    }
    const group = byId("objectsGraphics");
    group.innerHTML = out;
    for (const image of group.querySelectorAll("image")) image.addEventListener("mousedown", onPicturePress);
  }

  // ---- field panel ----

  function showPanel(id) {
    const store = byId("allObjectControls");
    const panel = byId("popupControls");
    for (const group of [...panel.children]) store.appendChild(group);
    const obj = objs.find((o) => o.id === id);
    byId("popupTitle").textContent = obj ? obj.label : "Click an object";
    panel.style.opacity = obj ? "1" : "0.5";
    panel.style.pointerEvents = obj ? "auto" : "none";
    panel.appendChild(byId(obj ? "controls-" + obj.id : "controls-none"));
  }

  // ---- selecting and dragging ----

  function onPicturePress(e) {
    e.stopPropagation();
    const obj = objs.find((o) => o.id === e.currentTarget.dataset.object);
    if (!obj) return;
    selectedId = obj.id;
    showPanel(obj.id);
    drag = { obj: obj, pageX: e.pageX, pageY: e.pageY, start: percentages(obj) };
    drawObjects();
  }

  function endDrag() {
    drag = null;
  }

  function onMouseMove(e) {
    if (!drag) return;
    if ((e.buttons & 1) === 0) {
      // The release happened where the page could not see it (outside the web view).
      endDrag();
      return;
    }
    const r = room();
    const dx = e.pageX - drag.pageX;
    const dy = e.pageY - drag.pageY;
    const id = drag.obj.id;
    if (e.shiftKey) {
      if (r.height > 0) setPercent(id + "PosZ", dragHeight(drag.start.z, dy, currentScale, r.height));
    } else if (r.depth > 0 && r.width > 0) {
      const p = dragFloor(drag.start, dx, dy, currentScale, r.depth, r.width);
      setPercent(id + "PosX", p.x);
      setPercent(id + "PosY", p.y);
    }
  }

  function onWheel(e) {
    if (!selectedId) return;
    e.preventDefault();
    const obj = objs.find((o) => o.id === selectedId);
    setPercent(obj.id + "PosZ", wheelHeight(percentages(obj).z, e.deltaY, fieldNumber("roomHeight")));
  }

  function onDocumentPress(e) {
    if (!selectedId) return;
    const target = e.target;
    if (target instanceof Element &&
        (target.closest("#xyzPopup") || target.closest("image") || target instanceof SVGImageElement))
      return;
    selectedId = null;
    endDrag();
    showPanel(null);
    drawObjects();
  }

  // ---- level arcs ----

  function onArbitraryMessage(e) {
    if (Number(e.detail.tag) !== 12) return;
    let text;
    try {
      text = atob(String(e.detail.value)).trim();
    } catch (err) {
      return;
    }
    const v = Number(text);
    if (text === "" || !Number.isFinite(v)) return;
    level = Math.min(1, Math.max(0, v));
  }

  function updateArcs(dt) {
    envelope = followLevel(envelope, level, dt);
    const intensity = arcIntensity(envelope);
    const group = byId("wavesGraphics");
    if (intensity <= 0.001) {
      if (group.firstChild) group.innerHTML = "";
      return;
    }
    arcOffset = (arcOffset + kArcSpeed * dt) % kArcSpacing;
    const r = room();
    let out = "";
    if (r.depth > 0 && r.width > 0 && r.height > 0) {
      for (const obj of objs.slice(0, 2)) {
        if (!isShown(obj)) continue;
        const pos = position(obj, r);
        const P = project(pos.x, pos.y, pos.z);
        const T = project(r.depth, pos.y, pos.z);
        const direction = Math.atan2(T.y - P.y, T.x - P.x);
        const reach = Math.hypot(T.x - P.x, T.y - P.y) * intensity;
        out += arcMarkup({ x: P.x, y: P.y + obj.offset + obj.size / 2 }, direction, reach, intensity, arcOffset);
      }
    }
    group.innerHTML = out;
  }

  // ---- frame loop: arcs every frame, room and objects when a watched value changes ----

  const watchedFields = ["roomWidth", "roomDepth", "roomHeight", "listeningMode"];
  const positionFields = objs.flatMap((o) => ["PosX", "PosY", "PosZ"].map((a) => o.id + a));

  function frame(time) {
    const dt = lastFrameTime === null ? 0 : Math.min(0.05, (time - lastFrameTime) / 1000);
    lastFrameTime = time;
    updateArcs(dt);
    const values = watchedFields.map((id) => byId(id).value);
    values.push(selectedId || "");
    for (const id of positionFields) values.push(byId(id).value);
    const key = values.join("|");
    if (key !== lastKey) {
      lastKey = key;
      updateProjection();
      drawRoom();
      drawObjects();
    }
    requestAnimationFrame(frame);
  }

  function start() {
    document.addEventListener("mousemove", onMouseMove);
    document.addEventListener("mouseup", endDrag);
    document.addEventListener("pointercancel", endDrag);
    window.addEventListener("blur", endDrag);
    document.addEventListener("mousedown", onDocumentPress);
    byId("roomSvg").addEventListener("wheel", onWheel, { passive: false });
    window.addEventListener("ArbitraryMessage", onArbitraryMessage);
    showPanel(null);
    requestAnimationFrame(frame);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
