// The page of addon-host serve in headless Chromium, at 1280 x 800, at 800 x 600 and at device
// pixel ratio 2: the controls and the picture in view together, the whole add-on list at
// 800 x 600; 100 % showing image pixels one to one; clicks landing on the pixel aimed at, sent
// as --click sends it (a click on pixel (300, 200) at 100 % and 400 %, and Space at the
// keyboard's cursor there, give --click 300,200's file); the original held and split, its sides
// named; the Reducer's busy label, Accept disabled while a preview computes, Cancel; the
// Reducer accepted unchanged writing the picture it showed, then the dialog done; a one-shot's
// preview equal to its Run and to addon-host run; the keyboard alone giving the mouse's files;
// refused values and requests; a hostile image name downloaded under a safe name. Controls are
// found by role and name. Each step leaves a screenshot in the output folder.
//
// node serve.test.mjs ADDON_HOST OUTPUT_FOLDER (playwright-core from NODE_MODULES). Exits 77,
// the skip status, when no chromium is on PATH.
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { rampPixel, rampPng, readPng } from "./png.mjs";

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

// Stops the server; it must end cleanly (under the sanitizers, a report makes its status
// another).
async function stopServer(server) {
  const ended = new Promise((resolve) => server.on("exit", (code, signal) => resolve({ code, signal })));
  server.kill("SIGTERM");
  const { code, signal } = await ended;
  check(code === 0, `the server stops cleanly (${code ?? signal})`);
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
          resolve({ status: response.statusCode, json, headers: response.headers });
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

const sameFile = (a, b) => fs.readFileSync(a).equals(fs.readFileSync(b));

const folder = fs.mkdtempSync(path.join(outputFolder, "work-"));
const image = path.join(folder, "ramp.png");
const imageWidth = 2000;
const imageHeight = 1400;
fs.writeFileSync(image, rampPng(imageWidth, imageHeight));
const expected = (name) => path.join(folder, `expected-${name}.png`);
const saved = (addOn) => path.join(folder, `ramp-${addOn}.png`);
const reducerSettings = ["--set", "Dither Mode=Floyd-Steinberg EDD", "--set", "Palette Size=16"];
runAddOn("Reducer", image, expected("Reducer"), reducerSettings);
const reduced = readPng(fs.readFileSync(expected("Reducer")));
runAddOn("Interference", image, expected("click"), ["--click", "300,200"]);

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
    "--force-color-profile=srgb",
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
  ],
});

let shots = 0;
async function shot(page, name) {
  await page.screenshot({ path: path.join(outputFolder, `${String(++shots).padStart(2, "0")}-${name}.png`) });
}

async function openPage(width, height, deviceScaleFactor = 1) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor, acceptDownloads: true });
  const page = await context.newPage();
  page.on("pageerror", (error) => check(false, `no script error: ${error.message}`));
  page.on("dialog", (dialog) => dialog.accept());
  await page.goto(url);
  await page.getByRole("button", { name: "Reducer…" }).waitFor();
  await settled(page);
  return page;
}

const viewport = (page) => page.getByRole("application", { name: "Picture" });
const dataOf = (page) => viewport(page).evaluate((element) => ({ ...element.dataset }));

// Waits until the picture shows the preview the state names, for the region in view.
// Presses Tab, as a keyboard user does, until `target` has the focus (at most 40 times).
async function tabTo(page, target) {
  for (let i = 0; i < 40 && !(await target.evaluate((element) => element === document.activeElement)); i++)
    await page.keyboard.press("Tab");
}

async function settled(page) {
  await page.waitForFunction(() => document.getElementById("viewport").dataset.current === "true");
}

// Waits until the picture shows another preview than `before` (a data-shows value), settled.
async function previewAfter(page, before) {
  await page.waitForFunction(
    (old) => {
      const data = document.getElementById("viewport").dataset;
      return data.current === "true" && data.shows !== old;
    },
    before,
  );
}

// Chooses the add-on by its label, from the list or the picker, and waits until it is ready.
async function choose(page, label, file) {
  const listed = page.getByRole("button", { name: label });
  if (await listed.isVisible()) await listed.click();
  else await page.getByRole("combobox", { name: "Add-on" }).selectOption({ label });
  await page.waitForFunction((wanted) => document.body.dataset.addon === wanted, file);
  await settled(page);
}

