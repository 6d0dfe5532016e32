import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_EVENTS, memoryKeyValueStorage } from '@/platform';
import type { FamilyPlugin, FamilySession } from '@/sessions';
import { createFakeNative, type FakeNative } from '@/compact/native/fakeRegistry';
import { createCompactPreferences } from '@/compact/state/preferences';
import { createCompactUiStore, type CompactUiStore } from '@/compact/state/uiStore';
import type { FloorQuestion } from './floorQuestion';
import { CompactTransport, LAST_BLE_DEVICE_KEY, type TransportDeps } from './transport';

/** A link whose events the test fires; it opens unless told to fail. */
class FakeLink {
  private handlers = new Map<string, Set<(p: unknown) => void>>();
  connected = false;
  failOpen: Error | null = null;
  opened: unknown[] = [];
  disconnects = 0;
  on(event: string, h: (p: unknown) => void) {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(h);
  }
  off(event: string, h: (p: unknown) => void) {
    this.handlers.get(event)?.delete(h);
  }
  fire(event: string) {
    if (event === CONNECTION_EVENTS.DISCONNECTED) this.connected = false;
    for (const h of [...(this.handlers.get(event) ?? [])]) h({});
  }
  async write() {}
  private async open(options: unknown) {
    this.opened.push(options);
    if (this.failOpen) throw this.failOpen;
    this.connected = true;
  }
  connectBle = (o: unknown) => this.open(o);
  connectSerial = (o: unknown) => this.open(o);
  connectWifi = (o: unknown) => this.open(o);
  async disconnect() {
    this.disconnects += 1;
    this.connected = false;
  }
  async isConnected() {
    return this.connected;
  }
}

interface FakeSession extends FamilySession {
  attachResults: (object | Error)[];
  attaches: { mode?: string; waived: boolean }[];
  refused: boolean;
  refusal: { kind: 'floor'; required: string; message: string; firmware: string; model: number } | null;
  isLive: boolean;
}

function fakeSession(): FakeSession {
  const s: FakeSession = {
    attachResults: [],
    attaches: [],
    refused: false,
    refusal: null,
    isLive: false,
    async attach(_link, _handle, options) {
      s.attaches.push({ mode: options?.mode, waived: !!options?.checkFirmware });
      const next = s.attachResults.length > 1 ? s.attachResults.shift()! : (s.attachResults[0] ?? {});
      if (next instanceof Error) {
        s.isLive = false;
        throw next;
      }
      s.refused = false;
      s.isLive = true;
      return next;
    },
    live: () => s.isLive,
    reset: vi.fn(),
    detach: vi.fn(() => {
      s.isLive = false;
    }),
    drop: vi.fn(),
    suspendForReconnect: vi.fn(),
    abandonReconnect: vi.fn(),
    reconnectKeepsSession: () => true,
    refusedByGate: () => s.refused,
    lastRefusal: () => s.refusal as never,
  };
  return s;
}

const lateListeners = new Set<(refusal: unknown) => void>();

function fakePlugin(session: FamilySession, demoLink?: FakeLink): FamilyPlugin {
  const engineListeners = new Set<(p?: unknown) => void>();
  return {
    key: 1,
    descriptor: { slug: 'amp', link: 'serial' },
    engine: {
      current: () => ({
        on: (_e: string, l: (p?: unknown) => void) => {
          engineListeners.add(l);
          return () => engineListeners.delete(l);
        },
      }),
      featureGates: [],
    },
    connection: { session, createController: () => null },
    firmware: {
      limits: { minVersion: '26.9.2' },
      refusals: {
        last: () => null,
        subscribeLate: (l: (refusal: unknown) => void) => {
          lateListeners.add(l);
          return () => lateListeners.delete(l);
        },
      },
      waivedGate: () => null,
    },
    demo: demoLink ? { devices: [], optionKeys: [], createLink: async () => demoLink as never } : undefined,
  } as unknown as FamilyPlugin;
}

interface Setup {
  transport: CompactTransport;
  store: CompactUiStore;
  link: FakeLink;
  session: FakeSession;
  native: FakeNative;
  deps: TransportDeps;
  storage: ReturnType<typeof memoryKeyValueStorage>;
  events: string[];
  dev: { on: boolean };
}

