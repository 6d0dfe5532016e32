import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import type { IdentifyClient } from '@/sessions';
import type { ConnectTarget } from '@/desktop/connectTarget';
import { FakeService } from '@/desktop/connection/testing/fakes';
import { LAB_PORT_PATH, recognizeSerialDevice } from '@/desktop/connection/recognition';
import { LauncherModel, type LauncherDeps, type LauncherTimings } from './launcherModel';
import { BLANK_PROBE, probeSerialPort, type ProbeDeps } from './probes';
import { DEFAULT_LAUNCHER_SETTINGS, type LauncherSettings } from './settings';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';

// Generic code reads the family's firmware limits and launcher probe from the registry.
beforeAll(() => registerFakeFamily());

const QZ_USB = { id: '/dev/ttyACM0', name: 'ZUNO QZ', device_type: 'usb', vid: 0x1d50, pid: 0x0094 };
const CP210X = { id: '/dev/ttyUSB0', name: 'CP2102N USB to UART', device_type: 'usb', vid: 0x10c4, pid: 0xea60 };
const QZ_BLE = { id: 'AA:BB:CC:DD:EE:01', name: 'QZ Grand', device_type: 'bluetooth' };

/** Firmware by link (port or Bluetooth id); a link missing here does not answer. */
type Answers = Record<string, string>;

function setup(
  answers: Answers,
  settings: Partial<LauncherSettings> = {},
  windowLabel: string | null = 'main',
  extra: Partial<LauncherDeps> = {},
) {
  const service = new FakeService();
  let link = '';
  const connectSerial = service.connectSerial.bind(service);
  service.connectSerial = async (o) => {
    link = o.portName;
    await connectSerial(o);
  };
  const connectBle = service.connectBle.bind(service);
  service.connectBle = async (o) => {
    link = o.deviceId;
    await connectBle(o);
  };
  const client = () =>
    ({
      getHandshake: async () => {
        const fw = answers[link];
        if (!fw) throw new Error('Request timed out');
        return {
          deviceId: 2,
          firmwareVersion: fw,
          protocolVersion: 1,
          serialNumber: 7,
          bootId: 1,
          vendorId: 1,
          a2bRole: 'standalone',
        };
      },
      handshake: async () => ({
        firmwareVersion: answers[link],
        identity: { deviceId: 2, hwRevision: 3, productionYear: 26, productionMonth: 5, serialNumber: 7 },
      }),
      destroy: () => undefined,
    }) as unknown as IdentifyClient;
  const probes: ProbeDeps = {
    service: async () => service,
    awaitManifest: async () => undefined,
    stableVersion: () => null,
    sleep: async () => undefined,
    clientFor: client,
  };
  const opened: ConnectTarget[] = [];
  const deps: LauncherDeps = {
    probes,
    controller: {
      connectPort: vi.fn(async () => ({})),
      connectQzBle: vi.fn(async () => ({})),
      connectNetwork: vi.fn(async () => ({})),
      connectHid: vi.fn(async () => ({})),
      connectFamilyBle: vi.fn(async () => ({})),
    },
    windowLabel: () => windowLabel,
    listConnections: vi.fn(async () => []),
    openSessionWindow: vi.fn(async (t: ConnectTarget) => void opened.push(t)),
    openUpdateTool: vi.fn(async () => 'opened'),
    focusWindow: vi.fn(async () => true),
    hideLauncher: vi.fn(async () => undefined),
    settings: () => ({ ...DEFAULT_LAUNCHER_SETTINGS, ...settings }),
    devMode: () => false,
    navigate: vi.fn(),
    resizeWindowForApp: vi.fn(async () => undefined),
    updateRoute: (model) => `/update?model=${model}`,
    translate: (key, params) => (params && Object.keys(params).length ? `${key} ${JSON.stringify(params)}` : key),
    ...extra,
  };
  const model = new LauncherModel(deps);
  return { model, service, deps, opened };
}

