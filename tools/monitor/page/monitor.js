// The station page: twenty tiles kept up to date from /events (the same
// document as /stations.json), and a second view of the run history
// (/history.json): each station's last runs and a chart of the hours. When
// the stream is refused (every place taken) or lost, the page reads
// /stations.json every PollMs instead and says so, so it never goes dark.
// Texts go in as text, never as markup.
"use strict";

const StationCount = 20;
// How often the tiles are read while the stream is away, and when a refused stream is tried again.
const PollMs = 1000;
const StreamRetryMs = 5000;
const SvgNs = "http://www.w3.org/2000/svg";
// One icon per state, so that a state reads without its colour.
const Icons = {
  idle: "M5 11h14v2H5z",
  running: "M8 5v14l11-7z",
  SUCCESS: "M9 16.2 4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z",
  ERROR: "M19 6.4 17.6 5 12 10.6 6.4 5 5 6.4 10.6 12 5 17.6 6.4 19 12 13.4 17.6 19 19 17.6 13.4 12z",
  lost: "M1 21h22L12 2 1 21zm12-3h-2v-2h2v2zm0-4h-2v-4h2v4z",
  corrupt: "M11 15h2v2h-2zm0-8h2v6h-2zm1-5a10 10 0 1 0 0 20 10 10 0 0 0 0-20zm0 18a8 8 0 1 1 0-16 8 8 0 0 1 0 16z",
};

const tiles = [];
let lastDocument = null;
let receivedAt = 0;

function element(tag, className, parent) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (parent) parent.appendChild(node);
  return node;
}

function two(n) { return String(n).padStart(2, "0"); }