function setup(options: { pin?: () => Promise<boolean> } = {}): Setup {
  const store = createCompactUiStore(createCompactPreferences({ storage: () => memoryKeyValueStorage() }));
  const link = new FakeLink();
  const session = fakeSession();
  const plugin = fakePlugin(session, link);
  const native = createFakeNative();
  const storage = memoryKeyValueStorage();
  const events: string[] = [];
  const dev = { on: false };
  const deps: TransportDeps = {
    store,
    plugin: (slug) => (slug === 'amp' ? plugin : undefined),
    newService: async () => link as never,
    native: () => native.registry,
    verifyPin: options.pin ?? (async () => true),
    devMode: () => dev.on,
    rebootWaiting: () => false,
    endRebootWait: () => undefined,
    minFirmware: () => '26.9.2',
    missingFeatures: () => ['amp.inputPhase'],
    keepAliveTexts: () => ({ title: 'T', text: 'X' }),
    storage: () => storage,
    sleep: (ms, signal) =>
      new Promise((resolve) => {
        const timer = setTimeout(resolve, ms);
        signal?.addEventListener('abort', () => {
          clearTimeout(timer);
          resolve();
        });
      }),
    now: () => Date.now(),
    log: { log: () => undefined, warn: () => undefined, error: () => undefined, debug: () => undefined },
    dispatchWindowEvent: (name) => events.push(name),
  };
  return { transport: new CompactTransport(deps), store, link, session, native, deps, storage, events, dev };
}

beforeEach(() => {
  vi.useFakeTimers();
  lateListeners.clear();
});
afterEach(() => vi.useRealTimers());

const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

describe('compact transport: connect and disconnect', () => {
  it('opens, remembers the Bluetooth device, refuses a second connect while one runs and reuses the open link', async () => {
    const { transport, store, link, storage } = setup();
    const first = transport.connect({ family: 'amp', transport: 'ble', bleDeviceId: 'AA:BB' });
    await expect(transport.connect({ family: 'amp', transport: 'ble', bleDeviceId: 'CC' })).rejects.toMatchObject({
      name: 'ConnectInProgressError',
      message: 'Connection attempt already in progress — please wait',
    });
    const opened = await first;
    expect(store.get()).toMatchObject({ connection: 'connected', family: 'amp', link: 'ble' });
    expect(storage.map.get(LAST_BLE_DEVICE_KEY)).toBe('AA:BB');
    expect(await transport.connect({ family: 'amp', transport: 'ble', bleDeviceId: 'AA:BB' })).toBe(opened);
    expect(link.opened).toHaveLength(1);
    await transport.disconnect();
    expect(store.get()).toMatchObject({ connection: 'disconnected', family: null, link: null });
    expect(link.disconnects).toBe(1);
  });

  it('leaves no half-open link when the link or the session fails', async () => {
    const { transport, store, link, session } = setup();
    link.failOpen = new Error('port busy');
    await expect(transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '3' })).rejects.toMatchObject({
      name: 'LinkOpenError',
      link: 'usb',
      message: 'port busy',
    });
    link.failOpen = null;
    session.attachResults = [new Error('no answer')];
    await expect(transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '3' })).rejects.toThrow('no answer');
    expect(link.disconnects).toBe(1);
    expect(session.detach).toHaveBeenCalled();
    expect(store.get().connection).toBe('disconnected');
    expect(transport.isIdle()).toBe(true);
    await expect(transport.connect({ family: 'nope' })).rejects.toThrow('Unknown device family: nope');
    await expect(transport.connect({ family: 'amp', transport: 'ble' })).rejects.toThrow(/requires bleDeviceId/);
  });
});

