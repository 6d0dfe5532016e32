// The endpoint on a fixed port, as the application binds its default 7337:
// the SDK client lists the tools a window registered, and a second instance
// cannot bind the port. The port is a free one picked here, never 7337 itself,
// so the test passes while the user's own application runs (that the default
// is 7337 is checked by the host's unit tests).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';

import { TestHost, loadSdk, tool } from './mcp_host_process.mjs';

const { Client, StreamableHTTPClientTransport } = await loadSdk();

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const PORT = await freePort();
const MCP_URL = `http://127.0.0.1:${PORT}/mcp`;

describe('MCP endpoint on a fixed port', () => {
  let host;
  before(async () => {
    host = await TestHost.start(['--port', String(PORT)]);
    if (host.first.event !== 'listening') throw new Error(`port ${PORT} was taken meanwhile (${host.first.message})`);
    assert.equal(host.url, MCP_URL);
  });
  after(async () => {
    await host?.stop();
  });

  test('the SDK client lists the registered tools', async () => {
    await host.register('main', [tool('zuno_get_status'), tool('echo')]);
    const client = new Client({ name: 'zuno-mcp-test', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(MCP_URL)));
    try {
      const { tools } = await client.listTools();
      assert.deepEqual(
        tools.map((t) => t.name),
        ['zuno_get_status', 'echo'],
      );
      const result = await client.callTool({ name: 'echo', arguments: { via: PORT } });
      assert.deepEqual(JSON.parse(result.content[0].text), { window: 'main', tool: 'echo', args: { via: PORT } });
    } finally {
      await client.close();
    }
  });

  test('a second instance cannot bind the port and says so', async () => {
    const second = await TestHost.start(['--port', String(PORT)]);
    assert.equal(second.first.event, 'bind-failed');
    assert.equal(second.first.message, 'MCP server bind failed: Address already in use');
    assert.equal(await second.exited, 2);
  });
});
