/** A scripted connection service and family plugins for tests of the connection flows. */
import { vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { CONNECTION_EVENTS, type ConnectionService, ConnectionType } from '@/platform';
import type { FamilyPlugin, FamilySession } from '@/sessions';
import { fakePluginSections } from '@/sessions/testing/fakeFamily';
import { ConnectionController, type ControllerDeps } from '@/desktop/connection/controller';

type Handler = (payload: unknown) => void;

export class FakeService implements ConnectionService {
  devices: Array<Record<string, unknown>> = [];
  connected = false;
  readonly opened: Array<{ portName: string; baudRate: number }> = [];
  readonly bleOpened: string[] = [];
  /** Ports whose open fails. */
  failing = new Set<string>();
  /** Set to play a browser's own service, whose devices appear once the user grants them. */
  scanTransports?: ConnectionService['scanTransports'];
  private readonly handlers = new Map<string, Set<Handler>>();

  async listDevices() {
    return this.devices as never[];
  }
  async listSerialDevices() {
    return this.devices as never[];
  }
  async startBleScan() {}
  async stopBleScan() {}
  async connectSerial(o: { portName: string; baudRate: number }) {
    this.opened.push(o);
    if (this.failing.has(o.portName)) throw new Error(`Failed to connect to serial device: ${o.portName} is gone`);
    this.connected = true;
  }
  async connectBle(o: { deviceId: string }) {
    this.bleOpened.push(o.deviceId);
    this.connected = true;
  }
  async connectWifi() {
    this.connected = true;
  }
  // The connection service's network probe (the platform names it after the network family).
  async probeMorvik() {
    return null;
  }
  async listWifiNetworks() {
    return [];
  }
  async disconnect() {
    if (!this.connected) return;
    this.connected = false;
    this.emit(CONNECTION_EVENTS.DISCONNECTED, { type: 'serial' });
  }
  async isConnected() {
    return this.connected;
  }
  async getConnectionType() {
    return this.connected ? ConnectionType.SERIAL : ConnectionType.UNKNOWN;
  }
  async write() {}
  async listBleCharacteristics() {
    return [];
  }
  async startBleEventMonitor() {}
  on(event: string, handler: Handler) {
    const set = this.handlers.get(event) ?? new Set();
    set.add(handler);
    this.handlers.set(event, set);
  }
  off(event: string, handler: Handler) {
    this.handlers.get(event)?.delete(handler);
  }
  removeAllListeners() {
    this.handlers.clear();
  }
  emit(event: string, payload: unknown) {
    for (const h of [...(this.handlers.get(event) ?? [])]) h(payload);
  }
  /** The link drops without a close from this side. */
  loseLink() {
    this.connected = false;
    this.emit(CONNECTION_EVENTS.DISCONNECTED, { type: 'serial' });
  }
}

export interface FakeSessionOptions {
  attach?: (connection: unknown, handle: string, options: { kind: string; mode: string }) => Promise<object | void>;
  refused?: () => boolean;
  probeSerial?: (service: unknown) => Promise<boolean>;
  /** The family's links may be lent between windows. */
  lends?: boolean;
}

export function fakePlugin(family: DeviceFamily, options: FakeSessionOptions = {}) {
  let live = false;
  const calls: string[] = [];
  const session: FamilySession & Record<'attach' | 'reset' | 'detach' | 'drop', ReturnType<typeof vi.fn>> = {
    attach: vi.fn(async (connection: unknown, handle: unknown, opts?: unknown) => {
      calls.push(`attach:${String(handle)}:${(opts as { mode: string }).mode}`);
      const result = options.attach
        ? await options.attach(connection, String(handle), opts as { kind: string; mode: string })
        : {};
      live = true;
      return result;
    }),
    live: () => live,
    reset: vi.fn(() => {
      calls.push('reset');
      live = false;
    }),
    detach: vi.fn(() => {
      calls.push('detach');
      live = false;
    }),
    drop: vi.fn(() => {
      calls.push('drop');
      live = false;
    }),
    suspendForReconnect: vi.fn(() => void calls.push('suspend')),
    abandonReconnect: vi.fn(() => void calls.push('abandon')),
    reconnectKeepsSession: () => true,
    refusedByGate: () => options.refused?.() ?? false,
    beforeDisconnect: vi.fn(async () => void calls.push('beforeDisconnect')),
    describe: () => 'fake session',
  };
  const plugin: FamilyPlugin = fakePluginSections(family, {
    connection: {
      session,
      // As the real QZ plugin, the QZ fake takes the links no other family recognises.
      fallback: family === DeviceFamily.QZ,
      ...(options.probeSerial ? { probeSerial: options.probeSerial } : {}),
      ...(options.lends ? { lending: { limitSeqRange: () => undefined } } : {}),
    },
    demo: { createLink: async () => new FakeService() },
  });
  return { plugin, session, calls, setLive: (v: boolean) => (live = v) };
}

export interface Harness {
  controller: ConnectionController;
  service: FakeService;
  logs: string[];
}

export function harness(plugins: FamilyPlugin[], deps: Partial<ControllerDeps> = {}): Harness {
  const service = new FakeService();
  const logs: string[] = [];
  const put = (...args: unknown[]) =>
    logs.push(
      args.map((a) => (a instanceof Error ? a.message : typeof a === 'string' ? a : JSON.stringify(a))).join(' '),
    );
  const controller = new ConnectionController({
    getService: async () => service,
    plugins: () => plugins,
    requirePlugin: (family) => {
      const p = plugins.find((x) => x.key === family);
      if (!p) throw new Error(`[families] no module for family ${DeviceFamily[family]}`);
      return p;
    },
    families: () => plugins,
    loadPlugin: async (family) => {
      const p = plugins.find((x) => x.key === family);
      if (!p) throw new Error(`[families] no module for family ${DeviceFamily[family]}`);
      return p;
    },
    verifyPin: async () => true,
    linkOpeners: async (family) => {
      const connection = plugins.find((x) => x.key === family)?.connection;
      if (!connection?.linkOpeners) throw new Error(`no link openers for family ${DeviceFamily[family]}`);
      return connection.linkOpeners();
    },
    configureLentSeqRange: () => undefined,
    dispatch: () => undefined,
    isDesktop: () => true,
    log: { log: put, warn: put, error: put },
    ...deps,
  });
  return { controller, service, logs };
}
