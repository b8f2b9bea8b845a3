// The page of addon-host serve: one session of this tab, the add-ons grouped by kind, the
// chosen add-on's controls built from its view, its preview, clicks on the image, acceptance.
"use strict";

const token = document.querySelector('meta[name="token"]').content;
const categoryNames = {
  COLOR_ADD_ON: "Colour",
  EDGE_FILTER_ADD_ON: "Edges and filters",
  GEOMETRIC_ADD_ON: "Geometry",
  GENERATOR_ADD_ON: "Generators",
};
const pollInterval = 100;
const $ = (id) => document.getElementById(id);

let session = null;
let addOns = [];
let imageSize = { width: 0, height: 0 };  // in pixels, whatever the preview element shows
let chosen = null;
let shownPreview = "";
let controlsKey = "";
let polling = false;
// The server counts every change this tab makes; `latestChange` is the count its latest
// answered change brought, and `changesInFlight` the changes not answered yet. A state read
// before either is older than what the page asked for, and is not shown.
let latestChange = 0;
let changesInFlight = 0;
let pollWanted = false;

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

function showError(error) {
  $("error").textContent = error ? error.message : "";
}

function showMessage(text) {
  $("message").textContent = text;
}

function refreshPreview(key) {
  shownPreview = key;
  $("preview").src = `${sessionPath("preview.png")}?token=${token}&v=${Date.now()}`;
}

function buildAddOnList() {
  const groups = new Map();
  for (const addOn of addOns) {
    const name = categoryNames[addOn.category] || "Other";
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(addOn);
  }
  const box = $("addon-groups");
  box.replaceChildren();
  for (const [name, members] of [...groups].sort((a, b) => a[0].localeCompare(b[0]))) {
    const heading = document.createElement("h3");
    heading.textContent = name;
    const list = document.createElement("ul");
    for (const addOn of members) {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.dataset.addon = addOn.file;
      button.setAttribute("aria-pressed", "false");
      const label = document.createElement("span");
      label.className = "label";
      label.textContent = addOn.label;
      const help = document.createElement("span");
      help.className = "help";
      help.textContent = addOn.help;
      button.append(label, help);
      button.addEventListener("click", () => choose(addOn));
      item.append(button);
      list.append(item);
    }
    box.append(heading, list);
  }
}

function controlFor(item) {
  const wrapper = document.createElement(item.kind === "label" ? "div" : "label");
  wrapper.dataset.label = item.label;
  wrapper.dataset.kind = item.kind;
  if (item.kind === "label") {
    wrapper.className = "view-label";
    wrapper.textContent = item.value;
    return wrapper;
  }
  wrapper.className = item.kind === "check box" ? "control check" : "control";
  const title = document.createElement("span");
  title.textContent = item.label;
  let input;
  if (item.kind === "menu") {
    input = document.createElement("select");
    for (const choice of item.choices) {
      const option = document.createElement("option");
      option.value = option.textContent = choice;
      input.append(option);
    }
    input.addEventListener("change", () => change(item.label, input.value));
  } else if (item.kind === "check box") {
    input = document.createElement("input");
    input.type = "checkbox";
    input.addEventListener("change", () => change(item.label, input.checked ? "on" : "off"));
  } else {
    input = document.createElement("input");
    input.type = "number";
    input.step = "1";
    if (item.kind === "number field") {
      input.min = item.minimum;
      input.max = item.maximum;
    }
    input.addEventListener("change", () => change(item.label, input.value));
    input.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      change(item.label, input.value);
    });
  }
  input.name = item.label;
  if (item.kind === "check box") wrapper.append(input, title);
  else wrapper.append(title, input);
  return wrapper;
}

