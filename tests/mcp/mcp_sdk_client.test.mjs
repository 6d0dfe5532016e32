// The MCP endpoint seen by the official MCP TypeScript SDK client, over the
// streamable HTTP transport, against the real server whose windows are
// scripted by the test host. Run with: node --test (ZUNO_MCP_TEST_HOST set).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { INSTRUCTIONS, TestHost, loadSdk, rawRequest, tool } from './mcp_host_process.mjs';

const { Client, StreamableHTTPClientTransport, McpError } = await loadSdk();

const TOOLS = [
  tool('echo', { type: 'object', properties: { channel: { type: 'integer' } }, additionalProperties: false }),
  tool('nothing'),
  tool('fail'),
  tool('fail_silent'),
  tool('slow'),
  tool('never'),
  { name: 'odd_schema', description: 'a schema that is no object', inputSchema: 'not an object' },
];

async function connect(host, options = {}) {
  const client = new Client({ name: 'zuno-mcp-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(host.url), options);
  await client.connect(transport);
  return { client, transport };
}

/** Runs body with a connected client, then closes it. */
async function withClient(host, body) {
  const { client, transport } = await connect(host);
  try {
    return await body(client, transport);
  } finally {
    await client.close();
  }
}

function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

describe('MCP endpoint with the SDK client', () => {
  let host;
  before(async () => {
    host = await TestHost.start();
    assert.equal(host.first.event, 'listening');
  });
  after(async () => {
    await host?.stop();
  });

  test('initialises with the protocol version, tools capability and instructions', async () => {
    await host.register('main', TOOLS);
    await withClient(host, async (client, transport) => {
      assert.equal(transport.protocolVersion, '2025-11-25');
      assert.ok(transport.sessionId, 'the server gave a session id');
      assert.deepEqual(client.getServerCapabilities(), { tools: {} });
      assert.equal(client.getInstructions(), INSTRUCTIONS);
      assert.equal(Buffer.byteLength(client.getInstructions(), 'utf8'), 205);
      assert.equal(typeof client.getServerVersion().name, 'string');
      await client.ping();
    });
  });

  test('lists the tools a window registered, in order', async () => {
    await host.register('main', TOOLS);
    await withClient(host, async (client) => {
      const { tools, nextCursor } = await client.listTools();
      assert.deepEqual(
        tools.map((t) => t.name),
        TOOLS.map((t) => t.name),
      );
      assert.equal(nextCursor, undefined);
      assert.deepEqual(tools[0], { name: 'echo', description: 'scripted tool echo', inputSchema: TOOLS[0].inputSchema });
      assert.deepEqual(tools[6].inputSchema, { type: 'object' });
    });
  });

  test('calls a tool and gets its result', async () => {
    await host.register('main', TOOLS);
    await withClient(host, async (client) => {
      const result = await client.callTool({ name: 'echo', arguments: { channel: 3 } });
      assert.equal(result.isError, false);
      assert.deepEqual(JSON.parse(textOf(result)), { window: 'main', tool: 'echo', args: { channel: 3 } });
      // No arguments reach the window as an empty object.
      const bare = await client.callTool({ name: 'echo' });
      assert.deepEqual(JSON.parse(textOf(bare)).args, {});
      const nothing = await client.callTool({ name: 'nothing', arguments: {} });
      assert.equal(textOf(nothing), 'null');
      assert.equal(nothing.isError, false);
      const slow = await client.callTool({ name: 'slow', arguments: { ms: 300 } });
      assert.equal(JSON.parse(textOf(slow)).tool, 'slow');
    });
  });

  test('a tool failure is a tool error, not a protocol error', async () => {
    await host.register('main', TOOLS);
    await withClient(host, async (client) => {
      const failed = await client.callTool({ name: 'fail', arguments: {} });
      assert.equal(failed.isError, true);
      assert.equal(textOf(failed), 'the tool failed on purpose');
      const silent = await client.callTool({ name: 'fail_silent', arguments: {} });
      assert.equal(silent.isError, true);
      assert.equal(textOf(silent), 'tool failed');
      // A name nobody registered is still sent to the window, which decides.
      const unknown = await client.callTool({ name: 'zuno_nope', arguments: {} });
      assert.equal(unknown.isError, true);
      assert.equal(textOf(unknown), 'unknown tool: zuno_nope');
    });
  });

  test('tool calls follow the host window', async () => {
    await host.register('A', TOOLS);
    await host.register('B', TOOLS);
    await withClient(host, async (client) => {
      const windowOf = async () => JSON.parse(textOf(await client.callTool({ name: 'echo', arguments: {} }))).window;
      assert.equal(await windowOf(), 'B');
      await host.destroy('B');
      assert.equal(await windowOf(), 'A');
      await host.register('A', TOOLS);
      assert.equal(await windowOf(), 'A');
      await host.register('B', TOOLS);
      assert.equal(await windowOf(), 'B');
      await host.destroy('B');
      await host.destroy('A');
      await host.destroy('main');
      await assert.rejects(client.callTool({ name: 'echo', arguments: {} }), (error) => {
        assert.ok(error instanceof McpError);
        assert.equal(error.code, -32603);
        assert.match(error.message, /no window is hosting the MCP tools \(open a device session first\)/);
        return true;
      });
    });
  });

  test('a call waiting on a window that is destroyed fails at once', async () => {
    await host.register('main', TOOLS);
    await host.register('B', TOOLS);
    await withClient(host, async (client) => {
      const before = (await host.calls()).length;
      // The rejection is taken up at once: it may arrive before destroy() returns.
      const waiting = client
        .callTool({ name: 'never', arguments: {} }, undefined, { timeout: 200_000 })
        .then(() => null, (error) => error);
      while ((await host.calls()).length === before) await new Promise((r) => setTimeout(r, 10));
      await host.destroy('B');
      const error = await waiting;
      assert.ok(error, 'the waiting call was answered');
      assert.equal(error.code, -32603);
      assert.match(error.message, /the window hosting the MCP tools was closed before it answered/);
      assert.equal((await host.op({ op: 'pending' })).pending, 0);
      // The earlier window took over.
      const result = await client.callTool({ name: 'echo', arguments: {} });
      assert.equal(JSON.parse(textOf(result)).window, 'main');
    });
  });

  test('calls from two sessions at once get distinct ids', async () => {
    await host.register('main', TOOLS);
    const first = await connect(host);
    const second = await connect(host);
    try {
      assert.notEqual(first.transport.sessionId, second.transport.sessionId);
      const before = (await host.calls()).length;
      const results = await Promise.all(
        Array.from({ length: 8 }, (_, i) =>
          (i % 2 ? first : second).client.callTool({ name: 'slow', arguments: { ms: 50, n: i } }),
        ),
      );
      results.forEach((r, i) => assert.equal(JSON.parse(textOf(r)).args.n, i));
      const ids = (await host.calls()).slice(before).map((c) => c.call.id);
      assert.equal(ids.length, 8);
      assert.equal(new Set(ids).size, 8);
      for (const id of ids) assert.match(id, /^call-\d+$/);
    } finally {
      await first.client.close();
      await second.client.close();
    }
  });

  test('a foreign Origin or Host is refused', async () => {
    await host.register('main', TOOLS);
    // The SDK client from a page of another site.
    const client = new Client({ name: 'zuno-mcp-test', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(host.url), {
      requestInit: { headers: { Origin: 'http://evil.example' } },
    });
    await assert.rejects(client.connect(transport), (error) => {
      assert.equal(error.code, 403);
      return true;
    });
    // DNS rebinding: the right address under a foreign name.
    const init = {
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'x', version: '1' } },
    };
    const rebound = await rawRequest(host.port, { headers: { host: `attacker.example:${host.port}` }, body: init });
    assert.equal(rebound.status, 403);
    assert.equal(rebound.headers['mcp-session-id'], undefined);
    const page = await rawRequest(host.port, { headers: { origin: 'null' }, body: init });
    assert.equal(page.status, 403);
    // Loopback names pass.
    const local = await rawRequest(host.port, { headers: { host: `localhost:${host.port}` }, body: init });
    assert.equal(local.status, 200);
  });

  test('an older protocol version that the server speaks is kept', async () => {
    for (const [asked, answered] of [
      ['2025-06-18', '2025-06-18'],
      ['2025-03-26', '2025-03-26'],
      ['2024-11-05', '2025-11-25'],
    ]) {
      const reply = await rawRequest(host.port, {
        body: { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: asked, capabilities: {} } },
      });
      assert.equal(reply.status, 200);
      assert.equal(JSON.parse(reply.body).result.protocolVersion, answered, asked);
    }
  });

  test('a terminated session is gone', async () => {
    await host.register('main', TOOLS);
    const { client, transport } = await connect(host);
    const sessionId = transport.sessionId;
    await transport.terminateSession();
    await client.close();
    const reply = await rawRequest(host.port, {
      headers: { 'mcp-session-id': sessionId },
      body: { jsonrpc: '2.0', id: 2, method: 'tools/list' },
    });
    assert.equal(reply.status, 404);
  });

  test('a second instance cannot bind the port and says so', async () => {
    const second = await TestHost.start(['--port', String(host.port)]);
    assert.equal(second.first.event, 'bind-failed');
    assert.equal(second.first.message, 'MCP server bind failed: Address already in use');
    assert.equal(await second.exited, 2);
    assert.ok(
      second.log.some((line) =>
        line.endsWith('MCP server failed to start: MCP server bind failed: Address already in use'),
      ),
      second.log.join('\n'),
    );
    // The first one serves on.
    const { client } = await connect(host);
    await client.ping();
    await client.close();
  });
});