async function inWindow(page, locator) {
  const box = await locator.boundingBox();
  const size = page.viewportSize();
  return box !== null && box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width + 0.5 &&
    box.y + box.height <= size.height + 0.5;
}

// The picture's box on the page and the image region it shows.
async function pictureRegion(page) {
  const box = await page.locator("#picture").boundingBox();
  const [x, y, width, height, scale] = (await dataOf(page)).region.split(",").map(Number);
  return { box, region: { x, y, width, height, scale } };
}

// Counts the device pixels of a screenshot of the viewport's middle that differ from
// `expectedAt(x, y)` at the image pixel they show; the picture must be at 100 %.
async function countDifferences(page, expectedAt, dpr, within = null) {
  const { box, region } = await pictureRegion(page);
  const frame = await viewport(page).boundingBox();
  const clip = within || {
    x: Math.ceil(Math.max(box.x, frame.x + 1)) + 2,
    y: Math.ceil(Math.max(box.y, frame.y + 1)) + 2,
    width: 120,
    height: 90,
  };
  const shown = readPng(await page.screenshot({ clip }));
  let differing = 0;
  for (let j = 0; j < shown.height; j++) {
    for (let i = 0; i < shown.width; i++) {
      const x = region.x + Math.round((clip.x - box.x) * dpr) + i;
      const y = region.y + Math.round((clip.y - box.y) * dpr) + j;
      const want = expectedAt(x, y);
      const got = shown.at(i, j);
      if (want.some((value, k) => Math.abs(value - got[k]) > 1)) differing++;
    }
  }
  return { differing, of: shown.width * shown.height, clip };
}

const original = (x, y) => rampPixel(x, y);
const reducedAt = (x, y) => reduced.at(x, y).slice(0, 3);

// Runs `what` as one step: a failure is reported with a screenshot, and the next step runs.
async function step(name, page, what) {
  try {
    await what();
  } catch (error) {
    check(false, `${name}: ${error.stack}`);
  }
  if (page) await shot(page, name).catch(() => {});
}

// The clicks a page sends to the server.
function recordClicks(page) {
  const clicks = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/click")) clicks.push(JSON.parse(request.postData()));
  });
  return clicks;
}

// Clicks the CSS point over the centre of image pixel (x, y) as the picture shows it.
async function clickPixel(page, x, y, options = {}) {
  const { box, region } = await pictureRegion(page);
  const perPixel = box.width / region.width;
  const before = (await dataOf(page)).shows;
  await page.mouse.click(box.x + (x - region.x + 0.5) * perPixel, box.y + (y - region.y + 0.5) * perPixel, options);
  await previewAfter(page, before);
}

// Moves the keyboard's cursor to image pixel (x, y) with the arrow keys (the picture focused).
async function moveCursorTo(page, x, y) {
  await page.keyboard.press("ArrowRight");
  let [cx, cy] = (await dataOf(page)).cursor.split(",").map(Number);
  const press = async (key, count) => {
    for (let i = 0; i < count; i++) await page.keyboard.press(key);
  };
  const dx = x - cx;
  const dy = y - cy;
  await press(dx < 0 ? "Shift+ArrowLeft" : "Shift+ArrowRight", Math.floor(Math.abs(dx) / 10));
  await press(dx < 0 ? "ArrowLeft" : "ArrowRight", Math.abs(dx) % 10);
  await press(dy < 0 ? "Shift+ArrowUp" : "Shift+ArrowDown", Math.floor(Math.abs(dy) / 10));
  await press(dy < 0 ? "ArrowUp" : "ArrowDown", Math.abs(dy) % 10);
  [cx, cy] = (await dataOf(page)).cursor.split(",").map(Number);
  check(cx === x && cy === y, `the arrow keys bring the cursor to ${x},${y} (${cx},${cy})`);
}

// Zooms with Ctrl + wheel over image pixel (x, y) until the zoom reads `wanted` ("400 %").
async function zoomOver(page, x, y, wanted) {
  const zoomText = () => page.locator("#zoom-text").textContent();
  for (let i = 0; i < 12 && (await zoomText()) !== wanted; i++) {
    const { box, region } = await pictureRegion(page);
    const perPixel = box.width / region.width;
    const before = await zoomText();
    await page.mouse.move(box.x + (x - region.x + 0.5) * perPixel, box.y + (y - region.y + 0.5) * perPixel);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await page.waitForFunction((old) => document.getElementById("zoom-text").textContent !== old, before);
  }
  await settled(page);
}