afterEach(() => vi.restoreAllMocks());

const quiet = () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'debug').mockImplementation(() => undefined);
};

describe('launcher model', () => {
  it('probes the amplifier’s own port on its own, lists a generic bridge, and identifies the bridge only on a click', async () => {
    quiet();
    const { model, service, opened, deps } = setup({ '/dev/ttyACM0': '26.9.3', '/dev/ttyUSB0': '26.9.3' });
    service.devices = [QZ_USB, CP210X];
    await model.scan(false);
    expect(model.get().ports.map((p) => p.id)).toEqual(['/dev/ttyACM0', '/dev/ttyUSB0']);
    expect(service.opened.map((o) => o.portName)).toEqual(['/dev/ttyACM0']);
    expect(model.get().probes.get('/dev/ttyACM0')).toMatchObject({
      connectable: true,
      modelLabel: 'QZ Grand',
      serial: 7,
    });
    expect(model.get().probes.has('/dev/ttyUSB0')).toBe(false);

    const bridgeRow = model.rows('usb').find((r) => r.kind === 'port' && r.port.id === '/dev/ttyUSB0')!;
    await model.click(bridgeRow);
    expect(service.opened.map((o) => o.portName)).toEqual(['/dev/ttyACM0', '/dev/ttyUSB0']);
    expect(opened).toEqual([{ kind: 'serial', port: '/dev/ttyUSB0', family: DeviceFamily.QZ, name: 'QZ Grand' }]);
    expect(deps.hideLauncher).toHaveBeenCalledTimes(1);
  });

  it('sends an amplifier with old firmware to the update tool instead of a session', async () => {
    quiet();
    const { model, service, opened, deps } = setup({ '/dev/ttyACM0': '26.9.0' });
    service.devices = [QZ_USB];
    await model.scan(false);
    expect(model.get().probes.get('/dev/ttyACM0')).toMatchObject({
      connectable: false,
      updateRequired: true,
      requiredVersion: '26.9.2',
      firmwareModel: 'QZ_GRAND',
    });
    await model.click(model.rows('usb')[0]);
    expect(deps.openUpdateTool).toHaveBeenCalledWith('/update?model=QZ_GRAND');
    expect(opened).toEqual([]);
  });

  it('does not open a Bluetooth amplifier with old firmware and adds the own-USB note', async () => {
    quiet();
    const { model, service, opened } = setup({ [QZ_BLE.id]: '26.9.0' });
    service.devices = [QZ_BLE];
    await model.scan(false);
    await model.click(model.rows('usb')[0]);
    expect(opened).toEqual([]);
    expect(model.get().error).toContain('launcher.probe.errUpdateRequired');
    expect(model.get().error).toContain('launcher.probe.errUpdateNeedsOwnUsb');
  });

  it('brings the window forward that already holds a device instead of opening a second session', async () => {
    quiet();
    const { model, service, deps, opened } = setup({ '/dev/ttyACM0': '26.9.3' });
    service.devices = [QZ_USB];
    vi.mocked(deps.listConnections).mockResolvedValue([
      { owner: 'session-x-1', kind: 'serial', handle: '/dev/ttyACM0' },
    ]);
    await model.scan(false);
    expect(service.opened).toEqual([]);
    expect(model.ownerOf('/dev/ttyACM0')).toBe('session-x-1');
    await model.click(model.rows('usb')[0]);
    expect(deps.focusWindow).toHaveBeenCalledWith('session-x-1');
    expect(opened).toEqual([]);
  });

  it('auto-connects once, preferring Bluetooth when asked, and never after a manual rescan', async () => {
    quiet();
    const { model, service, opened } = setup(
      { '/dev/ttyACM0': '26.9.3', [QZ_BLE.id]: '26.9.3' },
      { autoConnect: true, preferredTransport: 'bluetooth' },
    );
    service.devices = [QZ_USB, QZ_BLE];
    await model.scan(true);
    expect(opened).toEqual([]);
    await model.scan(false);
    expect(opened).toEqual([{ kind: 'bluetooth', deviceId: QZ_BLE.id, name: 'QZ Grand' }]);
    await model.scan(false);
    expect(opened).toHaveLength(1);
  });

  it('ends a scan whose steps never answer, marks the silent amplifier, and lets a rescan start', async () => {
    quiet();
    const { deps, service } = setup({});
    service.devices = [QZ_USB, QZ_BLE];
    const never = () => new Promise<never>(() => undefined);
    deps.probes.clientFor = () =>
      ({ getHandshake: never, handshake: never, destroy: () => undefined }) as unknown as IdentifyClient;
    service.startBleScan = never;
    deps.listConnections = vi.fn(never);
    const limits: LauncherTimings = {
      ownershipMs: 20,
      serviceMs: 20,
      listPortsMs: 20,
      serialProbeMs: 20,
      bleScanMs: 20,
      bleProbeMs: 20,
      networkMs: 20,
    };
    const model = new LauncherModel({ ...deps, timings: limits });
    await model.scan(true);
    expect(model.get().scanning).toEqual({ serial: false, ble: false, network: false, hid: false });
    expect(model.get().probes.get(QZ_USB.id)?.errorMessage).toBe('app.launcher.probe.noAnswer');
    expect(model.get().probing.size).toBe(0);

    service.listSerialDevices = never;
    await model.scan(true);
    expect(model.get().scanning).toEqual({ serial: false, ble: false, network: false, hid: false });
    expect(model.get().ports).toEqual([]);
    expect(deps.listConnections).toHaveBeenCalledTimes(2);
  });

  it('connects in this page outside the desktop application and moves to the app', async () => {
    quiet();
    const { model, service, deps } = setup({ '/dev/ttyACM0': '26.9.3' }, {}, null);
    service.devices = [QZ_USB];
    await model.scan(false);
    await model.click(model.rows('usb')[0]);
    expect(deps.controller.connectPort).toHaveBeenCalledWith('/dev/ttyACM0', DeviceFamily.QZ);
    expect(deps.navigate).toHaveBeenCalledWith('/app');
    expect(deps.resizeWindowForApp).toHaveBeenCalled();
  });

  it('shows the row name and message when a window cannot be opened', async () => {
    quiet();
    const { model, service, deps } = setup({ '/dev/ttyACM0': '26.9.3' });
    service.devices = [QZ_USB];
    vi.mocked(deps.openSessionWindow).mockRejectedValue(new Error('window create failed: unknown'));
    await model.scan(false);
    await model.click(model.rows('usb')[0]);
    expect(model.get().error).toBe('QZ Grand: app.failure.connect {"message":"window create failed: unknown"}');
    expect(model.ownerOf('/dev/ttyACM0')).toBeNull();
    expect(model.get().busy).toBeNull();
  });

  describe('USB-HID and other families’ Bluetooth devices', () => {
    const A5 = { path: '/dev/hidraw3', product: 'Quella A5', manufacturer: 'JWX', vid: 0x0525, pid: 0xffff };
    const LOCKED = { ...A5, path: '/dev/hidraw4', product: 'JWX Quella DSP' };
    const HELD = { ...A5, path: '/dev/hidraw5' };
    const QUELLA_BLE = { id: 'AA:BB:CC:DD:EE:07', name: 'JWX Quella A5', device_type: 'bluetooth' };
    const identified = {
      model: 'Quella A5',
      label: 'JWX Quella A5',
      serial: 'S/N 1',
      hwVersion: '1.0.0',
      fwVersion: '1.4.0',
      fwBuild: 10021,
      locked: false,
      error: null,
    };

    let unregister: (() => void) | null = null;
    afterEach(() => {
      unregister?.();
      unregister = null;
    });

    function hidSetup(devMode: boolean, settings: Partial<LauncherSettings> = {}) {
      const identify = vi.fn(async (d: { path: string }) =>
        d.path === LOCKED.path ? { ...identified, locked: true, error: 'password required' } : identified,
      );
      const list = vi.fn(async () => [A5, LOCKED, HELD]);
      // A second family that lists USB-HID devices and claims Bluetooth names, as the Quella family does.
      unregister = registerFakeFamily(
        {
          launcher: { hid: { list, identify } },
          connection: { bleModelOfName: (name) => (name?.includes('Quella') ? 'Quella A5' : null) },
        },
        DeviceFamily.Quella,
      );
      const rig = setup({ [QZ_BLE.id]: '26.9.3' }, settings, 'main', {
        devMode: () => devMode,
        listConnections: vi.fn(async () => [{ owner: 'session-b', kind: 'hid', handle: HELD.path }]),
      });
      rig.service.devices = [QZ_BLE, QUELLA_BLE];
      return { ...rig, identify, list };
    }

    it('lists them in developer mode, identifies the unowned ones, and opens each kind as its target', async () => {
      quiet();
      const { model, identify, opened } = hidSetup(true);
      await model.scan(true);
      expect(model.rows('usb').map((r) => `${r.kind}:${LauncherModel.handleOf(r)}`)).toEqual([
        `handshakeBle:${QZ_BLE.id}`,
        `hid:${A5.path}`,
        `hid:${LOCKED.path}`,
        `hid:${HELD.path}`,
        `familyBle:${QUELLA_BLE.id}`,
      ]);
      expect(identify.mock.calls.map(([d]) => d.path)).toEqual([A5.path, LOCKED.path]);
      expect(model.get().hidProbes.get(LOCKED.path)).toMatchObject({ locked: true });
      // The other family's Bluetooth device is not identified as a QZ amplifier.
      expect(model.get().probes.has(QZ_BLE.id)).toBe(true);
      expect(model.get().probes.has(QUELLA_BLE.id)).toBe(false);

      const rows = model.rows('usb');
      await model.click(rows.find((r) => r.kind === 'hid')!);
      await model.click(rows.find((r) => r.kind === 'familyBle')!);
      expect(opened).toEqual([
        { kind: 'hid', path: A5.path, family: DeviceFamily.Quella, name: 'Quella A5' },
        { kind: 'familyBle', deviceId: QUELLA_BLE.id, family: DeviceFamily.Quella, name: 'JWX Quella A5' },
      ]);
      expect(model.rowName(rows.find((r) => r.kind === 'hid')!)).toBe('JWX Quella A5');
    });

    it('outside developer mode lists no USB-HID device and keeps every Bluetooth device a QZ row', async () => {
      quiet();
      const { model, list } = hidSetup(false);
      await model.scan(true);
      expect(list).not.toHaveBeenCalled();
      expect(model.rows('usb').map((r) => r.kind)).toEqual(['handshakeBle', 'handshakeBle']);
    });

    it.each([
      ['usb', { kind: 'hid', path: A5.path, family: DeviceFamily.Quella, name: 'Quella A5' }],
      ['bluetooth', { kind: 'bluetooth', deviceId: QZ_BLE.id, name: 'QZ Grand' }],
    ] as const)('auto-connects with preference %s to the first unlocked, unowned device', async (preferred, target) => {
      quiet();
      const { model, opened } = hidSetup(true, { autoConnect: true, preferredTransport: preferred });
      await model.scan(false);
      expect(opened).toEqual([target]);
    });
  });

  describe('in a plain browser, where a port is listed only after the user granted it', () => {
    const chooser = (outcome: 'grant' | 'cancel' | 'refuse') => {
      const { model, service } = setup({ '/dev/ttyACM0': '26.9.3' }, {}, null);
      const calls: boolean[] = [];
      service.scanTransports = vi.fn(async ({ interactive }: { interactive: boolean }) => {
        calls.push(interactive);
        if (outcome === 'grant') service.devices = [QZ_USB];
        if (outcome === 'cancel') throw new DOMException('No port selected by the user.', 'NotFoundError');
        if (outcome === 'refuse') throw new DOMException('Must be handling a user gesture.', 'SecurityError');
      });
      return { model, service, calls };
    };

    it('asks the browser’s choosers only on a rescan, within the click itself, then lists and probes the granted port', async () => {
      quiet();
      const { model, service, calls } = chooser('grant');
      await model.scan(false);
      expect(calls).toEqual([]);
      expect(model.get().ports).toEqual([]);
      const rescan = model.scan(true);
      // Nothing awaited yet: the browser still sees the user's click.
      expect(calls).toEqual([true]);
      await rescan;
      expect(model.get().ports.map((p) => p.id)).toEqual(['/dev/ttyACM0']);
      expect(service.opened.map((o) => o.portName)).toEqual(['/dev/ttyACM0']);
      expect(model.get().probes.get('/dev/ttyACM0')).toMatchObject({ connectable: true });
      expect(model.get().error).toBeNull();
    });

    it.each([
      ['cancel', null],
      ['refuse', 'app.failure.grant {"message":"Must be handling a user gesture."}'],
    ] as const)('a chooser that ends with %s leaves the error line %j and the scan goes on', async (outcome, error) => {
      quiet();
      const { model, service, calls } = chooser(outcome);
      service.devices = [QZ_BLE];
      await model.scan(false);
      await model.scan(true);
      expect(calls).toEqual([true]);
      expect(model.get().error).toBe(error);
      expect(model.get().ports).toEqual([]);
      expect(model.get().handshakeBle.map((d) => d.id)).toEqual([QZ_BLE.id]);
    });
  });

  describe('a family reached over the network', () => {
    // A loopback endpoint: tests never reach for a real amplifier's address.
    const ENDPOINT = { host: '127.0.0.1', port: 4555 };
    let unregister: (() => void) | null = null;
    afterEach(() => {
      unregister?.();
      unregister = null;
    });

    function networkSetup(owners: Array<{ owner: string; kind: string; handle: string }>) {
      const probeNetwork = vi.fn(async (_service: unknown, host: string, port: number) => ({
        host,
        port,
        responded: true,
        ssid: 'AMP-5G',
      }));
      unregister = registerFakeFamily(
        { connection: { wifiEndpoint: () => ENDPOINT }, launcher: { probeNetwork } },
        DeviceFamily.Morvik,
      );
      const rig = setup({}, { autoConnect: true }, 'main', { listConnections: vi.fn(async () => owners) });
      return { ...rig, probeNetwork };
    }

    it.each([
      ['answers at its endpoint', [], 1, [{ kind: 'wifi', ...ENDPOINT }]],
      ['is held by another window', [{ owner: 'session-w', kind: 'wifi', handle: '127.0.0.1:4555' }], 0, []],
    ] as const)('lists the device that %s and opens it on its own when free', async (_, owners, probes, opened) => {
      quiet();
      const rig = networkSetup([...owners]);
      await rig.model.scan(false);
      expect(rig.probeNetwork).toHaveBeenCalledTimes(probes);
      if (probes) expect(rig.probeNetwork).toHaveBeenCalledWith(rig.service, ENDPOINT.host, ENDPOINT.port);
      const row = rig.model.rows('usb').at(-1)!;
      expect(row).toMatchObject({ family: DeviceFamily.Morvik, info: { ...ENDPOINT, responded: true } });
      expect(rig.model.rowName(row)).toBe(probes ? 'AMP-5G' : 'ZUNO Morvik');
      expect(rig.opened).toEqual(opened);
    });

    it('connects in this page through the controller with the answered endpoint', async () => {
      quiet();
      unregister = registerFakeFamily(
        {
          connection: { wifiEndpoint: () => ENDPOINT },
          launcher: { probeNetwork: async (_s, host, port) => ({ host, port, responded: true }) },
        },
        DeviceFamily.Morvik,
      );
      const { model, deps } = setup({}, {}, null);
      await model.scan(true);
      await model.click(model.rows('usb').at(-1)!);
      expect(deps.controller.connectNetwork).toHaveBeenCalledWith(ENDPOINT.host, ENDPOINT.port);
    });
  });

  describe('serial identification order', () => {
    /** Families that identify their own devices, in the order tried; each answers on the ports it lists. */
    function identifiers(answers: Record<string, readonly string[]>, calls: string[]) {
      return [DeviceFamily.Dravo, DeviceFamily.Quella].map((family) => ({
        family,
        identify: async (_service: unknown, port: string) => {
          calls.push(`${DeviceFamily[family]}:${port}`);
          return (answers[DeviceFamily[family]] ?? []).includes(port)
            ? { ...BLANK_PROBE, connectable: true, family }
            : null;
        },
      }));
    }

    it.each([
      ['the first family that answers', {}, { Quella: ['/dev/ttyUSB0'] }, ['Dravo', 'Quella'], DeviceFamily.Quella],
      ['the QZ after every family', {}, {}, ['Dravo', 'Quella', 'QZ'], DeviceFamily.QZ],
      ['only the hinted family', { family: DeviceFamily.Quella }, {}, ['Quella'], null],
      ['only the QZ when hinted', { family: DeviceFamily.QZ }, { Dravo: ['/dev/ttyUSB0'] }, ['QZ'], DeviceFamily.QZ],
    ] as const)('tries %s', async (_, hint, answers, tried, family) => {
      quiet();
      const calls: string[] = [];
      const { deps } = setup({ '/dev/ttyUSB0': '26.9.3' });
      const clientFor = deps.probes.clientFor;
      const probes: ProbeDeps = {
        ...deps.probes,
        serialIdentifiers: identifiers(answers, calls),
        clientFor: (service, bluetooth) => {
          calls.push('QZ:/dev/ttyUSB0');
          return clientFor(service, bluetooth);
        },
      };
      const recognised = 'family' in hint ? ({ family: hint.family } as never) : null;
      const probe = await probeSerialPort(probes, '/dev/ttyUSB0', recognised);
      expect(calls.map((c) => c.split(':')[0])).toEqual(tried);
      expect(probe?.family ?? null).toBe(family);
    });

    it.each([
      ['a Dravo simulator: the QZ, then the other families', {}, ['QZ', 'Dravo'], DeviceFamily.Dravo, true],
      ['a QZ simulator: the QZ alone', { [LAB_PORT_PATH]: '26.9.3' }, ['QZ'], DeviceFamily.QZ, true],
      ['nothing that answers: the QZ failure', {}, ['QZ', 'Dravo', 'Quella'], DeviceFamily.QZ, false],
    ] as const)('on the laboratory port, %s', async (_, firmware, tried, family, connectable) => {
      quiet();
      const calls: string[] = [];
      const { deps } = setup({ ...firmware });
      const clientFor = deps.probes.clientFor;
      const probes: ProbeDeps = {
        ...deps.probes,
        serialIdentifiers: identifiers(
          connectable && family === DeviceFamily.Dravo ? { Dravo: [LAB_PORT_PATH] } : {},
          calls,
        ),
        clientFor: (service, bluetooth) => {
          calls.push('QZ:lab');
          return clientFor(service, bluetooth);
        },
      };
      const probe = await probeSerialPort(probes, LAB_PORT_PATH, recognizeSerialDevice({ id: LAB_PORT_PATH }));
      expect(calls.map((c) => c.split(':')[0])).toEqual(tried);
      expect(probe).toMatchObject({ family, connectable });
    });
  });
});