function buildTiles() {
  const grid = document.getElementById("grid");
  for (let n = 1; n <= StationCount; ++n) {
    const tile = element("section", "tile", grid);
    tile.id = "station-" + two(n);
    tile.setAttribute("aria-label", "Station " + two(n));
    const head = element("div", "head", tile);
    element("span", "number", head).textContent = two(n);
    const status = element("span", "status", head);
    const svg = document.createElementNS(SvgNs, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("aria-hidden", "true");
    const path = document.createElementNS(SvgNs, "path");
    svg.appendChild(path);
    status.appendChild(svg);
    const word = element("span", "word", status);
    // Where the station writes, and what: from its newest run in the history.
    // The address is never cut; the package name is, when the tile is narrow.
    const unit = element("div", "unit", tile);
    const address = element("span", "address", unit);
    const release = element("span", "release", unit);
    // The run's time beside the caption leaves the error text four lines.
    const line = element("div", "line", tile);
    const caption = element("span", "caption", line);
    const elapsed = element("span", "elapsed", line);
    // The step beside its bar: one line less, for the error text.
    const progress = element("div", "progress", tile);
    const step = element("span", "step", progress);
    const bar = element("div", "bar", progress);
    bar.setAttribute("role", "progressbar");
    bar.setAttribute("aria-valuemin", "0");
    bar.setAttribute("aria-valuemax", "100");
    const fill = element("div", "fill", bar);
    const percent = element("span", "percent", progress);
    const error = element("div", "error", tile);
    tiles.push({ tile, path, word, caption, step, bar, fill, percent, error, elapsed, unit, address, release });
  }
}

// running / SUCCESS / ERROR / lost / corrupt, or idle for a station without a run.
function shownState(s) {
  if (s.state === "lost" || s.state === "running" || s.state === "corrupt") return s.state;
  if (s.state === "ended") {
    if (s.status === "SUCCESS" || s.status === "ERROR") return s.status;
    return s.result === 0 ? "SUCCESS" : "ERROR";
  }
  // A record without liveness (an older station program) still tells its result.
  if (s.status === "SUCCESS" || s.status === "ERROR") return s.status;
  return "idle";
}

function duration(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const sec = two(total % 60);
  return h > 0 ? h + ":" + two(m) + ":" + sec : m + ":" + sec;
}

// A lost station's advice, with its own number for the command's NN.
function adviceFor(s) {
  return s.advice ? s.advice.replace("/NN", "/" + two(s.station)) : "";
}

function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// An error line is one long word to the browser ("No[02],Target[MAIN],..."):
// it may break after each comma, so that it wraps between its parts, never
// inside a word.
function setErrorText(node, text) {
  if (node.dataset.text === text) return;
  node.dataset.text = text;
  node.replaceChildren();
  for (const part of text.split(/(?<=,)/)) {
    node.appendChild(document.createTextNode(part));
    node.appendChild(document.createElement("wbr"));
  }
}

function showElapsed(t, s) {
  if (s.elapsedMs === null || s.elapsedMs === undefined) {
    setText(t.elapsed, "");
    return;
  }
  const running = s.state === "running";
  const ms = s.elapsedMs + (running ? Date.now() - receivedAt : 0);
  // Short: the state's word is in the tile already, and the caption needs the room.
  const label = running ? "for " : s.state === "lost" ? "after " : "took ";
  setText(t.elapsed, label + duration(ms));
}

function showStation(t, s) {
  const state = shownState(s);
  t.tile.dataset.state = state;
  t.path.setAttribute("d", Icons[state]);
  setText(t.word, state);
  setText(t.caption, s.caption);
  // At the end the status field holds the result word, already shown above.
  setText(t.step, s.status === state ? "" : s.status);
  const percent = Math.max(0, Math.min(100, Number(s.progress) || 0));
  t.fill.style.width = percent + "%";
  t.bar.setAttribute("aria-valuenow", String(percent));
  setText(t.percent, percent + " %");
  // A corrupt station shows why, never what its record holds; so does a run
  // whose record could not be written.
  const error = s.problem ? s.problem : state === "ERROR" || state === "lost" ? s.error : "";
  setErrorText(t.error, error);
  t.tile.title = [error, adviceFor(s)].filter(Boolean).join("\n");
  showElapsed(t, s);
}

function showSummary(doc) {
  const counts = { running: 0, SUCCESS: 0, ERROR: 0, lost: 0, corrupt: 0 };
  for (const s of doc.stations) {
    const state = shownState(s);
    if (state in counts) ++counts[state];
  }
  const parts = Object.keys(counts).filter((k) => counts[k] > 0).map((k) => counts[k] + " " + k);
  const at = doc.readAt ? " · read " + new Date(doc.readAt).toLocaleTimeString() : "";
  setText(document.getElementById("summary"), (parts.length ? parts.join(" · ") : "no runs") + at);
  const problem = document.getElementById("problem");
  problem.hidden = !doc.problem;
  setText(problem, doc.problem || "");
  // What to do about lost stations, once for all of them.
  const lost = doc.stations.filter((s) => s.state === "lost");
  const advice = document.getElementById("advice");
  advice.hidden = lost.length === 0;
  const text = lost.length === 1 ? adviceFor(lost[0]) : lost.length ? lost[0].advice : "";
  setText(advice, lost.length ? "Lost " + lost.map((s) => two(s.station)).join(", ") + ": " + text : "");
}

function show(doc) {
  lastDocument = doc;
  receivedAt = Date.now();
  doc.stations.forEach((s, i) => { if (tiles[i]) showStation(tiles[i], s); });
  showSummary(doc);
}

// live: events stream in; polling: the stream is away and /stations.json is
// read every PollMs; lost: neither answers.
function setConnection(mode) {
  const node = document.getElementById("connection");
  node.className = mode;
  const seconds = PollMs / 1000;
  setText(node, mode === "live" ? "live"
    : mode === "polling" ? "polling every " + (seconds === 1 ? "second" : seconds + " s") + " (no live stream)"
    : "connection lost, retrying…");
}

let streaming = false;
let pollTimer = null;

function pollOnce() {
  fetch("/stations.json", { cache: "no-store" })
    .then((reply) => (reply.ok ? reply.json() : Promise.reject(new Error(String(reply.status)))))
    .then((doc) => {
      if (streaming) return;
      setConnection("polling");
      show(doc);
    })
    .catch(() => { if (!streaming) setConnection("lost"); });
}

function startPolling() {
  if (pollTimer !== null) return;
  pollOnce();
  pollTimer = setInterval(pollOnce, PollMs);
}

function stopPolling() {
  if (pollTimer === null) return;
  clearInterval(pollTimer);
  pollTimer = null;
}

function connect() {
  const source = new EventSource("/events");
  source.addEventListener("stations", (event) => {
    streaming = true;
    stopPolling();
    setConnection("live");
    show(JSON.parse(event.data));
  });
  source.addEventListener("error", () => {
    // Until the stream is back, the tiles come from /stations.json.
    streaming = false;
    startPolling();
    // The browser retries a dropped stream by itself, but not one refused
    // with an HTTP error (every place taken): then start afresh later.
    if (source.readyState === EventSource.CLOSED) {
      source.close();
      setTimeout(connect, StreamRetryMs);
    }
  });
}

// The unit's address, and the release and package being written.
function showUnit(t, h) {
  setText(t.address, h && h.address ? h.address : "");
  // The release first: a narrow tile cuts the long file name, not the release.
  const release = h ? [h.release, h.package].filter((p) => p).join(" ") : "";
  setText(t.release, release);
  t.unit.title = [t.address.textContent, release].filter(Boolean).join(" · ");
}

function localHour(iso) {
  const d = new Date(iso);
  return two(d.getHours()) + ":00";
}

function runText(r) {
  const started = new Date(r.started);
  const when = two(started.getHours()) + ":" + two(started.getMinutes());
  const took = r.seconds === undefined ? "" : " " + duration(r.seconds * 1000);
  return when + " " + r.outcome + took + (r.failure ? " · " + r.failure : "");
}

function showStationRuns(doc) {
  const box = document.getElementById("station-runs");
  box.replaceChildren();
  for (const h of doc.stations || []) {
    const card = element("section", "runs-station", box);
    card.id = "runs-" + h.station;
    element("h3", null, card).textContent = h.station + (h.address ? " · " + h.address : "");
    element("div", "unit", card).textContent = [h.release, h.package].filter((p) => p).join(" ");
    const list = element("ol", null, card);
    for (const r of h.runs) {
      const item = element("li", r.outcome !== "completed" && r.outcome !== "not-ended" ? "failure" : null, list);
      item.dataset.outcome = r.outcome;
      item.textContent = runText(r);
      item.title = item.textContent;  // the whole line where the card cuts it
    }
    if (!h.runs.length) element("li", null, list).textContent = "no runs";
  }
}

// Each outcome of an update, bottom to top in a bar, with its legend word.
// A run without an end (killed, the PC gone down, or still on) counts too.
const Outcomes = [
  { key: "completed", word: "completed" },
  { key: "failed", word: "failed" },
  { key: "notEnded", word: "not ended" },
];

// Integer steps of 1, 2 or 5 times a power of ten, about five up to most.
function axisStep(most) {
  const rough = Math.max(1, most / 5);
  const power = Math.pow(10, Math.floor(Math.log10(rough)));
  for (const m of [1, 2, 5, 10]) if (m * power >= rough) return m * power;
  return 10 * power;
}

// Stacked bars per hour with a count axis, the hours below and a legend
// above, drawn here as SVG.
function drawChart(hours) {
  const svg = document.getElementById("chart");
  const width = 400, height = 300, left = 30, right = 6, top = 26, bottom = 34;
  svg.setAttribute("viewBox", "0 0 " + width + " " + height);
  svg.replaceChildren();
  const count = (h, key) => Number(h[key]) || 0;
  const total = (h) => Outcomes.reduce((n, o) => n + count(h, o.key), 0);
  const highest = Math.max(1, ...hours.map(total));
  const step = axisStep(highest);
  // A step above the highest bar, for its total.
  const most = (Math.floor(highest / step) + 1) * step;
  const base = height - bottom;
  const scale = (base - top) / most;
  const slot = (width - left - right) / Math.max(1, hours.length);
  const add = (tag, attributes, text, parent) => {
    const node = document.createElementNS(SvgNs, tag);
    for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, String(v));
    if (text !== undefined) node.textContent = text;
    (parent || svg).appendChild(node);
    return node;
  };
  // The count axis: a line at each step, numbered.
  for (let v = 0; v <= most; v += step) {
    const y = base - v * scale;
    add("line", { class: v === 0 ? "axis" : "grid", x1: left, x2: width - right, y1: y, y2: y });
    add("text", { class: "tick", x: left - 4, y: y + 4, "text-anchor": "end" }, String(v));
  }
  add("line", { class: "axis", x1: left, x2: left, y1: top, y2: base });
  hours.forEach((h, i) => {
    const x = left + i * slot + slot * 0.15, w = slot * 0.7;
    let y = base;
    const said = Outcomes.map((o) => count(h, o.key) + " " + o.word).join(", ");
    for (const o of Outcomes) {
      const n = count(h, o.key);
      const tall = n * scale;
      y -= tall;
      const bar = add("rect", { class: o.key, x, y, width: w, height: tall });
      bar.dataset.count = n;
      add("title", {}, localHour(h.hour) + ": " + said, bar);
    }
    // The hour's total above its bar: one number, not a fraction.
    if (total(h) > 0) add("text", { class: "total", x: x + w / 2, y: y - 3, "text-anchor": "middle" }, String(total(h)));
    // Every other hour named, the current one always.
    if (i % 2 === (hours.length - 1) % 2)
      add("text", { class: "tick", x: x + w / 2, y: base + 14, "text-anchor": "middle" }, localHour(h.hour));
  });
  add("text", { class: "title", x: (left + width - right) / 2, y: height - 4, "text-anchor": "middle" },
    "hour started (local time)");
  add("text", { class: "title", x: 4, y: 12 }, "updates");
  // The legend: a swatch and a word for each outcome.
  let lx = 70;
  for (const o of Outcomes) {
    add("rect", { class: "swatch " + o.key + "-swatch", x: lx, y: 4, width: 10, height: 10 });
    const word = add("text", { class: "legend", x: lx + 14, y: 13 }, o.word);
    lx += 24 + word.textContent.length * 6.5;
  }
}

