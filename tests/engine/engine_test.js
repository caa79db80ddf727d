// Tests of the demo engine as the shell meets it: a real node child process with piped stdin and
// stdout, its own temporary data directory, requests over loopback only.
//
//   node engine_test.js <case> <path of sidecar.js>
'use strict';

const assert = require('assert/strict');
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');

const [, , case_name, engine_script] = process.argv;

// The shell kills an engine 4 s after closing its stdin; an engine still running after this long
// would be killed rather than stopped.
const STOP_BOUND_MS = 3000;
// Only there to fail with a message instead of hanging until ctest's timeout.
const READY_BOUND_MS = 10000;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'engine-test-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

function within(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing after ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// A running engine: its stdout as raw text and as lines, its end as a promise.
class Engine {
  constructor({ env = {}, stdin = 'pipe', argv = null } = {}) {
    this.data_dir = path.join(scratch, `data-${Math.random().toString(36).slice(2)}`, 'nested');
    const base_env = { ...process.env, MEKADO_ENGINE_DATA_DIR: this.data_dir };
    const [cmd, args] = argv || [process.execPath, [engine_script]];
    this.child = spawn(cmd, args, { stdio: [stdin, 'pipe', 'pipe'], env: { ...base_env, ...env } });
    this.stdout = '';
    this.stderr = '';
    this.waiters = [];
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      this.stdout += chunk;
      this.waiters = this.waiters.filter((w) => !w());
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.ended = new Promise((resolve) => this.child.on('close', (code, signal) => resolve({ code, signal })));
  }

  lines() {
    return this.stdout.split('\n').filter((l, i, all) => i < all.length - 1 || l !== '');
  }

  // Resolves with the first `count` complete lines.
  wait_lines(count) {
    return within(new Promise((resolve) => {
      const check = () => {
        const complete = this.stdout.split('\n').slice(0, -1);
        if (complete.length < count) return false;
        resolve(complete.slice(0, count));
        return true;
      };
      if (!check()) this.waiters.push(check);
    }), READY_BOUND_MS, `waiting for ${count} stdout line(s); stderr: ${this.stderr}`);
  }

  async ready() {
    const [line] = await this.wait_lines(1);
    this.ready_message = JSON.parse(line);
    this.url = new URL(this.ready_message.url);
    this.port = Number(this.url.port);
    return this.ready_message;
  }

  async stop() {
    this.child.stdin.end();
    return within(this.ended, STOP_BOUND_MS, 'engine stop after stdin EOF');
  }

  request({ method = 'GET', path: p = '/', headers = {} } = {}) {
    return new Promise((resolve, reject) => {
      const req = http.request({
        host: '127.0.0.1', port: this.port, method, path: p, agent: false,
        headers: { Host: `127.0.0.1:${this.port}`, ...headers },
      }, (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (c) => { body += c; });
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
      });
      req.on('error', reject);
      req.end();
    });
  }
}

async function with_engine(options, body) {
  const engine = new Engine(options);
  try {
    await engine.ready();
    await body(engine);
  } finally {
    if (engine.child.exitCode === null && engine.child.signalCode === null) engine.child.kill('SIGKILL');
  }
}

const text_of = (html, id) => {
  const m = html.match(new RegExp(`<p id="${id}">([^<]*)</p>`));
  assert.ok(m, `no <p id="${id}"> in the page`);
  return m[1];
};

function assert_only_json_lines(engine) {
  for (const line of engine.lines()) assert.doesNotThrow(() => JSON.parse(line), `not JSON on stdout: ${line}`);
}

// ---- cases --------------------------------------------------------------------------------------

