import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { CONNECTION_EVENTS, type ConnectionEventHandler } from '@/platform';
import {
  HELLO_TIMEOUT_MS,
  LINK_BRIDGE_EVENTS,
  LinkBridgeClient,
  LinkBridgeOwner,
  type WindowEvents,
} from './linkBridgeCore';

/** Windows on one in-memory bus; like the host, delivery stamps the sending window's label. */
class Bus {
  private readonly handlers = new Map<string, Map<string, Set<(payload: unknown) => void>>>();
  closedWindows = new Set<string>();

  window(label: string): WindowEvents {
    return {
      self: () => label,
      emitTo: async (target, event, payload) => this.deliver(label, target, event, payload),
      listen: (event, handler) => {
        const byEvent = this.handlers.get(label) ?? new Map();
        this.handlers.set(label, byEvent);
        const set = byEvent.get(event) ?? new Set();
        byEvent.set(event, set);
        set.add(handler);
        return () => set.delete(handler);
      },
    };
  }

  /** What a page can send: any payload, but the sender is always its own label. */
  async deliver(from: string, target: string, event: string, payload: Record<string, unknown>): Promise<void> {
    if (this.closedWindows.has(target)) throw new Error(`no window with label ${target}`);
    const stamped = { ...payload, sender: from };
    await Promise.resolve();
    for (const handler of [...(this.handlers.get(target)?.get(event) ?? [])]) handler(stamped);
  }
}

class FakeLink {
  readonly written: number[][] = [];
  private readonly listeners = new Map<string, Set<ConnectionEventHandler>>();
  on(event: string, handler: ConnectionEventHandler) {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
  }
  off(event: string, handler: ConnectionEventHandler) {
    this.listeners.get(event)?.delete(handler);
  }
  async write(bytes: Uint8Array) {
    this.written.push(Array.from(bytes));
  }
  emit(event: string, payload: unknown) {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }
}

const quiet = { warn: () => undefined };
const flush = () => vi.advanceTimersByTimeAsync(0);

function recordClient(client: LinkBridgeClient) {
  const events: [string, unknown][] = [];
  for (const event of [CONNECTION_EVENTS.CONNECTED, CONNECTION_EVENTS.DATA, CONNECTION_EVENTS.DISCONNECTED])
    client.on(event, (p) => events.push([event, p]));
  return events;
}

let bus: Bus;
let link: FakeLink;
let owner: LinkBridgeOwner;

