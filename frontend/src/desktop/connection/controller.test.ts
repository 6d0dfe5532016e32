import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { clearRebootWindow, expectReboot, rebootWindowState } from '@/desktop/deviceSession/rebootWindow';
import { ATTEMPT_IN_PROGRESS, type LinkBridgeLike } from './controller';
import { fakePlugin, FakeService, harness } from './testing/fakes';

const QZ_USB = { vid: 0x1d50, pid: 0x0094, device_type: 'usb' };
const CP210X = { vid: 0x10c4, pid: 0xea60, device_type: 'usb' };

beforeEach(() => {
  vi.useFakeTimers();
  clearRebootWindow();
});

afterEach(() => {
  clearRebootWindow();
  vi.useRealTimers();
});

const deferred = <T = void>() => {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
};

describe('connect operations', () => {
  it('refuses a second connect while the first runs and leaves the first untouched', async () => {
    const gate = deferred<object>();
    const qz = fakePlugin(DeviceFamily.QZ, { attach: () => gate.promise });
    const { controller } = harness([qz.plugin]);
    const first = controller.connectPort('/dev/ttyACM0', DeviceFamily.QZ);
    await vi.advanceTimersByTimeAsync(0);
    await expect(controller.connectPort('/dev/ttyACM1', DeviceFamily.QZ)).rejects.toThrow(ATTEMPT_IN_PROGRESS);
    gate.resolve({ id: 'controller' });
    await expect(first).resolves.toEqual({ id: 'controller' });
    expect(qz.session.attach).toHaveBeenCalledTimes(1);
    expect(controller.target()).toEqual({ family: DeviceFamily.QZ, kind: 'serial', handle: '/dev/ttyACM0' });
  });

  it('takes a serial device whose family probes all fail as QZ and reopens it at the QZ speed', async () => {
    const dravo = fakePlugin(DeviceFamily.Dravo, { probeSerial: async () => false });
    const qz = fakePlugin(DeviceFamily.QZ);
    const { controller, service, logs } = harness([qz.plugin, dravo.plugin]);
    await controller.connectPort('/dev/ttyUSB3');
    expect(service.opened).toEqual([
      { portName: '/dev/ttyUSB3', baudRate: 38400 },
      { portName: '/dev/ttyUSB3', baudRate: 0 },
    ]);
    expect(logs).toContain('[DSP] Port connect: /dev/ttyUSB3 → QZ (probed)');
    expect(qz.calls).toContain('attach:/dev/ttyUSB3:fresh');
  });

  it('refuses a manual QZ pick when a Dravo answers on the port', async () => {
    const dravo = fakePlugin(DeviceFamily.Dravo, { probeSerial: async () => true });
    const qz = fakePlugin(DeviceFamily.QZ);
    const { controller, service } = harness([qz.plugin, dravo.plugin]);
    await expect(controller.connectManual(DeviceFamily.QZ, '/dev/ttyUSB0')).rejects.toThrow(
      'The device on /dev/ttyUSB0 answers as a Dravo DSP — pick Dravo, or use automatic detection.',
    );
    expect(service.connected).toBe(false);
    expect(qz.session.attach).not.toHaveBeenCalled();
  });

  it('never lends a link of a family that does not lend its links', async () => {
    const qz = fakePlugin(DeviceFamily.QZ, { lends: true });
    const { controller } = harness([qz.plugin]);
    const connection = new FakeService();
    const closed = vi.spyOn(connection, 'disconnect');
    const bridge: LinkBridgeLike = {
      connection,
      attach: async () => ({ family: DeviceFamily.Dravo, kind: 'serial', handle: 'COM3' }),
    };
    await expect(controller.connectLinked(bridge)).rejects.toThrow('a Dravo link cannot be shared between windows');
    expect(closed).toHaveBeenCalled();
  });

  it.each([
    ['lends', true, 'serial'],
    ['does not lend', false, null],
  ] as const)('offers its own link to other windows only when its family %s its links', async (_, lends, kind) => {
    const qz = fakePlugin(DeviceFamily.QZ, { lends });
    const { controller } = harness([qz.plugin]);
    await controller.connectPort('/dev/ttyACM0', DeviceFamily.QZ);
    expect(controller.describeShareableLink()?.kind ?? null).toBe(kind);
  });

  it('tears down in order: before-disconnect hooks, detach, then the link', async () => {
    const qz = fakePlugin(DeviceFamily.QZ);
    const { controller, service, logs } = harness([qz.plugin]);
    await controller.connectPort('/dev/ttyACM0', DeviceFamily.QZ);
    await controller.disconnectDevice();
    expect(qz.calls.slice(-2)).toEqual(['beforeDisconnect', 'detach']);
    expect(service.connected).toBe(false);
    expect(controller.target().handle).toBeNull();
    expect(logs.at(-1)).toBe('[DSP] Disconnected from hardware');
  });
});

