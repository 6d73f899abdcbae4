// The browser tests of the web build: serves the built site on 127.0.0.1,
// drives Debian's headless Chromium and checks that
//  (a) in the page's virtual-clock mode the canvas equals the native
//      capture's frames byte for byte, at ticks that cover every part, and
//      the loading line was drawn a dot at a time as the parts loaded;
//  (b) in real time the music's position advances, the sync codes arrive in
//      the module's order and the parts change;
//  (c) Escape ends the show and the statistics appear in the console;
//  (d) the console shows no errors.
// It also prints the per-part frame costs of the page next to the native
// ones (measured, never asserted) and can save a screenshot of the page
// mid-show.
//
// node web/tests/browser_test.mjs --site DIR --native BUILD [--screenshot FILE] [--only virtual|real]
//   DIR: the built site (build/web/site); BUILD: the native build whose
//   velmora-capture and show-loose/ the frames are compared with.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

import { chromium } from "playwright-core";

import { start_server } from "../serve.mjs";

// Frames every FRAME_STEP ticks: shorter than any part, so each part shows in
// at least one compared frame (checked below, from the parts' tick spans).
const FRAME_STEP = 400;
const SHOW_TIMEOUT_MS = 15 * 60 * 1000;
const PART_COUNT = 13;  // start-up prints a loading dot for each
const REAL_TIME_TIMEOUT_MS = 150 * 1000;

