// The MCP endpoint of the real application under Xvfb: pages register tools
// and answer "mcp:call" through the desktop shell's commands and events, and
// the official MCP SDK client talks to the application's endpoint (on the port that run-e2e.sh chose).
// Run by scripts/run-e2e.sh (private HOME, Xvfb, WebKitWebDriver).
import { AppSession, waitForLog, runSession, assert } from '../e2e/lib/webdriver.mjs';
import { loadSdk, rawRequest } from './mcp_host_process.mjs';

const { Client, StreamableHTTPClientTransport } = await loadSdk();
// run-e2e.sh gives the application a free port of its own.
const PORT = Number(process.env.ZUNO_MCP_PORT);
assert(PORT > 0, 'ZUNO_MCP_PORT is not set (run through scripts/run-e2e.sh)');
const MCP_URL = `http://127.0.0.1:${PORT}/mcp`;

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];
// The application's own pages answer "mcp:call" with their tool registry; the
// scripted tool windows of this test run on a blank page of the app instead.
const BLANK = 'probe/blank.html';
await app.navigate(`zuno://localhost/${BLANK}`);
await app.waitFor(`!!window.__ZUNO_HOST__ && document.readyState === 'complete'`);

const TOOLS = ['echo', 'fail', 'never'].map((name) => ({
  name,
  description: `page tool ${name}`,
  inputSchema: { type: 'object', properties: {}, additionalProperties: false },
}));

// Makes the current page a tool window: it answers echo and fail, never
// answers "never", and registers the tools (becoming the newest host).
async function becomeToolWindow() {
  const r = await app.executeAsync(`
    const h = window.__ZUNO_HOST__;
    if (!window.__mcpListening) {
      window.__mcpListening = true;
      h.listen('mcp:call', (e) => {
        const { id, tool, args } = e.payload;
        if (tool === 'never') return;
        const answer = tool === 'fail'
          ? { id, ok: false, error: 'failed in ' + h.label }
          : { id, ok: true, result: JSON.stringify({ window: h.label, tool, args }) };
        h.invoke('mcp_tool_result', answer);
      });
    }
    h.invoke('mcp_register_tools', { tools: ${JSON.stringify(TOOLS)} }).then(() => done('ok'), (e) => done(String(e)));`);
  assert(r === 'ok', `registration: ${r}`);
}

async function handleOf(label) {
  for (const h of await app.windowHandles()) {
    await app.switchTo(h);
    const l = await app.execute('return window.__ZUNO_HOST__ && window.__ZUNO_HOST__.label;');
    if (l === label) return h;
  }
  throw new Error(`no window handle for ${label}`);
}

const invokeFromMain = async (command, args) => {
  await app.switchTo(mainHandle);
  return app.executeAsync(`window.__ZUNO_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})
    .then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`);
};

let client;
const windowOfEcho = async () => {
  const result = await client.callTool({ name: 'echo', arguments: { n: 1 } });
  assert(result.isError === false, JSON.stringify(result));
  return JSON.parse(result.content[0].text).window;
};

await runSession(app, [
  ['the server listens on the loopback port', async () => {
    const log = await waitForLog(/MCP server listening at|MCP server failed to start/);
    assert(!/MCP server failed to start/.test(log), `port ${PORT} is taken by another program:\n${log}`);
    assert(log.includes(`MCP server listening at ${MCP_URL}`), log);
  }],
  ['the SDK client lists the tools the main window registered', async () => {
    await becomeToolWindow();
    await waitForLog(/MCP: registered 3 tool\(s\), host window main/);
    client = new Client({ name: 'zuno-app-e2e', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(MCP_URL)));
    assert(client.getServerCapabilities().tools !== undefined, 'no tools capability');
    const { tools } = await client.listTools();
    assert(JSON.stringify(tools.map((t) => t.name)) === '["echo","fail","never"]', JSON.stringify(tools));
  }],
  ['a call runs in the page and a page failure is a tool error', async () => {
    assert((await windowOfEcho()) === 'main', 'echo did not run in main');
    const failed = await client.callTool({ name: 'fail', arguments: {} });
    assert(failed.isError === true && failed.content[0].text === 'failed in main', JSON.stringify(failed));
  }],
  ['a newer window takes the calls and hands them back when it is destroyed', async () => {
    const created = await invokeFromMain('plugin:webview|create_webview_window', {
      label: 'session-a',
      url: BLANK,
      width: 640,
      height: 480,
    });
    assert(created.ok === 'session-a', JSON.stringify(created));
    await app.switchTo(await handleOf('session-a'));
    await app.waitFor(`!!window.__ZUNO_HOST__`);
    await becomeToolWindow();
    assert((await windowOfEcho()) === 'session-a', 'calls did not move to session-a');

    // A call waiting on session-a fails as soon as the window goes.
    const waiting = client.callTool({ name: 'never', arguments: {} }, undefined, { timeout: 200000 }).then(
      () => 'answered',
      (e) => e.message,
    );
    await new Promise((r) => setTimeout(r, 300));
    const destroyed = await invokeFromMain('plugin:window|destroy', { label: 'session-a' });
    assert(!destroyed.err, JSON.stringify(destroyed));
    const outcome = await waiting;
    assert(/the window hosting the MCP tools was closed before it answered/.test(outcome), outcome);
    assert((await windowOfEcho()) === 'main', 'calls did not return to main');
  }],
  ['a foreign Origin or Host is refused by the application', async () => {
    const init = { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-11-25', capabilities: {} } };
    const origin = await rawRequest(PORT, { headers: { origin: 'http://evil.example' }, body: init });
    assert(origin.status === 403, `origin: ${origin.status}`);
    const host = await rawRequest(PORT, { headers: { host: `attacker.example:${PORT}` }, body: init });
    assert(host.status === 403, `host: ${host.status}`);
    await client.close();
  }],
]);