describe('compact transport: firmware floor', () => {
  const refuse = (s: FakeSession) => {
    const message = 'Firmware 26.1.0 is below 26.9.2';
    s.refusal = { kind: 'floor', required: '26.9.2', message, firmware: '26.1.0', model: 1 };
    const error = new Error(message);
    s.attachResults = [error, {}];
    s.attach = ((orig) =>
      async function (this: unknown, ...args: Parameters<FamilySession['attach']>) {
        try {
          return await orig(...args);
        } catch (e) {
          s.refused = true;
          throw e;
        }
      })(s.attach);
  };

  it('refuses without asking when told to, with kind "firmware"', async () => {
    const { transport, session } = setup();
    refuse(session);
    const seen: unknown[] = [];
    transport.floor.current.subscribe(() => seen.push(transport.floor.current.get()));
    await expect(
      transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1', belowFloor: 'refuse' }),
    ).rejects.toMatchObject({ name: 'FirmwareGateError', kind: 'firmware', firmware: '26.1.0', decision: null });
    expect(seen).toEqual([]);
  });

  it('treats "continue" outside developer mode as "cancel", and waives the floor in developer mode', async () => {
    const s = setup();
    refuse(s.session);
    const pending = s.transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1' });
    await flush();
    expect(s.transport.floor.current.get()).toMatchObject({
      firmware: '26.1.0',
      minimum: '26.9.2',
      reason: 'floor',
      missing: ['amp.inputPhase'],
    });
    s.transport.floor.answer('continue');
    await expect(pending).rejects.toMatchObject({ name: 'FirmwareGateError', decision: 'cancel' });

    const d = setup();
    d.dev.on = true;
    refuse(d.session);
    const waived = d.transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1' });
    await flush();
    d.transport.floor.answer('continue');
    await waived;
    expect(d.transport.activeLink()?.floorWaived).toBe(true);
    expect(d.session.attaches.at(-1)).toEqual({ mode: 'fresh', waived: true });
  });

  it('names the chained devices below their floor and the features the oldest node lacks', async () => {
    const s = setup();
    refuse(s.session);
    const plugin = s.deps.plugin('amp')!;
    const probeChain = vi.fn(async () => [
      { slaveIndex: 0, firmware: '26.9.5', model: 'QZ Compact', stable: '26.9.4' },
      { slaveIndex: 1, firmware: '26.9.3', model: 'QZ Compact', stable: '26.9.4' },
      { slaveIndex: 2, firmware: null, model: null, stable: null },
      { slaveIndex: 3, firmware: '25.2.0', model: 'QZ Grand', stable: '26.1.0' },
      { slaveIndex: 4, firmware: '26.9.2', model: 'QZ Grand', stable: '26.1.0' },
    ]);
    plugin.firmware!.probeChain = probeChain;
    const missing = vi.fn(() => ['amp.inputPhase']);
    s.deps.missingFeatures = missing;
    const pending = s.transport.connect({ family: 'amp', transport: 'ble', bleDeviceId: 'AA' });
    await flush();
    expect(probeChain).toHaveBeenCalledWith(s.link, true);
    expect(s.transport.floor.current.get()?.slaves).toEqual([
      { slaveIndex: 1, firmware: '26.9.3', model: 'QZ Compact' },
      { slaveIndex: 2, firmware: null, model: null },
      { slaveIndex: 3, firmware: '25.2.0', model: 'QZ Grand' },
    ]);
    expect(missing).toHaveBeenCalledWith(plugin, '25.2.0');
    s.transport.floor.answer('cancel');
    await expect(pending).rejects.toMatchObject({ name: 'FirmwareGateError', decision: 'cancel' });

    // A probe that fails leaves the question about the master alone.
    const f = setup();
    refuse(f.session);
    f.deps.plugin('amp')!.firmware!.probeChain = () => Promise.reject(new Error('no chain'));
    const alone = f.transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1' });
    await flush();
    expect(f.transport.floor.current.get()).toMatchObject({ slaves: [], missing: ['amp.inputPhase'] });
    f.transport.floor.answer('cancel');
    await expect(alone).rejects.toMatchObject({ name: 'FirmwareGateError' });
  });

  it('ends with FirmwareFloorLinkLostError when the link drops while the question is open', async () => {
    const { transport, session, link } = setup();
    refuse(session);
    const pending = transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1' });
    await flush();
    link.fire(CONNECTION_EVENTS.DISCONNECTED);
    await expect(pending).rejects.toMatchObject({ name: 'FirmwareFloorLinkLostError' });
    expect(transport.floor.current.get()).toBeNull();
  });

  it('answers an open question "cancel" when a second one is posted', async () => {
    const { transport } = setup();
    const base: FloorQuestion = {
      firmware: '1',
      minimum: '2',
      reason: 'floor',
      required: '2',
      model: 0,
      link: 'usb',
      missing: [],
      slaves: [],
    } as const;
    const first = transport.floor.post({ ...base, missing: [] });
    const second = transport.floor.post({ ...base, missing: [] });
    expect(await first).toBe('cancel');
    transport.floor.answer('update');
    expect(await second).toBe('update');
  });
});

