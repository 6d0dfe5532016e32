import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceModel } from '@/catalog';
import { connectedEndpoints, listEndpoints, resetSessionsForTests } from '@/sessions';
import { createDemoQZConnection, type DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import { GetCmd, NodeID } from '@/devices/zuno/qz/protocol/constants';
import { quietLog, seededRandom } from '@/devices/zuno/qz/testing/rig';
import { ProtocolService } from '@/devices/zuno/qz/transport/protocolService';
import { chainSlaveDropText, SlaveDropNotices } from './dropNotices';
import { QzNodeRegistry } from './nodeRegistry';
import { QZDSPController } from './qzController';
import { QzSession, type QzSessionDeps } from './qzSession';
import { SLAVE_BACKOFF_MS, SlaveBackoff } from './slaveBackoff';

const quietEngine = { log: quietLog };

interface Rig {
  link: DemoQZConnection;
  session: QzSession;
  nodes: QzNodeRegistry;
  logs: string[];
  deps: { awaitManifest: ReturnType<typeof vi.fn>; stableVersion: ReturnType<typeof vi.fn> };
}

const rigs: Rig[] = [];

async function openLink(slaves: Array<'qz_compact' | 'qz_grand'> = []): Promise<DemoQZConnection> {
  const link = createDemoQZConnection('qz_grand', slaves, { random: seededRandom(3) });
  await link.connectSerial({ portName: 'demo', baudRate: 0 });
  return link;
}

function controllerFor(link: DemoQZConnection): QZDSPController {
  return QZDSPController.forConnection(link, undefined, { log: quietLog }, { log: quietLog });
}

async function rig(slaves: Array<'qz_compact' | 'qz_grand'> = [], extra: Partial<QzSessionDeps> = {}): Promise<Rig> {
  const link = await openLink(slaves);
  const nodes = new QzNodeRegistry(quietEngine);
  const logs: string[] = [];
  const put = (...args: unknown[]) =>
    logs.push(args.map((a) => (a instanceof Error ? a.message : String(a))).join(' '));
  const deps = { awaitManifest: vi.fn(async () => undefined), stableVersion: vi.fn(() => null) };
  const session = new QzSession({
    nodes,
    log: { log: put, warn: put },
    manifestOnline: () => false,
    onManifestChange: () => () => undefined,
    ...deps,
    ...extra,
  });
  const r = { link, session, nodes, logs, deps };
  rigs.push(r);
  return r;
}

const until = async (check: () => boolean, ms = 5000) => {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 10));
  }
};

afterEach(async () => {
  for (const r of rigs.splice(0)) {
    r.session.disconnect();
    await r.link.disconnect();
  }
  resetSessionsForTests();
  vi.useRealTimers();
});

