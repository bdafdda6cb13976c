// Assembles the editor page into one self-contained UTF-8 document and embeds it in C++.
//
//   node build.mjs [--out-dir DIR]        (default: ../build)
//
// Writes DIR/editor.html and DIR/generated/TarvikRumoraMK2_EditorHtml.cpp. The markup
// (src/index.html) names its scripts, style sheets and pictures by path; each is put inline:
//   <script src="P"></script>              -> <script>contents</script>
//   <link rel="stylesheet" href="P">       -> <style>contents</style>
//   <img ... src="img/N">, url(...) in CSS -> data URI
//   "img/N.svg" string literals in scripts -> data URI
// A path that starts with "pkg:" names a file of an installed package (node_modules), any other
// path a file under src/. The packages' licence texts go into one comment at the top.
import { mkdirSync, readFileSync, writeFileSync, renameSync } from "node:fs";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const webDir = dirname(fileURLToPath(import.meta.url));
const srcDir = join(webDir, "src");
const modulesDir = join(webDir, "node_modules");

const mimeTypes = {
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
};

// Packages whose files end up in the page, for the licence notices.
const embeddedPackages = [
  "bootstrap",
  "bootstrap-css",
  "bootstrap-icons",
  "@fontsource/oxanium",
  "@fontsource/titillium-web",
];

function fail(message) {
  console.error(`build.mjs: ${message}`);
  process.exit(1);
}

function resolveSource(path, baseDir = srcDir) {
  if (path.startsWith("pkg:")) return join(modulesDir, path.slice(4));
  return resolve(baseDir, path);
}

function readSource(file) {
  try {
    return readFileSync(file);
  } catch (e) {
    fail(`cannot read ${file} (${e.code}); run "npm ci" in web/ first?`);
  }
}

function dataUri(file) {
  const mime = mimeTypes[extname(file)];
  if (!mime) fail(`no data type known for ${file}`);
  return `data:${mime};base64,${readSource(file).toString("base64")}`;
}

// A @font-face that offers several sources keeps only its first (the WOFF2 font): every web
// view the page runs in reads WOFF2, and the fallbacks would double the document's size.
function firstFontSourceOnly(css) {
  return css.replace(/@font-face\s*\{[^}]*\}/g, (face) =>
    face.replace(/src:\s*(url\([^)]*\)\s*format\([^)]*\))(\s*,\s*url\([^)]*\)\s*format\([^)]*\))+/,
                 "src:$1"));
}

function inlineCss(file) {
  let css = readSource(file).toString("utf8");
  css = firstFontSourceOnly(css);
  css = css.replace(/url\(\s*(["']?)([^"')]+)\1\s*\)/g, (whole, _quote, url) => {
    if (url.startsWith("data:")) return whole;
    const path = url.replace(/[?#].*$/, "");
    return `url("${dataUri(resolveSource(path, dirname(file)))}")`;
  });
  return css.replace(/<\/style/gi, "<\\/style");
}

function inlineScript(file) {
  let js = readSource(file).toString("utf8");
  // The room view's figures are named as "img/<name>.svg" string literals.
  js = js.replace(/"(img\/[A-Za-z0-9_-]+\.(?:svg|png))"/g, (_whole, path) =>
    `"${dataUri(resolveSource(path))}"`);
  return js.replace(/<\/script/gi, "<\\/script");
}

function licenceNotices() {
  const seen = new Set();
  const parts = [];
  for (const pkg of embeddedPackages) {
    const dir = join(modulesDir, pkg);
    const meta = JSON.parse(readSource(join(dir, "package.json")).toString("utf8"));
    const text = readSource(join(dir, "LICENSE")).toString("utf8").trim();
    const heading = `${meta.name} ${meta.version} (${meta.license})`;
    if (seen.has(text)) {
      parts.push(`${heading}: licence text as above.`);
    } else {
      seen.add(text);
      parts.push(`${heading}\n\n${text}`);
    }
  }
  const body = parts.join("\n\n----------------------------------------\n\n");
  if (body.includes("-->") || body.includes("<!--")) fail("a licence text cannot sit in a comment");
  return `<!--\nThird-party components embedded in this document and their licences:\n\n${body}\n-->\n`;
}

function assemble() {
  let html = readSource(join(srcDir, "index.html")).toString("utf8");
  html = html.replace(/<script src="([^"]+)"><\/script>/g, (_w, path) =>
    `<script>${inlineScript(resolveSource(path))}</script>`);
  html = html.replace(/<link rel="stylesheet" href="([^"]+)">/g, (_w, path) =>
    `<style>${inlineCss(resolveSource(path))}</style>`);
  html = html.replace(/(<img\b[^>]*\ssrc=")(img\/[^"]+)"/g, (_w, head, path) =>
    `${head}${dataUri(resolveSource(path))}"`);
  const doctype = "<!DOCTYPE html>\n";
  if (!html.startsWith(doctype)) fail("src/index.html must start with the document type declaration");
  html = doctype + licenceNotices() + html.slice(doctype.length);
  const markupOnly = html.replace(/<script>[\s\S]*?<\/script>/g, "")
                         .replace(/<style>[\s\S]*?<\/style>/g, "");
  const leftover = markupOnly.match(/\s(?:src|href)="(?!data:|#)[^"]*"/);
  if (leftover) fail(`a reference was left outside the document: ${leftover[0].trim()}`);
  return Buffer.from(html, "utf8");
}

// The document as a C++ constant: standard base64 text ending in the string's NUL, and the
// document's byte size.
function cppSource(bytes) {
  const b64 = bytes.toString("base64");
  const lines = [];
  for (let i = 0; i < b64.length; i += 120) lines.push(`    "${b64.slice(i, i + 120)}"`);
  return [
    "// Generated by web/build.mjs from the editor page sources; do not edit.",
    '#include "plugin/TarvikRumoraMK2_EditorDocument.h"',
    "",
    `const std::size_t kEditorHtmlSize = ${bytes.length};`,
    `const std::size_t kEditorHtmlBase64Length = ${b64.length};`,
    "const char kEditorHtmlBase64[] =",
    lines.join("\n") + ";",
    "",
  ].join("\n");
}

// Writes through a temporary file, so a failed or interrupted build leaves no half file.
function writeAtomically(file, data) {
  mkdirSync(dirname(file), { recursive: true });
  const tmp = `${file}.tmp-${process.pid}`;
  writeFileSync(tmp, data);
  renameSync(tmp, file);
}

const outFlag = process.argv.indexOf("--out-dir");
const outDir = resolve(outFlag > 0 ? process.argv[outFlag + 1] : join(webDir, "..", "build"));
const doc = assemble();
writeAtomically(join(outDir, "editor.html"), doc);
writeAtomically(join(outDir, "generated", "TarvikRumoraMK2_EditorHtml.cpp"), cppSource(doc));
console.log(`editor.html: ${doc.length} bytes`);
