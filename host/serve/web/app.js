// The page of addon-host serve: one session of this tab, the add-ons grouped by kind and then a
// picker, the chosen add-on's controls built from its view, the picture with zoom, pan, the
// original beside or instead of the preview, clicks by mouse or keyboard, and acceptance.
"use strict";

const token = document.querySelector('meta[name="token"]').content;
const categoryNames = {
  COLOR_ADD_ON: "Colour",
  EDGE_FILTER_ADD_ON: "Edges and filters",
  GEOMETRIC_ADD_ON: "Geometry",
  GENERATOR_ADD_ON: "Generators",
};
const pollInterval = 100;
// Zoom steps, in image pixels to device pixels (1 is 100 %).
const zoomSteps = [1 / 16, 1 / 8, 1 / 4, 1 / 3, 1 / 2, 2 / 3, 1, 2, 3, 4, 6, 8, 16];
// Image pixels an arrow key moves the click cursor, and with Shift.
const cursorStep = 1;
const cursorLongStep = 10;
// Pointer travel, in CSS pixels, after which a press pans instead of clicking.
const dragThreshold = 4;
// CSS pixels between the split handle and the labels of its sides.
const splitLabelGap = 8;
const $ = (id) => document.getElementById(id);

let session = null;
let addOns = [];
let imageSize = { width: 0, height: 0 };
let chosen = null;
let lastState = null;
let controlsKey = "";
// The server counts every change this tab makes; `latestChange` is the count its latest
// answered change brought, and `changesInFlight` the changes not answered yet. A state read
// before either is older than what the page asked for, and is not shown.
let latestChange = 0;
let changesInFlight = 0;
// Counts the changes sent: an answer is shown only when no change was sent after its own.
let changesSent = 0;
let polling = false;
let pollWanted = false;
// A control whose value was refused: its field shows the value in force again, focused or not.
let restoring = null;
// The image pixels where the add-on was clicked, primary and secondary, to mark on the picture.
let marks = { primary: null, secondary: null };
let cursor = null;  // the keyboard's click cursor: the image pixel it is on

class RequestFailure extends Error {
  constructor(status, data) {
    super(data.error || `request failed (${status})`);
    this.status = status;
    this.data = data;
  }
}

