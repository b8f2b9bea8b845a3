// The page of addon-host serve in headless Chromium: the Reducer with its busy label and a
// Cancel before accepting, the Interference's clicks, the Dedotter's number field and check
// box, the Contourer's progress, each result compared with addon-host run; then a refused
// request of each kind. Each step leaves a screenshot in the output folder.
//
// node serve.test.mjs ADDON_HOST OUTPUT_FOLDER (playwright-core from NODE_MODULES). Exits 77,
// the skip status, when no chromium is on PATH.
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";

const kSkip = 77;
const [addonHost, outputFolder] = process.argv.slice(2);
const require = createRequire(path.join(process.env.NODE_MODULES, "noop.js"));
const { chromium } = require("playwright-core");

function onPath(program) {
  for (const folder of (process.env.PATH || "").split(":")) {
    const candidate = path.join(folder, program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

const browserPath = onPath("chromium");
if (!browserPath) {
  console.log("SKIPPED: no chromium on PATH; the browser tests need Debian's chromium");
  process.exit(kSkip);
}

// A PNG of width x height colour ramps, without an encoder library.
function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type), data]);
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(body));
  return Buffer.concat([head, body, tail]);
}
function rampPng(width, height) {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0, at = 0; y < height; y++) {
    rows[at++] = 0;
    for (let x = 0; x < width; x++) {
      rows[at++] = (x * 7 + y * 3) & 0xff;
      rows[at++] = (Math.floor((x * x) / 97) + y) & 0xff;
      rows[at++] = (y * 5 + Math.floor(x / 3)) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

let failures = 0;
let passes = 0;
function check(condition, what) {
  if (condition) {
    passes++;
    console.log(`ok: ${what}`);
  } else {
    failures++;
    console.log(`FAILED: ${what}`);
  }
}

// Starts addon-host serve and resolves with its process and address once it prints it.
function startServer(image) {
  return new Promise((resolve, reject) => {
    const server = spawn(addonHost, ["serve", image], { stdio: ["ignore", "pipe", "inherit"] });
    let printed = "";
    server.stdout.on("data", (data) => {
      printed += data;
      const found = printed.match(/(http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/);
      if (found) resolve({ server, url: found[1], port: Number(found[2]), token: found[3] });
    });
    server.on("exit", (code) => reject(new Error(`addon-host serve ended with ${code}`)));
  });
}

function rawRequest(port, method, requestPath, headers, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      {
        host: "127.0.0.1",
        port,
        method,
        path: requestPath,
        headers: body === undefined ? headers : { ...headers, "Content-Length": Buffer.byteLength(body) },
      },
      (response) => {
        let text = "";
        response.on("data", (data) => (text += data));
        response.on("end", () => {
          let json = null;
          try {
            json = JSON.parse(text);
          } catch {}
          resolve({ status: response.statusCode, json });
        });
      },
    );
    request.on("error", reject);
    if (body !== undefined) request.write(body);
    request.end();
  });
}

function runAddOn(addOn, input, output, options) {
  execFileSync(addonHost, ["run", addOn, input, output, "--no-progress", ...options]);
}

const folder = fs.mkdtempSync(path.join(outputFolder, "work-"));
const image = path.join(folder, "ramp.png");
fs.writeFileSync(image, rampPng(2000, 1400));
const { server, url, port, token } = await startServer(image);
const browser = await chromium.launch({
  executablePath: browserPath,
  headless: true,
  args: [
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--disable-gpu",
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
  ],
});
const page = await (await browser.newContext({ viewport: { width: 1366, height: 800 } })).newPage();
page.on("pageerror", (error) => check(false, `no script error: ${error.message}`));
let step = 0;
const shot = (name) =>
  page.screenshot({ path: path.join(outputFolder, `${String(++step).padStart(2, "0")}-${name}.png`) });
