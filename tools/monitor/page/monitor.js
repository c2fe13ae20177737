// The station page: twenty tiles kept up to date from /events (the same
// document as /stations.json), and a second view of the run history
// (/history.json): each station's last runs and a chart of the hours.
// Texts go in as text, never as markup.
"use strict";

const StationCount = 20;
const SvgNs = "http://www.w3.org/2000/svg";
// One icon per state, so that a state reads without its colour.
const Icons = {
  idle: "M5 11h14v2H5z",
  running: "M8 5v14l11-7z",
  SUCCESS: "M9 16.2 4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z",
  ERROR: "M19 6.4 17.6 5 12 10.6 6.4 5 5 6.4 10.6 12 5 17.6 6.4 19 12 13.4 17.6 19 19 17.6 13.4 12z",
  lost: "M1 21h22L12 2 1 21zm12-3h-2v-2h2v2zm0-4h-2v-4h2v4z",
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
    const unit = element("div", "unit", tile);
    // The run's time beside the caption leaves the error text four lines.
    const line = element("div", "line", tile);
    const caption = element("span", "caption", line);
    const elapsed = element("span", "elapsed", line);
    const step = element("div", "step", tile);
    const progress = element("div", "progress", tile);
    const bar = element("div", "bar", progress);
    bar.setAttribute("role", "progressbar");
    bar.setAttribute("aria-valuemin", "0");
    bar.setAttribute("aria-valuemax", "100");
    const fill = element("div", "fill", bar);
    const percent = element("span", "percent", progress);
    const error = element("div", "error", tile);
    tiles.push({ tile, path, word, caption, step, bar, fill, percent, error, elapsed, unit });
  }
}

// running / SUCCESS / ERROR / lost, or idle for a station without a run.
function shownState(s) {
  if (s.state === "lost" || s.state === "running") return s.state;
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
  setText(t.error, state === "ERROR" || state === "lost" ? s.error : "");
  t.tile.title = [s.error, adviceFor(s)].filter(Boolean).join("\n");
  showElapsed(t, s);
}

function showSummary(doc) {
  const counts = { running: 0, SUCCESS: 0, ERROR: 0, lost: 0 };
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

function setConnection(live) {
  const node = document.getElementById("connection");
  node.className = live ? "live" : "lost";
  setText(node, live ? "live" : "connection lost, retrying…");
}

function connect() {
  const source = new EventSource("/events");
  source.addEventListener("stations", (event) => {
    setConnection(true);
    show(JSON.parse(event.data));
  });
  source.addEventListener("open", () => setConnection(true));
  source.addEventListener("error", () => {
    setConnection(false);
    // The browser retries a dropped stream by itself, but not one refused
    // with an HTTP error (the server busy): then start afresh.
    if (source.readyState === EventSource.CLOSED) setTimeout(connect, 2000);
  });
}

function unitText(h) {
  const parts = [];
  if (h.address) parts.push(h.address);
  // The release first: a narrow tile cuts the long file name, not the release.
  const release = [h.release, h.package].filter((p) => p).join(" ");
  if (release) parts.push(release);
  return parts.join(" · ");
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

// Bars of completed (below) and failed (on top) per hour, drawn here as SVG.
function drawChart(hours) {
  const svg = document.getElementById("chart");
  const width = 400, height = 300, bottom = 20, top = 16;
  svg.setAttribute("viewBox", "0 0 " + width + " " + height);
  svg.replaceChildren();
  const most = Math.max(1, ...hours.map((h) => h.completed + h.failed));
  const slot = width / Math.max(1, hours.length);
  const scale = (height - bottom - top) / most;
  const add = (tag, attributes, text) => {
    const node = document.createElementNS(SvgNs, tag);
    for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, String(v));
    if (text !== undefined) node.textContent = text;
    svg.appendChild(node);
    return node;
  };
  hours.forEach((h, i) => {
    const x = i * slot + slot * 0.15, w = slot * 0.7;
    const ok = h.completed * scale, bad = h.failed * scale;
    const base = height - bottom;
    add("rect", { class: "completed", x, y: base - ok, width: w, height: ok }).dataset.count = h.completed;
    add("rect", { class: "failed", x, y: base - ok - bad, width: w, height: bad }).dataset.count = h.failed;
    if (h.completed + h.failed > 0)
      add("text", { x: x + w / 2, y: base - ok - bad - 3, "text-anchor": "middle" }, h.completed + "/" + h.failed);
    // Every other hour named, the current one always.
    if (i % 2 === (hours.length - 1) % 2) add("text", { x: x + w / 2, y: height - 5, "text-anchor": "middle" }, localHour(h.hour));
  });
}

function showHistory(doc) {
  tiles.forEach((t, i) => setText(t.unit, doc.stations && doc.stations[i] ? unitText(doc.stations[i]) : ""));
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