describe('compact transport: Bluetooth PIN', () => {
  it('ends with BlePinLinkLostError when the link drops while the PIN is asked, never hanging', async () => {
    let release: (ok: boolean) => void = () => undefined;
    const s = setup({ pin: () => new Promise((resolve) => (release = resolve)) });
    const pending = s.transport.connect({ family: 'amp', transport: 'ble', bleDeviceId: 'X' });
    await flush();
    s.link.fire(CONNECTION_EVENTS.DISCONNECTED);
    expect(s.events).toEqual(['zuno-ble-pin-abort', 'zuno-ble-pin-submit']);
    release(false);
    await expect(pending).rejects.toMatchObject({ name: 'BlePinLinkLostError' });
    expect(s.store.get().connection).toBe('disconnected');
  });

  it('a cancelled PIN fails with BlePinCancelledError', async () => {
    const s = setup({ pin: async () => false });
    await expect(s.transport.connect({ family: 'amp', transport: 'ble', bleDeviceId: 'X' })).rejects.toMatchObject({
      name: 'BlePinCancelledError',
      message: 'BLE PIN entry cancelled',
    });
  });
});

describe('compact transport: USB boot wait', () => {
  const amp = { vendorId: 0x1d50, productId: 0x94, serial: 'S1', driver: 'cdc', hasPermission: true };

  it('follows the amplifier to a new device id, and stops when it is gone', async () => {
    const s = setup();
    s.native.usbDevices = [{ ...amp, deviceId: 1 }];
    s.link.failOpen = new Error('not yet');
    const retargets: number[] = [];
    const pending = s.transport.connect({
      family: 'amp',
      transport: 'usb',
      usbDeviceId: '1',
      usbBootWait: { onRetarget: (d) => retargets.push(d.deviceId) },
    });
    await flush();
    expect(s.store.get()).toMatchObject({ connection: 'connecting', link: 'usb' });
    // The amplifier comes up under a new id; the wait follows it there.
    s.native.usbDevices = [{ ...amp, deviceId: 2 }];
    s.link.failOpen = null;
    await vi.advanceTimersByTimeAsync(1500);
    expect(retargets).toEqual([2]);
    await pending;
    expect(s.link.opened.at(-1)).toEqual({ portName: '2', baudRate: 115200 });

    const g = setup();
    g.native.usbDevices = [{ ...amp, deviceId: 1 }];
    g.session.attachResults = [new Error('handshake timeout')];
    const gone = g.transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1', usbBootWait: {} });
    const caught = gone.catch((e) => e);
    await flush();
    g.native.usbDevices = [];
    await vi.advanceTimersByTimeAsync(1500);
    expect(await caught).toMatchObject({ name: 'UsbBootWaitStoppedError', reason: 'gone' });
    expect(g.store.get().connection).toBe('disconnected');
  });

  it('reports the last error after the 20 s window, and stops at once on a gate error', async () => {
    const s = setup();
    s.native.usbDevices = [{ ...amp, deviceId: 1 }];
    s.session.attachResults = [new Error('still booting')];
    const caught = s.transport
      .connect({ family: 'amp', transport: 'usb', usbDeviceId: '1', usbBootWait: {} })
      .catch((e) => e);
    await vi.advanceTimersByTimeAsync(17000);
    expect(s.link.opened.length).toBeGreaterThan(10);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await caught).toMatchObject({ message: 'still booting' });

    const a = setup();
    a.native.usbDevices = [{ ...amp, deviceId: 1 }];
    a.session.attachResults = [new Error('x')];
    const controller = new AbortController();
    const aborted = a.transport
      .connect({ family: 'amp', transport: 'usb', usbDeviceId: '1', usbBootWait: { signal: controller.signal } })
      .catch((e) => e);
    await flush();
    controller.abort();
    expect(await aborted).toMatchObject({ name: 'UsbBootWaitStoppedError', reason: 'aborted' });
  });
});