describe('QZ session', () => {
  it('attaches slaves from the chain state and detaches the one the chain loses, keeping its unsaved evidence', async () => {
    const { link, session, nodes, logs } = await rig(['qz_compact', 'qz_compact']);
    await session.attach(controllerFor(link), '/dev/ttyACM0', 'serial', false);
    expect(connectedEndpoints().map((e) => e.endpointId)).toEqual([
      'qz:/dev/ttyACM0:master',
      'qz:/dev/ttyACM0:slave',
      'qz:/dev/ttyACM0:slave-1',
    ]);
    expect(logs).toContain('[A2B] node_count=2 → attaching slave 0 (node 0x02)');
    const slave1 = nodes.peek(NodeID.Slave + 1)!;
    const disconnected = vi.fn();
    slave1.on('connected', (p: { connected: boolean }) => !p.connected && disconnected());

    link.chain.setNodeCount(1);
    await until(() => nodes.peek(NodeID.Slave + 1) === null);
    expect(logs).toContain('[A2B] node_count=1 → detaching slave 1');
    expect(disconnected).toHaveBeenCalled();
    expect(listEndpoints().map((e) => e.endpointId)).toEqual(['qz:/dev/ttyACM0:master', 'qz:/dev/ttyACM0:slave']);
    expect(session.isLive()).toBe(true);
  });

  it('refuses a master below the firmware floor before reading its parameters and ends the session', async () => {
    const { link, session, deps } = await rig();
    link.master.config.firmware = '26.9.1';
    link.master.enableRequestLog();
    await expect(session.attach(controllerFor(link), '/dev/ttyACM0', 'serial', false)).rejects.toThrow(
      'Firmware 26.9.1 is too old. Minimum required: 26.9.2. Please update the DSP firmware.',
    );
    expect(deps.awaitManifest).toHaveBeenCalledWith(3000);
    expect(session.lastFirmwareRefusal()).toMatchObject({ kind: 'floor', required: '26.9.2', firmware: '26.9.1' });
    expect(session.isRefusedByGate()).toBe(true);
    expect(listEndpoints()).toEqual([]);
    const requested = link.master.getRequestLog().map((r) => r.cmdLo);
    expect(requested).not.toContain(GetCmd.OutputConfig);
  });

  it('skips every firmware reference check for a demo handle', async () => {
    const { link, session, deps } = await rig();
    await session.attach(controllerFor(link), 'demo:qz', 'serial', false);
    expect(deps.awaitManifest).not.toHaveBeenCalled();
    expect(deps.stableVersion).not.toHaveBeenCalled();
    expect(listEndpoints()[0]).toMatchObject({
      endpointId: 'qz:demo:qz:master',
      displayName: 'QZ Grand · Standalone',
      hydrated: true,
    });
  });

  it('refuses a master that is older than the stable release of its model', async () => {
    const { link, session } = await rig([], { stableVersion: () => '26.9.9' });
    await expect(session.attach(controllerFor(link), '/dev/ttyACM0', 'serial', false)).rejects.toThrow(
      /older than the current release 26\.9\.9/,
    );
    expect(session.lastFirmwareRefusal()).toMatchObject({
      kind: 'stable',
      required: '26.9.9',
      model: DeviceModel.QZ_GRAND,
    });
  });

  it('resumes its session after a reconnect only for the same amplifier', async () => {
    const { link, session, logs } = await rig();
    await session.attach(controllerFor(link), '/dev/ttyACM0', 'serial', false);
    const master = session.master;
    const reconnect = vi.spyOn(master, 'reconnectController');
    const fresh = vi.spyOn(master, 'attachController');

    session.disconnect({ destroyTransport: true, emitDisconnected: false, keepSession: true });
    await session.attach(controllerFor(link), '/dev/ttyACM0', 'serial', true);
    expect(reconnect).toHaveBeenCalledTimes(1);
    expect(fresh).not.toHaveBeenCalled();

    // Another amplifier appears behind the same port.
    session.disconnect({ destroyTransport: true, emitDisconnected: false, keepSession: true });
    await link.disconnect();
    const other = await openLink();
    other.master.global.serialNumber = 42;
    rigs[0].link = other;
    await session.attach(controllerFor(other), '/dev/ttyACM0', 'serial', true);
    expect(reconnect).toHaveBeenCalledTimes(1);
    expect(fresh).toHaveBeenCalledTimes(1);
    expect(logs.some((l) => l.startsWith('[DSP] Reconnected to another amplifier (serial 42'))).toBe(true);
    expect(master.getState().serialNumber).toBe(42);
  });

  it('notes a silent slave, retries it later and drops the notice once it answers', async () => {
    let now = 1_000_000;
    const { link, session, nodes } = await rig(['qz_compact'], { clock: () => now });
    link.chain.slaves[0].setSilent(true);
    await session.attach(controllerFor(link), '/dev/ttyACM0', 'serial', false);
    expect(session.dropNotices()).toEqual([{ slaveIndex: 0, firmware: null, reason: 'noAnswer', required: null }]);
    expect(nodes.peek(NodeID.Slave)).toBeNull();
    link.chain.slaves[0].setSilent(false);
    const reconcile = () => (session as unknown as { queueReconcile(n: number): Promise<void> }).queueReconcile(1);
    // Within the first 10 s the slave is left alone.
    await reconcile();
    expect(nodes.peek(NodeID.Slave)).toBeNull();
    now += 10_001;
    await reconcile();
    expect(nodes.peek(NodeID.Slave)).not.toBeNull();
    expect(session.dropNotices()).toEqual([]);
    expect(connectedEndpoints().map((e) => e.endpointId)).toContain('qz:/dev/ttyACM0:slave');
  }, 30000);
});

