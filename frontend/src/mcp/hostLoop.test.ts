/**
 * The whole tool path with a real host and a real client: the official MCP
 * SDK client calls the MCP server, whose "mcp:call" reaches this window's
 * bridge; the registry and dispatch run the tool and answer through the
 * host's mcp_tool_result. Needs the built test host, named by
 * ZUNO_MCP_TEST_HOST (ctest sets it).
 */
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { TestHost } from '../../../tests/mcp/mcp_host_process.mjs';
import type { HostBridge, HostEvent, UnlistenFn } from '@/platform/host/types';
import { createMcpBridge } from './bridge';
import { dispatchMcpTool } from './dispatch';
import { configureMcpEnvironment, mcpEnvironment } from './environment';
import { toolListings } from './registry';
import type { McpToolDefinition } from './types';
import { numberWithDefault, requiredChoice, requiredNumber } from './validators';

const WINDOW = 'main';

const schema = (properties: Record<string, unknown>, required: string[] = []) => ({
  type: 'object' as const,
  properties,
  required,
  additionalProperties: false as const,
});

const TOOLS: McpToolDefinition[] = [
  {
    name: 'zuno_get_status',
    description: 'Device status; needs a connected QZ amplifier.',
    inputSchema: schema({}),
    handler: () => ({ connected: true }),
  },
  {
    family: 'measurable',
    name: 'zuno_target_summary',
    description: 'What the current measurement target is.',
    requiresConnection: false,
    inputSchema: schema({ channel: { type: 'integer' }, smoothing: { type: 'string' } }, ['channel']),
    handler: (args, { target }) => {
      const channel = requiredNumber(args, 'channel', { integer: true, min: 0 });
      const smoothing = requiredChoice(args, 'smoothing', ['none', '1/3', '1/6']);
      return { level: target.measurement.level, channel, smoothing, averages: numberWithDefault(args, 'averages', 3) };
    },
  },
];

/** A host bridge for this window over the test host's command and event relay. */
function relayBridge(host: TestHost): HostBridge {
  const unsupported = () => Promise.reject(new Error('not used by the tool bridge'));
  return {
    invoke: <T>(command: string, args: Record<string, unknown> = {}) =>
      host.invoke(WINDOW, command, args) as Promise<T>,
    invokeRaw: unsupported,
    async listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
      return host.onCall((message) => {
        if (message.window === WINDOW && event === message.event) handler({ event, payload: message.payload as T });
      });
    },
    emit: unsupported,
    emitTo: unsupported,
    currentLabel: () => WINDOW,
    createChannel: () => {
      throw new Error('not used by the tool bridge');
    },
  };
}

describe.skipIf(!process.env.ZUNO_MCP_TEST_HOST)('tool window behind the real MCP server', () => {
  let host: TestHost;
  let client: Client;
  let restoreEnvironment: () => void;
  const bridge = () =>
    createMcpBridge({
      host: () => relayBridge(host),
      listTools: () => toolListings(TOOLS),
      callTool: (name, args) => dispatchMcpTool(TOOLS, name, args, mcpEnvironment(), false),
    });

  beforeAll(async () => {
    restoreEnvironment = configureMcpEnvironment({ focusedEndpoint: () => null, familyModule: () => undefined });
    host = await TestHost.start();
    await host.op({ op: 'relay', window: WINDOW });
    await bridge().init();
    client = new Client({ name: 'zuno-window-loop', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(host.url)));
  });

  afterAll(async () => {
    await client?.close();
    await host?.stop();
    restoreEnvironment?.();
  });

  const text = (result: Awaited<ReturnType<Client['callTool']>>) =>
    (result.content as Array<{ type: string; text: string }>)[0].text;

  it('lists what the window registered', async () => {
    const { tools } = await client.listTools();
    expect(tools).toEqual(toolListings(TOOLS));
  });

  it('runs a tool in the window and returns its JSON text', async () => {
    const payloads: Array<Record<string, unknown>> = [];
    const stop = host.onCall((message) => {
      if (message.window === WINDOW && message.event === 'mcp:call')
        payloads.push(message.payload as Record<string, unknown>);
    });
    const result = await client.callTool({ name: 'zuno_target_summary', arguments: { channel: 2, smoothing: '1/6' } });
    stop();
    // The call event reaches the page with its keys in the declared order.
    expect(payloads.map((p) => Object.keys(p))).toEqual([['id', 'tool', 'args']]);
    expect(result.isError).toBe(false);
    expect(JSON.parse(text(result))).toEqual({ level: 'none', channel: 2, smoothing: '1/6', averages: 3 });
  });

  it.each([
    ['zuno_target_summary', { channel: 1.5, smoothing: 'none' }, "'channel' must be an integer"],
    ['zuno_target_summary', { channel: 0 }, "'smoothing' must be one of: none, 1/3, 1/6"],
    ['zuno_get_status', {}, 'no device connected'],
    ['zuno_unknown', {}, 'unknown tool: zuno_unknown'],
  ])('%s %j fails as a tool error: %s', async (name, args, message) => {
    const result = await client.callTool({ name, arguments: args });
    expect(result.isError).toBe(true);
    expect(text(result)).toBe(message);
  });
});
