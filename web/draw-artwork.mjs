// Draws the page's own artwork into src/img: the product logo and the maker's logo (PNG, RGBA)
// and the three grey-scale room-view figures (SVG). Run by hand after changing a drawing:
//   node draw-artwork.mjs
// The outputs are committed; the page build only reads them.
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const imgDir = join(dirname(fileURLToPath(import.meta.url)), "src", "img");

// ---------------------------------------------------------------------------------------------
// PNG writer (8-bit RGBA, no interlace)

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "ascii");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bit depth
  header[9] = 6;  // colour type: true colour with alpha
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0;  // filter: none
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// ---------------------------------------------------------------------------------------------
// A small rasteriser: shapes are coverage tests in pixel coordinates, sampled 4 x 4 per pixel
// and painted in order with their colour (source-over).

class Canvas {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.rgba = Buffer.alloc(width * height * 4);
  }

  // inside(x, y) -> bool; colour [r, g, b, a 0..1]; box [x0, y0, x1, y1] limits the work.
  fill(inside, colour, box = [0, 0, this.width, this.height]) {
    const n = 4;
    const x0 = Math.max(0, Math.floor(box[0]));
    const y0 = Math.max(0, Math.floor(box[1]));
    const x1 = Math.min(this.width, Math.ceil(box[2]));
    const y1 = Math.min(this.height, Math.ceil(box[3]));
    for (let py = y0; py < y1; py++) {
      for (let px = x0; px < x1; px++) {
        let hits = 0;
        for (let sy = 0; sy < n; sy++)
          for (let sx = 0; sx < n; sx++)
            if (inside(px + (sx + 0.5) / n, py + (sy + 0.5) / n)) hits++;
        if (!hits) continue;
        const a = (colour[3] * hits) / (n * n);
        const i = (py * this.width + px) * 4;
        const da = this.rgba[i + 3] / 255;
        const oa = a + da * (1 - a);
        for (let c = 0; c < 3; c++) {
          const dc = this.rgba[i + c];
          this.rgba[i + c] = Math.round((colour[c] * a + dc * da * (1 - a)) / (oa || 1));
        }
        this.rgba[i + 3] = Math.round(oa * 255);
      }
    }
  }

  png() {
    return encodePng(this.width, this.height, this.rgba);
  }
}

function distToSegment(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len2)) : 0;
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A polyline of round-capped strokes, width w.
function strokes(lines, w) {
  const r = w / 2;
  let box = [Infinity, Infinity, -Infinity, -Infinity];
  for (const line of lines)
    for (const [x, y] of line)
      box = [Math.min(box[0], x - r), Math.min(box[1], y - r), Math.max(box[2], x + r),
             Math.max(box[3], y + r)];
  const inside = (x, y) => {
    for (const line of lines)
      for (let i = 1; i < line.length; i++)
        if (distToSegment(x, y, ...line[i - 1], ...line[i]) <= r) return true;
    return false;
  };
  return { inside, box };
}

// An arc band: centre, radius, width, angles in radians (screen: y down).
function arcBand(cx, cy, radius, w, a0, a1) {
  const inside = (x, y) => {
    const d = Math.hypot(x - cx, y - cy);
    if (Math.abs(d - radius) > w / 2) return false;
    const a = Math.atan2(y - cy, x - cx);
    return a >= a0 && a <= a1;
  };
  const r = radius + w;
  return { inside, box: [cx - r, cy - r, cx + r, cy + r] };
}