async function api(method, path, body) {
  const response = await fetch(path, {
    method,
    headers: { "X-Token": token, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await response.json();
  if (!response.ok) throw new RequestFailure(response.status, data);
  return data;
}

function sessionPath(what) {
  return `/api/sessions/${session}/${what}`;
}

function showError(text) {
  $("error").textContent = text || "";
}

function showMessage(text) {
  $("message").textContent = text;
}

// ---- The picture: zoom, pan, and the region in view fetched at the size it is shown.

const view = {
  fit: true,
  zoom: 1,  // device pixels per image pixel
  left: 0,  // the image point at the viewport's top left corner
  top: 0,
  showOriginal: false,
  split: false,
  splitAt: 0.5,  // the handle's place, a part of the viewport's width
};

function ratio() {
  return window.devicePixelRatio || 1;
}

function viewportSize() {
  const box = $("viewport");
  return { width: box.clientWidth, height: box.clientHeight };
}

function fitZoom() {
  const size = viewportSize();
  if (!imageSize.width || !size.width) return 1;
  const css = Math.min(size.width / imageSize.width, size.height / imageSize.height);
  return Math.min(1, css * ratio());
}

// Keeps the image in the viewport: centred along a side where it is smaller, else no edge
// beyond the viewport's; the corner on whole device pixels.
function clampView() {
  if (view.fit) view.zoom = fitZoom();
  const size = viewportSize();
  const perCss = view.zoom / ratio();  // CSS pixels per image pixel
  const across = size.width / perCss;
  const down = size.height / perCss;
  const place = (start, shown, whole) =>
    shown >= whole ? (whole - shown) / 2 : Math.min(Math.max(start, 0), whole - shown);
  view.left = place(view.left, across, imageSize.width);
  view.top = place(view.top, down, imageSize.height);
  view.left = Math.round(view.left * view.zoom) / view.zoom;
  view.top = Math.round(view.top * view.zoom) / view.zoom;
}

function setZoom(zoom, anchor) {
  const size = viewportSize();
  const at = anchor || { x: size.width / 2, y: size.height / 2 };
  const perCss = view.zoom / ratio();
  const imageX = view.left + at.x / perCss;
  const imageY = view.top + at.y / perCss;
  view.fit = false;
  view.zoom = Math.min(Math.max(zoom, Math.min(fitZoom(), zoomSteps[0])), zoomSteps.at(-1));
  const newPerCss = view.zoom / ratio();
  view.left = imageX - at.x / newPerCss;
  view.top = imageY - at.y / newPerCss;
  renderView();
}

function zoomStep(direction, anchor) {
  const now = view.zoom;
  const next =
    direction > 0
      ? zoomSteps.find((step) => step > now * 1.0001)
      : zoomSteps.findLast((step) => step < now / 1.0001);
  if (next !== undefined) setZoom(next, anchor);
}

function fitView() {
  view.fit = true;
  renderView();
}

// The image point under a point of the viewport's content box, in CSS pixels from its corner.
// Pixel (x, y) covers the points from x to x + 1 and y to y + 1: the pixel under a point is its
// floor, at any zoom.
function imagePoint(x, y) {
  const perCss = view.zoom / ratio();
  return { x: view.left + x / perCss, y: view.top + y / perCss };
}

// The viewport point, in CSS pixels, of an image point.
function viewportPoint(x, y) {
  const perCss = view.zoom / ratio();
  return { x: (x - view.left) * perCss, y: (y - view.top) * perCss };
}

// The image region in view, in whole pixels, and the scale it is fetched at.
function wantedRegion() {
  const size = viewportSize();
  const perCss = view.zoom / ratio();
  const x = Math.max(0, Math.floor(view.left));
  const y = Math.max(0, Math.floor(view.top));
  const right = Math.min(imageSize.width, Math.ceil(view.left + size.width / perCss));
  const bottom = Math.min(imageSize.height, Math.ceil(view.top + size.height / perCss));
  const scale = Math.min(1, Math.round(view.zoom * 10000) / 10000);
  return { x, y, width: Math.max(1, right - x), height: Math.max(1, bottom - y), scale };
}

function regionKey(region) {
  return `${region.x},${region.y},${region.width},${region.height},${region.scale}`;
}

// One loader a picture: the preview, or the original. Fetches the wanted region, one request
// at a time, and shows it once decoded.
class PictureLoader {
  constructor(image, original) {
    this.image = image;
    this.original = original;
    this.shown = null;  // { region, shows }
    this.loading = false;
    this.url = null;
  }

  // Puts the picture where its region lies in the current view.
  place() {
    if (!this.shown) return;
    const { region } = this.shown;
    const box = $("viewport").getBoundingClientRect();
    const frame = $("viewport");
    const dpr = ratio();
    const corner = viewportPoint(region.x, region.y);
    // On whole device pixels of the window, wherever the viewport lies.
    const originX = box.left + frame.clientLeft;
    const originY = box.top + frame.clientTop;
    const left = Math.round((originX + corner.x) * dpr) / dpr - originX;
    const top = Math.round((originY + corner.y) * dpr) / dpr - originY;
    const perCss = view.zoom / dpr;
    Object.assign(this.image.style, {
      left: `${left}px`,
      top: `${top}px`,
      width: `${region.width * perCss}px`,
      height: `${region.height * perCss}px`,
    });
  }

  async load(wantedShows) {
    if (this.loading) {
      this.again = true;
      return;
    }
    this.loading = true;
    try {
      do {
        this.again = false;
        const region = wantedRegion();
        const key = regionKey(region);
        if (this.shown && this.shown.key === key && (this.original || this.shown.shows === wantedShows()))
          break;
        const query = new URLSearchParams({
          token,
          x: region.x,
          y: region.y,
          width: region.width,
          height: region.height,
          scale: region.scale,
          original: this.original ? 1 : 0,
        });
        const response = await fetch(`${sessionPath("view.png")}?${query}`);
        if (!response.ok) throw new RequestFailure(response.status, await response.json());
        const shows = response.headers.get("X-Shows");
        const url = URL.createObjectURL(await response.blob());
        const next = new Image();
        next.src = url;
        await next.decode();
        // Placed and shown in one go, decoded already.
        this.shown = { region, key, shows };
        this.place();
        this.image.src = url;
        if (this.url) URL.revokeObjectURL(this.url);
        this.url = url;
        if (this.original) $("viewport").dataset.originalRegion = key;
      } while (this.again);
    } catch (error) {
      showError(error.message);
    } finally {
      this.loading = false;
      updatePictureState();
    }
  }
}

const preview = new PictureLoader($("picture"), false);
const original = new PictureLoader($("original-picture"), true);

// The preview the state names, as the view.png answers name what they show.
function wantedShows() {
  return lastState && lastState.addon !== null
    ? `${lastState.choice}/${lastState.previews}/${lastState.accepted}`
    : "0/0/false";
}

function renderView() {
  if (!session) return;
  clampView();
  preview.place();
  original.place();
  preview.load(wantedShows);
  if (view.showOriginal || view.split) original.load(wantedShows);
  const percent = Math.round(view.zoom * 1000) / 10;
  $("zoom-text").textContent = view.fit ? `Fit (${percent} %)` : `${percent} %`;
  $("fit").setAttribute("aria-pressed", String(view.fit));
  $("actual").setAttribute("aria-pressed", String(!view.fit && view.zoom === 1));
  $("viewport").classList.toggle("pannable", view.zoom > fitZoom() + 1e-9);
  updatePictureState();
}

// The original over the preview: all of it while shown, left of the handle in the split view.
function placeOverlays() {
  const originalImage = $("original-picture");
  originalImage.hidden = !(view.showOriginal || view.split) || !original.shown;
  const handle = $("split-handle");
  handle.hidden = !view.split;
  const size = viewportSize();
  const splitX = size.width * view.splitAt;
  if (view.showOriginal) {
    originalImage.style.clipPath = "none";
  } else if (view.split && original.shown) {
    const left = parseFloat(originalImage.style.left) || 0;
    const width = parseFloat(originalImage.style.width) || 0;
    const cut = Math.max(0, width - (splitX - left));
    originalImage.style.clipPath = `inset(0 ${cut}px 0 0)`;
  }
  handle.style.left = `${splitX}px`;
  handle.setAttribute("aria-valuenow", String(Math.round(view.splitAt * 100)));
  // The two sides named beside the handle.
  const originalLabel = $("split-original");
  const resultLabel = $("split-result");
  originalLabel.hidden = resultLabel.hidden = !view.split || view.showOriginal;
  originalLabel.style.right = `${size.width - splitX + splitLabelGap}px`;
  resultLabel.style.left = `${splitX + splitLabelGap}px`;
  $("viewport").dataset.split = view.split ? String(Math.round(splitX)) : "";
  $("viewport").dataset.original = String(view.showOriginal);

  const layer = $("markers");
  layer.replaceChildren();
  for (const [which, mark] of Object.entries(marks)) {
    if (!mark) continue;
    const at = viewportPoint(mark.x + 0.5, mark.y + 0.5);
    const marker = document.createElement("div");
    marker.className = `marker ${which}`;
    marker.title = `The ${which} click`;
    marker.style.left = `${at.x}px`;
    marker.style.top = `${at.y}px`;
    layer.append(marker);
  }
  const cursorMark = $("cursor");
  cursorMark.hidden = cursor === null;
  if (cursor) {
    const at = viewportPoint(cursor.x + 0.5, cursor.y + 0.5);
    cursorMark.style.left = `${at.x}px`;
    cursorMark.style.top = `${at.y}px`;
  }
}

function setShowOriginal(on) {
  if (view.showOriginal === on) return;
  view.showOriginal = on;
  $("original").setAttribute("aria-pressed", String(on));
  renderView();
}

function setSplit(on) {
  view.split = on;
  $("split").setAttribute("aria-pressed", String(on));
  renderView();
}

// The picture dimmed while what it shows is not the preview the state names; Accept only for
// the preview shown.
function updatePictureState() {
  const state = lastState;
  const current =
    preview.shown !== null &&
    preview.shown.shows === wantedShows() &&
    preview.shown.key === regionKey(wantedRegion());
  const stale = state !== null && state.addon !== null && (state.previewing || !current);
  $("picture").classList.toggle("stale", stale);
  $("viewport").dataset.current = String(!stale && current);
  $("viewport").dataset.shows = preview.shown ? preview.shown.shows : "";
  $("viewport").dataset.region = preview.shown ? preview.shown.key : "";
  placeOverlays();
  if (state && state.addon !== null) {
    $("accept").disabled = state.running || state.accepted || stale || !chosen;
  }
}

// ---- The add-ons and their controls.

function groupedAddOns() {
  const groups = new Map();
  for (const addOn of addOns) {
    const name = categoryNames[addOn.category] || "Other";
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(addOn);
  }
  return [...groups].sort((a, b) => a[0].localeCompare(b[0]));
}

function buildAddOnList() {
  const box = $("addon-groups");
  box.replaceChildren();
  const picker = $("addon-picker");
  picker.replaceChildren();
  for (const [name, members] of groupedAddOns()) {
    const heading = document.createElement("h3");
    heading.textContent = name;
    const list = document.createElement("ul");
    const group = document.createElement("optgroup");
    group.label = name;
    for (const addOn of members) {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      const label = document.createElement("span");
      label.className = "label";
      label.textContent = addOn.label;
      // The host's own line of what it does, beside the add-on's own help text.
      const summary = document.createElement("span");
      summary.className = "summary";
      summary.textContent = addOn.summary;
      const help = document.createElement("span");
      help.className = "help";
      help.textContent = addOn.help;
      button.append(label, summary, help);
      // Named by its label alone; the two lines describe it.
      label.id = `addon-${addOn.file}-label`;
      summary.id = `addon-${addOn.file}-summary`;
      help.id = `addon-${addOn.file}-help`;
      button.setAttribute("aria-labelledby", label.id);
      button.setAttribute("aria-describedby", `${summary.id} ${help.id}`);
      button.addEventListener("click", () => choose(addOn));
      item.append(button);
      list.append(item);
      const option = document.createElement("option");
      option.value = addOn.file;
      option.textContent = addOn.label;
      group.append(option);
    }
    const section = document.createElement("section");
    section.append(heading, list);
    box.append(section);
    picker.append(group);
  }
}

// How the page shows each kind of view item, by the kind's name in the state.
const controlKinds = {
  menu: {
    make(item) {
      const input = document.createElement("select");
      for (const choice of item.choices) {
        const option = document.createElement("option");
        option.value = option.textContent = choice;
        input.append(option);
      }
      input.addEventListener("change", () => change(item, input.value));
      return input;
    },
    show(input, item) {
      input.value = item.value;
    },
    refused: () => "pick one of its items",
  },
  "number field": {
    make(item) {
      const input = document.createElement("input");
      input.type = "number";
      input.step = "1";
      input.min = item.minimum;
      input.max = item.maximum;
      input.addEventListener("change", () => change(item, input.value));
      return input;
    },
    show(input, item) {
      input.value = item.value;
    },
    refused: (item) => `it takes whole numbers from ${item.minimum} to ${item.maximum}`,
    keepsFocusedValue: true,
  },
  "check box": {
    make(item) {
      const input = document.createElement("input");
      input.type = "checkbox";
      input.addEventListener("change", () => change(item, input.checked ? "on" : "off"));
      return input;
    },
    show(input, item) {
      input.checked = item.value === "on";
    },
    refused: () => "it is on or off",
    labelAfter: true,
  },
  control: {
    make(item) {
      const input = document.createElement("input");
      input.type = "number";
      input.step = "1";
      input.addEventListener("change", () => change(item, input.value));
      return input;
    },
    show(input, item) {
      input.value = item.value;
    },
    refused: () => "it takes a whole number",
    keepsFocusedValue: true,
  },
  label: null,  // the add-on's own text, shown as it is
};

function controlFor(item) {
  const kind = controlKinds[item.kind];
  if (!kind) {
    const text = document.createElement("div");
    text.className = "view-label";
    text.dataset.label = item.label;
    text.textContent = item.value;
    return text;
  }
  const wrapper = document.createElement("label");
  wrapper.className = kind.labelAfter ? "control check" : "control";
  wrapper.dataset.label = item.label;
  const title = document.createElement("span");
  title.textContent = item.label;
  const input = kind.make(item);
  input.name = item.label;
  input.setAttribute("aria-label", item.label);
  if (kind.labelAfter) wrapper.append(input, title);
  else wrapper.append(title, input);
  return wrapper;
}

function updateControl(element, item) {
  element.hidden = item.hidden;
  const kind = controlKinds[item.kind];
  if (!kind) {
    element.textContent = item.value;
    return;
  }
  const input = element.querySelector("input, select");
  // Accepted, or while the accepted run goes on, no control is in use any more.
  const finished = lastState !== null && (lastState.accepted || lastState.running);
  input.disabled = !item.enabled || finished;
  const restore = restoring === item.label;
  if (restore) restoring = null;
  if (!restore && kind.keepsFocusedValue && document.activeElement === input) return;
  kind.show(input, item);
}

function showControls(items) {
  const form = $("controls");
  const key = JSON.stringify(items.map((item) => [item.label, item.kind, item.choices]));
  if (key !== controlsKey) {
    controlsKey = key;
    form.replaceChildren(...items.map(controlFor));
  }
  items.forEach((item, index) => updateControl(form.children[index], item));
}

function showState(state) {
  lastState = state;
  if (state.addon === null) return;
  showControls(state.items || []);
  // One busy state: the add-on's own text where it shows one while it works, else ours.
  const ownText = (state.items || []).some((item) => item.kind === "label" && !item.hidden);
  const working = state.previewing || state.running;
  const reported = working && (state.running || !state.interactive);
  $("busy").hidden = !working || (ownText && !reported);
  $("busy-text").textContent = state.running ? "Working…" : "Previewing…";
  $("progress").hidden = !reported;
  $("progress-text").hidden = !reported;
  $("progress").value = state.progress;
  $("progress-text").textContent = `${state.progress} %`;
  $("cancel").disabled = state.running || state.accepted;
  if (state.error) showError(state.error);
  showDone(state);
  updatePictureState();
  if (!state.previewing) renderView();
}

// Once the result is accepted and saved, the dialog is done: its controls are put away, and it
// offers the next add-on or starting again with this one.
function showDone(state) {
  const done = state.accepted;
  // The focus on Accept, put away now, goes to the download.
  const focusLost = done && $("done").hidden &&
    (document.activeElement === document.body || $("decide").contains(document.activeElement));
  $("controls").classList.toggle("finished", done || state.running);
  $("decide").hidden = done;
  $("done").hidden = !done;
  $("chosen").classList.toggle("finished", done);
  if (!done) return;
  showError("");
  showMessage("");
  $("done-text").textContent = `Done: ${state.saved} is saved beside the image.`;
  const link = $("download");
  link.href = `${sessionPath("result.png")}?token=${token}`;
  link.download = state.saved;
  link.textContent = `Download ${state.saved}`;
  if (focusLost) link.focus();
}

// Asks for the state until no preview or run goes on; a call while it asks makes it ask again.
async function poll() {
  pollWanted = true;
  if (polling) return;
  polling = true;
  try {
    while (pollWanted) {
      pollWanted = false;
      const state = await api("GET", sessionPath("state"));
      // Older than a change, or read while one is made: asked again in a moment.
      const older = changesInFlight > 0 || state.changes < latestChange;
      if (!older) showState(state);
      if (older || state.previewing || state.running) {
        pollWanted = true;
        await new Promise((resolve) => setTimeout(resolve, pollInterval));
      }
    }
  } catch (error) {
    showError(error.message);
  } finally {
    polling = false;
  }
}

// Makes a change; its answer is shown unless a later change was answered first. `explain`
// turns a refusal into the page's words.
async function run(action, explain) {
  showError("");
  changesInFlight++;
  const sent = ++changesSent;
  try {
    const state = await action();
    if (state && state.changes >= latestChange) {
      latestChange = state.changes;
      if (sent === changesSent) showState(state);
    }
  } catch (error) {
    showError(explain && error instanceof RequestFailure ? explain(error) : error.message);
  } finally {
    changesInFlight--;
  }
  await poll();
}

function focusFirstControl() {
  const first = [...$("controls").querySelectorAll("input, select")].find(
    (input) => !input.disabled && !input.closest("[hidden]"),
  );
  (first || $("viewport")).focus();
}

function choose(addOn) {
  // No clicks or changes reach the add-on chosen before until this one is made.
  chosen = null;
  lastState = null;
  delete document.body.dataset.addon;
  $("addons").hidden = true;
  $("chosen").hidden = false;
  document.body.classList.remove("choosing");
  $("addon-picker").value = addOn.file;
  $("addon-summary").textContent = addOn.summary;
  $("addon-help").textContent = addOn.dialog_help || addOn.help;
  $("accept").textContent = addOn.interactive ? "Accept" : "Run";
  $("accept").disabled = true;
  $("decide").hidden = false;
  $("done").hidden = true;
  $("chosen").classList.remove("finished");
  $("controls").classList.remove("finished");
  showMessage("");
  controlsKey = "";
  $("controls").replaceChildren();
  marks = { primary: null, secondary: null };
  cursor = null;
  run(async () => {
    const state = await api("POST", sessionPath("choose"), { addon: addOn.file });
    chosen = addOn;
    document.body.dataset.addon = addOn.file;  // ready for clicks and changes
    return state;
  }).then(() => {
    if (chosen === addOn) focusFirstControl();
  });
  renderView();
}

function change(item, value) {
  if (!chosen) return;
  // A field that loses the focus after Enter sent its value tells of the same value again.
  const shown = lastState && (lastState.items || []).find((now) => now.label === item.label);
  if (shown && shown.value === value) return;
  const kind = controlKinds[item.kind];
  run(
    () => api("POST", sessionPath("set"), { label: item.label, value }),
    (error) => {
      if (error.status !== 400) return error.message;
      restoring = item.label;
      return `${item.label} cannot be “${value}”: ${kind.refused(item)}.`;
    },
  );
}

// A click of the add-on on the image pixel under the image point (x, y), in the platform's
// convention: the pixel's own whole-number point, as --click X,Y gives it.
function clickAt(x, y, secondary) {
  if (!chosen || !chosen.interactive || (lastState && lastState.accepted)) return;
  if (x < 0 || y < 0 || x >= imageSize.width || y >= imageSize.height) return;
  const at = { x: Math.floor(x), y: Math.floor(y) };
  run(
    async () => {
      const state = await api("POST", sessionPath("click"), { ...at, secondary });
      marks[secondary ? "secondary" : "primary"] = at;
      return state;
    },
    (error) => (error.status === 400 ? "That point lies outside the picture." : error.message),
  );
}

function accept() {
  if (!chosen || $("accept").disabled) return;
  run(async () => {
    try {
      return await api("POST", sessionPath("accept"), {});
    } catch (error) {
      if (!(error instanceof RequestFailure && error.data.exists)) throw error;
      if (!window.confirm(`${error.data.file} exists beside the image. Replace it?`)) return null;
      return await api("POST", sessionPath("accept"), { overwrite: true });
    }
  });
}

// The list of add-ons again, to choose the next one.
function showList() {
  $("chosen").hidden = true;
  $("addons").hidden = false;
  document.body.classList.add("choosing");
  const first = $("addon-groups").querySelector("button");
  if (first) first.focus();
}

function cancel() {
  if (!chosen || $("cancel").disabled) return;
  marks = { primary: null, secondary: null };
  controlsKey = "";
  run(() => api("POST", sessionPath("cancel"))).then(() => {
    showMessage("Cancelled: the image as it was, and the add-on's first settings.");
  });
}

// ---- Pointer and keyboard.

function contentPoint(event) {
  const frame = $("viewport");
  const box = frame.getBoundingClientRect();
  // The content box: inside the border.
  return { x: event.clientX - box.left - frame.clientLeft, y: event.clientY - box.top - frame.clientTop };
}

function listenToPicture() {
  const frame = $("viewport");
  let press = null;
  frame.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 && event.button !== 2) return;
    if (event.target === $("split-handle")) return;
    event.preventDefault();
    frame.focus();
    frame.setPointerCapture(event.pointerId);
    press = { start: contentPoint(event), left: view.left, top: view.top, dragged: false,
      button: event.button, shift: event.shiftKey || event.ctrlKey || event.altKey || event.metaKey };
  });
  frame.addEventListener("pointermove", (event) => {
    if (!press) return;
    const at = contentPoint(event);
    const dx = at.x - press.start.x;
    const dy = at.y - press.start.y;
    if (!press.dragged && Math.hypot(dx, dy) < dragThreshold) return;
    if (!frame.classList.contains("pannable")) return;
    press.dragged = true;
    const perCss = view.zoom / ratio();
    view.left = press.left - dx / perCss;
    view.top = press.top - dy / perCss;
    renderView();
  });
  frame.addEventListener("pointerup", (event) => {
    if (!press) return;
    const ended = press;
    press = null;
    if (ended.dragged) return;
    const point = imagePoint(ended.start.x, ended.start.y);
    clickAt(point.x, point.y, ended.button === 2 || ended.shift);
  });
  frame.addEventListener("pointercancel", () => (press = null));
  frame.addEventListener("contextmenu", (event) => event.preventDefault());
  frame.addEventListener(
    "wheel",
    (event) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      zoomStep(event.deltaY < 0 ? 1 : -1, contentPoint(event));
    },
    { passive: false },
  );
  frame.addEventListener("keydown", (event) => {
    if (event.target !== frame) return;
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (moves[event.key]) {
      event.preventDefault();
      const step = event.shiftKey ? cursorLongStep : cursorStep;
      if (cursor === null) {
        const size = viewportSize();
        const middle = imagePoint(size.width / 2, size.height / 2);
        cursor = { x: Math.floor(middle.x), y: Math.floor(middle.y) };
      }
      const [dx, dy] = moves[event.key];
      cursor = {
        x: Math.min(Math.max(cursor.x + dx * step, 0), imageSize.width - 1),
        y: Math.min(Math.max(cursor.y + dy * step, 0), imageSize.height - 1),
      };
      frame.dataset.cursor = `${cursor.x},${cursor.y}`;
      placeOverlays();
    } else if (event.key === " " && cursor !== null) {
      event.preventDefault();
      clickAt(cursor.x, cursor.y, event.shiftKey);
    }
  });

  const handle = $("split-handle");
  handle.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    handle.setPointerCapture(event.pointerId);
    const moveTo = (moved) => {
      view.splitAt = Math.min(Math.max(contentPoint(moved).x / viewportSize().width, 0), 1);
      placeOverlays();
    };
    const stop = () => {
      handle.removeEventListener("pointermove", moveTo);
      handle.removeEventListener("pointerup", stop);
    };
    handle.addEventListener("pointermove", moveTo);
    handle.addEventListener("pointerup", stop);
  });
  handle.addEventListener("keydown", (event) => {
    const step = { ArrowLeft: -0.05, ArrowRight: 0.05 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    view.splitAt = Math.min(Math.max(view.splitAt + step, 0), 1);
    placeOverlays();
  });
}

