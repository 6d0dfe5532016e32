// A small WebDriver client for WebKitWebDriver driving the real application.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class AppSession {
  static async start({ args = [], env = {} } = {}) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: ['ignore', 'inherit', 'inherit'],
      env: { ...process.env, ...env },
    });
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 100; i++) {
      try {
        const r = await fetch(`${base}/status`);
        if (r.ok) break;
      } catch {
        /* not up yet */
      }
      await sleep(100);
    }
    const res = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': {
              binary: process.env.ZUNO_APP_BINARY,
              args: ['--automation', ...args],
            },
          },
        },
      }),
    });
    const body = await res.json();
    if (!res.ok) throw new Error(`session failed: ${JSON.stringify(body)}`);
    const s = new AppSession();
    s.base = base;
    s.driver = driver;
    s.id = body.value.sessionId;
    return s;
  }

  async cmd(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  url() {
    return this.cmd('GET', '/url');
  }
  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }
  title() {
    return this.cmd('GET', '/title');
  }
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  // Runs an async function body; `done(value)` finishes it.
  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script: `const done = arguments[arguments.length - 1]; ${script}`, args });
  }
  windowHandles() {
    return this.cmd('GET', '/window/handles');
  }
  switchTo(handle) {
    return this.cmd('POST', '/window', { handle });
  }
  async waitFor(predicateScript, { timeoutMs = 15000, what = predicateScript } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let v;
      try {
        v = await this.execute(`return (${predicateScript});`);
      } catch (e) {
        // A page that is loading or unloading has no frame to run in yet: ask again.
        if (!/no such frame|unload/i.test(String(e?.message)) || Date.now() > deadline) throw e;
      }
      if (v) return v;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }
  // The process id of the application the driver started (its child).
  appPid() {
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (ppid === this.driver.pid) return Number(entry);
      } catch {
        /* the process ended meanwhile */
      }
    }
    throw new Error('the application process was not found');
  }
  async stop() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
    } catch {
      /* driver gone */
    }
    this.driver.kill('SIGTERM');
  }
}

// The application's log file inside the private XDG state folder.
export function appLog() {
  const state = process.env.XDG_STATE_HOME;
  const dir = join(state, 'com.zuno.controlcenter', 'logs');
  const file = join(dir, 'zuno-control-center.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

export async function waitForLog(pattern, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const text = appLog();
    if (pattern.test(text)) return text;
    if (Date.now() > deadline) throw new Error(`log never matched ${pattern}:\n${text}`);
    await sleep(100);
  }
}

// Minimal test runner printing the plain closing line.
export async function runTests(tests) {
  let passed = 0;
  let failed = 0;
  for (const [name, fn] of tests) {
    try {
      await fn();
      passed++;
      console.log(`ok - ${name}`);
    } catch (e) {
      failed++;
      console.log(`not ok - ${name}\n  ${e && e.stack ? e.stack : e}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed;
}

// Runs the tests against a started session, stops it, and exits with the result.
export async function runSession(session, tests) {
  let failed = 1;
  try {
    failed = await runTests(tests);
  } finally {
    await session.stop();
  }
  process.exit(failed === 0 ? 0 : 1);
}

export function assert(cond, message) {
  if (!cond) throw new Error(message);
}