// Glyphs of a plain geometric stroke face: strokes in a cell 0..w wide, 0..1 high (y down).
const glyphs = {
  A: { w: 0.72, s: [[[0, 1], [0.36, 0], [0.72, 1]], [[0.14, 0.62], [0.58, 0.62]]] },
  I: { w: 0.0, s: [[[0, 0], [0, 1]]] },
  K: { w: 0.6, s: [[[0, 0], [0, 1]], [[0.6, 0], [0.05, 0.55]], [[0.22, 0.38], [0.6, 1]]] },
  M: { w: 0.78, s: [[[0, 1], [0, 0], [0.39, 0.6], [0.78, 0], [0.78, 1]]] },
  O: { w: 0.76, s: "ring" },
  R: {
    w: 0.6,
    s: [[[0, 1], [0, 0], [0.42, 0], [0.58, 0.1], [0.58, 0.4], [0.42, 0.5], [0, 0.5]],
        [[0.3, 0.5], [0.6, 1]]],
  },
  T: { w: 0.68, s: [[[0, 0], [0.68, 0]], [[0.34, 0], [0.34, 1]]] },
  U: { w: 0.64, s: [[[0, 0], [0, 0.78], [0.12, 0.96], [0.32, 1], [0.52, 0.96], [0.64, 0.78], [0.64, 0]]] },
  V: { w: 0.72, s: [[[0, 0], [0.36, 1], [0.72, 0]]] },
  2: {
    w: 0.56,
    s: [[[0.02, 0.18], [0.14, 0.03], [0.3, 0], [0.46, 0.05], [0.56, 0.2], [0.54, 0.36],
         [0, 1], [0.58, 1]]],
  },
};

// Text as strokes: x, y top-left, height h, stroke width sw, letter gap (in h units).
function text(str, x, y, h, sw, gap = 0.22) {
  const lines = [];
  let cx = x;
  for (const ch of str) {
    if (ch === " ") {
      cx += h * 0.4;
      continue;
    }
    const g = glyphs[ch];
    if (g.s === "ring") {
      const n = 48;
      const ring = [];
      for (let i = 0; i <= n; i++) {
        const a = (i / n) * 2 * Math.PI;
        ring.push([cx + (g.w * h) / 2 + (Math.cos(a) * g.w * h) / 2, y + h / 2 + (Math.sin(a) * h) / 2]);
      }
      lines.push(ring);
    } else {
      for (const line of g.s) lines.push(line.map(([gx, gy]) => [cx + gx * h, y + gy * h]));
    }
    cx += (g.w + gap) * h;
  }
  return { ...strokes(lines, sw), width: cx - x - gap * h };
}

const ink = [28, 28, 30, 1];
const grey = [120, 120, 124, 1];

function paint(canvas, shape, colour) {
  canvas.fill(shape.inside, colour, shape.box);
}

// Product logo, 300 x 107: a room corner with three wave arcs, then the name in two lines.
function productLogo() {
  const c = new Canvas(300, 107);
  // The room corner: floor edges and the vertical edge of an isometric box.
  paint(c, strokes([[[14, 62], [50, 82], [86, 62]], [[50, 82], [50, 98]], [[14, 62], [14, 30], [50, 10], [86, 30], [86, 62]], [[50, 10], [50, 44], [14, 62]], [[50, 44], [86, 62]]], 4), grey);
  for (const [i, r] of [16, 26, 36].entries())
    paint(c, arcBand(50, 60, r, 5, -2.3, -0.84), [ink[0], ink[1], ink[2], 1 - i * 0.22]);
  const name = text("RUMORA", 104, 24, 34, 6);
  paint(c, name, ink);
  paint(c, text("MK2", 104, 70, 20, 4.5, 0.3), grey);
  paint(c, strokes([[[172, 82], [104 + name.width, 82]]], 3), grey);
  return c.png();
}

// Maker's logo, 526 x 135: a round mark with a T-shaped room plan, then the maker's name.
function makerLogo() {
  const c = new Canvas(526, 135);
  paint(c, arcBand(67, 67, 52, 10, -Math.PI, Math.PI), ink);
  paint(c, strokes([[[38, 46], [96, 46]], [[67, 46], [67, 100]]], 12), ink);
  paint(c, text("TARVIK", 146, 28, 78, 13, 0.26), ink);
  return c.png();
}

// ---------------------------------------------------------------------------------------------
// Room-view figures: grey-scale filled paths on a transparent ground.

function svg(width, height, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">\n${body}\n</svg>\n`;
}