const previewSource = () => page.locator("#preview").getAttribute("src");
async function previewChangedFrom(before) {
  await page.waitForFunction(
    (old) => {
      const image = document.getElementById("preview");
      return image.getAttribute("src") !== old && image.complete && image.naturalWidth > 0;
    },
    before,
  );
}
// Chooses the add-on by its menu label and waits until the page has made it ready.
async function choose(label, file) {
  await page.getByRole("button", { name: label }).click();
  await page.waitForFunction((wanted) => document.body.dataset.addon === wanted, file);
}
async function acceptAndCompare(addOn, options, what) {
  await page.locator("#accept").click();
  await page.locator("#download").waitFor({ state: "visible" });
  const saved = path.join(folder, `ramp-${addOn}.png`);
  const expected = path.join(folder, `expected-${addOn}.png`);
  runAddOn(addOn, image, expected, options);
  check(fs.readFileSync(saved).equals(fs.readFileSync(expected)), what);
}

try {
  await page.goto(url);
  await page.getByRole("button", { name: "Reducer…" }).waitFor();
  await shot("page");

  // Reducer: the busy label while each preview computes, then the preview.
  await choose("Reducer…", "Reducer");
  const busy = page.locator('[data-label="Reducing in progress"]');
  // Counts the times the label is shown: it may show for less than a screenshot takes.
  await busy.evaluate((label) => {
    window.busyShown = 0;
    new MutationObserver(() => (window.busyShown += label.hidden ? 0 : 1)).observe(label, {
      attributes: true,
    });
  });
  let before = await previewSource();
  await page.getByLabel("Dither Mode").selectOption("Floyd-Steinberg EDD");
  await previewChangedFrom(before);
  const shownOnce = await page.evaluate(() => window.busyShown);
  before = await previewSource();
  await page.getByLabel("Palette Size").selectOption("16");
  await busy.waitFor({ state: "visible" }).catch(() => {});
  await shot("reducer-busy");
  await previewChangedFrom(before);
  const shownTwice = await page.evaluate(() => window.busyShown);
  check(shownOnce >= 1 && shownTwice >= 2 && (await busy.isHidden()),
    `the Reducer's busy label shows while each preview computes (${shownOnce}, ${shownTwice})`);
  await shot("reducer-preview");
  // Cancel shows the image again; accepting after it still gives the reduced result.
  before = await previewSource();
  await page.locator("#cancel").click();
  await previewChangedFrom(before);
  await shot("reducer-cancelled");
  await acceptAndCompare(
    "Reducer",
    ["--set", "Dither Mode=Floyd-Steinberg EDD", "--set", "Palette Size=16"],
    "the accepted Reducer result equals addon-host run with the same --set",
  );
  await shot("reducer-accepted");

  // Interference: a primary click, then a secondary one.
  await choose("Interference…", "Interference");
  const clicks = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/click")) clicks.push(JSON.parse(request.postData()));
  });
  const box = await page.locator("#preview").boundingBox();
  before = await previewSource();
  await page.mouse.click(box.x + box.width * 0.25, box.y + box.height * 0.3);
  await previewChangedFrom(before);
  before = await previewSource();
  await page.mouse.click(box.x + box.width * 0.7, box.y + box.height * 0.6, { button: "right" });
  await previewChangedFrom(before);
  await shot("interference-clicks");
  const near = (click, x, y) => Math.abs(click.x - x) < 4 && Math.abs(click.y - y) < 4;
  check(clicks.length === 2 && !clicks[0].secondary && clicks[1].secondary,
    "a left click is primary, a right click secondary");
  check(near(clicks[0], 500, 420) && near(clicks[1], 1400, 840),
    `the clicks reach the pixels under the pointer (${JSON.stringify(clicks)})`);
  await acceptAndCompare(
    "Interference",
    clicks.flatMap((c) => ["--click", `${c.x},${c.y}${c.secondary ? ",secondary" : ""}`]),
    "the accepted Interference result equals addon-host run with the same --click",
  );

  // Dedotter: a typed block size and the check box.
  await choose("Dedotter…", "Dedotter");
  before = await previewSource();
  await page.getByLabel("Block Size").fill("7");
  await page.getByLabel("Block Size").press("Enter");
  await previewChangedFrom(before);
  before = await previewSource();
  await page.getByLabel("Reduce Resolution").check();
  await previewChangedFrom(before);
  await shot("dedotter-preview");
  await acceptAndCompare(
    "Dedotter",
    ["--set", "Block Size=7", "--set", "Reduce Resolution=on"],
    "the accepted Dedotter result equals addon-host run with the same --set",
  );

  // Contourer: one shot, with its progress bar.
  await choose("Detects Edges", "Contourer");
  await page.locator("#accept").click();
  await page.waitForFunction(() => document.getElementById("progress").value === 100);
  await page.locator("#download").waitFor({ state: "visible" });
  await shot("contourer-done");
  check(true, "the Contourer's progress bar reaches 100");
  const contoured = path.join(folder, "expected-Contourer.png");
  runAddOn("Contourer", image, contoured, []);
  check(fs.readFileSync(path.join(folder, "ramp-Contourer.png")).equals(fs.readFileSync(contoured)),
    "the Contourer's result equals addon-host run");

  // Accepting again asks before it replaces the saved file.
  await choose("Detects Edges", "Contourer");
  page.once("dialog", (dialog) => dialog.dismiss());
  await page.locator("#accept").click();
  await page.waitForTimeout(200);
  check(await page.locator("#download").isHidden(), "an existing result is not replaced unasked");

  // Refused requests, each with a JSON error.
  const host = { Host: `127.0.0.1:${port}`, "X-Token": token, "Content-Type": "application/json" };
  const opened = await rawRequest(port, "POST", "/api/sessions", host, "{}");
  const id = opened.json.session;
  await rawRequest(port, "POST", `/api/sessions/${id}/choose`, host, '{"addon":"Reducer"}');
  const closed = (await rawRequest(port, "POST", "/api/sessions", host, "{}")).json.session;
  await rawRequest(port, "POST", `/api/sessions/${closed}/close`, host, "{}");
  const refusals = [
    ["no token", 401, "GET", "/api/addons", { Host: host.Host }],
    ["a wrong token", 401, "GET", `/api/addons?token=${"0".repeat(token.length)}`, { Host: host.Host }],
    ["a foreign Host", 403, "GET", "/api/addons", { ...host, Host: `attacker.example:${port}` }],
    ["an unknown add-on", 404, "POST", `/api/sessions/${id}/choose`, host, '{"addon":"Nothing"}'],
    ["an unknown control", 400, "POST", `/api/sessions/${id}/set`, host,
      '{"label":"Volume","value":"3"}'],
    ["a bad value", 400, "POST", `/api/sessions/${id}/set`, host,
      '{"label":"Palette Size","value":"17"}'],
    ["a click outside", 400, "POST", `/api/sessions/${id}/click`, host, '{"x":2000,"y":10}'],
    ["a closed session", 404, "GET", `/api/sessions/${closed}/state`, host],
    ["a body too large", 413, "POST", `/api/sessions/${id}/set`, host, "x".repeat(64 * 1024)],
    ["a body that is not JSON", 400, "POST", `/api/sessions/${id}/set`, host, "{"],
  ];
  for (const [what, status, method, requestPath, headers, body] of refusals) {
    const answer = await rawRequest(port, method, requestPath, headers, body);
    check(answer.status === status && typeof answer.json?.error === "string",
      `${what} is refused with ${status} and a JSON error (got ${answer.status} ${JSON.stringify(answer.json)})`);
  }
  await page.goto(`http://127.0.0.1:${port}/api/addons`);
  await shot("refused-without-token");
} catch (error) {
  check(false, `the steps ran: ${error.stack}`);
  await shot("failure").catch(() => {});
} finally {
  await browser.close();
  server.kill("SIGTERM");
  await new Promise((resolve) => server.on("exit", resolve));
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
