import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { CONNECTION_EVENTS } from '@/devices/connection';
import { FaultyLink } from '@/devices/demo/faultyLink';
import { createDemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import { NtfCmd, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  ConnectionLostError,
  DeviceStatusError,
  isConnectionLost,
  isRetryableAfterReconnect,
  NodeDetachedError,
  ProtocolBusyError,
  UnknownCommandError,
} from '@/devices/zuno/qz/protocol/errors';
import { buildFrame } from '@/devices/zuno/qz/protocol/frame';
import { decodeEventSync } from '@/devices/zuno/qz/protocol/sessionRecords';
import { closeQzRig, openQzRig, quietLog, type QzRig } from '@/devices/zuno/qz/testing/rig';
import { ProtocolService } from './protocolService';

/** Settles a promise into its value or its error, so that rejections are never left unhandled. */
function settle<T>(p: Promise<T>): { result: () => T | Error | undefined; done: () => boolean } {
  let value: T | Error | undefined;
  let finished = false;
  p.then(
    (v) => {
      value = v;
      finished = true;
    },
    (e: unknown) => {
      value = e as Error;
      finished = true;
    },
  );
  return { result: () => value, done: () => finished };
}

function spyLog() {
  const warnings: string[] = [];
  return {
    warnings,
    log: { ...quietLog, warn: (...args: unknown[]) => warnings.push(args.map(String).join(' ')) },
  };
}

let rig: QzRig;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(async () => {
  if (rig) await closeQzRig(rig);
  vi.useRealTimers();
});

describe('ProtocolService against the simulated amplifier', () => {
  it('reads and writes, and traces both directions', async () => {
    rig = await openQzRig();
    expect(Array.from(await rig.proto.sendGet(35))).toEqual([80]);
    expect(await rig.proto.sendSet(35, [96])).toBe(ResponseStatus.OK);
    expect(Array.from(await rig.proto.sendGet(35))).toEqual([96]);
    const trace = rig.trace.getEntries().map((e) => [e.type, e.label, e.detail]);
    expect(trace.slice(0, 4)).toEqual([
      ['tx', '→ MasterVolume', 'seq=1 0B'],
      ['rx', '← MasterVolume', 'seq=1 1B'],
      ['tx', '→ SET:MasterVolume', 'seq=2 1B'],
      ['rx', '← GET:0xfe', 'seq=2 1B'],
    ]);
  });

  it('resends a Busy non-state SET twice, after 75 and 150 ms, then throws', async () => {
    rig = await openQzRig();
    rig.link.master.enableRequestLog();
    rig.link.master.failCommand(1, SetCmd.MuteSPK, ResponseStatus.Busy, 3);
    const call = settle(rig.proto.sendSet(SetCmd.MuteSPK, [0, 1], 1));
    await vi.advanceTimersByTimeAsync(74);
    expect(rig.link.master.getRequestLog()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(rig.link.master.getRequestLog()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(150);
    expect(call.done()).toBe(true);
    expect(rig.link.master.getRequestLog()).toHaveLength(3);
    const error = call.result();
    expect(error).toBeInstanceOf(ProtocolBusyError);
    expect(error).toMatchObject({ retryable: true, message: 'Firmware returned ACK_BUSY for 0x0182 — retry later' });
  });

  it('never resends a Busy state SET answered by the node it addressed', async () => {
    rig = await openQzRig();
    rig.link.master.enableRequestLog();
    rig.link.master.failCommand(1, SetCmd.OutputEQ, ResponseStatus.Busy, 1);
    const error = await rig.proto.sendSet(SetCmd.OutputEQ, [0, 1, 0, 0, 0, 0, 0, 0, 0, 0], 1).catch((e: unknown) => e);
    expect(error).toMatchObject({
      name: 'ProtocolBusyError',
      retryable: false,
      message: 'Firmware returned ACK_BUSY for 0x0140 — it may have applied part of the command, so it is not resent',
    });
    expect(rig.link.master.getRequestLog()).toHaveLength(1);
  });

  it('resends a request the chain master refused with Busy for its slave', async () => {
    rig = await openQzRig({ slaves: ['qz_grand'] });
    rig.link.holdForward(1);
    const get = settle(rig.proto.sendGet(35, [], 2));
    await vi.advanceTimersByTimeAsync(75);
    expect(Array.from(get.result() as Uint8Array)).toEqual([80]);
  });

  it('sends a normal GET up to four times to a silent amplifier, and a slow command once', async () => {
    rig = await openQzRig();
    rig.link.master.enableRequestLog();
    rig.link.master.setSilent(true);
    const get = settle(rig.proto.sendGet(35));
    await vi.advanceTimersByTimeAsync(4 * 1500 + 150 + 300 + 450 - 1);
    expect(get.done()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((get.result() as Error).message).toBe('Timeout waiting for response to 0x0023 (seqId=4)');
    expect(rig.link.master.getRequestLog()).toHaveLength(4);

    rig.link.master.clearRequestLog();
    const save = settle(rig.proto.sendCommand(0, 4, [1]));
    await vi.advanceTimersByTimeAsync(5000);
    expect((save.result() as Error).message).toBe('Timeout waiting for response to 0x0004 (seqId=5)');
    expect(rig.link.master.getRequestLog()).toHaveLength(1);
  });

  it.each([
    ['SET BTControl (clear pairings) even with an explicit budget', SetCmd.BTControl, [3], 3],
    ['SET DSPReset', SetCmd.DSPReset, [], undefined],
    ['SET TestEvent', SetCmd.TestEvent, [1], undefined],
    ['SET BTNext', SetCmd.BTNext, [], undefined],
  ])('never resends a momentary command after a time-out: %s', async (_name, code, payload, budget) => {
    rig = await openQzRig();
    rig.link.master.enableRequestLog();
    rig.link.master.setSilent(true);
    const call = settle(rig.proto.sendSet(code, payload, 1, undefined, budget));
    await vi.advanceTimersByTimeAsync(10000);
    expect((call.result() as Error).message).toMatch(/^Timeout waiting for response/);
    expect(rig.link.master.getRequestLog()).toHaveLength(1);
  });

  it('logs a late reply as having no pending request; the retry succeeds', async () => {
    const { warnings, log } = spyLog();
    rig = await openQzRig({ protocol: { log } });
    rig.faulty.faultNextIncoming({ kind: 'delay', ms: 1600 });
    const get = settle(rig.proto.sendGet(35));
    await vi.advanceTimersByTimeAsync(1600);
    expect(get.done()).toBe(false);
    expect(warnings.some((w) => w.includes('No pending request for seq=1 cmd=0x0023 (pending: )'))).toBe(true);
    await vi.advanceTimersByTimeAsync(150);
    expect(Array.from(get.result() as Uint8Array)).toEqual([80]);
    expect(warnings.some((w) => w.includes('0x0023 failed (transient 1/3) — retrying:'))).toBe(true);
  });

  it.each([
    ['a corrupted reply', { kind: 'corrupt' as const }],
    ['a lost reply', { kind: 'drop' as const }],
  ])('recovers from %s by a transient retry', async (_name, fault) => {
    rig = await openQzRig();
    rig.faulty.faultNextIncoming(fault);
    const get = settle(rig.proto.sendGet(0));
    await vi.advanceTimersByTimeAsync(1500 + 150);
    expect(Array.from(get.result() as Uint8Array)).toEqual([0x32, 0x36, 0x30, 0x39, 0x30, 0x33]);
  });

  it('resends a request whose frame was lost on the way out', async () => {
    rig = await openQzRig();
    rig.link.master.enableRequestLog();
    rig.faulty.dropNextWrites(1);
    const get = settle(rig.proto.sendGet(35));
    await vi.advanceTimersByTimeAsync(1500 + 150);
    expect(Array.from(get.result() as Uint8Array)).toEqual([80]);
    expect(rig.faulty.written).toHaveLength(2);
    expect(rig.link.master.getRequestLog()).toHaveLength(1);
  });

  it('works with replies split into single bytes, duplicated or behind garbage', async () => {
    const { warnings, log } = spyLog();
    rig = await openQzRig({ protocol: { log } });
    rig.faulty.setIncomingFault({ kind: 'bytewise' });
    expect(await rig.proto.getVersion()).toBe('26.9.3');
    rig.faulty.setIncomingFault({ kind: 'split', at: [3, 9] });
    expect((await rig.proto.keepAlive()).bootId).toBe(66);
    rig.faulty.setIncomingFault({ kind: 'garbage', bytes: [1, 2, 3] });
    expect(Array.from(await rig.proto.sendGet(35))).toEqual([80]);
    rig.faulty.setIncomingFault({ kind: 'duplicate' });
    expect(Array.from(await rig.proto.sendGet(35))).toEqual([80]);
    expect(warnings.filter((w) => w.includes('No pending request'))).toHaveLength(1);
  });

  it('turns the "unknown command" frame into UnknownCommandError, reports it and does not retry', async () => {
    const reported: Array<[number, number | undefined]> = [];
    rig = await openQzRig({ protocol: { onUnknownCommand: (cmd, node) => reported.push([cmd, node]) } });
    rig.link.master.enableRequestLog();
    rig.link.master.failWithErrorFrame(0, 174);
    const error = await rig.proto.sendGet(174, [0], 1).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(UnknownCommandError);
    expect((error as Error).message).toBe(
      'Firmware does not recognize command 0x00ae (Error_Msg 0x00EE) — firmware too old for this feature?',
    );
    expect(reported).toEqual([[174, 1]]);
    expect(rig.link.master.getRequestLog()).toHaveLength(1);
    rig.link.master.setErrorFrameMode(true);
    await expect(rig.cmds.copySlot(0, 1)).resolves.toBeUndefined();
    await expect(rig.proto.sendSet(99, [])).rejects.toBeInstanceOf(UnknownCommandError);
  });

  it('turns acknowledge replies to a GET into DeviceStatusError and checks reply commands', async () => {
    rig = await openQzRig();
    rig.link.master.failCommand(0, 35, ResponseStatus.FlashError, 1);
    const error = await rig.proto.sendGet(35).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DeviceStatusError);
    expect((error as Error).message).toBe('MasterVolume failed: device returned status 0x05');
  });

  it('refuses a reply that carries another command', async () => {
    const listeners: Array<(payload: unknown) => void> = [];
    const link = {
      on: (event: string, h: (payload: unknown) => void) => {
        if (event === CONNECTION_EVENTS.DATA) listeners.push(h);
      },
      off: () => undefined,
      write: async (bytes: Uint8Array) => {
        const reply = buildFrame({ cmdHi: 0, cmdLo: 36, nodeId: 1, seqId: (bytes[6] << 8) | bytes[7], payload: [1] });
        queueMicrotask(() => listeners.forEach((h) => h({ data: reply })));
      },
    };
    const proto = new ProtocolService(link, { log: quietLog, commandLog: new CommandLog() });
    await expect(proto.sendGet(35)).rejects.toThrow('Unexpected response for MasterVolume: got RoutingAll');
    proto.destroy();
  });

  it('fails pending requests when the link drops and refuses new ones until it is back', async () => {
    rig = await openQzRig();
    rig.link.master.setSilent(true);
    const pending = settle(rig.proto.sendGet(35));
    const queued = settle(rig.proto.sendGet(0));
    await vi.advanceTimersByTimeAsync(10);
    rig.faulty.raise(CONNECTION_EVENTS.RECONNECTING);
    await vi.advanceTimersByTimeAsync(0);
    expect(pending.result()).toBeInstanceOf(ConnectionLostError);
    expect(pending.result()).toMatchObject({
      neverSent: false,
      message: 'Connection disconnected; pending command outcome may be unknown',
    });
    expect(queued.result()).toMatchObject({
      neverSent: true,
      message: 'Connection changed before queued command was sent',
    });
    const refused = await rig.proto.sendGet(35).catch((e: unknown) => e);
    expect(refused).toMatchObject({
      name: 'ConnectionLostError',
      neverSent: true,
      message: 'Connection is disconnected or reconnecting',
    });
    rig.faulty.raise(CONNECTION_EVENTS.CONNECTED);
    rig.link.master.setSilent(false);
    expect(Array.from(await rig.proto.sendGet(35))).toEqual([80]);
  });

  it('keeps two sequence ranges on one link apart', async () => {
    const { warnings, log } = spyLog();
    rig = await openQzRig({ protocol: { log } });
    try {
      ProtocolService.configureSeqRange({ from: 32768, to: 65534 });
      const other = new ProtocolService(rig.faulty, { log, commandLog: new CommandLog() });
      expect(other.seqRange).toEqual({ from: 32768, to: 65534 });
      const [a, b] = await Promise.all([
        rig.proto.sendGet(35),
        other.sendGet(0),
        rig.proto.sendGet(1),
        other.sendGet(35),
      ]);
      expect(Array.from(a)).toEqual([80]);
      expect(b).toHaveLength(6);
      expect(other.ownsSeqId(1)).toBe(false);
      expect(warnings).toEqual([]);
      other.destroy();
    } finally {
      ProtocolService.configureSeqRange({ from: 1, to: 32767 });
    }
  });

  it('validates sequence ranges and wraps within its own', async () => {
    expect(() => ProtocolService.configureSeqRange({ from: 0, to: 5 })).toThrow('invalid sequence range 0..5');
    expect(() => ProtocolService.configureSeqRange({ from: 9, to: 8 })).toThrow('invalid sequence range 9..8');
    expect(() => ProtocolService.configureSeqRange({ from: 1, to: 65536 })).toThrow('invalid sequence range 1..65536');
    ProtocolService.configureSeqRange({ from: 10, to: 12 });
    try {
      rig = await openQzRig();
      expect([1, 2, 3, 4].map(() => rig.proto.nextSeqId())).toEqual([10, 11, 12, 10]);
    } finally {
      ProtocolService.configureSeqRange({ from: 1, to: 32767 });
    }
  });

  it('dispatches notifications and recognises echoes of its own writes', async () => {
    rig = await openQzRig();
    const seen: Array<[number[], number]> = [];
    const off = rig.proto.onNotification(NtfCmd.ParamChanged, (p, node) => seen.push([Array.from(p), node]));
    await rig.proto.sendSet(SetCmd.MasterVolume, [90]);
    await rig.proto.sendSet(SetCmd.MasterVolume, [90]);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([
      [[1, 35, 90, 0, 0], 1],
      [[1, 35, 90, 0, 0], 1],
    ]);
    expect(rig.proto.consumeLocalSetEcho(SetCmd.MasterVolume, 90)).toBe(true);
    expect(rig.proto.consumeLocalSetEcho(SetCmd.MasterVolume, 90)).toBe(true);
    expect(rig.proto.consumeLocalSetEcho(SetCmd.MasterVolume, 90)).toBe(false);
    await rig.proto.sendSet(SetCmd.MasterVolume, [91]);
    await vi.advanceTimersByTimeAsync(30001);
    expect(rig.proto.consumeLocalSetEcho(SetCmd.MasterVolume, 91)).toBe(false);
    rig.link.master.failCommand(1, SetCmd.MasterVolume, ResponseStatus.InvalidParameter, 1);
    expect(await rig.proto.sendSet(SetCmd.MasterVolume, [92])).toBe(ResponseStatus.InvalidParameter);
    expect(rig.proto.consumeLocalSetEcho(SetCmd.MasterVolume, 92)).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen.map(([p]) => p[2])).toEqual([90, 90, 91]);
    off();
    await rig.proto.sendSet(SetCmd.MasterVolume, [93]);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toHaveLength(3);
  });

  it('keeps going when a notification handler throws, and gives raw-frame handlers the first claim', async () => {
    const errors: unknown[][] = [];
    rig = await openQzRig({ protocol: { log: { ...quietLog, error: (...a: unknown[]) => errors.push(a) } } });
    const got: number[] = [];
    rig.proto.onNotification(NtfCmd.Volume, () => {
      throw new Error('boom');
    });
    rig.proto.onNotification(NtfCmd.Volume, (p) => got.push(p[0]));
    rig.link.master.injectNotification(NtfCmd.Volume, [77]);
    await vi.advanceTimersByTimeAsync(0);
    expect(got).toEqual([77]);
    expect(errors[0][0]).toBe('[Protocol] NTF handler error:');
    const raw: number[] = [];
    const off = rig.proto.onRawFrameByCmdHi(0xf0, (p) => raw.push(p.cmdLo));
    rig.link.master.injectNotification(NtfCmd.Volume, [78]);
    await vi.advanceTimersByTimeAsync(0);
    expect(raw).toEqual([35]);
    expect(got).toEqual([77]);
    off();
    rig.link.master.injectNotification(NtfCmd.Volume, [79]);
    await vi.advanceTimersByTimeAsync(0);
    expect(got).toEqual([77, 79]);
  });

  it('drops the reply of a request sent without awaiting one', async () => {
    const { warnings, log } = spyLog();
    rig = await openQzRig({ protocol: { log } });
    const sent = settle(rig.proto.sendCommandNoResponse(0, 35));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.done()).toBe(true);
    expect(rig.trace.getEntries()[0].detail).toBe('seq=1 0B no-response');
    expect(warnings).toEqual([]);
  });

  it('fails requests of a detached node with NodeDetachedError', async () => {
    const { warnings, log } = spyLog();
    rig = await openQzRig({ slaves: ['qz_grand'], protocol: { log } });
    rig.link.chain.slaves[0].setSilent(true);
    const call = settle(rig.proto.sendGet(35, [], 2));
    await vi.advanceTimersByTimeAsync(10);
    rig.proto.rejectPendingForNode(2);
    await vi.advanceTimersByTimeAsync(0);
    expect(call.result()).toBeInstanceOf(NodeDetachedError);
    expect((call.result() as Error).message).toBe('Node 0x02 detached — request aborted');
    expect(warnings).toContain('[Protocol] Aborted 1 pending request(s) targeting node 0x02');
  });

  it('fails everything after destroy', async () => {
    rig = await openQzRig();
    rig.link.master.setSilent(true);
    const pending = settle(rig.proto.sendGet(35));
    await vi.advanceTimersByTimeAsync(1);
    rig.proto.destroy();
    rig.proto.destroy();
    await vi.advanceTimersByTimeAsync(0);
    expect((pending.result() as Error).message).toBe('ProtocolService destroyed');
    await expect(rig.proto.sendGet(35)).rejects.toThrow('ProtocolService destroyed');
    await expect(rig.proto.sendRaw([1])).rejects.toThrow('ProtocolService destroyed');
  });
});

describe('session queries', () => {
  it('runs the aggregate handshake and learns no node from a standalone amplifier answering broadcasts', async () => {
    rig = await openQzRig();
    const hs = await rig.proto.handshake();
    expect(hs.firmwareVersion).toBe('26.9.3');
    expect(hs.identity).toEqual({
      deviceId: 2,
      hwRevision: 1,
      productionYear: 26,
      productionMonth: 3,
      serialNumber: 1,
    });
    expect(hs.handshake).toMatchObject({
      vendorId: 1,
      bootId: 66,
      a2bRole: 'standalone',
      protocolVersion: 1,
      hostClients: 1,
      firmwareFeatures: 1,
    });
    expect(hs.setupStatus).toEqual({ slotsUsed: [true, false, false, false], slotsUsedCount: 1, activeSlot: 0 });
    expect(hs.eventSync).toMatchObject({
      volume: 80,
      activeSlot: 0,
      batteryVoltage: 1766,
      boardTemp: 2703,
      a2bMode: 'standalone',
      a2bNodeCount: 0,
    });
    expect(rig.proto.getNodeId()).toBe(255);
  });

  it('learns the master node from the handshake and forgets it when the link drops', async () => {
    rig = await openQzRig({ slaves: ['qz_compact'] });
    await rig.proto.getHandshake();
    expect(rig.proto.getNodeId()).toBe(1);
    rig.faulty.raise(CONNECTION_EVENTS.DISCONNECTED);
    expect(rig.proto.getNodeId()).toBe(255);
    rig.faulty.raise(CONNECTION_EVENTS.CONNECTED);
    await rig.proto.getHandshake();
    expect(rig.proto.getNodeId()).toBe(1);
    rig.proto.setNodeId(0);
    await rig.proto.getHandshake();
    expect(rig.proto.getNodeId()).toBe(0);
  });

  it('leaves out the optional handshake fields of a 15-byte reply', async () => {
    rig = await openQzRig();
    rig.link.master.setHandshakePayloadLength(15);
    const hs = await rig.proto.getHandshake();
    expect(hs).toEqual({
      vendorId: 1,
      deviceId: 2,
      bootId: 66,
      firmwareVersion: '26.9.3',
      serialNumber: 1,
      a2bRole: 'standalone',
    });
    expect(() => rig.link.master.setHandshakePayloadLength(20)).toThrow('Handshake length must be 15–19, got 20');
  });

  it('proceeds without slot flags when SetupStatus fails twice', async () => {
    rig = await openQzRig();
    rig.link.master.failCommand(0, 1, ResponseStatus.InvalidParameter, 2);
    const hs = await rig.proto.handshake();
    expect(hs.setupStatus).toEqual({
      slotsUsed: [true, true, true, true],
      slotsUsedCount: 4,
      activeSlot: 0,
      slotsUnknown: true,
    });
  });

  it('decodes an 82-byte event sync without A2B fields', () => {
    const p = new Uint8Array(82);
    p[70] = 2;
    const r = decodeEventSync(p);
    expect(r.activeSlot).toBe(2);
    expect(r.speakerGroupLevel).toHaveLength(32);
    expect('a2bMode' in r).toBe(false);
    expect(() => decodeEventSync(new Uint8Array(81))).toThrow('Invalid event sync response');
  });

  it('keeps the keep-alive host mask and survives a reboot of the amplifier', async () => {
    rig = await openQzRig();
    expect(await rig.proto.keepAlive()).toEqual({ vendorId: 1, deviceId: 2, bootId: 66, hostMask: 1 });
    const reboot = settle(rig.cmds.reboot());
    await vi.advanceTimersByTimeAsync(0);
    expect(reboot.done()).toBe(true);
    await expect(rig.proto.keepAlive()).rejects.toMatchObject({ neverSent: true });
    await vi.advanceTimersByTimeAsync(1500);
    expect((await rig.proto.keepAlive()).bootId).toBe(67);
  });
});

describe('error classification', () => {
  it.each<[unknown, boolean, boolean]>([
    [new ConnectionLostError('x'), true, true],
    [new Error('Failed to write data: not connected'), true, true],
    [new Error('Not connected — command "x" dropped'), true, true],
    [new Error('Connection changed during physical write; command outcome may be unknown'), true, true],
    [new Error('Timeout waiting for response to 0x0023 (seqId=4)'), false, true],
    [new Error('Handshake failed'), false, true],
    [new Error('operation cancelled (timeout)'), false, false],
    [new Error('Serial does not match'), false, false],
    [new Error('bad'), false, false],
  ])('%s', (error, lost, retry) => {
    expect(isConnectionLost(error)).toBe(lost);
    expect(isRetryableAfterReconnect(error)).toBe(retry);
  });
});

describe('demo link teardown', () => {
  it('stops delivering after disconnect', async () => {
    const link = createDemoQZConnection();
    await link.connectSerial();
    const faulty = new FaultyLink(link);
    const proto = new ProtocolService(faulty, { log: quietLog, commandLog: new CommandLog() });
    const call = settle(proto.sendGet(35));
    await link.disconnect();
    await vi.advanceTimersByTimeAsync(0);
    expect(call.result()).toBeInstanceOf(ConnectionLostError);
    proto.destroy();
  });
});

describe('feature probes', () => {
  it('marks the feature behind an unknown command as missing on that node', async () => {
    const { missingFeatures, clearMissingFeatures } = await import('@/dsp');
    const { DeviceFamily } = await import('@/catalog');
    const link = createDemoQZConnection('qz_grand', ['qz_grand']);
    await link.connectSerial();
    const proto = new ProtocolService(link, { log: quietLog, commandLog: new CommandLog() });
    link.chain.slaves[0].failWithErrorFrame(0, 174);
    await expect(proto.sendGet(174, [0], 2)).rejects.toBeInstanceOf(UnknownCommandError);
    expect([...missingFeatures(DeviceFamily.QZ, 2)]).toEqual(['qz.sourceDetect']);
    expect([...missingFeatures(DeviceFamily.QZ, 1)]).toEqual([]);
    clearMissingFeatures(DeviceFamily.QZ, 2);
    proto.destroy();
    await link.disconnect();
  });
});
