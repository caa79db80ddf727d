#!/usr/bin/env node
// The demo engine: a small loopback web server that plays the part of the real engine for the desktop
// shell. Plain node (18 or later), no packages, one file.
//
// What the shell relies on:
//   - stdout carries JSON lines only: one "ready" line once the server listens, an "install-update"
//     line per request from the page, a "failed" line before exiting 1 when the engine cannot start.
//     Every diagnostic goes to stderr, which the shell shares.
//   - end of file on stdin is the request to stop; the engine then exits 0 at once.
//   - the update marker desktop-update.json in the data directory is written by the shell and only
//     read here, on every page load.
//   - the language is the NEXT_LOCALE cookie ("tr" or "en"), which the shell reads from its web view.
//
// Data directory: $MEKADO_ENGINE_DATA_DIR, else $XDG_DATA_HOME/mekado-engine, else
// ~/.local/share/mekado-engine. The log file engine.log there gets one line per request and event.
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const LOCALES = ['en', 'tr'];
const COOKIE = 'NEXT_LOCALE';
const COOKIE_MAX_AGE = 365 * 24 * 60 * 60;
const MARKER_FILE = 'desktop-update.json';
const MARKER_STATES = ['available', 'installing', 'failed'];

function emit(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

function diag(text) {
  process.stderr.write(`[engine] ${text}\n`);
}

function data_dir() {
  const own = process.env.MEKADO_ENGINE_DATA_DIR;
  if (own) return path.resolve(own);
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and must be ignored.
  const xdg = process.env.XDG_DATA_HOME;
  const base = xdg && path.isAbsolute(xdg) ? xdg : path.join(process.env.HOME || os.homedir(), '.local', 'share');
  return path.join(base, 'mekado-engine');
}

function make_logger(file) {
  let warned = false;
  return (text) => {
    // Synchronous appends: the line about a requested crash must be on disk before the process dies.
    try {
      fs.appendFileSync(file, `${new Date().toISOString()} ${text}\n`);
    } catch (err) {
      if (!warned) diag(`log dosyasi yazilamadi: ${err.message}`);
      warned = true;
    }
  };
}

// ---- page content -------------------------------------------------------------------------------

const STRINGS = {
  en: {
    title: 'Mekado',
    running: 'The local engine is running on port {port}.',
    language: 'Language',
    updates: 'Updates',
    marker_none: 'No update.',
    marker_available: 'Update {version} is available.',
    marker_installing: 'Installing update {version}…',
    marker_failed: 'Update {version} could not be installed.',
    install: 'Install update',
    install_asked: 'Asked the desktop app to install the update.',
    diagnostics: 'Diagnostics',
    crash: 'Crash the engine',
    crash_note: 'Ends the engine abnormally, so the desktop app’s recovery can be seen.',
    crashing: 'The engine is going down; the desktop app should bring it back.',
    request_failed: 'The request failed ({status}).',
  },
  tr: {
    title: 'Mekado',
    running: 'Yerel motor {port} numaralı bağlantı noktasında çalışıyor.',
    language: 'Dil',
    updates: 'Güncellemeler',
    marker_none: 'Güncelleme yok.',
    marker_available: '{version} sürümü için güncelleme hazır.',
    marker_installing: '{version} güncellemesi yükleniyor…',
    marker_failed: '{version} güncellemesi yüklenemedi.',
    install: 'Güncellemeyi yükle',
    install_asked: 'Masaüstü uygulamasından güncellemeyi yüklemesi istendi.',
    diagnostics: 'Tanılama',
    crash: 'Motoru çökert',
    crash_note: 'Motoru beklenmedik biçimde durdurur; böylece masaüstü uygulamasının kurtarması görülebilir.',
    crashing: 'Motor kapanıyor; masaüstü uygulaması onu yeniden başlatmalı.',
    request_failed: 'İstek başarısız oldu ({status}).',
  },
};

const LANGUAGE_NAMES = { en: 'English', tr: 'Türkçe' };

function fill(template, values) {
  return template.replace(/\{(\w+)\}/g, (whole, key) => (key in values ? String(values[key]) : whole));
}

function escape_html(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// A JSON text that cannot end the <script> element it is embedded in.
function script_json(value) {
  return JSON.stringify(value).replace(/</g, '\\u003c').replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

function marker_text(strings, marker) {
  if (!marker) return strings.marker_none;
  return fill(strings[`marker_${marker.state}`], { version: marker.version });
}

const STYLE = `
:root { color-scheme: light dark; --brand: #2a14b4; --accent: #2a14b4; --bg: #f6f5fb; --card: #ffffff;
  --text: #1b1830; --muted: #5d5a72; --line: #dcd8ee; }
@media (prefers-color-scheme: dark) {
  :root { --accent: #a99cff; --bg: #14121f; --card: #1e1b2e; --text: #ecebf5; --muted: #a6a2bd; --line: #34304a; }
}
* { box-sizing: border-box; }
body { margin: 0; font: 16px/1.5 system-ui, -apple-system, "Segoe UI", Ubuntu, Cantarell, sans-serif;
  background: var(--bg); color: var(--text); }
header { background: var(--brand); color: #fff; padding: 20px 32px; display: flex; align-items: center;
  justify-content: space-between; gap: 16px; flex-wrap: wrap; }
header h1 { margin: 0; font-size: 28px; letter-spacing: .02em; }
header p { margin: 2px 0 0; opacity: .85; }
nav { display: flex; gap: 6px; align-items: center; }
nav span { opacity: .8; margin-right: 4px; }
nav a { color: #fff; text-decoration: none; padding: 4px 12px; border-radius: 999px; border: 1px solid rgba(255,255,255,.5); }
nav a[aria-current] { background: #fff; color: var(--brand); border-color: #fff; font-weight: 600; }
main { max-width: 720px; margin: 32px auto; padding: 0 24px; display: grid; gap: 20px; }
section { background: var(--card); border: 1px solid var(--line); border-radius: 12px; padding: 20px 24px; }
h2 { margin: 0 0 8px; font-size: 18px; color: var(--accent); }
p { margin: 0 0 12px; }
.muted { color: var(--muted); font-size: 14px; }
button { font: inherit; padding: 8px 18px; border-radius: 8px; border: 1px solid var(--brand); cursor: pointer;
  background: var(--brand); color: #fff; }
button.quiet { background: transparent; color: var(--accent); border-color: var(--accent); }
button:disabled { opacity: .45; cursor: default; }
output { display: block; margin-top: 10px; min-height: 1.5em; color: var(--muted); }
`;

const SCRIPT = `
const S = JSON.parse(document.getElementById('strings').textContent);
const fill = (t, v) => t.replace(/\\{(\\w+)\\}/g, (w, k) => (k in v ? String(v[k]) : w));
function show_marker(marker) {
  document.getElementById('marker').textContent = marker ? fill(S['marker_' + marker.state], marker) : S.marker_none;
  document.getElementById('install').disabled = !marker || marker.state === 'installing';
}
async function post(url) {
  const res = await fetch(url, { method: 'POST' });
  if (res.status !== 202) throw new Error(fill(S.request_failed, { status: res.status }));
}
// After an install request the desktop app rewrites the marker; follow it for a while.
function follow_marker(rounds) {
  if (rounds <= 0) return;
  setTimeout(async () => {
    try {
      const res = await fetch('/api/status');
      if (res.ok) show_marker((await res.json()).marker);
    } catch (e) { /* the engine may be going down for the update */ }
    follow_marker(rounds - 1);
  }, 2000);
}
document.getElementById('install').addEventListener('click', async () => {
  const out = document.getElementById('install-result');
  try { await post('/api/install-update'); out.textContent = S.install_asked; follow_marker(30); }
  catch (e) { out.textContent = e.message; }
});
document.getElementById('crash').addEventListener('click', async () => {
  const out = document.getElementById('crash-result');
  try { await post('/api/crash'); out.textContent = S.crashing; }
  catch (e) { out.textContent = e.message; }
});
`;

function render_page({ locale, port, marker }) {
  const s = STRINGS[locale];
  const switcher = LOCALES.map((l) =>
    `<a href="/locale?set=${l}" lang="${l}"${l === locale ? ' aria-current="true"' : ''}>${LANGUAGE_NAMES[l]}</a>`).join('');
  const can_install = marker !== null && marker.state !== 'installing';
  return `<!doctype html>
<html lang="${locale}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escape_html(s.title)}</title>
<style>${STYLE}</style>
</head>
<body>
<header>
  <div>
    <h1>${escape_html(s.title)}</h1>
    <p id="running">${escape_html(fill(s.running, { port }))}</p>
  </div>
  <nav aria-label="${escape_html(s.language)}"><span>${escape_html(s.language)}</span>${switcher}</nav>
</header>
<main>
  <section>
    <h2>${escape_html(s.updates)}</h2>
    <p id="marker">${escape_html(marker_text(s, marker))}</p>
    <button id="install" type="button"${can_install ? '' : ' disabled'}>${escape_html(s.install)}</button>
    <output id="install-result" aria-live="polite"></output>
  </section>
  <section>
    <h2>${escape_html(s.diagnostics)}</h2>
    <p class="muted">${escape_html(s.crash_note)}</p>
    <button id="crash" type="button" class="quiet">${escape_html(s.crash)}</button>
    <output id="crash-result" aria-live="polite"></output>
  </section>
</main>
<script type="application/json" id="strings">${script_json(s)}</script>
<script>${SCRIPT}</script>
</body>
</html>
`;
}

// ---- request handling ---------------------------------------------------------------------------

function request_locale(req) {
  // The shell looks only at the first NEXT_LOCALE cookie, so the page does the same.
  for (const part of (req.headers.cookie || '').split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0 || part.slice(0, eq).trim() !== COOKIE) continue;
    const value = part.slice(eq + 1).trim();
    return LOCALES.includes(value) ? value : 'en';
  }
  return 'en';
}

// Anything but a well-formed marker means "no update": the shell may be rewriting the file in place.
function read_marker(dir) {
  let parsed;
  try {
    parsed = JSON.parse(fs.readFileSync(path.join(dir, MARKER_FILE), 'utf8'));
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== 'object') return null;
  const { state, version } = parsed;
  if (!MARKER_STATES.includes(state)) return null;
  if (typeof version !== 'string' || !/^[0-9A-Za-z.+-]{1,64}$/.test(version)) return null;
  return { state, version };
}

const SECURITY_HEADERS = {
  'Content-Security-Policy':
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; connect-src 'self'; " +
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'",
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cache-Control': 'no-store',
};

function send(res, status, type, body, extra = {}) {
  res.writeHead(status, { ...SECURITY_HEADERS, 'Content-Type': type, 'Content-Length': Buffer.byteLength(body), ...extra });
  res.end(body);
}

function send_text(res, status, text, extra) {
  send(res, status, 'text/plain; charset=utf-8', `${text}\n`, extra);
}

function send_json(res, status, value) {
  send(res, status, 'application/json', JSON.stringify(value));
}

function make_handler({ dir, log, port_of }) {
  const routes = {
    '/': {
      GET: (req, res) => {
        const html = render_page({ locale: request_locale(req), port: port_of(), marker: read_marker(dir) });
        send(res, 200, 'text/html; charset=utf-8', html);
      },
    },
    '/locale': {
      GET: (req, res, url) => {
        const wanted = url.searchParams.get('set');
        if (!LOCALES.includes(wanted)) return send_text(res, 400, `set must be one of: ${LOCALES.join(', ')}`);
        // A year-long cookie, so the language survives restarts of the engine and of the desktop app.
        send(res, 303, 'text/plain; charset=utf-8', '', {
          'Set-Cookie': `${COOKIE}=${wanted}; Path=/; Max-Age=${COOKIE_MAX_AGE}; SameSite=Lax`,
          Location: '/',
        });
      },
    },
    '/api/status': {
      GET: (req, res) => send_json(res, 200, {
        pid: process.pid, port: port_of(), locale: request_locale(req), marker: read_marker(dir),
      }),
    },
    '/api/install-update': {
      POST: (req, res) => {
        log('install-update istendi');
        emit({ event: 'install-update' });
        send_json(res, 202, { asked: true });
      },
    },
    '/api/crash': {
      POST: (req, res) => {
        log('cokme istendi (SIGABRT)');
        // The answer must reach the page before the process dies, or the page would only see a
        // network error. abort() raises SIGABRT, which nothing in node intercepts.
        res.on('finish', () => process.abort());
        send_json(res, 202, { crashing: true });
      },
    },
  };

  const own_hosts = () => [`127.0.0.1:${port_of()}`, `localhost:${port_of()}`];

  return (req, res) => {
    // The address is the client's text; control characters would break the one-line-per-entry log.
    res.on('finish', () => log(`${req.method} ${req.url.replace(/[\x00-\x1f\x7f]/g, '?')} ${res.statusCode}`));
    // Another site may point a name it controls at 127.0.0.1 (DNS rebinding); such requests carry
    // that name in Host and are refused here.
    const host = (req.headers.host || '').toLowerCase();
    if (!own_hosts().includes(host)) return send_text(res, 421, 'Misdirected request');

    let url;
    try {
      url = new URL(req.url, `http://${host}`);
    } catch {
      return send_text(res, 400, 'Bad request');
    }
    const route = routes[url.pathname];
    if (!route) return send_text(res, 404, 'Not found');
    const method = req.method === 'HEAD' && route.GET ? 'GET' : req.method;
    const handler = route[method];
    if (!handler) {
      const allow = Object.keys(route).flatMap((m) => (m === 'GET' ? ['GET', 'HEAD'] : [m]));
      return send_text(res, 405, 'Method not allowed', { Allow: allow.join(', ') });
    }

    // A page of another origin may still send a simple POST here; browsers always name their origin
    // on POSTs, so a foreign or opaque ("null") one is refused. Without Origin it is no browser page.
    if (method === 'POST' && req.headers.origin !== undefined && req.headers.origin.toLowerCase() !== `http://${host}`) {
      return send_text(res, 403, 'Forbidden');
    }
    handler(req, res, url);
  };
}

// ---- process life -------------------------------------------------------------------------------

function main() {
  const dir = data_dir();
  try {
    fs.mkdirSync(dir, { recursive: true });
  } catch (err) {
    emit({ event: 'failed', code: 'data-dir', detail: `${dir}: ${err.message}` });
    process.exit(1);
  }
  const log_file = path.join(dir, 'engine.log');
  const log = make_logger(log_file);
  log(`basladi pid=${process.pid} node=${process.version}`);

  const server = http.createServer(make_handler({ dir, log, port_of: () => server.address().port }));
  let stopping = false;

  const stop = (why) => {
    if (stopping) return;
    stopping = true;
    log(`duruyor (${why})`);
    server.close();
    // Idle keep-alive sockets and half-sent requests would otherwise hold the process past the
    // shell's grace period (closeAllConnections exists since node 18.2).
    if (typeof server.closeAllConnections === 'function') server.closeAllConnections();
    process.exit(0);
  };

  // The shell never writes to stdin; its end of file is the request to stop. Reading must be started
  // explicitly, or the end would never be seen.
  process.stdin.on('end', () => stop('stdin kapandi'));
  process.stdin.on('close', () => stop('stdin kapandi'));
  process.stdin.on('error', (err) => stop(`stdin hatasi: ${err.message}`));
  process.stdin.resume();
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
  // The shell went away without closing stdin first; nobody is left to talk to.
  process.stdout.on('error', () => stop('stdout kapandi'));

  server.on('error', (err) => {
    log(`dinlenemedi: ${err.message}`);
    emit({ event: 'failed', code: 'server-exited', detail: err.message });
    process.exit(1);
  });
  server.listen(0, '127.0.0.1', () => {
    if (stopping) return;
    const url = `http://127.0.0.1:${server.address().port}/`;
    log(`dinliyor ${url}`);
    emit({ event: 'ready', url, data_dir: dir, log: log_file });
  });
}

main();
