import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { setHostBridge } from '@/platform/host/current';
import {
  builtToolListing,
  createMcpBridge,
  disposeMcpBridge,
  holdMcpBridge,
  initMcpBridge,
  MCP_CALL_EVENT,
  MCP_CANCEL_EVENT,
} from './bridge';
import type { McpToolArgs, McpToolListing } from './types';

const LISTING: McpToolListing[] = [
  { name: 'zuno_a', description: 'A', inputSchema: { type: 'object', properties: {}, additionalProperties: false } },
  { name: 'zuno_b', description: 'B', inputSchema: { type: 'object', properties: {}, additionalProperties: false } },
];

function setup(
  callTool: (name: string, args: McpToolArgs, signal?: AbortSignal) => Promise<unknown> = async () => null,
) {
  const host = new FakeHostBridge('tool-rta');
  host.handle('mcp_register_tools', null).handle('mcp_tool_result', null);
  const bridge = createMcpBridge({ host: () => host, listTools: () => LISTING, callTool });
  return { host, bridge };
}

/** Lets the answer chains of pushed events run. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('window bridge', () => {
  // The tool tables load on a bridge's first call; loading them once here (all device
  // families included) keeps each case's wait about the call, not about module loading.
  beforeAll(async () => {
    await import('./dispatch');
  }, 120_000);

  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('registers the listing at every start and subscribes once', async () => {
    const { host, bridge } = setup();
    await bridge.init();
    await bridge.init();
    expect(host.callsOf('mcp_register_tools').map((c) => c.args)).toEqual([{ tools: LISTING }, { tools: LISTING }]);
    expect(host.listenerCount(MCP_CALL_EVENT)).toBe(1);
    bridge.dispose();
    expect(host.listenerCount(MCP_CALL_EVENT)).toBe(0);
    await bridge.init();
    expect(host.listenerCount(MCP_CALL_EVENT)).toBe(1);
  });

  it('answers calls with the JSON text of the result', async () => {
    const results: Record<string, unknown> = { zuno_a: { connected: false, gains: [1.5] }, zuno_b: undefined };
    const seen: Array<[string, McpToolArgs]> = [];
    const { host, bridge } = setup(async (name, args) => {
      seen.push([name, args]);
      return results[name];
    });
    await bridge.init();
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-0', tool: 'zuno_a', args: { channel: 2 } });
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-1', tool: 'zuno_b' });
    await settle();
    expect(seen).toEqual([
      ['zuno_a', { channel: 2 }],
      ['zuno_b', {}],
    ]);
    expect(host.callsOf('mcp_tool_result').map((c) => c.args)).toEqual([
      { id: 'call-0', ok: true, result: '{"connected":false,"gains":[1.5]}' },
      { id: 'call-1', ok: true, result: 'null' },
    ]);
  });

  it('a cancel from the host aborts that call only, and ends the subscription with the bridge', async () => {
    const signals = new Map<string, AbortSignal>();
    let finishSecond: (value: unknown) => void = () => undefined;
    const { host, bridge } = setup(
      (_name, args, signal) =>
        new Promise((resolve, reject) => {
          signals.set(String(args.n), signal!);
          signal!.addEventListener('abort', () => reject(new Error('tool call cancelled')));
          if (args.n === 2) finishSecond = resolve;
        }),
    );
    await bridge.init();
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-1', tool: 'zuno_a', args: { n: 1 } });
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-2', tool: 'zuno_a', args: { n: 2 } });
    await vi.waitFor(() => expect(signals.size).toBe(2), { timeout: 10000 });
    host.pushEvent(MCP_CANCEL_EVENT, { id: 'call-1' });
    host.pushEvent(MCP_CANCEL_EVENT, { id: 'call-unknown' });
    // The cancelled call is answered while the other still runs; that one ends afterwards.
    await vi.waitFor(() => expect(host.callsOf('mcp_tool_result')).toHaveLength(1), { timeout: 10000 });
    finishSecond('done');
    await vi.waitFor(() => expect(host.callsOf('mcp_tool_result')).toHaveLength(2), { timeout: 10000 });
    expect(signals.get('1')?.aborted).toBe(true);
    expect(signals.get('2')?.aborted).toBe(false);
    expect(host.callsOf('mcp_tool_result').map((c) => c.args)).toEqual([
      { id: 'call-1', ok: false, error: 'tool call cancelled' },
      { id: 'call-2', ok: true, result: '"done"' },
    ]);
    bridge.dispose();
    expect(host.listenerCount(MCP_CANCEL_EVENT)).toBe(0);
  });

  it('answers failures with the message, or the text of a thrown value', async () => {
    const { host, bridge } = setup(async (name) => {
      if (name === 'zuno_a') throw new Error("'channel' must be an integer");
      throw 'plain text';
    });
    await bridge.init();
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-3', tool: 'zuno_a', args: {} });
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-4', tool: 'zuno_b', args: {} });
    await settle();
    expect(host.callsOf('mcp_tool_result').map((c) => c.args)).toEqual([
      { id: 'call-3', ok: false, error: "'channel' must be an integer" },
      { id: 'call-4', ok: false, error: 'plain text' },
    ]);
  });

  it('turns a refused success answer into one failure answer, and stops there', async () => {
    const { host, bridge } = setup(async () => ({ big: 1 }));
    let answers = 0;
    host.handle('mcp_tool_result', () => {
      answers += 1;
      throw "no pending MCP call with id 'call-9'";
    });
    await bridge.init();
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-9', tool: 'zuno_a', args: {} });
    await settle();
    expect(answers).toBe(2);
    expect(host.callsOf('mcp_tool_result').map((c) => c.args)).toEqual([
      { id: 'call-9', ok: true, result: '{"big":1}' },
      { id: 'call-9', ok: false, error: "no pending MCP call with id 'call-9'" },
    ]);
  });

  it('answers a value that has no JSON text as a failure', async () => {
    const { host, bridge } = setup(async () => ({ n: BigInt(1) }));
    await bridge.init();
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-2', tool: 'zuno_a', args: {} });
    await settle();
    const [answer] = host.callsOf('mcp_tool_result').map((c) => c.args);
    expect(answer).toMatchObject({ id: 'call-2', ok: false });
    expect(String(answer.error)).toMatch(/BigInt/);
  });

  it('runs calls concurrently', async () => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { host, bridge } = setup(async (name) => {
      if (name === 'zuno_a') await gate;
      return name;
    });
    await bridge.init();
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-0', tool: 'zuno_a', args: {} });
    host.pushEvent(MCP_CALL_EVENT, { id: 'call-1', tool: 'zuno_b', args: {} });
    await settle();
    expect(host.callsOf('mcp_tool_result').map((c) => c.args.id)).toEqual(['call-1']);
    release();
    await settle();
    expect(host.callsOf('mcp_tool_result').map((c) => c.args.id)).toEqual(['call-1', 'call-0']);
  });

  it('logs a failed registration and stays unsubscribed', async () => {
    const { host, bridge } = setup();
    host.fail('mcp_register_tools', 'tools lock poisoned');
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await bridge.init();
    expect(error).toHaveBeenCalledWith('MCP bridge init failed:', 'tools lock poisoned');
    expect(host.listenerCount(MCP_CALL_EVENT)).toBe(0);
    expect(bridge.isSubscribed()).toBe(false);
  });

  it('a dispose during start leaves no subscription behind', async () => {
    const { host, bridge } = setup();
    const starting = bridge.init();
    bridge.dispose();
    await starting;
    await settle();
    expect(host.callsOf('mcp_register_tools')).toHaveLength(1);
    expect(host.listenerCount(MCP_CALL_EVENT)).toBe(0);
    expect(bridge.isSubscribed()).toBe(false);
  });

  it('start, stop, start (a strict-mode remount) subscribes exactly once', async () => {
    const { host, bridge } = setup();
    const first = bridge.init();
    bridge.dispose();
    const second = bridge.init();
    await Promise.all([first, second]);
    await settle();
    expect(host.callsOf('mcp_register_tools')).toHaveLength(2);
    expect(host.listenerCount(MCP_CALL_EVENT)).toBe(1);
    expect(bridge.isSubscribed()).toBe(true);
  });

  it('the window bridge uses the installed host bridge', async () => {
    const host = new FakeHostBridge('main');
    host.handle('mcp_register_tools', null);
    setHostBridge(host);
    host.handle('mcp_tool_result', null);
    let prepared = 0;
    const prepare = async () => {
      prepared += 1;
    };
    try {
      await initMcpBridge(prepare);
      expect(host.callsOf('mcp_register_tools')).toHaveLength(1);
      expect(host.callsOf('mcp_register_tools')[0].args.tools).toEqual(builtToolListing());
      expect(host.listenerCount(MCP_CALL_EVENT)).toBe(1);
      expect(prepared, 'nothing is readied before a call').toBe(0);
      // The first call loads the tool tables and readies the window before the tool runs.
      host.pushEvent(MCP_CALL_EVENT, { id: 'c1', tool: 'zuno_list_target_curves', args: {} });
      await vi.waitFor(() => expect(host.callsOf('mcp_tool_result')).toHaveLength(1), { timeout: 10000 });
      expect(prepared).toBe(1);
      const answer = host.callsOf('mcp_tool_result')[0].args as { id: string; ok: boolean; result?: string };
      expect(answer).toMatchObject({ id: 'c1', ok: true });
      expect(Array.isArray((JSON.parse(answer.result ?? '{}') as { curves?: unknown }).curves)).toBe(true);
      disposeMcpBridge();
      expect(host.listenerCount(MCP_CALL_EVENT)).toBe(0);
    } finally {
      // A failure above leaves no subscription for the next test.
      disposeMcpBridge();
      setHostBridge(null);
    }
  });

  it('stays subscribed until the last holder lets go, however their starts and releases interleave', async () => {
    const host = new FakeHostBridge('session-1');
    host.handle('mcp_register_tools', null);
    setHostBridge(host);
    try {
      // A root that remounts while its first start is under way: both starts run, then the first mount's release.
      const [first, second] = await Promise.all([holdMcpBridge(), holdMcpBridge()]);
      first();
      first();
      expect(host.listenerCount(MCP_CALL_EVENT)).toBe(1);
      second();
      expect(host.listenerCount(MCP_CALL_EVENT)).toBe(0);
      const third = await holdMcpBridge();
      expect(host.listenerCount(MCP_CALL_EVENT)).toBe(1);
      third();
      expect(host.listenerCount(MCP_CALL_EVENT)).toBe(0);
    } finally {
      setHostBridge(null);
    }
  });
});