function updateControl(element, item) {
  element.hidden = item.hidden;
  if (item.kind === "label") {
    element.textContent = item.value;
    return;
  }
  const input = element.querySelector("input, select");
  input.disabled = !item.enabled;
  if (document.activeElement === input && item.kind === "number field") return;
  if (item.kind === "check box") input.checked = item.value === "on";
  else input.value = item.value;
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
  const interactive = state.addon !== null && state.interactive;
  if (state.addon === null) return;
  showControls(state.items || []);
  $("busy").hidden = !state.previewing;
  const showProgress = state.running || (state.progress > 0 && !interactive);
  $("progress-box").hidden = !showProgress;
  $("progress").value = state.progress;
  $("progress-text").textContent = `${state.progress} %`;
  const done = state.accepted;
  $("accept").disabled = state.running || done;
  $("cancel").disabled = state.running || done || !interactive;
  if (state.error) showError(new Error(state.error));
  if (done) {
    showMessage(`Saved ${state.saved} beside the image.`);
    const link = $("download");
    link.href = `${sessionPath("result.png")}?token=${token}`;
    link.download = state.saved;
    link.textContent = `Download ${state.saved}`;
    link.hidden = false;
  }
  const key = `${state.previews}/${state.accepted}`;
  if (!state.previewing && key !== shownPreview) refreshPreview(key);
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
      if (changesInFlight > 0 || state.changes < latestChange) {
        pollWanted = true;
        continue;
      }
      showState(state);
      if (state.previewing || state.running) {
        pollWanted = true;
        await new Promise((resolve) => setTimeout(resolve, pollInterval));
      }
    }
  } catch (error) {
    showError(error);
  } finally {
    polling = false;
  }
}

// Makes a change; its answer is shown unless a later change was answered first.
async function run(action) {
  showError(null);
  changesInFlight++;
  try {
    const state = await action();
    if (state && state.changes >= latestChange) {
      latestChange = state.changes;
      showState(state);
    }
  } catch (error) {
    showError(error);
  } finally {
    changesInFlight--;
  }
  await poll();
}

function choose(addOn) {
  // No clicks or changes reach the add-on chosen before until this one is made.
  chosen = null;
  delete document.body.dataset.addon;
  for (const button of document.querySelectorAll("nav button"))
    button.setAttribute("aria-pressed", String(button.dataset.addon === addOn.file));
  $("addon-title").textContent = addOn.label;
  $("panel").scrollIntoView({ block: "nearest" });
  $("addon-help").textContent = addOn.viewHelp || addOn.help;
  $("accept").textContent = addOn.interactive ? "Accept" : "Run";
  $("click-help").textContent = addOn.interactive
    ? "Click the image: primary button, or right button (or with Shift) for secondary."
    : "";
  $("download").hidden = true;
  $("progress-box").hidden = true;
  showMessage("");
  controlsKey = "";
  $("controls").replaceChildren();
  shownPreview = "";
  run(async () => {
    const state = await api("POST", sessionPath("choose"), { addon: addOn.file });
    chosen = addOn;
    document.body.dataset.addon = addOn.file;  // ready for clicks and changes
    return state;
  });
}

function change(label, value) {
  if (!chosen) return;
  run(() => api("POST", sessionPath("set"), { label, value }));
}

function clickImage(event) {
  if (!chosen || !chosen.interactive) return;
  event.preventDefault();
  const image = $("preview");
  const bounds = image.getBoundingClientRect();
  const x = ((event.clientX - bounds.left) / bounds.width) * imageSize.width;
  const y = ((event.clientY - bounds.top) / bounds.height) * imageSize.height;
  const secondary =
    event.button === 2 || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey;
  run(() => api("POST", sessionPath("click"), { x, y, secondary }));
}

function accept() {
  if (!chosen) return;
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

async function start() {
  try {
    const offered = await api("GET", "/api/addons");
    addOns = offered.addons;
    imageSize = { width: offered.width, height: offered.height };
    $("image-name").textContent = `${offered.image} — ${offered.width} × ${offered.height}`;
    buildAddOnList();
    session = (await api("POST", "/api/sessions")).session;
    refreshPreview("");
  } catch (error) {
    showError(error);
    return;
  }
  const image = $("preview");
  image.addEventListener("mousedown", (event) => {
    if (event.button === 0 || event.button === 2) clickImage(event);
  });
  image.addEventListener("contextmenu", (event) => event.preventDefault());
  $("controls").addEventListener("submit", (event) => event.preventDefault());
  $("accept").addEventListener("click", accept);
  $("cancel").addEventListener("click", () =>
    run(async () => {
      const state = await api("POST", sessionPath("cancel"));
      shownPreview = "";  // the same previews, but the image as it was
      return state;
    }),
  );
  window.addEventListener("pagehide", () => {
    navigator.sendBeacon(`${sessionPath("close")}?token=${token}`);
  });
}

start();