// Loudspeaker 443.8 x 687.5: cabinet, baffle, tweeter and woofer.
function speakerSvg() {
  return svg(443.8, 687.5, [
    '<path fill="#3a3a3a" d="M40 0H403.8A40 40 0 0 1 443.8 40V647.5A40 40 0 0 1 403.8 687.5H40A40 40 0 0 1 0 647.5V40A40 40 0 0 1 40 0Z"/>',
    '<path fill="#5c5c5c" d="M52 22H391.8A30 30 0 0 1 421.8 52V635.5A30 30 0 0 1 391.8 665.5H52A30 30 0 0 1 22 635.5V52A30 30 0 0 1 52 22Z"/>',
    '<path fill="#2a2a2a" d="M221.9 82A78 78 0 1 1 221.9 238A78 78 0 1 1 221.9 82Z"/>',
    '<path fill="#9a9a9a" d="M221.9 118A42 42 0 1 1 221.9 202A42 42 0 1 1 221.9 118Z"/>',
    '<path fill="#d4d4d4" d="M221.9 140A20 20 0 1 1 221.9 180A20 20 0 1 1 221.9 140Z"/>',
    '<path fill="#202020" d="M221.9 286A170 170 0 1 1 221.9 626A170 170 0 1 1 221.9 286Z"/>',
    '<path fill="#8c8c8c" d="M221.9 306A150 150 0 1 1 221.9 606A150 150 0 1 1 221.9 306Z"/>',
    '<path fill="#4a4a4a" d="M221.9 326A130 130 0 1 1 221.9 586A130 130 0 1 1 221.9 326Z"/>',
    '<path fill="#b0b0b0" d="M221.9 414A42 42 0 1 1 221.9 498A42 42 0 1 1 221.9 414Z"/>',
  ].join("\n"));
}

// Listener 399.8 x 688.4: head with ears, neck and shoulders, seen from the front.
function headSvg() {
  return svg(399.8, 688.4, [
    '<path fill="#4d4d4d" d="M0 688.4V612C0 540 48 500 120 486L160 472H239.8L279.8 486C351.8 500 399.8 540 399.8 612V688.4Z"/>',
    '<path fill="#6e6e6e" d="M150 380H249.8V482C249.8 500 230 512 199.9 512C169.8 512 150 500 150 482Z"/>',
    '<path fill="#7a7a7a" d="M62 214C44 210 34 228 38 254C42 284 56 300 76 298Z"/>',
    '<path fill="#7a7a7a" d="M337.8 214C355.8 210 365.8 228 361.8 254C357.8 284 343.8 300 323.8 298Z"/>',
    '<path fill="#9c9c9c" d="M199.9 40C284 40 338 100 338 196C338 300 290 420 199.9 420C109.8 420 61.8 300 61.8 196C61.8 100 115.8 40 199.9 40Z"/>',
    '<path fill="#3c3c3c" d="M199.9 30C290 30 346 92 344 196C330 150 300 120 250 110C200 100 150 118 120 150C90 182 70 196 56 196C54 96 110 30 199.9 30Z"/>',
  ].join("\n"));
}

// Microphone 303.9 x 662.2: grille head, body and a short stand.
function microphoneSvg() {
  const grille = [];
  for (let y = 60; y <= 250; y += 30) grille.push(`M40 ${y}H263.9`);
  return svg(303.9, 662.2, [
    '<path fill="#b8b8b8" d="M151.95 0C234 0 283.9 56 283.9 150C283.9 230 244 286 151.95 286C59.9 286 20 230 20 150C20 56 69.9 0 151.95 0Z"/>',
    `<path fill="none" stroke="#7e7e7e" stroke-width="8" d="${grille.join("")}"/>`,
    '<path fill="#5a5a5a" d="M40 272H263.9L232 300H71.9Z"/>',
    '<path fill="#444444" d="M76 300H227.9L206 560H97.9Z"/>',
    '<path fill="#666666" d="M92 420H211.9V440H92Z"/>',
    '<path fill="#2e2e2e" d="M131.95 560H171.95V622H131.95Z"/>',
    '<path fill="#222222" d="M0 662.2C0 636 60 622 151.95 622C243.9 622 303.9 636 303.9 662.2Z"/>',
  ].join("\n"));
}

writeFileSync(join(imgDir, "product-logo.png"), productLogo());
writeFileSync(join(imgDir, "maker-logo.png"), makerLogo());
writeFileSync(join(imgDir, "speaker.svg"), speakerSvg());
writeFileSync(join(imgDir, "head.svg"), headSvg());
writeFileSync(join(imgDir, "microphone.svg"), microphoneSvg());
console.log(`artwork written to ${imgDir}`);
