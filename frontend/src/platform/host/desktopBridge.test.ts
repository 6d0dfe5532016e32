import { describe, expect, it, vi } from 'vitest';
import { DesktopBridge, type ScriptBridgeObject } from './desktopBridge';
import type { HostEvent } from './types';
import { HostWindows } from './windows';

function fakeScriptBridge(label = 'session-a') {
  const invoked: Array<{ command: string; args: unknown }> = [];
  const listeners = new Map<string, Set<(e: HostEvent<unknown>) => void>>();
  const channels = new Map<number, (m: unknown) => void>();
  let next = 1;
  const raw: ScriptBridgeObject = {
    label,
    windowLabel: label,
    invoke: vi.fn(async (command: string, args?: unknown) => {
      invoked.push({ command, args });
      if (command === 'plugin:webview|create_webview_window') throw 'a window with label x already exists';
      return null;
    }),
    invokeRaw: vi.fn(async () => null),
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    hasListeners: (event) => (listeners.get(event)?.size ?? 0) > 0,
    channel(handler) {
      const id = next++;
      channels.set(id, handler);
      return id;
    },
    closeChannel: (id) => void channels.delete(id),
  };
  const deliver = (event: string, payload: unknown) => listeners.get(event)?.forEach((fn) => fn({ event, payload }));
  return { raw, invoked, deliver, channels };
}

describe('desktop bridge', () => {
  it('passes channels as references the host can read and delivers their messages', () => {
    const { raw, channels } = fakeScriptBridge();
    const bridge = new DesktopBridge(raw);
    const got: unknown[] = [];
    const channel = bridge.createChannel((m) => got.push(m));
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
    channels.get(channel.id)!({ seq: 1 });
    channels.get(channel.id)!({ seq: 2 });
    expect(got).toEqual([{ seq: 1 }, { seq: 2 }]);
  });

  it.each([['window:close-requested'], ['audio-rms']])(
    'tells the host about %s listeners and forgets them when the last one goes',
    async (event) => {
      const { raw, invoked, deliver } = fakeScriptBridge();
      const bridge = new DesktopBridge(raw);
      const seen: unknown[] = [];
      const offA = await bridge.listen(event, (e) => seen.push(e.payload));
      const offB = await bridge.listen('connection:data', (e) => seen.push(e.payload));
      expect(invoked.map((c) => c.command)).toEqual(['plugin:event|listen']);
      expect(invoked[0].args).toEqual({ event });
      deliver(event, {});
      deliver('connection:data', { data: [1] });
      expect(seen).toEqual([{}, { data: [1] }]);
      offA();
      offB();
      expect(invoked.map((c) => c.command)).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
    },
  );

  it('drops a host event whose payload names a page sender, and passes page events with theirs', async () => {
    const { raw, deliver } = fakeScriptBridge();
    const bridge = new DesktopBridge(raw);
    const seen: Array<[string, unknown]> = [];
    for (const event of [
      'connection:disconnected',
      'mcp:call',
      'sweep-progress',
      'audio-rms',
      'log://log',
      'link-bridge:write',
    ]) {
      await bridge.listen(event, (e) => seen.push([event, e.payload]));
      deliver(event, { owner: 'session-a', sender: 'main' });
      deliver(event, { owner: 'session-a' });
    }
    expect(seen).toEqual([
      ['connection:disconnected', { owner: 'session-a' }],
      ['mcp:call', { owner: 'session-a' }],
      ['sweep-progress', { owner: 'session-a' }],
      ['audio-rms', { owner: 'session-a' }],
      ['log://log', { owner: 'session-a' }],
      ['link-bridge:write', { owner: 'session-a', sender: 'main' }],
      ['link-bridge:write', { owner: 'session-a' }],
    ]);
  });

  it('emits to another window through the host and reports its own label', async () => {
    const { raw, invoked } = fakeScriptBridge('session-b');
    const bridge = new DesktopBridge(raw);
    await bridge.emitTo('session-a', 'link-bridge:hello', { n: 1 });
    expect(invoked[0]).toEqual({
      command: 'plugin:event|emit_to',
      args: { target: 'session-a', event: 'link-bridge:hello', payload: { n: 1 } },
    });
    expect(bridge.currentLabel()).toBe('session-b');
  });

  it('wraps a refused window creation and lets a close guard decide', async () => {
    const { raw, invoked, deliver } = fakeScriptBridge();
    const bridge = new DesktopBridge(raw);
    const windows = new HostWindows(bridge);
    await expect(windows.create('x', { url: 'index.html' })).rejects.toThrow(
      'window create failed: a window with label x already exists',
    );
    let prevent = true;
    await windows.current().onCloseRequested((e) => {
      if (prevent) e.preventDefault();
    });
    deliver('window:close-requested', {});
    await Promise.resolve();
    expect(invoked.some((c) => c.command === 'plugin:window|destroy')).toBe(false);
    prevent = false;
    deliver('window:close-requested', {});
    await new Promise((r) => setTimeout(r, 0));
    expect(invoked.filter((c) => c.command === 'plugin:window|destroy')).toEqual([
      { command: 'plugin:window|destroy', args: { label: 'session-a' } },
    ]);
  });
});