describe('slave back-off and notices', () => {
  it('waits 10 s, 30 s, 90 s and then 300 s between tries', () => {
    vi.useFakeTimers();
    const backoff = new SlaveBackoff(() => Date.now());
    const retry = vi.fn();
    const delays = [1, 2, 3, 4, 5].map(() => backoff.failed(0, retry));
    expect(delays).toEqual([10000, 30000, 90000, 300000, 300000]);
    expect(backoff.isWaiting(0)).toBe(true);
    vi.advanceTimersByTime(300000);
    expect(retry).toHaveBeenCalledTimes(1);
    expect(backoff.isWaiting(0)).toBe(false);
    expect(SLAVE_BACKOFF_MS).toHaveLength(4);
  });

  it('does not bring back a dismissed notice for the same slave and firmware, but does for other firmware', () => {
    const notices = new SlaveDropNotices();
    notices.add({ slaveIndex: 0, firmware: '26.9.1', reason: 'floor', required: '26.9.2' });
    notices.dismissAll();
    notices.add({ slaveIndex: 0, firmware: '26.9.1', reason: 'stable', required: '26.9.5' });
    expect(notices.list()).toEqual([]);
    notices.add({ slaveIndex: 0, firmware: '26.9.0', reason: 'floor', required: '26.9.2' });
    expect(notices.list()).toHaveLength(1);
    notices.reset();
    notices.add({ slaveIndex: 0, firmware: '26.9.1', reason: 'floor', required: '26.9.2' });
    expect(notices.list()).toHaveLength(1);
  });

  it.each([
    [{ reason: 'noAnswer', firmware: '26.9.3' }, 'chainSlaveDrop.textNoAnswerFw', { n: 2, fw: '26.9.3' }],
    [{ reason: 'noAnswer', firmware: null }, 'chainSlaveDrop.textNoAnswer', { n: 2 }],
    [{ reason: 'appUpdate', firmware: '99.1.0' }, 'chainSlaveDrop.textAppUpdate', { n: 2, fw: '99.1.0' }],
    [
      { reason: 'stable', firmware: '26.9.3', required: '26.9.5' },
      'chainSlaveDrop.textStable',
      { n: 2, fw: '26.9.3', required: '26.9.5' },
    ],
    [
      { reason: 'noApprovedFirmware', firmware: '26.9.0' },
      'chainSlaveDrop.textNoApproved',
      { n: 2, fw: '26.9.0', min: '26.9.2' },
    ],
    [{ reason: 'floor', firmware: '26.9.0' }, 'chainSlaveDrop.text', { n: 2, fw: '26.9.0', min: '26.9.2' }],
  ] as const)('words %o with %s', (notice, key, params) => {
    expect(
      chainSlaveDropText({ slaveIndex: 1, required: null, ...notice } as Parameters<typeof chainSlaveDropText>[0]),
    ).toEqual({ key, params });
  });
});

describe('QZ controller notifications', () => {
  it('hands a node’s notifications to its view and not to the physical controller once its own node is known', async () => {
    const link = await openLink(['qz_compact', 'qz_compact']);
    const proto = new ProtocolService(link, { log: quietLog });
    try {
      const physical = QZDSPController.createView(proto, NodeID.Slave + 1, QZDSPController.forConnection(link).spec, {
        rc: null,
        displayOta: null,
      });
      const ctl = QZDSPController.forConnection(link, undefined, { log: quietLog });
      expect(ctl.acceptsNode(NodeID.Slave + 1)).toBe(false);
      expect(ctl.acceptsNode(NodeID.Master)).toBe(true);
      expect(physical.acceptsNode(NodeID.Slave + 1)).toBe(true);
      expect(physical.acceptsNode(NodeID.Master)).toBe(false);
      ctl.protocol.setNodeId(NodeID.Master);
      expect(ctl.acceptsNode(NodeID.Slave + 1)).toBe(false);
      expect(ctl.acceptsNode(NodeID.Master)).toBe(true);
      expect(() => ctl.on('nope' as never, () => undefined)).toThrow(
        'QZDSPController: unhandled NotificationKind "nope"',
      );
      ctl.destroy();
    } finally {
      proto.destroy();
      await link.disconnect();
    }
  });
});