// Keys of the whole page, unless a field takes them.
function listenToKeys() {
  const typing = (target) =>
    target instanceof HTMLInputElement && target.type !== "checkbox" ||
    target instanceof HTMLTextAreaElement;
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      cancel();
      return;
    }
    if (event.key === "Enter") {
      const target = event.target;
      // A number field applies its value on Enter; buttons and links do what they do.
      if (typing(target)) {
        event.preventDefault();
        target.dispatchEvent(new Event("change"));
        return;
      }
      if (target instanceof HTMLButtonElement || target instanceof HTMLAnchorElement) return;
      if (!chosen) return;
      event.preventDefault();
      accept();
      return;
    }
    if (typing(event.target) || event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === "+" || event.key === "=") zoomStep(1);
    else if (event.key === "-") zoomStep(-1);
    else if (event.key === "0") fitView();
    else if (event.key === "\\") setShowOriginal(true);
    else return;
    event.preventDefault();
  });
  document.addEventListener("keyup", (event) => {
    if (event.key === "\\") setShowOriginal(false);
  });
  window.addEventListener("blur", () => setShowOriginal(false));
}

function listenToToolbar() {
  $("fit").addEventListener("click", fitView);
  $("actual").addEventListener("click", () => setZoom(1));
  $("zoom-in").addEventListener("click", () => zoomStep(1));
  $("zoom-out").addEventListener("click", () => zoomStep(-1));
  const held = $("original");
  held.addEventListener("pointerdown", () => setShowOriginal(true));
  for (const name of ["pointerup", "pointerleave", "pointercancel"])
    held.addEventListener(name, () => setShowOriginal(false));
  held.addEventListener("keydown", (event) => {
    if (event.key === " " || event.key === "Enter") {
      event.preventDefault();
      setShowOriginal(true);
    }
  });
  held.addEventListener("keyup", () => setShowOriginal(false));
  held.addEventListener("blur", () => setShowOriginal(false));
  $("split").addEventListener("click", () => setSplit(!view.split));
}

async function start() {
  try {
    const offered = await api("GET", "/api/addons");
    addOns = offered.addons;
    imageSize = { width: offered.width, height: offered.height };
    $("image-name").textContent = `${offered.image} — ${offered.width} × ${offered.height}`;
    session = (await api("POST", "/api/sessions")).session;
    buildAddOnList();  // once there is a session to choose in
    document.body.classList.add("choosing");
  } catch (error) {
    showError(error.message);
    return;
  }
  listenToPicture();
  listenToKeys();
  listenToToolbar();
  $("controls").addEventListener("submit", (event) => event.preventDefault());
  $("accept").addEventListener("click", accept);
  $("cancel").addEventListener("click", cancel);
  $("next-addon").addEventListener("click", showList);
  $("again").addEventListener("click", () => chosen && choose(chosen));
  $("addon-picker").addEventListener("change", () => {
    const addOn = addOns.find((offered) => offered.file === $("addon-picker").value);
    if (addOn) choose(addOn);
  });
  new ResizeObserver(() => renderView()).observe($("viewport"));
  window.addEventListener("pagehide", () => {
    navigator.sendBeacon(`${sessionPath("close")}?token=${token}`);
  });
  renderView();
}

start();
