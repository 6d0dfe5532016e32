// The MCP endpoint of the real application under a local flood: one client
// that opens hundreds of sessions and holds half-open connections cannot lock
// out a well-behaved one; a cancelled call ends at once and its late result
// is refused; calls whose clients go away free their connections at once.
import net from 'node:net';
import { loadSdk, rawRequest } from '../mcp/mcp_host_process.mjs';
import { AppSession, runSession, waitForLog, assert } from './lib/webdriver.mjs';

const { Client, StreamableHTTPClientTransport } = await loadSdk();
const PORT = Number(process.env.ZUNO_MCP_PORT);
assert(PORT > 0, 'ZUNO_MCP_PORT is not set (run through scripts/run-e2e.sh)');
const MCP_URL = new URL(`http://127.0.0.1:${PORT}/mcp`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
await app.navigate('zuno://localhost/probe/blank.html');
await app.waitFor(`!!window.__ZUNO_HOST__ && document.readyState === 'complete'`);

// The page answers echo and never answers "never" (it keeps the ids of those calls).
const TOOLS = ['echo', 'never'].map((name) => ({
  name,
  description: `page tool ${name}`,
  inputSchema: { type: 'object', properties: {}, additionalProperties: true },
}));
const registered = await app.executeAsync(`
  const h = window.__ZUNO_HOST__;
  window.__neverIds = [];
  h.listen('mcp:call', (e) => {
    const { id, tool, args } = e.payload;
    if (tool === 'never') { window.__neverIds.push(id); return; }
    h.invoke('mcp_tool_result', { id, ok: true, result: JSON.stringify({ tool, args }) });
  });
  h.invoke('mcp_register_tools', { tools: ${JSON.stringify(TOOLS)} }).then(() => done('ok'), (e) => done(String(e)));`);
assert(registered === 'ok', registered);
await waitForLog(/MCP: registered 2 tool\(s\), host window main/);

const INIT = { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-11-25', capabilities: {} } };

/** A connection that sends nothing; it is opened again whenever the server closes it, until `stop`. */
function halfOpen(state) {
  const socket = net.connect(PORT, '127.0.0.1');
  socket.on('error', () => undefined);
  socket.on('close', () => {
    if (!state.stopped) state.sockets.add(halfOpen(state));
    state.sockets.delete(socket);
  });
  return socket;
}

/** A tools/call that is sent and never read: resolves to its socket once the request is written. */
function sendCall(session, id, accept = 'application/json') {
  const body = JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'never', arguments: {} } });
  return new Promise((resolve) => {
    const socket = net.connect(PORT, '127.0.0.1', () => {
      socket.write(
        `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nContent-Type: application/json\r\nAccept: ${accept}\r\n` +
          `Mcp-Session-Id: ${session}\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`,
        () => resolve(socket),
      );
    });
    socket.on('error', () => undefined);
  });
}

async function openSession() {
  const r = await rawRequest(PORT, { body: INIT });
  assert(r.status === 200, `initialize: ${r.status} ${r.body}`);
  const session = r.headers['mcp-session-id'];
  await rawRequest(PORT, { headers: { 'mcp-session-id': session }, body: { jsonrpc: '2.0', method: 'notifications/initialized' } });
  return session;
}

/** A well-behaved client: connects, lists the tools, calls echo, and closes its session. */
async function wellBehavedClient() {
  const client = new Client({ name: 'zuno-limits-e2e', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(MCP_URL);
  await client.connect(transport);
  const { tools } = await client.listTools();
  const result = await client.callTool({ name: 'echo', arguments: { n: 1 } });
  await transport.terminateSession();
  await client.close();
  return { tools: tools.map((t) => t.name), text: result.content[0].text };
}

await runSession(app, [
  ['a well-behaved client is served while another floods sessions and half-open connections', async () => {
    const state = { stopped: false, sockets: new Set() };
    for (let i = 0; i < 64; i++) state.sockets.add(halfOpen(state));
    let initializes = 0;
    const flood = (async () => {
      while (!state.stopped) {
        await rawRequest(PORT, { body: INIT }).catch(() => undefined);
        initializes++;
      }
    })();
    try {
      while (initializes < 400) await sleep(20);
      for (let round = 0; round < 5; round++) {
        const served = await wellBehavedClient();
        assert(JSON.stringify(served.tools) === '["echo","never"]', JSON.stringify(served));
        assert(served.text === '{"tool":"echo","args":{"n":1}}', served.text);
      }
    } finally {
      state.stopped = true;
      await flood;
      for (const socket of state.sockets) socket.destroy();
    }
    assert(initializes >= 400, `only ${initializes} initialize calls were sent`);
  }],
  ['a cancelled call ends at once and the page’s late result for it is refused', async () => {
    const client = new Client({ name: 'zuno-limits-e2e', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(MCP_URL));
    await app.execute('window.__neverIds = []; return true;');
    const abort = new AbortController();
    const pending = client.callTool({ name: 'never', arguments: {} }, undefined, { signal: abort.signal, timeout: 200000 }).then(
      () => 'answered',
      (e) => String(e.message || e),
    );
    await app.waitFor('window.__neverIds.length === 1', { what: 'the call in the page' });
    abort.abort('no longer needed');
    const outcome = await pending;
    assert(!/answered/.test(outcome), outcome);
    const callId = await app.execute('return window.__neverIds[0];');
    // The server forgets the call as soon as the cancellation arrives (a second is plenty on loopback).
    await sleep(1000);
    const late = await app.executeAsync(`window.__ZUNO_HOST__.invoke('mcp_tool_result', { id: ${JSON.stringify(callId)}, ok: true, result: 'late' })
      .then(() => done({ ok: true }), (e) => done({ err: String(e) }));`);
    assert(late.err === `no pending MCP call with id '${callId}'`, `the cancelled call still waited: ${JSON.stringify(late)}`);
    await client.close();
  }],
  ['70 calls abandoned by their clients free their connections at once', async () => {
    const session = await openSession();
    await app.execute('window.__neverIds = []; return true;');
    const sockets = [];
    for (let i = 0; i < 70; i++) sockets.push(await sendCall(session, 100 + i, i % 2 ? 'application/json' : 'application/json, text/event-stream'));
    await app.waitFor('window.__neverIds.length >= 60', { what: 'the calls in the page' });
    for (const socket of sockets) socket.destroy();
    const started = Date.now();
    // A new client is served within seconds, not after the calls' three-minute limit.
    let served = null;
    while (!served && Date.now() - started < 10000) {
      served = await wellBehavedClient().catch(() => null);
      if (!served) await sleep(200);
    }
    assert(served && served.text === '{"tool":"echo","args":{"n":1}}', 'no client was served after the abandoned calls');
    const ids = await app.execute('return window.__neverIds;');
    for (const id of ids.slice(0, 5)) {
      const late = await app.executeAsync(`window.__ZUNO_HOST__.invoke('mcp_tool_result', { id: ${JSON.stringify(id)}, ok: true, result: 'late' })
        .then(() => done({ ok: true }), (e) => done({ err: String(e) }));`);
      assert(late.err === `no pending MCP call with id '${id}'`, `call ${id} still waits: ${JSON.stringify(late)}`);
    }
  }],
]);