const cases = {
  async ready() {
    await with_engine({}, async (engine) => {
      const ready = engine.ready_message;
      assert.deepEqual(Object.keys(ready), ['event', 'url', 'data_dir', 'log']);
      assert.equal(ready.event, 'ready');
      assert.match(ready.url, /^http:\/\/127\.0\.0\.1:[1-9][0-9]*\/$/);
      assert.equal(ready.data_dir, engine.data_dir, 'data directory from MEKADO_ENGINE_DATA_DIR');
      assert.ok(fs.statSync(ready.data_dir).isDirectory(), 'data directory created with its parents');
      assert.equal(path.dirname(ready.log), ready.data_dir);
      // The ready line is compact JSON, exactly one line.
      assert.equal(engine.stdout, `${JSON.stringify(ready)}\n`);

      const page = await engine.request({ path: '/' });
      assert.equal(page.status, 200);
      assert.match(page.headers['content-type'], /^text\/html; charset=utf-8/);
      assert.match(page.body, /<title>Mekado<\/title>/);
      assert.equal(text_of(page.body, 'running'), `The local engine is running on port ${engine.port}.`);

      const head = await engine.request({ method: 'HEAD', path: '/' });
      assert.equal(head.status, 200);
      assert.equal(head.body, '');

      const status = await engine.request({ path: '/api/status' });
      assert.equal(status.status, 200);
      assert.deepEqual(JSON.parse(status.body), { pid: engine.child.pid, port: engine.port, locale: 'en', marker: null });

      assert.equal((await engine.request({ path: '/nope' })).status, 404);
      assert.equal((await engine.request({ path: '/api/status?x=1' })).status, 200);

      const { code, signal } = await engine.stop();
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
      assert.equal(engine.lines().length, 1, `stdout after a session of requests: ${engine.stdout}`);
      const log = fs.readFileSync(ready.log, 'utf8');
      assert.match(log, /GET \/ 200\n/);
      assert.match(log, /GET \/nope 404\n/);
    });
  },

  async data_dir() {
    const home = path.join(scratch, 'home');
    const xdg = path.join(scratch, 'xdg');
    const table = [
      { name: 'XDG_DATA_HOME', env: { HOME: home, XDG_DATA_HOME: xdg }, want: path.join(xdg, 'mekado-engine') },
      { name: 'HOME only', env: { HOME: home, XDG_DATA_HOME: '' }, want: path.join(home, '.local/share/mekado-engine') },
      { name: 'relative XDG_DATA_HOME is ignored', env: { HOME: home, XDG_DATA_HOME: 'rel' },
        want: path.join(home, '.local/share/mekado-engine') },
    ];
    for (const row of table) {
      await with_engine({ env: { ...row.env, MEKADO_ENGINE_DATA_DIR: '' } }, async (engine) => {
        assert.equal(engine.ready_message.data_dir, row.want, row.name);
        assert.ok(fs.existsSync(path.join(row.want, 'engine.log')), row.name);
        assert.equal((await engine.stop()).code, 0);
      });
    }
  },

  async stop() {
    // After ready: stdin EOF ends it with 0, even with an idle keep-alive connection and a request
    // whose headers never finish (server.close() alone would wait for both).
    await with_engine({}, async (engine) => {
      const idle = net.connect(engine.port, '127.0.0.1');
      idle.on('error', () => {});
      idle.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${engine.port}\r\nConnection: keep-alive\r\n\r\n`);
      await within(new Promise((resolve) => idle.once('data', resolve)), READY_BOUND_MS, 'keep-alive answer');
      const half = net.connect(engine.port, '127.0.0.1');
      half.on('error', () => {});
      half.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${engine.port}\r\n`);
      await new Promise((resolve) => half.once('connect', resolve));

      const { code, signal } = await engine.stop();
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
      idle.destroy();
      half.destroy();
    });

    // stdin at end of file from the start: the engine ends at once, with 0, and says nothing else.
    const at_start = [
      { name: 'pipe closed right away', make: () => { const e = new Engine(); e.child.stdin.end(); return e; } },
      { name: 'stdin is /dev/null', make: () => new Engine({ stdin: 'ignore' }) },
      { name: 'no stdin at all', make: () => new Engine({
        stdin: 'ignore', argv: ['/bin/sh', ['-c', 'exec "$0" "$1" <&-', process.execPath, engine_script]] }) },
    ];
    for (const row of at_start) {
      const engine = row.make();
      const { code, signal } = await within(engine.ended, STOP_BOUND_MS, row.name);
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, `${row.name}; stderr: ${engine.stderr}`);
      assert_only_json_lines(engine);
      assert.ok(engine.lines().every((l) => JSON.parse(l).event === 'ready'), row.name);
    }
  },

  async locale() {
    await with_engine({}, async (engine) => {
      const english = `The local engine is running on port ${engine.port}.`;
      const turkish = `Yerel motor ${engine.port} numaralı bağlantı noktasında çalışıyor.`;
      const table = [
        { cookie: null, want: 'en' },
        { cookie: 'NEXT_LOCALE=tr', want: 'tr' },
        { cookie: 'NEXT_LOCALE=en', want: 'en' },
        { cookie: 'a=1; NEXT_LOCALE=tr; b=2', want: 'tr' },
        { cookie: 'NEXT_LOCALE=TR', want: 'en' },
        { cookie: 'NEXT_LOCALE=de', want: 'en' },
        { cookie: 'NEXT_LOCALE=', want: 'en' },
        { cookie: 'next_locale=tr', want: 'en' },
        // The shell reads only the first cookie of the name; the page must agree with it.
        { cookie: 'NEXT_LOCALE=de; NEXT_LOCALE=tr', want: 'en' },
      ];
      for (const { cookie, want } of table) {
        const headers = cookie === null ? {} : { Cookie: cookie };
        const page = await engine.request({ headers });
        assert.match(page.body, new RegExp(`<html lang="${want}">`), `cookie ${cookie}`);
        assert.equal(text_of(page.body, 'running'), want === 'tr' ? turkish : english, `cookie ${cookie}`);
        const status = JSON.parse((await engine.request({ path: '/api/status', headers })).body);
        assert.equal(status.locale, want, `cookie ${cookie}`);
      }

      for (const lang of ['tr', 'en']) {
        const res = await engine.request({ path: `/locale?set=${lang}` });
        assert.equal(res.status, 303);
        assert.equal(res.headers.location, '/');
        assert.deepEqual(res.headers['set-cookie'], [`NEXT_LOCALE=${lang}; Path=/; Max-Age=31536000; SameSite=Lax`]);
        const cookie = res.headers['set-cookie'][0].split(';')[0];
        const page = await engine.request({ headers: { Cookie: cookie } });
        assert.match(page.body, new RegExp(`<html lang="${lang}">`));
      }
      for (const bad of ['/locale?set=de', '/locale?set=TR', '/locale']) {
        const res = await engine.request({ path: bad });
        assert.equal(res.status, 400, bad);
        assert.equal(res.headers['set-cookie'], undefined, bad);
      }
    });
  },

  async marker() {
    await with_engine({}, async (engine) => {
      const marker = path.join(engine.data_dir, 'desktop-update.json');
      const none = { en: 'No update.', tr: 'Güncelleme yok.', status: null, can_install: false };
      const table = [
        { name: 'no file', content: null, ...none },
        { name: 'available', content: '{"state":"available","version":"1.4.0"}',
          en: 'Update 1.4.0 is available.', tr: '1.4.0 sürümü için güncelleme hazır.',
          status: { state: 'available', version: '1.4.0' }, can_install: true },
        { name: 'installing', content: '{"state":"installing","version":"1.4.0"}',
          en: 'Installing update 1.4.0…', tr: '1.4.0 güncellemesi yükleniyor…',
          status: { state: 'installing', version: '1.4.0' }, can_install: false },
        { name: 'failed install', content: '{"state":"failed","version":"2.0.0-rc.1"}',
          en: 'Update 2.0.0-rc.1 could not be installed.', tr: '2.0.0-rc.1 güncellemesi yüklenemedi.',
          status: { state: 'failed', version: '2.0.0-rc.1' }, can_install: true },
        { name: 'garbage', content: '{"state":"avail', ...none },
        { name: 'empty file', content: '', ...none },
        { name: 'unknown state', content: '{"state":"done","version":"1.4.0"}', ...none },
        { name: 'version not a string', content: '{"state":"available","version":140}', ...none },
        { name: 'markup in version', content: '{"state":"available","version":"<b>1</b>"}', ...none },
        { name: 'array', content: '["available","1.4.0"]', ...none },
        { name: 'a directory', content: { dir: true }, ...none },
      ];
      for (const row of table) {
        fs.rmSync(marker, { recursive: true, force: true });
        if (row.content !== null && row.content.dir) fs.mkdirSync(marker);
        else if (row.content !== null) fs.writeFileSync(marker, row.content);

        for (const lang of ['en', 'tr']) {
          const page = await engine.request({ headers: { Cookie: `NEXT_LOCALE=${lang}` } });
          assert.equal(page.status, 200, row.name);
          assert.equal(text_of(page.body, 'marker'), row[lang], `${row.name} (${lang})`);
          assert.equal(/<button id="install" type="button" disabled>/.test(page.body), !row.can_install, row.name);
        }
        const status = JSON.parse((await engine.request({ path: '/api/status' })).body);
        assert.deepEqual(status.marker, row.status, row.name);
      }
    });
  },

  async guards() {
    await with_engine({}, async (engine) => {
      const own = `http://127.0.0.1:${engine.port}`;
      const table = [
        { name: 'foreign host', req: { headers: { Host: `evil.example:${engine.port}` } }, status: 421 },
        { name: 'loopback, other port', req: { headers: { Host: `127.0.0.1:${engine.port + 1}` } }, status: 421 },
        { name: 'loopback without port', req: { headers: { Host: '127.0.0.1' } }, status: 421 },
        { name: 'localhost', req: { headers: { Host: `localhost:${engine.port}` } }, status: 200 },
        { name: 'localhost, capitals', req: { headers: { Host: `LocalHost:${engine.port}` } }, status: 200 },
        { name: 'install, foreign origin', req: { method: 'POST', path: '/api/install-update',
          headers: { Origin: 'http://evil.example' } }, status: 403 },
        { name: 'install, opaque origin', req: { method: 'POST', path: '/api/install-update',
          headers: { Origin: 'null' } }, status: 403 },
        { name: 'crash, other loopback port', req: { method: 'POST', path: '/api/crash',
          headers: { Origin: `http://127.0.0.1:${engine.port + 1}` } }, status: 403 },
        { name: 'crash, foreign host', req: { method: 'POST', path: '/api/crash',
          headers: { Host: `evil.example:${engine.port}`, Origin: `http://evil.example:${engine.port}` } }, status: 421 },
        { name: 'crash by GET', req: { path: '/api/crash' }, status: 405, allow: 'POST' },
        { name: 'install by GET', req: { path: '/api/install-update' }, status: 405, allow: 'POST' },
        { name: 'page by POST', req: { method: 'POST', path: '/', headers: { Origin: own } }, status: 405, allow: 'GET, HEAD' },
        { name: 'status by DELETE', req: { method: 'DELETE', path: '/api/status' }, status: 405, allow: 'GET, HEAD' },
        { name: 'unknown path', req: { path: '/favicon.ico' }, status: 404 },
      ];
      for (const row of table) {
        const res = await engine.request(row.req);
        assert.equal(res.status, row.status, row.name);
        if (row.allow) assert.equal(res.headers.allow, row.allow, row.name);
      }

      // HTTP/1.0 lets a client leave Host out; that is no request for this server either.
      const raw = await new Promise((resolve, reject) => {
        let answer = '';
        const s = net.connect(engine.port, '127.0.0.1', () => s.end('GET / HTTP/1.0\r\n\r\n'));
        s.setEncoding('utf8');
        s.on('data', (c) => { answer += c; });
        s.on('end', () => resolve(answer));
        s.on('error', reject);
      });
      assert.match(raw, /^HTTP\/1\.[01] 421 /);

      // None of the refused POSTs reached the shell, and the refused crash left the engine running.
      assert.equal(engine.lines().length, 1, engine.stdout);
      assert.deepEqual(await engine.stop(), { code: 0, signal: null });
    });
  },

  async install() {
    await with_engine({}, async (engine) => {
      const table = [
        { name: 'no Origin', headers: {} },
        { name: 'own origin', headers: { Origin: `http://127.0.0.1:${engine.port}` } },
      ];
      for (const [i, row] of table.entries()) {
        const res = await engine.request({ method: 'POST', path: '/api/install-update', headers: row.headers });
        assert.equal(res.status, 202, row.name);
        const lines = await engine.wait_lines(2 + i);
        assert.equal(lines[1 + i], '{"event":"install-update"}', row.name);
      }
      assert.deepEqual(await engine.stop(), { code: 0, signal: null });
      assert.equal(engine.lines().length, 1 + table.length, engine.stdout);
    });
  },

  async crash() {
    await with_engine({}, async (engine) => {
      const res = await engine.request({ method: 'POST', path: '/api/crash',
        headers: { Origin: `http://localhost:${engine.port}`, Host: `localhost:${engine.port}` } });
      assert.equal(res.status, 202);
      const { code, signal } = await within(engine.ended, READY_BOUND_MS, 'engine end after crash');
      assert.deepEqual({ code, signal }, { code: null, signal: 'SIGABRT' });
      assert.equal(engine.lines().length, 1, engine.stdout);
      assert.match(fs.readFileSync(engine.ready_message.log, 'utf8'), /POST \/api\/crash 202\n/);
    });
  },
};

const run = cases[case_name];
if (!run || !engine_script) {
  process.stderr.write(`usage: engine_test.js <${Object.keys(cases).join('|')}> <sidecar.js>\n`);
  process.exit(2);
}
run().then(
  () => process.stdout.write(`engine.${case_name}: ok\n`),
  (err) => {
    process.stderr.write(`engine.${case_name}: ${err.stack || err}\n`);
    process.exitCode = 1;
  });