function showHistory(doc) {
  tiles.forEach((t, i) => showUnit(t, doc.stations ? doc.stations[i] : null));
  showStationRuns(doc);
  drawChart(doc.hours || []);
  const problem = document.getElementById("history-problem");
  problem.hidden = !doc.problem;
  setText(problem, doc.problem || "");
}

function readHistory() {
  fetch("/history.json", { cache: "no-store" })
    .then((reply) => (reply.ok ? reply.json() : null))
    .then((doc) => { if (doc) showHistory(doc); })
    .catch(() => {});
}

// The tiles, or the runs: one view at a time, so both fit the screen.
function showView(runs) {
  document.getElementById("grid").hidden = runs;
  document.getElementById("runs").hidden = !runs;
  document.getElementById("view").setAttribute("aria-pressed", String(runs));
  setText(document.getElementById("view"), runs ? "Stations" : "Runs");
}

buildTiles();
connect();
readHistory();
setInterval(readHistory, 5000);
document.getElementById("view").addEventListener("click", () => {
  const runs = document.getElementById("runs").hidden;
  history.replaceState(null, "", runs ? "#runs" : "#");
  showView(runs);
});
showView(location.hash === "#runs");
// The clocks of running stations go on between events.
setInterval(() => {
  if (!lastDocument) return;
  lastDocument.stations.forEach((s, i) => { if (s.state === "running") showElapsed(tiles[i], s); });
}, 1000);