let failures = 0, passes = 0;
function check(ok, what, detail = "") {
  if (ok) passes++;
  else failures++;
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${detail ? ": " + detail : ""}`);
}

function parse_args(argv) {
  const options = { site: "", native: "", screenshot: "", only: "" };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, "");
    if (!(key in options) || i + 1 >= argv.length) throw new Error(`unknown or incomplete option ${argv[i]}`);
    options[key] = argv[++i];
  }
  if (!options.site || !options.native) throw new Error("usage: browser_test.mjs --site DIR --native BUILD [--screenshot FILE]");
  return options;
}

// An 8-bit RGB or RGBA PNG as rows of RGB bytes (what libpng's simplified
// writer makes; no palette, no interlace).
export function decode_png_rgb(bytes) {
  if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error("not a PNG");
  let at = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (at + 8 <= bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8], colour = body[9], interlace = body[12];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) throw new Error("unsupported PNG layout");
      channels = colour === 2 ? 3 : 4;
    } else if (type === "IDAT") idat.push(body);
    else if (type === "IEND") break;
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  if (raw.length < height * (stride + 1)) throw new Error("PNG data too short");
  const out = Buffer.alloc(width * height * 3);
  let previous = Buffer.alloc(stride), row = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? row[x - channels] : 0, b = previous[x], c = x >= channels ? previous[x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`bad PNG filter ${filter}`);
      row[x] = (line[x] + predicted) & 0xff;
    }
    for (let x = 0; x < width; x++) row.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    [previous, row] = [row, previous];
  }
  return out;
}

function find_on_path(name) {
  for (const dir of (process.env.PATH || "").split(":")) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

// Chromium as the project runs it: Debian's binary, a fresh profile, nothing
// fetched in the background; the sandbox stays on unless we are root.
async function launch_browser(profile) {
  const executable = find_on_path("chromium");
  if (!executable) throw new Error("chromium is not on PATH");
  return chromium.launchPersistentContext(profile, {
    executablePath: executable,
    headless: true,
    chromiumSandbox: process.geteuid() !== 0,
    viewport: { width: 800, height: 640 },
    args: [
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
}

function watch_console(page, label, sink) {
  page.on("console", (message) => {
    sink.push({ label, type: message.type(), text: message.text() });
  });
  page.on("pageerror", (error) => sink.push({ label, type: "error", text: String(error) }));
  page.on("response", (response) => {
    if (response.status() >= 400) sink.push({ label, type: "error", text: `${response.status()} for ${response.url()}` });
  });
}

// (a) and the page's frame costs.
async function virtual_clock_run(context, base, options, log) {
  const page = await context.newPage();
  watch_console(page, "virtual", log);
  // The status line as the page drew it: read at every animation frame, which
  // runs only while the program has yielded to the browser.
  await page.addInitScript(() => {
    const drawn = (window.velmora_status_drawn = []);
    const sample = () => {
      const status = document.getElementById("status");
      const text = status ? status.textContent : "";
      if (drawn[drawn.length - 1] !== text) drawn.push(text);
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
  });
  // Every FRAME_STEP ticks up to the show's end (the page stops at its end).
  const ticks = [];
  for (let t = FRAME_STEP; t <= 40000 && ticks.length < 256; t += FRAME_STEP) ticks.push(t);
  await page.goto(`${base}/velmora.html?clock=virtual&stats=1&frames=${ticks.join(",")}`);
  await page.waitForFunction(() => window.velmora && window.velmora.ended, null, { timeout: SHOW_TIMEOUT_MS, polling: 500 });
  const result = await page.evaluate(() => ({ code: window.velmora.exit_code, parts: window.velmora.parts, ticks: Object.keys(window.velmora.frames).map(Number) }));
  check(result.code === 0, "virtual clock: the show ends normally", `exit code ${result.code}`);
  // (a) also: the loading line grows a dot at a time, each drawn as its part loads.
  const drawn = await page.evaluate(() => window.velmora_status_drawn);
  const dots = [];
  for (let n = 1; n <= PART_COUNT; n++) dots.push(`[LOADING] ${".".repeat(n)}`);
  const shown = dots.filter((line) => drawn.includes(line));
  const grew = shown.length === PART_COUNT && drawn.indexOf(dots[0]) < drawn.indexOf(dots[PART_COUNT - 1]);
  check(grew, `virtual clock: the loading line was drawn with each of its ${PART_COUNT} dots in turn`,
    grew ? "" : `drawn: ${JSON.stringify(drawn.slice(0, 30))}`);

  // The native capture of the same ticks.
  const frames_dir = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-frames-"));
  const capture = path.join(options.native, "tools", "capture", "velmora-capture");
  const native = spawnSync(capture, ["--frames", frames_dir, "--at", result.ticks.join(","), "--stats", path.join(options.native, "show-loose")], { encoding: "utf8", maxBuffer: 1 << 26 });
  check(native.status === 0, "native capture runs", native.status === 0 ? "" : native.stderr.slice(-500));

  // Each part's span of ticks, from the page's part changes.
  const spans = new Map();
  result.parts.forEach((p, i) => {
    const end = i + 1 < result.parts.length ? result.parts[i + 1].tick : Infinity;
    if (!spans.has(p.name)) spans.set(p.name, []);
    spans.get(p.name).push([p.tick, end]);
  });
  const covered = new Set();
  let compared = 0, differing = [];
  for (const tick of result.ticks.sort((a, b) => a - b)) {
    const file = path.join(frames_dir, `frame-${String(tick).padStart(6, "0")}.png`);
    if (!fs.existsSync(file)) continue;  // past the native show's end
    const expected = decode_png_rgb(fs.readFileSync(file));
    const got = Buffer.from(await page.evaluate((t) => window.velmora.frame_rgb_base64(t), tick), "base64");
    compared++;
    if (!got.equals(expected)) {
      let pixels = 0;
      for (let i = 0; i < expected.length; i += 3) if (expected[i] !== got[i] || expected[i + 1] !== got[i + 1] || expected[i + 2] !== got[i + 2]) pixels++;
      differing.push(`tick ${tick}: ${pixels} pixels differ`);
    }
    for (const [name, list] of spans) if (list.some(([from, to]) => tick > from && tick <= to)) covered.add(name);
  }
  fs.rmSync(frames_dir, { recursive: true, force: true });
  check(compared > 0 && differing.length === 0, `virtual clock: ${compared} canvas frames equal the native capture byte for byte`, differing.slice(0, 5).join("; "));
  const parts = [...spans.keys()];
  check(parts.length >= 13 && parts.every((name) => covered.has(name)), `virtual clock: the compared frames cover all ${parts.length} parts`, parts.filter((name) => !covered.has(name)).join(", "));

  // The speed table: the page's medians next to the native ones.
  const costs = (text) => {
    const table = new Map();
    for (const m of text.matchAll(/^part "(.*)": frames (\d+), median ([0-9.]+) ms, p99 ([0-9.]+) ms/gm)) table.set(m[1], { median: Number(m[3]), p99: Number(m[4]) });
    return table;
  };
  const browser_costs = costs(log.filter((l) => l.label === "virtual").map((l) => l.text).join("\n"));
  const native_costs = costs(native.stderr);
  console.log("frame work per tick, median (p99) in ms: page (wasm SIMD, performance.now()) | native velmora-capture --stats | ratio");
  for (const [name, b] of browser_costs) {
    const n = native_costs.get(name);
    const ratio = n && n.median > 0 ? (b.median / n.median).toFixed(2) : "-";
    console.log(`  ${name.padEnd(46)} ${b.median.toFixed(3)} (${b.p99.toFixed(3)}) | ${n ? `${n.median.toFixed(3)} (${n.p99.toFixed(3)})` : "-"} | ${ratio}`);
  }
  await page.close();
}

// (b), (c) and the screenshot.
async function real_time_run(context, base, options, log) {
  const page = await context.newPage();
  watch_console(page, "real time", log);
  await page.goto(`${base}/velmora.html`);
  await page.waitForFunction(() => window.velmora && window.velmora.music.playing, null, { timeout: 60000 });
  const prompt_shown = await page.isVisible("#prompt");
  check(prompt_shown, "real time: the page asks for a click or key to start the sound");
  await page.click("#prompt");
  const sample = () => page.evaluate(() => ({ position: window.velmora.music.position, syncs: window.velmora.music.syncs.length, parts: window.velmora.parts.map((p) => p.name) }));
  await page.waitForFunction(() => window.velmora.music.position !== null, null, { timeout: 30000 });
  const first = await sample();
  await page.waitForTimeout(2000);
  const second = await sample();
  const later = (a, b) => b && a && (b.order > a.order || (b.order === a.order && b.row > a.row));
  check(later(first.position, second.position), "real time: the music's position advances", `${JSON.stringify(first.position)} then ${JSON.stringify(second.position)}`);
  if (options.screenshot) {
    await page.waitForTimeout(6000);
    await page.screenshot({ path: options.screenshot });
  }
  // Until a second part has run.
  await page.waitForFunction(() => new Set(window.velmora.parts.map((p) => p.name)).size >= 2, null, { timeout: REAL_TIME_TIMEOUT_MS, polling: 250 });
  const state = await page.evaluate(() => ({ syncs: window.velmora.music.syncs, parts: window.velmora.parts.map((p) => p.name) }));
  check(state.parts[0] === "Demointro by Tamsk" && state.parts.length >= 2 && state.parts[1] !== state.parts[0], "real time: the parts change", state.parts.join(" -> "));

  // The codes that fired, against the module's own list, in order.
  const list_tool = path.join(options.native, "tools", "syncs", "velmora-list-syncs");
  const expected = execFileSync(list_tool, [path.join(options.site, "show", "velmora.xm")], { encoding: "utf8" })
    .split("\n")
    .map((line) => line.match(/^order (\d+) row (\d+) time [0-9.]+ code 0x([0-9a-fA-F]+)/))
    .filter(Boolean)
    .map((m) => ({ order: Number(m[1]), row: Number(m[2]), code: parseInt(m[3], 16) }));
  const fired = state.syncs.map((s) => ({ order: s.order, row: s.row, code: s.code }));
  const prefix = expected.slice(0, fired.length);
  check(fired.length >= 8 && JSON.stringify(fired) === JSON.stringify(prefix), `real time: ${fired.length} sync codes arrived in the module's order`, fired.length ? "" : "none arrived");

  // (c) Escape ends the show with its statistics on the console.
  // Held for a moment, as a person presses it: the full-screen driver ends
  // the show while Escape is down (a tap too short for any pass reads as '.').
  await page.keyboard.down("Escape");
  await page.waitForTimeout(300);
  await page.keyboard.up("Escape");
  await page.waitForFunction(() => window.velmora.ended, null, { timeout: 30000 });
  const code = await page.evaluate(() => window.velmora.exit_code);
  const lines = log.filter((l) => l.label === "real time").map((l) => l.text);
  const statistics = ["Partcontrol.: ", "Count.......: ", "Synchrocount: ", "Signal......: 0", "Framec......: ", "Framecount..: ", "Mem used ", "Mem leak ", "Start at: 0"];
  const missing = statistics.filter((start) => !lines.some((line) => line.startsWith(start)));
  check(code === 0 && missing.length === 0 && lines.some((line) => line.startsWith("Velmora by Ulvan, released at")), "real time: Escape ends the show and the statistics are on the console", missing.join(", "));
  await page.close();
}

async function main() {
  const options = parse_args(process.argv.slice(2));
  const server = await start_server(options.site, 0);
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-chromium-"));
  const context = await launch_browser(profile);
  const log = [];
  try {
    if (options.only !== "real") await virtual_clock_run(context, base, options, log);
    if (options.only !== "virtual") await real_time_run(context, base, options, log);
  } finally {
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  // (d)
  const errors = log.filter((l) => l.type === "error");
  check(errors.length === 0, "the console shows no errors", errors.slice(0, 5).map((e) => `${e.label}: ${e.text}`).join("; "));
  console.log(`browser tests: ${passes} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    console.error(`browser tests: ${error.stack || error}`);
    process.exit(1);
  });
}
