// Commands, raw bodies, byte results, events, channels, owner-addressed events,
// the launcher's hide-and-return and the release of a window, in the real application.
import { AppSession, waitForLog, appLog, runSession, assert } from './lib/webdriver.mjs';

process.env.ZUNO_TEST_COMMANDS = '1';
const app = await AppSession.start({ env: { ZUNO_TEST_COMMANDS: '1' } });
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];

const invoke = (command, args) =>
  app.executeAsync(`window.__ZUNO_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})
      .then((v) => done({ ok: v }), (e) => done({ err: typeof e === 'string' ? e : 'not a string: ' + String(e) }));`);

async function handleOf(label) {
  for (const h of await app.windowHandles()) {
    await app.switchTo(h);
    const l = await app.execute('return window.__ZUNO_HOST__ && window.__ZUNO_HOST__.label;');
    if (l === label) return h;
  }
  throw new Error(`no window handle for ${label}`);
}

await runSession(app, [
  ['a command answers with JSON and the caller is the sending window', async () => {
    const r = await invoke('test_echo', { a: 1, b: [true, null] });
    assert(JSON.stringify(r.ok) === JSON.stringify({ args: { a: 1, b: [true, null] }, window: 'main' }), JSON.stringify(r));
  }],
  ['unknown names and bad arguments reject with plain message strings', async () => {
    assert((await invoke('Test_echo', {})).err === 'Command Test_echo not found', 'case-sensitive');
    assert((await invoke('test_echo ', {})).err === 'Command test_echo  not found', 'trailing blank');
    const bad = await invoke('test_channel', { onEvent: '__CHANNEL__:1' });
    assert(bad.err === 'command test_channel is missing the required key count', JSON.stringify(bad));
  }],
  ['a raw binary body with headers reaches the command', async () => {
    const r = await app.executeAsync(`
      const body = new Uint8Array(300000); for (let i = 0; i < body.length; i++) body[i] = i % 256;
      window.__ZUNO_HOST__.invokeRaw('test_echo_raw', body, { 'x-save-path': encodeURIComponent('/tmp/a b.zip') })
        .then((v) => done(v), (e) => done({ err: String(e) }));`);
    let sum = 0;
    for (let i = 0; i < 300000; i++) sum += i % 256;
    assert(r.size === 300000 && r.sum === sum && r.path === '%2Ftmp%2Fa%20b.zip', JSON.stringify(r));
  }],
  ['byte results arrive as lists of numbers', async () => {
    const r = await invoke('test_bytes', { data: [0, 1, 254, 255] });
    assert(JSON.stringify(r.ok) === '[0,1,254,255]', JSON.stringify(r));
  }],
  ['events reach the page and a channel keeps its order', async () => {
    const r = await app.executeAsync(`
      const h = window.__ZUNO_HOST__;
      const got = [];
      const off = h.listen('test-event', (e) => got.push(e.payload));
      const seen = [];
      const id = h.channel((m) => seen.push(m.seq));
      h.invoke('test_emit_all', { event: 'test-event', payload: { n: 7 } })
        .then(() => h.invoke('test_channel', { onEvent: '__CHANNEL__:' + id, count: 200 }))
        .then(() => setTimeout(() => { off(); done({ got, seen }); }, 300));`);
    assert(JSON.stringify(r.got) === '[{"n":7}]', JSON.stringify(r.got));
    assert(r.seen.length === 200 && r.seen.every((v, i) => v === i), `channel order ${r.seen.slice(0, 10)}`);
  }],
  ['large events keep their order with the small events around them; a relayed one names its real sender', async () => {
    const r = await app.executeAsync(`
      const h = window.__ZUNO_HOST__;
      const got = [];
      const off = h.listen('test-order', (e) => got.push(e.payload));
      (async () => {
        await h.invoke('test_emit_all', { event: 'test-order', payload: { seq: 0 } });
        await h.invoke('test_emit_all', { event: 'test-order', payload: { seq: 1, blob: 'y'.repeat(300000) } });
        await h.invoke('test_emit_all', { event: 'test-order', payload: { seq: 2 } });
        await h.invoke('plugin:event|emit', { event: 'test-order', payload: { seq: 3, blob: 'z\\u00e9\\"'.repeat(100000) } });
        await h.invoke('plugin:event|emit', { event: 'test-order', payload: { seq: 4, sender: 'forged' } });
        const until = Date.now() + 5000;
        while (got.length < 5 && Date.now() < until) await new Promise((res) => setTimeout(res, 20));
        off();
        return { seqs: got.map((p) => p.seq), sizes: got.map((p) => (p.blob || '').length), senders: got.map((p) => p.sender) };
      })().then(done, (e) => done({ err: String(e) }));`);
    assert(JSON.stringify(r.seqs) === '[0,1,2,3,4]', JSON.stringify(r));
    assert(r.sizes[1] === 300000 && r.sizes[3] === 300000, JSON.stringify(r.sizes));
    assert(r.senders[3] === 'main' && r.senders[4] === 'main', JSON.stringify(r.senders));
    const bad = await invoke('plugin:event|emit', { event: 5 });
    assert(/^invalid arguments for command plugin:event\|emit: event must be a string/.test(bad.err), JSON.stringify(bad));
  }],
  ['two session windows: an owner-addressed event reaches only its owner', async () => {
    for (const label of ['session-a', 'session-b']) {
      const r = await invoke('plugin:webview|create_webview_window', { label, url: 'probe/blank.html', width: 640, height: 480 });
      assert(r.ok === label, JSON.stringify(r));
    }
    const dup = await invoke('plugin:webview|create_webview_window', { label: 'session-a', url: 'index.html' });
    assert(/already exists/.test(dup.err), JSON.stringify(dup));
    const handles = {};
    for (const label of ['session-a', 'session-b']) {
      handles[label] = await handleOf(label);
      await app.switchTo(handles[label]);
      await app.waitFor(`!!window.__ZUNO_HOST__`);
      await app.execute(`window.__got = []; window.__ZUNO_HOST__.listen('connection:data', (e) => window.__got.push(e.payload));`);
    }
    await app.switchTo(mainHandle);
    await app.execute(`window.__got = []; window.__ZUNO_HOST__.listen('connection:data', (e) => window.__got.push(e.payload));`);
    await invoke('test_emit_owner', { owner: 'session-a', event: 'connection:data', payload: { data: [1, 2, 3], type: 'serial', owner: 'x' } });
    await new Promise((r) => setTimeout(r, 300));
    await app.switchTo(handles['session-a']);
    const a = await app.execute('return window.__got;');
    await app.switchTo(handles['session-b']);
    const b = await app.execute('return window.__got;');
    await app.switchTo(mainHandle);
    const m = await app.execute('return window.__got;');
    assert(a.length === 1 && a[0].owner === 'session-a' && JSON.stringify(a[0].data) === '[1,2,3]', JSON.stringify(a));
    assert(b.length === 0 && m.length === 0, `leaked: b=${JSON.stringify(b)} main=${JSON.stringify(m)}`);
  }],
  ['a window whose label the capability does not grant gets no shell operation', async () => {
    const r = await invoke('plugin:webview|create_webview_window', { label: 'rogue', url: 'probe/blank.html' });
    assert(r.ok === 'rogue', JSON.stringify(r));
    const h = await handleOf('rogue');
    await app.switchTo(h);
    await app.waitFor(`!!window.__ZUNO_HOST__`);
    const refused = await app.executeAsync(`window.__ZUNO_HOST__.invoke('plugin:window|set_title', { title: 'x' }).then(() => done('allowed'), (e) => done(String(e)));`);
    assert(/^not allowed: window\|set_title/.test(refused), refused);
    await app.switchTo(mainHandle);
    const maximise = await invoke('plugin:window|maximize', {});
    assert(/^not allowed/.test(maximise.err), JSON.stringify(maximise));
    await invoke('plugin:window|destroy', { label: 'rogue' });
  }],
  ['closing main while sessions are open hides it; the last session closing shows it and releases in order', async () => {
    await app.switchTo(mainHandle);
    await invoke('plugin:window|close', { label: 'main' });
    await waitForLog(/launcher hidden instead of closed — 2 other window\(s\) open: \[session-a, session-b\]/);
    const hidden = await invoke('plugin:window|is_visible', { label: 'main' });
    assert(hidden.ok === false, `main visible after close: ${JSON.stringify(hidden)}`);
    await invoke('plugin:window|destroy', { label: 'session-a' });
    await waitForLog(/\[Test\] release audio session-a/);
    assert((await invoke('plugin:window|is_visible', { label: 'main' })).ok === false, 'main shown too early');
    await invoke('plugin:window|destroy', { label: 'session-b' });
    const log = await waitForLog(/\[Test\] release audio session-b/);
    assert(/showing the launcher again/.test(log), 'launcher not shown again');
    assert((await invoke('plugin:window|is_visible', { label: 'main' })).ok === true, 'main still hidden');
    const order = log.split('\n').filter((l) => l.includes('[Test] release') && l.endsWith('session-b')).map((l) => l.split('[Test] release ')[1]);
    assert(JSON.stringify(order) === JSON.stringify(['links session-b', 'hid session-b', 'mcp session-b', 'audio session-b']), JSON.stringify(order));
    assert(appLog().includes('[Window] session-b destroyed'), 'destroy log line');
  }],
]);
