// The real application starts under Xvfb, logs its start-up in order, and its
// main window runs the packed front end from the app scheme under the policy.
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { AppSession, waitForLog, runSession, assert } from './lib/webdriver.mjs';

const app = await AppSession.start();

const startupLines = [
  'Connection state initialized successfully',
  'Audio state initialized',
  'Signal state initialized',
  'Time alignment state initialized',
  'MCP bridge initialized',
  'AI agent state initialized',
];

await runSession(app, [
  ['start-up log lines appear in order', async () => {
    const log = await waitForLog(/AI agent state initialized/);
    let at = -1;
    for (const line of startupLines) {
      const next = log.indexOf(line, at + 1);
      assert(next > at, `"${line}" missing or out of order in:\n${log}`);
      at = next;
    }
  }],
  ['the launcher offers the assistants its tools when its page loads', async () => {
    await waitForLog(/MCP: registered \d+ tool\(s\), host window main/);
  }],
  ['main loads index.html from the app scheme and renders the product name', async () => {
    const url = await app.url();
    assert(url === 'zuno://localhost/index.html', `url was ${url}`);
    const title = await app.title();
    assert(title === 'ZUNO DSP Zudevar Azizur', `title was ${title}`);
    const name = await app.waitFor(`document.querySelector('#root') && document.querySelector('#root').textContent.includes('ZUNO Zudevar Azizur')`);
    assert(name === true, 'product name not rendered');
  }],
  ['the launcher window carries the application icon', async () => {
    // The X server's own record of the window, as a window manager reads it.
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    const ids = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "ZUNO Zudevar Azizur": \("zuno-control-center[^"]*"/gm)].map((m) => m[1]);
    assert(ids.length > 0, `no launcher window in:\n${tree}`);
    const icons = ids.map((id) => execFileSync('xprop', ['-id', id, '_NET_WM_ICON'], { encoding: 'utf8' })).join('\n');
    const found = [...icons.matchAll(/Icon \((\d+ x \d+)\)/g)].map((m) => m[1]);
    // GDK hands X11 the sizes up to 128 pixels; the 256-pixel icon serves other back ends.
    for (const size of ['32 x 32', '128 x 128']) {
      assert(found.includes(size), `no ${size} icon among ${found.join(', ')}`);
    }
  }],
  ['the page runs as a module in a secure context with crypto.subtle', async () => {
    const result = await app.executeAsync(`
      const data = new TextEncoder().encode('abc');
      crypto.subtle.digest('SHA-256', data).then((d) => {
        const hex = Array.from(new Uint8Array(d)).map((b) => b.toString(16).padStart(2, '0')).join('');
        done({ secure: window.isSecureContext, hex, modules: !!document.querySelector('script[type=module]') });
      }, (e) => done({ error: String(e) }));
    `);
    assert(result.secure === true, `not a secure context: ${JSON.stringify(result)}`);
    assert(result.hex === 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad', `digest: ${JSON.stringify(result)}`);
    assert(result.modules === true, 'entry is not a module script');
  }],
  ['a module worker importing a module runs from the scheme', async () => {
    const result = await app.executeAsync(`
      const w = new Worker('/probe/echo.worker.js', { type: 'module' });
      const t = setTimeout(() => done('timeout'), 5000);
      w.onmessage = (e) => { clearTimeout(t); done(e.data); w.terminate(); };
      w.onerror = (e) => { clearTimeout(t); done('error: ' + (e.message || 'worker failed')); };
      w.postMessage(42);
    `);
    assert(result === 'worker:42', `worker answered ${JSON.stringify(result)}`);
  }],
  ['an inline script is refused by the policy, an inline style is accepted', async () => {
    const result = await app.executeAsync(`
      let violation = null;
      document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; }, { once: true });
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(s);
      const d = document.createElement('div');
      d.setAttribute('style', 'width: 7px');
      document.body.appendChild(d);
      setTimeout(() => done({ ran: window.__inlineRan === true, violation, width: getComputedStyle(d).width }), 300);
    `);
    assert(result.ran === false, 'inline script ran');
    assert(String(result.violation).startsWith('script-src'), `no script-src violation: ${JSON.stringify(result)}`);
    assert(result.width === '7px', `inline style refused: ${JSON.stringify(result)}`);
  }],
  ['the policy header reaches the page and a foreign fetch is refused', async () => {
    // A loopback server that answers anyone (CORS open): only the page's policy can stop the fetch.
    let hits = 0;
    const server = http.createServer((req, res) => {
      hits += 1;
      res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
      res.end('answered');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const url = `http://127.0.0.1:${server.address().port}/x`;
      const control = await fetch(url).then((r) => r.text());
      assert(control === 'answered' && hits === 1, `the loopback server does not answer: ${control}`);
      const result = await app.executeAsync(`
        let violation = null;
        document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; }, { once: true });
        fetch(${JSON.stringify(url)}).then(() => done({ outcome: 'fetched', violation }), () => setTimeout(() => done({ outcome: 'refused', violation }), 50));
      `);
      assert(result.outcome === 'refused', `foreign fetch: ${JSON.stringify(result)}`);
      assert(String(result.violation).startsWith('connect-src'), `no connect-src violation: ${JSON.stringify(result)}`);
      assert(hits === 1, `the page's request reached the server (${hits - 1} time(s))`);
    } finally {
      server.close();
    }
  }],
]);
