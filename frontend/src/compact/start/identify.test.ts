import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FamilyPlugin } from '@/sessions';
import {
  identifyAmplifier,
  identifyIssue,
  identifyLine,
  isIdentified,
  nextIdentifyTarget,
  type IdentifyDeps,
  type IdentifyOk,
} from './identify';

const GATE_OK = {
  updateRequired: false,
  appUpdateRequired: false,
  noApprovedFirmware: false,
  requiredVersion: null,
  refusalKind: null,
  gateMessage: null,
};

function rig(over: { connect?: () => Promise<void>; handshake?: () => Promise<unknown>; gate?: object } = {}) {
  const service = {
    connectBle: vi.fn(over.connect ?? (async () => undefined)),
    connectSerial: vi.fn(over.connect ?? (async () => undefined)),
    disconnect: vi.fn(async () => undefined),
  };
  const client = {
    getHandshake: vi.fn(
      over.handshake ??
        (async () => ({ deviceId: 2, firmwareVersion: '26.9.3', protocolVersion: 1, serialNumber: 42 })),
    ),
    handshake: vi.fn(),
    destroy: vi.fn(),
  };
  const plugin = {
    connection: { bleCharacteristics: { txCharacteristicUuid: 'tx', rxCharacteristicUuid: 'rx' } },
    launcher: {
      probe: {
        identifyClient: vi.fn(() => client),
        modelFromDeviceId: (id: number) => id,
        modelLabel: (id: number) => (id === 2 ? 'QZ Grand' : `QZ DSP (id=${id})`),
        firmwareGate: vi.fn(() => ({ ...GATE_OK, ...over.gate })),
      },
    },
  } as unknown as FamilyPlugin;
  const idle = { value: true };
  const deps: IdentifyDeps = {
    plugin,
    transportIdle: () => idle.value,
    awaitReference: vi.fn(async () => undefined),
    stableVersion: () => '26.9.3',
    firmwareModel: () => 'QZ_GRAND',
    newService: async () => service as never,
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    setTimer: (run, ms) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
  };
  return { service, client, plugin, deps, idle };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('identifying an amplifier', () => {
  it('opens Bluetooth, waits 250 ms, reads the handshake with the gate and always closes', async () => {
    const { service, client, deps } = rig();
    const answer = identifyAmplifier({ kind: 'ble', id: 'AA' }, deps, new AbortController().signal);
    await vi.advanceTimersByTimeAsync(249);
    expect(client.getHandshake).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(await answer).toEqual({
      ok: true,
      modelLabel: 'QZ Grand',
      serial: 42,
      firmware: '26.9.3',
      firmwareModel: 'QZ_GRAND',
      ...GATE_OK,
    });
    expect(service.connectBle).toHaveBeenCalledWith({
      deviceId: 'AA',
      txCharacteristicUuid: 'tx',
      rxCharacteristicUuid: 'rx',
    });
    expect(client.destroy).toHaveBeenCalledTimes(1);
    expect(service.disconnect).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a link that does not open', { connect: () => Promise.reject(new Error('no port')) }, 'no port', 'link', 0],
    ['a handshake that fails', { handshake: () => Promise.reject(new Error('CRC')) }, 'CRC', 'handshake', 1],
    [
      'a handshake that never answers',
      { handshake: () => new Promise(() => undefined) },
      'Identify timed out after 6 s',
      'handshake',
      1,
    ],
    [
      'a link that never opens',
      { connect: () => new Promise<void>(() => undefined) },
      'Identify timed out after 6 s',
      'link',
      0,
    ],
  ])('answers a failure at its stage for %s (USB)', async (_name, over, error, stage, disconnects) => {
    const { service, deps } = rig(over);
    const answer = identifyAmplifier({ kind: 'usb', deviceId: 7 }, deps, new AbortController().signal);
    await vi.advanceTimersByTimeAsync(6000);
    expect(await answer).toEqual({ ok: false, error, stage });
    expect(service.connectSerial).toHaveBeenCalledWith({ portName: '7', baudRate: 115200, autoReconnect: false });
    expect(service.disconnect).toHaveBeenCalledTimes(disconnects);
  });

  it('closes a link that opens only after the time limit', async () => {
    let opened = () => undefined as void;
    const late = rig({ connect: () => new Promise<void>((resolve) => (opened = resolve)) });
    const answer = identifyAmplifier({ kind: 'usb', deviceId: 7 }, late.deps, new AbortController().signal);
    await vi.advanceTimersByTimeAsync(6000);
    expect(await answer).toMatchObject({ ok: false, stage: 'link' });
    opened();
    await vi.advanceTimersByTimeAsync(0);
    expect(late.service.disconnect).toHaveBeenCalledTimes(1);
    expect(late.client.getHandshake).not.toHaveBeenCalled();
  });

  it('gives Bluetooth 20 s, stops on a cancel, and answers busy without a link while the transport works', async () => {
    const slow = rig({ handshake: () => new Promise(() => undefined) });
    const timed = identifyAmplifier({ kind: 'ble', id: 'AA' }, slow.deps, new AbortController().signal);
    await vi.advanceTimersByTimeAsync(19999);
    const cancel = new AbortController();
    const aborted = identifyAmplifier({ kind: 'ble', id: 'BB' }, slow.deps, cancel.signal);
    await vi.advanceTimersByTimeAsync(1);
    expect(await timed).toMatchObject({ ok: false, error: 'Identify timed out after 20 s' });
    cancel.abort();
    expect(await aborted).toMatchObject({ ok: false, error: 'Identify aborted', stage: 'link' });
    const busy = rig();
    busy.idle.value = false;
    expect(await identifyAmplifier({ kind: 'usb', deviceId: 1 }, busy.deps, new AbortController().signal)).toEqual({
      ok: false,
      error: 'The connection is in use',
      stage: 'link',
      busy: true,
    });
    expect(busy.service.connectSerial).not.toHaveBeenCalled();
  });
});

describe('identify results on the rows', () => {
  const ok = (over: Partial<IdentifyOk> = {}): IdentifyOk => ({
    ok: true,
    modelLabel: 'QZ Grand',
    serial: 42,
    firmware: '26.8.0',
    firmwareModel: 'QZ_GRAND',
    ...GATE_OK,
    ...over,
  });

  it.each([
    ['probing', 'probing' as const, 'ble' as const, { key: 'app.mobile.launcher.identify.probing' }],
    [
      'found',
      ok(),
      'ble' as const,
      { key: 'app.mobile.launcher.identify.found', params: { serial: '00042', fw: '26.8.0' } },
    ],
    [
      'no Bluetooth link',
      { ok: false as const, error: 'x', stage: 'link' as const },
      'ble' as const,
      { key: 'app.mobile.launcher.identify.noBluetooth' },
    ],
    [
      'no USB port',
      { ok: false as const, error: 'x', stage: 'link' as const },
      'usb' as const,
      { key: 'mobile.launcher.probe.noUsb' },
    ],
    [
      'no answer',
      { ok: false as const, error: 'x', stage: 'handshake' as const },
      'usb' as const,
      { key: 'app.mobile.launcher.identify.noAnswer' },
    ],
  ])('line: %s', (_name, result, kind, line) => {
    expect(identifyLine(result, kind)).toEqual(line);
  });

  it.each([
    ['current firmware', ok(), null, true],
    [
      'below the floor',
      ok({ updateRequired: true, refusalKind: 'floor', gateMessage: 'old' }),
      'mobile.launcher.fwOld',
      false,
    ],
    [
      'below the stable release',
      ok({ updateRequired: true, refusalKind: 'stable', requiredVersion: '26.9.5' }),
      'mobile.launcher.fwStable',
      false,
    ],
    ['no approved firmware', ok({ noApprovedFirmware: true }), 'mobile.launcher.fwNoApproved', false],
    [
      'app too old',
      ok({ appUpdateRequired: true, gateMessage: 'protocol 9' }),
      'mobile.launcher.appUpdateRequired',
      false,
    ],
  ])('issue: %s', (_name, result, key, identified) => {
    const issue = identifyIssue(result, '26.9.2');
    expect(issue?.message.key ?? null).toBe(key);
    expect(isIdentified(result)).toBe(identified);
    if (key === 'mobile.launcher.fwOld') expect(issue?.message.params).toMatchObject({ fw: '26.8.0', min: '26.9.2' });
  });

  it('identifies asked Bluetooth rows first, then USB devices with permission that are not in recovery', () => {
    const usb = [
      { deviceId: 1, hasPermission: false, recovery: false },
      { deviceId: 2, hasPermission: true, recovery: true },
      { deviceId: 3, hasPermission: true, recovery: false },
      { deviceId: 4, hasPermission: true, recovery: false },
    ];
    const base = { asked: ['gone', 'BB'], bleIds: ['AA', 'BB'], usb, results: {}, issues: {} };
    expect(nextIdentifyTarget(base)).toEqual({ kind: 'ble', id: 'BB' });
    expect(nextIdentifyTarget({ ...base, results: { BB: 'probing' } })).toEqual({ kind: 'usb', deviceId: 3 });
    expect(nextIdentifyTarget({ ...base, asked: [], issues: { 'usb:3': {} } })).toEqual({ kind: 'usb', deviceId: 4 });
    expect(nextIdentifyTarget({ ...base, asked: [], results: { 'usb:3': 'probing', 'usb:4': ok() } })).toBeNull();
  });
});
