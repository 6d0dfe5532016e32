// The endpoint on its real address, http://127.0.0.1:7337/mcp: the SDK client
// lists the tools a window registered, and a second instance cannot bind the
// port. Needs the port to itself (ctest resource lock app_singletons).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { TestHost, loadSdk, tool } from './mcp_host_process.mjs';

const { Client, StreamableHTTPClientTransport } = await loadSdk();
const URL_7337 = 'http://127.0.0.1:7337/mcp';

describe('MCP endpoint on port 7337', () => {
  let host;
  before(async () => {
    host = await TestHost.start(['--port', '7337']);
    if (host.first.event !== 'listening') {
      throw new Error(
        `port 7337 is taken by another program (${host.first.message}); stop it (a running application?) and run again`,
      );
    }
    assert.equal(host.url, URL_7337);
  });
  after(async () => {
    await host?.stop();
  });

  test('the SDK client lists the registered tools', async () => {
    await host.register('main', [tool('zuno_get_status'), tool('echo')]);
    const client = new Client({ name: 'zuno-mcp-test', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(URL_7337)));
    try {
      const { tools } = await client.listTools();
      assert.deepEqual(
        tools.map((t) => t.name),
        ['zuno_get_status', 'echo'],
      );
      const result = await client.callTool({ name: 'echo', arguments: { via: 7337 } });
      assert.deepEqual(JSON.parse(result.content[0].text), { window: 'main', tool: 'echo', args: { via: 7337 } });
    } finally {
      await client.close();
    }
  });

  test('a second instance cannot bind port 7337 and says so', async () => {
    const second = await TestHost.start(['--port', '7337']);
    assert.equal(second.first.event, 'bind-failed');
    assert.equal(second.first.message, 'MCP server bind failed: Address already in use');
    assert.equal(await second.exited, 2);
  });
});