// The whole preview as the server shows it, as decoded pixels.
async function shownPixels(page) {
  const png = await page.evaluate(async ({ width, height }) => {
    const token = document.querySelector('meta[name="token"]').content;
    const session = performance.getEntriesByType("resource").map((entry) => entry.name)
      .find((name) => name.includes("/view.png")).match(/sessions\/([0-9a-f]+)/)[1];
    const answer = await fetch(`/api/sessions/${session}/view.png?token=${token}&x=0&y=0&width=${width}&height=${height}&scale=1`);
    return [...new Uint8Array(await answer.arrayBuffer())];
  }, { width: imageWidth, height: imageHeight });
  return readPng(Buffer.from(png)).pixels;
}

async function acceptAndWait(page) {
  await page.getByRole("button", { name: /^(Accept|Run)$/ }).click();
  await page.getByRole("link", { name: /^Download / }).waitFor();
}

try {
  // ---- At 1280 x 800.
  const page = await openPage(1280, 800);
  await shot(page, "page");
  const icon = await rawRequest(port, "GET", "/favicon.ico", { Host: `127.0.0.1:${port}` });
  check(icon.status === 200 && icon.headers["content-type"] === "image/png",
    `the favicon is served without the token (${icon.status})`);

  await step("one-to-one", page, async () => {
    await page.getByRole("button", { name: "100 %" }).click();
    await settled(page);
    const { differing, of } = await countDifferences(page, original, 1);
    check(differing === 0, `at 100 % the picture shows the image's pixels one to one (${differing} of ${of} differ)`);
  });

  await step("zoom-and-pan", page, async () => {
    // At 100 %: a drag pans by as many image pixels as the pointer moved.
    const before = (await pictureRegion(page)).region;
    const frame = await viewport(page).boundingBox();
    await page.mouse.move(frame.x + 400, frame.y + 300);
    await page.mouse.down();
    await page.mouse.move(frame.x + 350, frame.y + 280, { steps: 4 });
    await page.mouse.move(frame.x + 300, frame.y + 260, { steps: 4 });
    await page.mouse.up();
    await settled(page);
    const after = (await pictureRegion(page)).region;
    check(after.x === before.x + 100 && after.y === before.y + 40,
      `a drag at 100 % pans the picture (${before.x},${before.y} to ${after.x},${after.y})`);
    const zoomText = () => page.getByRole("toolbar", { name: "View" }).locator("#zoom-text").textContent();
    await viewport(page).focus();
    await page.keyboard.press("0");
    check((await zoomText()).startsWith("Fit"), "the 0 key fits the picture");
    await page.keyboard.press("+");
    const zoomed = await zoomText();
    await page.keyboard.press("-");
    await page.keyboard.down("Control");
    await page.mouse.move(frame.x + 200, frame.y + 200);
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    const wheeled = await zoomText();
    // Fit is 46 % here: + goes to the next step, 50 %; - to 33.3 %; the wheel back to 50 %.
    check(zoomed === "50 %" && wheeled === "50 %",
      `the + key and Ctrl + wheel zoom in (${zoomed}, ${wheeled})`);
    await page.getByRole("button", { name: "100 %" }).click();
    await settled(page);
  });

  await step("reducer-busy", page, async () => {
    await page.getByRole("button", { name: "Fit" }).click();
    await choose(page, "Reducer…", "Reducer");
    check(await inWindow(page, page.getByRole("combobox", { name: "Dither Mode" })) &&
      await inWindow(page, page.getByRole("button", { name: "Accept" })) &&
      await inWindow(page, viewport(page)),
    "at 1280 x 800 the Reducer's controls and the picture are in view together");
    check(await page.evaluate(() => document.activeElement.getAttribute("aria-label")) === "Dither Mode",
      "after the choice the first control has the focus");
    // Counts the busy label's showings, and any time Accept is enabled while the picture is
    // not the preview the state names.
    await page.evaluate(() => {
      window.busyShown = 0;
      window.acceptedEarly = 0;
      window.acceptDisabled = 0;
      const accept = document.getElementById("accept");
      const frame = document.getElementById("viewport");
      const watch = () => {
        const label = [...document.querySelectorAll("#controls > div")].find(
          (text) => text.textContent === "Reducing in progress");
        if (label && !label.hidden) window.busyShown++;
        if (accept.disabled) window.acceptDisabled++;
        if (!accept.disabled && frame.dataset.current !== "true") window.acceptedEarly++;
      };
      new MutationObserver(watch).observe(document.body, { attributes: true, subtree: true, childList: true });
    });
    let before = (await dataOf(page)).shows;
    await page.getByRole("combobox", { name: "Dither Mode" }).selectOption("Floyd-Steinberg EDD");
    await previewAfter(page, before);
    before = (await dataOf(page)).shows;
    await page.getByRole("combobox", { name: "Palette Size" }).selectOption("16");
    await previewAfter(page, before);
    const seen = await page.evaluate(() => [window.busyShown, window.acceptedEarly, window.acceptDisabled]);
    check(seen[0] >= 1 && await page.getByText("Reducing in progress").isHidden(),
      `the Reducer's own busy label shows while a preview computes (${seen[0]} times)`);
    check(seen[1] === 0 && seen[2] >= 1,
      `Accept is disabled until the preview it accepts is shown (${seen[1]} early, ${seen[2]} disabled)`);
    check(await page.getByText("Previewing…").isHidden(), "no second busy label beside the Reducer's");
  });

  await step("reducer-original-and-split", page, async () => {
    await page.getByRole("button", { name: "100 %" }).click();
    await settled(page);
    let { differing, of } = await countDifferences(page, reducedAt, 1);
    check(differing === 0, `at 100 % the preview equals addon-host run's pixels (${differing} of ${of} differ)`);
    await viewport(page).focus();
    await page.keyboard.down("\\");
    await page.waitForFunction(() => {
      const data = document.getElementById("viewport").dataset;
      return data.original === "true" && data.originalRegion === data.region;
    });
    ({ differing, of } = await countDifferences(page, original, 1));
    check(differing === 0, `holding \\ shows the original (${differing} of ${of} differ)`);
    await page.keyboard.up("\\");
    await page.getByRole("button", { name: "Show original" }).hover();
    await page.mouse.down();
    const held = await viewport(page).getAttribute("data-original");
    await page.mouse.up();
    check(held === "true" && await viewport(page).getAttribute("data-original") === "false",
      "holding the Show original button shows the original until it is let go");
    await page.getByRole("button", { name: "Split view" }).click();
    await page.waitForFunction(() => document.getElementById("viewport").dataset.originalRegion ===
      document.getElementById("viewport").dataset.region);
    const split = Number((await dataOf(page)).split);
    const frame = await viewport(page).boundingBox();
    const left = { x: Math.ceil(frame.x + split - 60), y: Math.ceil(frame.y + 40), width: 50, height: 50 };
    const right = { x: Math.ceil(frame.x + split + 10), y: Math.ceil(frame.y + 40), width: 50, height: 50 };
    const onLeft = await countDifferences(page, original, 1, left);
    const onRight = await countDifferences(page, reducedAt, 1, right);
    check(onLeft.differing === 0 && onRight.differing === 0,
      `the split shows the original left of the handle and the preview right of it (${onLeft.differing}, ${onRight.differing})`);
    const originalLabel = await page.getByText("Original", { exact: true }).boundingBox();
    const resultLabel = await page.getByText("Result", { exact: true }).boundingBox();
    check(originalLabel !== null && resultLabel !== null &&
      originalLabel.x + originalLabel.width <= frame.x + split && resultLabel.x >= frame.x + split,
    "the split names its sides: Original left of the handle, Result right of it");
    await page.getByRole("button", { name: "Split view" }).click();
  });

  await step("reducer-cancelled", page, async () => {
    await page.getByRole("button", { name: "Fit" }).click();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.waitForFunction(() => document.getElementById("viewport").dataset.current === "true" &&
      document.querySelector('select[name="Dither Mode"]').value === "No Dithering");
    check(await page.getByRole("combobox", { name: "Palette Size" }).inputValue() === "256",
      "after Cancel the controls show the first settings, those in force");
    // The same settings again, accepted.
    let before = (await dataOf(page)).shows;
    await page.getByRole("combobox", { name: "Dither Mode" }).selectOption("Floyd-Steinberg EDD");
    await previewAfter(page, before);
    before = (await dataOf(page)).shows;
    await page.getByRole("combobox", { name: "Palette Size" }).selectOption("16");
    await previewAfter(page, before);
    await acceptAndWait(page);
    check(sameFile(saved("Reducer"), expected("Reducer")),
      "the accepted Reducer result equals addon-host run with the same --set");
    check(await page.getByRole("alert", { includeHidden: true }).textContent() === "", "no error stands after Saved");
  });

  const clicks = recordClicks(page);
  await step("interference-clicks", page, async () => {
    await choose(page, "Interference…", "Interference");
    await page.getByRole("button", { name: "100 %" }).click();
    await settled(page);
    const { region } = await pictureRegion(page);
    const aim = { x: region.x + 37, y: region.y + 23 };
    await clickPixel(page, aim.x, aim.y);
    const on = (click, x, y) => Math.floor(click.x) === x && Math.floor(click.y) === y;
    check(on(clicks[0], aim.x, aim.y), `at 100 % the click lands on the pixel aimed at (${JSON.stringify(clicks[0])})`);
    // Afresh, at fit: a primary and a secondary click.
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: "Fit" }).click();
    await settled(page);
    clicks.length = 0;
    await clickPixel(page, 500, 420);
    await clickPixel(page, 1400, 840, { button: "right" });
    check(clicks.length === 2 && !clicks[0].secondary && clicks[1].secondary,
      "a left click is primary, a right click secondary");
    check(on(clicks[0], 500, 420) && on(clicks[1], 1400, 840),
      `at fit the clicks land on the pixels aimed at (${JSON.stringify(clicks)})`);
    check(await page.locator("#markers > *").count() === 2, "both centres are marked on the picture");
    await acceptAndWait(page);
    runAddOn("Interference", image, expected("Interference"),
      clicks.flatMap((c) => ["--click", `${c.x},${c.y}${c.secondary ? ",secondary" : ""}`]));
    check(sameFile(saved("Interference"), expected("Interference")),
      "the accepted Interference result equals addon-host run with the same --click");
  });

  await step("dedotter", page, async () => {
    await choose(page, "Dedotter…", "Dedotter");
    const blockSize = page.getByRole("spinbutton", { name: "Block Size" });
    const shown = await blockSize.inputValue();
    await blockSize.fill("100000");
    await blockSize.press("Enter");
    await page.getByRole("alert").filter({ hasText: "Block Size cannot be" }).waitFor();
    await page.waitForFunction((value) => document.querySelector('input[name="Block Size"]').value === value, shown);
    check(!(await page.getByRole("alert", { includeHidden: true }).textContent()).includes("--"),
      `a refused value is told in the page's words: ${await page.getByRole("alert", { includeHidden: true }).textContent()}`);
    check(true, "a refused value is put back in its field");
    let before = (await dataOf(page)).shows;
    await blockSize.fill("7");
    await blockSize.press("Enter");
    await previewAfter(page, before);
    before = (await dataOf(page)).shows;
    await page.getByRole("checkbox", { name: "Reduce Resolution" }).check();
    await previewAfter(page, before);
    await acceptAndWait(page);
    runAddOn("Dedotter", image, expected("Dedotter"), ["--set", "Block Size=7", "--set", "Reduce Resolution=on"]);
    check(sameFile(saved("Dedotter"), expected("Dedotter")),
      "the accepted Dedotter result equals addon-host run with the same --set");
    check(await page.getByRole("alert", { includeHidden: true }).textContent() === "", "the refusal's error is gone after Saved");
  });

  await step("contourer-preview", page, async () => {
    await page.evaluate(() => {
      window.runDisabledWhileBusy = 0;
      window.runEnabledWhileBusy = 0;
      const run = document.getElementById("accept");
      const busy = document.getElementById("busy");
      new MutationObserver(() => {
        if (busy.hidden) return;
        if (run.disabled) window.runDisabledWhileBusy++;
        else window.runEnabledWhileBusy++;
      }).observe(document.body, { attributes: true, subtree: true, childList: true });
    });
    await choose(page, "Detects Edges", "Contourer");
    const counts = await page.evaluate(() => [window.runDisabledWhileBusy, window.runEnabledWhileBusy]);
    check(counts[1] === 0, `Run stays disabled while the one-shot preview computes (${counts})`);
    check(!fs.existsSync(saved("Contourer")), "choosing a one-shot writes nothing");
    const previewPixels = await shownPixels(page);
    await acceptAndWait(page);
    runAddOn("Contourer", image, expected("Contourer"), []);
    check(sameFile(saved("Contourer"), expected("Contourer")), "the Contourer's Run result equals addon-host run");
    const runPixels = readPng(fs.readFileSync(saved("Contourer"))).pixels;
    check(previewPixels.equals(runPixels), "the Contourer's preview equals its Run result");
    check(await page.getByRole("progressbar", { name: "Progress" }).isHidden() ||
      await page.getByRole("progressbar", { name: "Progress" }).evaluate((bar) => bar.value === 100),
    "the progress ends at 100 or is put away");
  });

  await step("not-replaced-unasked", page, async () => {
    await choose(page, "Detects Edges", "Contourer");
    page.removeAllListeners("dialog");
    page.once("dialog", (dialog) => dialog.dismiss());
    await page.getByRole("button", { name: "Run" }).click();
    await page.waitForFunction(() => document.getElementById("accept").textContent === "Run");
    await page.waitForTimeout(200);
    check(await page.getByRole("link", { name: /^Download / }).isHidden(), "an existing result is not replaced unasked");
    page.on("dialog", (dialog) => dialog.accept());
  });
  await page.context().close();

  // ---- The keyboard alone: the same files as the mouse's.
  const keys = await openPage(1280, 800);
  await step("keyboard-interference", keys, async () => {
    const interference = keys.getByRole("button", { name: "Interference…" });
    await tabTo(keys, interference);
    await keys.keyboard.press("Enter");
    await keys.waitForFunction(() => document.body.dataset.addon === "Interference");
    await settled(keys);
    await tabTo(keys, viewport(keys));
    const moveTo = (x, y) => moveCursorTo(keys, x, y);
    await moveTo(500, 420);
    let before = (await dataOf(keys)).shows;
    await keys.keyboard.press("Space");
    await previewAfter(keys, before);
    await moveTo(1400, 840);
    before = (await dataOf(keys)).shows;
    await keys.keyboard.press("Shift+Space");
    await previewAfter(keys, before);
    fs.renameSync(saved("Interference"), path.join(folder, "mouse-Interference.png"));
    await keys.keyboard.press("Enter");
    await keys.getByRole("link", { name: /^Download / }).waitFor();
    check(sameFile(saved("Interference"), path.join(folder, "mouse-Interference.png")),
      "the keyboard's Interference file equals the mouse's");
  });
  await keys.context().close();
  const keys2 = await openPage(1280, 800);
  await step("keyboard-reducer", keys2, async () => {
    const reducer = keys2.getByRole("button", { name: "Reducer…" });
    await tabTo(keys2, reducer);
    await keys2.keyboard.press("Enter");
    await keys2.waitForFunction(() => document.body.dataset.addon === "Reducer");
    await settled(keys2);
    // The focus is on the first control, Dither Mode; the arrows pick its items.
    const pick = async (name, key, wanted) => {
      const box = keys2.getByRole("combobox", { name });
      check(await box.evaluate((b) => b === document.activeElement), `${name} has the focus`);
      for (let i = 0; i < 10 && (await box.inputValue()) !== wanted; i++) {
        const before = (await dataOf(keys2)).shows;
        await keys2.keyboard.press(key);
        await previewAfter(keys2, before);
      }
      check(await box.inputValue() === wanted, `the keyboard sets ${name} to ${wanted}`);
    };
    await pick("Dither Mode", "ArrowDown", "Floyd-Steinberg EDD");
    await keys2.keyboard.press("Tab");
    await pick("Palette Size", "ArrowUp", "16");
    fs.renameSync(saved("Reducer"), path.join(folder, "mouse-Reducer.png"));
    await keys2.keyboard.press("Enter");
    await keys2.getByRole("link", { name: /^Download / }).waitFor();
    check(sameFile(saved("Reducer"), path.join(folder, "mouse-Reducer.png")),
      "the keyboard's Reducer file equals the mouse's");
  });
  await step("keyboard-space-at-300-200", keys2, async () => {
    await choose(keys2, "Interference…", "Interference");
    await tabTo(keys2, viewport(keys2));
    await moveCursorTo(keys2, 300, 200);
    const before = (await dataOf(keys2)).shows;
    await keys2.keyboard.press("Space");
    await previewAfter(keys2, before);
    await keys2.keyboard.press("Enter");
    await keys2.getByRole("link", { name: /^Download / }).waitFor();
    check(sameFile(saved("Interference"), expected("click")),
      "Space at the cursor on pixel (300, 200) writes --click 300,200's file");
  });
  await keys2.context().close();

  // ---- The picture Accept writes, the dialog once done, and clicks in the platform's convention.
  const shown = await openPage(1280, 800);
  await step("reducer-accepted-as-shown", shown, async () => {
    await choose(shown, "Reducer…", "Reducer");
    const pixels = await shownPixels(shown);
    check(!pixels.equals(readPng(fs.readFileSync(image)).pixels),
      "the Reducer opens on its first preview, not on the image itself");
    await acceptAndWait(shown);
    check(pixels.equals(readPng(fs.readFileSync(saved("Reducer"))).pixels),
      "the Reducer accepted without a change writes the picture it showed");
    const done = shown.getByRole("region", { name: "Done" });
    check(await done.isVisible() && (await done.textContent()).includes("Done"), "the dialog says it is done");
    check(await shown.getByRole("combobox", { name: "Dither Mode" }).isDisabled() &&
      await shown.getByRole("button", { name: "Accept" }).isHidden(),
    "once done its controls and Accept are put away");
    check(await shown.getByRole("button", { name: "Next add-on" }).isVisible() &&
      await shown.getByRole("button", { name: "Start again" }).isVisible(),
    "it offers the next add-on or starting again");
    await shown.getByRole("button", { name: "Next add-on" }).click();
    check(await shown.getByRole("button", { name: "Interference…" }).isVisible(),
      "the next add-on is chosen from the list");
  });
  const shownClicks = recordClicks(shown);
  for (const [zoom, within] of [["100 %", { x: 0.5, y: 0.5 }], ["400 %", { x: 0.8, y: 0.3 }]]) {
    await step(`click-300-200-at-${parseInt(zoom)}`, shown, async () => {
      const again = shown.getByRole("button", { name: "Start again" });
      if (await again.isVisible()) {
        // The Interference done at 100 %: afresh, its controls live and Accept back.
        await again.click();
        await shown.waitForFunction(() => document.body.dataset.addon === "Interference");
        check(await shown.getByRole("button", { name: "Accept" }).isVisible() &&
          await shown.getByRole("region", { name: "Done" }).isHidden(),
        "starting again puts the dialog back in use");
      } else {
        await choose(shown, "Interference…", "Interference");
      }
      await shown.getByRole("button", { name: "Fit" }).click();
      await settled(shown);
      await zoomOver(shown, 300, 200, zoom);
      const { box, region } = await pictureRegion(shown);
      const perPixel = box.width / region.width;
      shownClicks.length = 0;
      const before = (await dataOf(shown)).shows;
      await shown.mouse.click(box.x + (300 - region.x + within.x) * perPixel, box.y + (200 - region.y + within.y) * perPixel);
      await previewAfter(shown, before);
      check(shownClicks.length === 1 && shownClicks[0].x === 300 && shownClicks[0].y === 200,
        `at ${zoom} a click inside pixel (300, 200) is sent as 300,200 (${JSON.stringify(shownClicks)})`);
      await acceptAndWait(shown);
      check(sameFile(saved("Interference"), expected("click")),
        `at ${zoom} a click on pixel (300, 200) writes --click 300,200's file`);
    });
  }
  await shown.context().close();

  // ---- At 800 x 600: the controls above the picture, both in view.
  const narrow = await openPage(800, 600);
  await step("narrow-list", narrow, async () => {
    let all = true;
    for (const addOn of ["Detects Edges", "Dedotter…", "Grayscale", "Stretch Histogram", "Inksplitter…",
      "Interference…", "LogPolar Mapper", "Reducer…", "Adaptive Histogram Equalization"])
      all = all && await inWindow(narrow, narrow.getByRole("button", { name: addOn }));
    const scrolls = await narrow.evaluate(() => {
      const panel = document.getElementById("panel");
      return panel.scrollHeight > panel.clientHeight + 1 ||
        document.scrollingElement.scrollHeight > window.innerHeight;
    });
    check(all && !scrolls, "at 800 x 600 the whole add-on list is in view without a scroll");
    const described = await narrow.getByRole("button", { name: "Reducer…" }).getAttribute("aria-describedby");
    const description = await narrow.evaluate((ids) => ids.split(" ").map((id) => document.getElementById(id).textContent).join(" | "), described);
    check(description.includes("reduces to 2-256 colours") && description.includes("Starts adjusting the image brightness."),
      `each add-on shows the host's line beside its own help (${description})`);
  });
  for (const [label, file, control] of [
    ["Reducer…", "Reducer", ["combobox", { name: "Palette Mode" }]],
    ["Dedotter…", "Dedotter", ["checkbox", { name: "Reduce Resolution" }]],
    ["Interference…", "Interference", ["button", { name: "Accept" }]],
  ]) {
    await step(`narrow-${file}`, narrow, async () => {
      await choose(narrow, label, file);
      const fits = await inWindow(narrow, narrow.getByRole(...control)) &&
        await inWindow(narrow, narrow.getByRole("button", { name: "Accept" })) &&
        await inWindow(narrow, viewport(narrow)) &&
        await narrow.evaluate(() => document.scrollingElement.scrollHeight <= window.innerHeight);
      check(fits, `at 800 x 600 the ${file}'s controls and the picture are in view without scrolling`);
    });
  }
  await narrow.context().close();

  // ---- At device pixel ratio 2: 100 % is one image pixel a device pixel, clicks land.
  const sharp = await openPage(1280, 800, 2);
  await step("ratio-2", sharp, async () => {
    await sharp.getByRole("button", { name: "100 %" }).click();
    await settled(sharp);
    const { differing, of } = await countDifferences(sharp, original, 2);
    check(differing === 0, `at ratio 2, 100 % shows one image pixel a device pixel (${differing} of ${of} differ)`);
    await choose(sharp, "Interference…", "Interference");
    await settled(sharp);
    const sharpClicks = recordClicks(sharp);
    const { region } = await pictureRegion(sharp);
    await clickPixel(sharp, region.x + 101, region.y + 57);
    check(Math.floor(sharpClicks[0].x) === region.x + 101 && Math.floor(sharpClicks[0].y) === region.y + 57,
      `at ratio 2 and 100 % the click lands on the pixel aimed at (${JSON.stringify(sharpClicks[0])})`);
  });
  await sharp.context().close();

  // ---- Refused requests, each with a JSON error.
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
    ["an unknown control", 400, "POST", `/api/sessions/${id}/set`, host, '{"label":"Volume","value":"3"}'],
    ["a bad value", 400, "POST", `/api/sessions/${id}/set`, host, '{"label":"Palette Size","value":"17"}'],
    ["a click outside", 400, "POST", `/api/sessions/${id}/click`, host, '{"x":2000,"y":10}'],
    ["a click whose secondary is a number", 400, "POST", `/api/sessions/${id}/click`, host,
      '{"x":20,"y":10,"secondary":1}'],
    ["a closed session", 404, "GET", `/api/sessions/${closed}/state`, host],
    ["a body too large", 413, "POST", `/api/sessions/${id}/set`, host, "x".repeat(64 * 1024)],
    ["a body that is not JSON", 400, "POST", `/api/sessions/${id}/set`, host, "{"],
  ];
  for (const [what, status, method, requestPath, headers, body] of refusals) {
    const answer = await rawRequest(port, method, requestPath, headers, body);
    check(answer.status === status && typeof answer.json?.error === "string",
      `${what} is refused with ${status} and a JSON error (got ${answer.status} ${JSON.stringify(answer.json)})`);
  }
} catch (error) {
  check(false, `the steps ran: ${error.stack}`);
}
await stopServer(server);

// ---- A hostile image name: the download is saved under a safe name.
const hostileFolder = fs.mkdtempSync(path.join(outputFolder, "hostile-"));
const hostile = path.join(hostileFolder, `a"; filename*=UTF-8''evil.sh; x=".png`);
fs.writeFileSync(hostile, rampPng(64, 48));
const second = await startServer(hostile);
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(second.url);
  await page.getByRole("button", { name: "Detects Edges" }).click();
  await page.getByRole("button", { name: "Run" }).and(page.locator(":enabled")).waitFor();
  await acceptAndWait(page);
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("link", { name: /^Download / }).click(),
  ]);
  const name = download.suggestedFilename();
  check(name.endsWith("-Contourer.png") && !name.includes("/") && name.startsWith("a"),
    `the hostile image name's download is saved under a safe name (${name})`);
  await context.close();
} catch (error) {
  check(false, `the hostile name's steps ran: ${error.stack}`);
}
await stopServer(second.server);
await browser.close();
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