beforeEach(async () => {
  vi.useFakeTimers();
  bus = new Bus();
  link = new FakeLink();
  owner = new LinkBridgeOwner(
    bus.window('main'),
    { conn: link, family: 1, kind: 'bluetooth', handle: 'ble:amp' },
    quiet,
  );
  await owner.start();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('link bridge', () => {
  it('welcomes two clients, relays their writes and gives both every chunk', async () => {
    const a = new LinkBridgeClient(bus.window('session-a'), 'main', HELLO_TIMEOUT_MS, quiet);
    const b = new LinkBridgeClient(bus.window('session-b'), 'main', HELLO_TIMEOUT_MS, quiet);
    const eventsA = recordClient(a);
    const eventsB = recordClient(b);
    const infoA = a.attach();
    const infoB = b.attach();
    await flush();
    expect(await infoA).toEqual({ family: 1, kind: 'bluetooth', handle: 'ble:amp' });
    await infoB;
    expect(owner.clientCount).toBe(2);
    expect(await a.getConnectionType()).toBe('bluetooth');
    await a.write([1, 2]);
    await b.write(Uint8Array.of(3));
    await flush();
    expect(link.written).toEqual([[1, 2], [3]]);
    link.emit(CONNECTION_EVENTS.DATA, { data: Uint8Array.of(9, 9), type: 'bluetooth' });
    await flush();
    for (const events of [eventsA, eventsB]) {
      expect(events).toEqual([
        [CONNECTION_EVENTS.CONNECTED, { type: 'bluetooth' }],
        [CONNECTION_EVENTS.DATA, { data: Uint8Array.of(9, 9), type: 'bluetooth' }],
      ]);
    }
  });

  it('ignores writes from a window that never said hello, and writes that name another window', async () => {
    const a = new LinkBridgeClient(bus.window('session-a'), 'main', HELLO_TIMEOUT_MS, quiet);
    const attached = a.attach();
    await flush();
    await attached;
    // A stranger writes in its own name, then forges the client's name: the host stamps its real label.
    await bus.deliver('tool-rta', 'main', LINK_BRIDGE_EVENTS.write, { client: 'tool-rta', bytes: [1] });
    await bus.deliver('tool-rta', 'main', LINK_BRIDGE_EVENTS.write, { client: 'session-a', bytes: [2] });
    await bus.deliver('tool-rta', 'main', LINK_BRIDGE_EVENTS.write, {
      client: 'session-a',
      sender: 'session-a',
      bytes: [3],
    });
    // A malformed write from the real client is dropped as well.
    await bus.deliver('session-a', 'main', LINK_BRIDGE_EVENTS.write, { client: 'session-a', bytes: [256] });
    await flush();
    expect(link.written).toEqual([]);
    // Nor can a stranger close a client's link by speaking for the owner.
    const events = recordClient(a);
    await bus.deliver('tool-rta', 'session-a', LINK_BRIDGE_EVENTS.closed, { owner: 'main', reason: 'forged' });
    await flush();
    expect(events).toEqual([]);
    expect(await a.isConnected()).toBe(true);
  });

  it('lends to any window of the application in its own name, never to one that names another', async () => {
    const welcomed: string[] = [];
    for (const label of ['session-a', 'tool-rta'])
      bus.window(label).listen(LINK_BRIDGE_EVENTS.welcome, () => welcomed.push(label));
    // A window forges another's hello: the host stamps its own label, so nobody is welcomed.
    await bus.deliver('tool-rta', 'main', LINK_BRIDGE_EVENTS.hello, { client: 'session-a' });
    await flush();
    expect([owner.clientCount, welcomed]).toEqual([0, []]);
    // In its own name any window may borrow: the owner does not keep a list of the windows it opened.
    await bus.deliver('tool-rta', 'main', LINK_BRIDGE_EVENTS.hello, { client: 'tool-rta' });
    await flush();
    expect([owner.clientCount, welcomed]).toEqual([1, ['tool-rta']]);
  });

  it('tells every client when the owner’s link goes down', async () => {
    const a = new LinkBridgeClient(bus.window('session-a'), 'main', HELLO_TIMEOUT_MS, quiet);
    const events = recordClient(a);
    const attached = a.attach();
    await flush();
    await attached;
    link.emit(CONNECTION_EVENTS.DISCONNECTED, { type: 'bluetooth' });
    await flush();
    expect(owner.isClosed).toBe(true);
    expect(events.at(-1)).toEqual([CONNECTION_EVENTS.DISCONNECTED, { reason: "the owner's link went down" }]);
    expect(await a.isConnected()).toBe(false);
    await expect(a.write([1])).rejects.toThrow('bridge to the owner window is not open');
  });

  it('gives up on an owner that does not answer within five seconds, and can try again', async () => {
    const orphan = new LinkBridgeClient(bus.window('session-a'), 'gone', HELLO_TIMEOUT_MS, quiet);
    const outcome = orphan.attach().catch((e: unknown) => e as Error);
    await vi.advanceTimersByTimeAsync(HELLO_TIMEOUT_MS - 1);
    let settled = false;
    void outcome.then(() => (settled = true));
    await flush();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(((await outcome) as Error).message).toBe('window gone did not answer \u2014 is it still connected?');
    await i18n.changeLanguage('de');
    expect(describeError(await outcome)).toBe(
      'Das Fenster mit dem Gerät antwortet nicht. Ist das Gerät noch verbunden?',
    );
    await i18n.changeLanguage('en');
  });

  it('drops a client that says bye, and refuses linked connects of Bluetooth and Wi-Fi', async () => {
    const a = new LinkBridgeClient(bus.window('session-a'), 'main', HELLO_TIMEOUT_MS, quiet);
    const attached = a.attach();
    await flush();
    await attached;
    await a.disconnect();
    await flush();
    expect(owner.clientCount).toBe(0);
    await expect(a.connectBle()).rejects.toThrow('a linked window speaks through its owner\u2019s link');
    await expect(a.connectWifi()).rejects.toThrow('a linked window speaks through its owner\u2019s link');
  });
});
