// The station page: twenty tiles kept up to date from /events (the same
// document as /stations.json). Texts go in as text, never as markup.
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
    tiles.push({ tile, path, word, caption, step, bar, fill, percent, error, elapsed });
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
  t.tile.title = [s.error, s.advice].filter(Boolean).join("\n");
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
  setText(advice, lost.length ? "Lost " + lost.map((s) => two(s.station)).join(", ") + ": " + lost[0].advice : "");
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

buildTiles();
connect();
// The clocks of running stations go on between events.
setInterval(() => {
  if (!lastDocument) return;
  lastDocument.stations.forEach((s, i) => { if (s.state === "running") showElapsed(tiles[i], s); });
}, 1000);