describe('automatic connects', () => {
  it('backs off 1, 2, 4, 8, 16 s and then every 30 s', async () => {
    const { controller, logs } = harness([fakePlugin(DeviceFamily.QZ).plugin]);
    await controller.connectHardware();
    for (let i = 0; i < 7; i++) await vi.advanceTimersByTimeAsync(30000);
    const delays = logs
      .filter((l) => l.startsWith('[DSP] Scheduling reconnect'))
      .map((l) => Number(/in (\d+)ms/.exec(l)![1]));
    expect(delays.slice(0, 8)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000]);
  });

  it('opens only recognised ports on its own: a generic USB bridge is left for the user', async () => {
    const qz = fakePlugin(DeviceFamily.QZ);
    const { controller, service, logs } = harness([qz.plugin]);
    service.devices = [{ id: '/dev/ttyUSB0', name: 'CP2102 USB to UART', ...CP210X }];
    await controller.connectHardware();
    expect(service.opened).toEqual([]);
    expect(logs).toContain('[DSP] No USB ZUNO device found — waiting (BT requires explicit picker on LauncherPage)');
    service.devices.push({ id: '/tmp/zuno-lab-dsp', name: 'ZUNO LAB DSP', device_type: 'usb' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(service.opened.map((o) => o.portName)).toContain('/tmp/zuno-lab-dsp');
    expect(qz.calls).toContain('attach:/tmp/zuno-lab-dsp:resync');
  });

  it('does not take the device for QZ when the family probe could not use the link', async () => {
    const failure = Object.assign(new Error('probe write failed'), { name: 'FamilyDetectionError' });
    const dravo = fakePlugin(DeviceFamily.Dravo, { probeSerial: () => Promise.reject(failure) });
    const qz = fakePlugin(DeviceFamily.QZ);
    const { controller, service, logs } = harness([qz.plugin, dravo.plugin]);
    service.devices = [{ id: '/dev/ttyACM0', ...QZ_USB }];
    await controller.connectHardware();
    expect(logs).toContain('[DSP] Family probe failed on the link itself — not assuming QZ: probe write failed');
    expect(qz.session.attach).not.toHaveBeenCalled();
    expect(service.connected).toBe(false);
    expect(logs.at(-1)).toBe('[DSP] Scheduling reconnect attempt 1 in 1000ms');
  });
});

describe('link loss and quick reconnect', () => {
  async function connected(options: Parameters<typeof fakePlugin>[1] = {}) {
    const qz = fakePlugin(DeviceFamily.QZ, options);
    const h = harness([qz.plugin]);
    h.service.devices = [{ id: '/dev/ttyACM0', ...QZ_USB }];
    await h.controller.connectPort('/dev/ttyACM0', DeviceFamily.QZ);
    const lost = vi.fn();
    const stop = h.controller.watchLinkLoss({ onLinkLost: lost });
    await vi.advanceTimersByTimeAsync(0);
    return { ...h, qz, lost, stop };
  }

  it('finds the amplifier again under the new name of a re-enumerated port', async () => {
    const { controller, service, logs, qz, lost } = await connected();
    const resetsBefore = qz.session.reset.mock.calls.length;
    service.devices = [{ id: '/dev/ttyACM1', ...QZ_USB }];
    service.loseLink();
    await vi.advanceTimersByTimeAsync(0);
    expect(logs).toContain('[DSP] Quick reconnect: cached port /dev/ttyACM0 gone, re-resolved to /dev/ttyACM1');
    expect(logs).toContain('[DSP] Quick reconnect succeeded on attempt 1 (family=QZ)');
    expect(qz.calls).toEqual(expect.arrayContaining(['suspend', 'attach:/dev/ttyACM1:quick-reconnect']));
    expect(qz.session.reset.mock.calls.length).toBe(resetsBefore);
    expect(controller.target().handle).toBe('/dev/ttyACM1');
    expect(lost).not.toHaveBeenCalled();
  });

  it('gives up after six attempts a second apart and returns to the launcher', async () => {
    const { service, logs, qz, lost } = await connected();
    service.devices = [];
    service.failing.add('/dev/ttyACM0');
    service.loseLink();
    await vi.advanceTimersByTimeAsync(4999);
    expect(lost).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(10);
    expect(logs.filter((l) => /Quick reconnect attempt \d+\/6 to/.test(l))).toHaveLength(6);
    expect(logs).toContain('[DSP] Quick reconnect failed → returning to launcher');
    expect(qz.calls).toContain('abandon');
    expect(lost).toHaveBeenCalledTimes(1);
  });

  it('keeps trying past six attempts while an expected reboot runs, then lets the wizard show the time-out', async () => {
    const { service, logs, lost } = await connected();
    service.devices = [];
    service.failing.add('/dev/ttyACM0');
    expectReboot(20000);
    service.loseLink();
    await vi.advanceTimersByTimeAsync(12000);
    expect(logs.some((l) => l.includes('attempt 10/reboot window'))).toBe(true);
    expect(rebootWindowState()).toBe('waiting');
    await vi.advanceTimersByTimeAsync(10000);
    expect(logs).toContain('[DSP] Device did not come back from the expected reboot → the wizard shows the timeout');
    expect(rebootWindowState()).toBe('timedOut');
    expect(lost).not.toHaveBeenCalled();
  });

  it('stops at once when the firmware gate refuses the device that came back', async () => {
    let comeback = false;
    const { service, logs, lost, qz, controller } = await connected({
      attach: async () => {
        if (comeback)
          throw new Error('Firmware 26.9.1 is too old. Minimum required: 26.9.2. Please update the DSP firmware.');
        return {};
      },
      refused: () => comeback,
    });
    comeback = true;
    expectReboot(60000);
    service.loseLink();
    await vi.advanceTimersByTimeAsync(0);
    expect(qz.session.attach).toHaveBeenCalledTimes(2);
    expect(logs).toContain('[DSP] Quick reconnect refused by the firmware gate — final, no more attempts');
    expect(logs).toContain('[DSP] Quick reconnect refused by the firmware gate → returning to launcher');
    expect(rebootWindowState()).toBe('idle');
    expect(controller.target().handle).toBeNull();
    expect(lost).toHaveBeenCalledTimes(1);
  });

  it('ignores the shared service going down while a simulated device is active', async () => {
    const qz = fakePlugin(DeviceFamily.QZ);
    const { controller, service, logs } = harness([qz.plugin]);
    await controller.connectDemo(DeviceFamily.QZ, {});
    const lost = vi.fn();
    controller.watchLinkLoss({ onLinkLost: lost });
    await vi.advanceTimersByTimeAsync(0);
    service.loseLink();
    await vi.advanceTimersByTimeAsync(0);
    expect(logs).toContain(
      '[DSP] Ignoring shared-service disconnect — active connection is a separate instance (probe finished while demo active)',
    );
    expect(controller.isDemoConnection()).toBe(true);
    expect(lost).not.toHaveBeenCalled();
  });

  it('returns a linked window to the launcher when its owner’s link goes', async () => {
    const qz = fakePlugin(DeviceFamily.QZ, { lends: true });
    const { controller, logs } = harness([qz.plugin]);
    const lent = new FakeService();
    await controller.connectLinked({
      connection: lent,
      attach: async () => ({ family: DeviceFamily.QZ, kind: 'serial', handle: 'COM3' }),
    });
    const lost = vi.fn();
    controller.watchLinkLoss({ onLinkLost: lost });
    lent.loseLink();
    await vi.advanceTimersByTimeAsync(0);
    expect(logs).toContain("[DSP] Linked window lost its owner's link → returning to launcher");
    expect(lost).toHaveBeenCalledTimes(1);
    expect(controller.isLinkedConnection()).toBe(false);
  });
});