describe('compact transport: losses and quick reconnect', () => {
  it('reconnects quietly after an engine loss, and sets the loss after the sixth failed attempt', async () => {
    const s = setup();
    await s.transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1' });
    s.transport.engineLossHandler()!();
    expect(s.store.get().connection).toBe('reconnecting');
    await vi.advanceTimersByTimeAsync(0);
    expect(s.store.get().connection).toBe('connected');
    expect(s.session.attaches.at(-1)?.mode).toBe('quick-reconnect');

    s.session.attachResults = [new Error('silent')];
    s.transport.engineLossHandler()!();
    await vi.advanceTimersByTimeAsync(4900);
    expect(s.store.get().connection).toBe('reconnecting');
    await vi.advanceTimersByTimeAsync(200);
    expect(s.store.get()).toMatchObject({
      connection: 'disconnected',
      connectionLost: { reason: 'engine', link: 'usb' },
    });
    expect(s.session.attaches.filter((a) => a.mode === 'quick-reconnect')).toHaveLength(7);
    expect(s.link.disconnects).toBe(1);
  });

  it('tears down with reason "link" when the link drops, and a link reconnect resyncs the session', async () => {
    const s = setup();
    await s.transport.connect({ family: 'amp', transport: 'wifi', host: '127.0.0.1', port: 1, ssid: 'AMP' });
    expect(s.transport.lastWifiTarget()).toEqual({ host: '127.0.0.1', ssid: 'AMP' });
    s.link.fire(CONNECTION_EVENTS.RECONNECTING);
    expect(s.store.get().connection).toBe('reconnecting');
    expect(s.session.suspendForReconnect).toHaveBeenCalledTimes(1);
    s.link.fire(CONNECTION_EVENTS.CONNECTED);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.store.get().connection).toBe('connected');
    s.link.fire(CONNECTION_EVENTS.DISCONNECTED);
    await flush();
    expect(s.store.get().connectionLost).toEqual({ reason: 'link', link: 'wifi' });
  });
});

describe('compact transport: keep-alive', () => {
  it('runs the foreground service only in the background of a real link, and stops it on disconnect', async () => {
    const s = setup();
    await s.transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1' });
    await flush();
    expect(s.native.listenerCount('appStateChange')).toBe(1);
    s.native.emit('appStateChange', { isActive: false });
    await flush();
    expect(s.native.keepAliveRunning).toBe(true);
    s.native.emit('appStateChange', { isActive: true });
    await flush();
    expect(s.native.keepAliveRunning).toBe(false);
    s.native.emit('appStateChange', { isActive: false });
    await flush();
    await s.transport.disconnect();
    await flush();
    expect(s.native.keepAliveRunning).toBe(false);
    expect(s.native.listenerCount('appStateChange')).toBe(0);
  });

  it('is not used for demo links', async () => {
    const s = setup();
    await s.transport.connect({ family: 'amp', transport: 'demo' });
    await flush();
    expect(s.native.listenerCount('appStateChange')).toBe(0);
    expect(s.store.get().link).toBe('demo');
  });
});

describe('compact transport: late refusal', () => {
  const late = { kind: 'stable', required: '27.1.0', message: 'not current', firmware: '26.9.5', model: 7 };

  it('closes with a firmware loss and its update target when the late question is cancelled', async () => {
    const s = setup();
    await s.transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1' });
    for (const l of [...lateListeners]) l(late);
    await flush();
    expect(s.store.get().connection).toBe('connecting');
    expect(s.transport.floor.current.get()).toMatchObject({ reason: 'stable', required: '27.1.0' });
    s.transport.floor.answer('cancel');
    await flush();
    expect(s.store.get()).toMatchObject({
      connection: 'disconnected',
      connectionLost: { reason: 'firmware', link: 'usb', firmwareUpdate: { model: '7' } },
    });
    expect(lateListeners.size).toBe(0);
  });

  it('re-attaches with the floor waived on "continue" in developer mode', async () => {
    const s = setup();
    s.dev.on = true;
    await s.transport.connect({ family: 'amp', transport: 'usb', usbDeviceId: '1' });
    for (const l of [...lateListeners]) l(late);
    await flush();
    s.transport.floor.answer('continue');
    await flush();
    expect(s.store.get().connection).toBe('connected');
    expect(s.transport.activeLink()?.floorWaived).toBe(true);
    expect(s.session.attaches.at(-1)).toEqual({ mode: 'fresh', waived: true });
    await s.transport.disconnect();
  });
});
