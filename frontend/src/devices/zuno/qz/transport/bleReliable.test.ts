import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { createDemoQZConnection, type DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import type { SimReliableOptions } from '@/devices/zuno/qz/sim/simReliable';
import { CMD_GET, CMD_SET, GetCmd, NodeID, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { BleReliableError } from '@/devices/zuno/qz/protocol/errors';
import { buildFrame, FRAME_PAYLOAD, MAX_PAYLOAD } from '@/devices/zuno/qz/protocol/frame';
import { FrameParser } from '@/devices/zuno/qz/protocol/frameParser';
import { pack7, unpack7 } from '@/devices/zuno/qz/protocol/pack7';
import { quietLog, seededRandom } from '@/devices/zuno/qz/testing/rig';
import { LinkBridgeClient, LinkBridgeOwner, type WindowEvents } from '@/desktop';
import { BleReliableTransfer, isReliableEligible, RELIABLE_ATTEMPT_MS } from './bleReliable';
import { ProtocolService } from './protocolService';

interface Rig {
  link: DemoQZConnection;
  proto: ProtocolService;
  reliable: BleReliableTransfer;
  /** Every frame written to the link, with the fake clock at the time. */
  frames: { at: number; cmdHi: number; cmdLo: number; seqId: number; nodeId: number; payload: Uint8Array }[];
}

const rigs: Rig[] = [];

async function openBle(
  sim: SimReliableOptions = {},
  slaves: ('qz_grand' | 'qz_compact')[] = [],
  nonce = 0x1234abcd,
): Promise<Rig> {
  const link = createDemoQZConnection('qz_grand', slaves, { random: seededRandom(3), bluetooth: sim });
  const frames: Rig['frames'] = [];
  const parser = new FrameParser((p) => frames.push({ at: Date.now(), ...p }));
  const write = link.write.bind(link);
  link.write = async (bytes) => {
    parser.feed(Uint8Array.from(bytes));
    return write(bytes);
  };
  let reliable!: BleReliableTransfer;
  const proto = new ProtocolService(link, {
    log: quietLog,
    commandLog: new CommandLog(),
    createReliableTransfer: (io) =>
      (reliable = new BleReliableTransfer({ ...io, nonce: () => nonce, now: () => Date.now() })),
  });
  proto.setConnectionType('bluetooth');
  await link.connectBle({});
  const rig = { link, proto, reliable, frames };
  rigs.push(rig);
  return rig;
}

/** Runs a request to completion on the fake clock. */
async function settled<T>(promise: Promise<T>): Promise<T | Error> {
  const outcome = promise.then(
    (v) => v,
    (e: unknown) => e as Error,
  );
  await vi.advanceTimersByTimeAsync(20_000);
  return outcome;
}

const fragments = (rig: Rig) => rig.frames.filter((f) => f.cmdHi === 2 && f.cmdLo === 210);
const capabilityQueries = (rig: Rig) =>
  rig.frames.filter((f) => f.cmdHi === CMD_GET && f.cmdLo === GetCmd.BLETransport);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(async () => {
  for (const rig of rigs.splice(0)) {
    rig.proto.destroy();
    await rig.link.disconnect();
  }
  vi.useRealTimers();
});

describe('7-bit packing', () => {
  it('packs least significant bits first, seven per byte', () => {
    expect(Array.from(pack7([0xff]))).toEqual([0x7f, 0x01]);
    expect(Array.from(pack7([0xaa, 0x55]))).toEqual([0x2a, 0x2b, 0x01]);
    expect(Array.from(pack7([]))).toEqual([]);
    expect(unpack7([0x80])).toBeNull();
  });

  it('round-trips any bytes and never produces the sync byte', () => {
    const random = seededRandom(11);
    for (let run = 0; run < 500; run++) {
      const bytes = Array.from({ length: Math.floor(random() * 48) }, () =>
        random() < 0.3 ? 0xaa : Math.floor(random() * 256),
      );
      const packed = pack7(bytes);
      expect(packed.length).toBe(Math.ceil((bytes.length * 8) / 7));
      expect(packed.every((b) => b < 0x80)).toBe(true);
      expect(Array.from(unpack7(packed)!)).toEqual(bytes);
    }
  });
});

describe('reliable transfer against the simulated amplifier', () => {
  it('sends a 40-byte request as fragments at offsets 0, 16 and 32 and returns the amplifier’s reply', async () => {
    const rig = await openBle({ maxChunk: 16 });
    const payload = new Array(30).fill(0xaa);
    const reply = await settled(rig.proto.sendCommand(CMD_GET, GetCmd.Version, payload));
    expect(reply).not.toBeInstanceOf(Error);
    expect(rig.link.reliable!.fragmentLog.map((f) => [f.offset, f.length, f.total])).toEqual([
      [0, 16, 40],
      [16, 16, 40],
      [32, 8, 40],
    ]);
    const inner = rig.link.reliable!.innerLog[0];
    expect([inner.cmdHi, inner.cmdLo, Array.from(inner.payload)]).toEqual([CMD_GET, GetCmd.Version, payload]);
    // The packed fragment payloads carry no sync byte, and outer ids avoid the inner id.
    for (const f of fragments(rig)) {
      expect(f.payload.every((b) => b !== 0xaa)).toBe(true);
      expect(f.seqId).not.toBe(inner.seqId);
      expect(f.nodeId).toBe(NodeID.Standalone);
    }
    expect(capabilityQueries(rig)).toHaveLength(1);
    expect(rig.reliable.capability).toMatchObject({
      maxChunk: 16,
      standalone: true,
      localNode: NodeID.Standalone,
      nonce: 0x1234abcd,
    });
    expect(rig.reliable.stats).toMatchObject({ transfers: 1, fragments: 3, retries: 0 });
  });

  it('resends a fragment whose reply was lost, no sooner than 750 ms later, and the amplifier applies it once', async () => {
    const rig = await openBle({ maxChunk: 8 });
    rig.link.reliable!.dropNextReplies(1);
    rig.link.master.enableRequestLog();
    const status = await settled(rig.proto.sendSet(SetCmd.MuteSPK, [1]));
    expect(status).toBe(0);
    const sent = fragments(rig);
    expect(sent[0].seqId).toBe(sent[1].seqId);
    expect(sent[1].at - sent[0].at).toBeGreaterThanOrEqual(RELIABLE_ATTEMPT_MS);
    expect(
      rig.link.master.getRequestLog().filter((r) => r.cmdHi === CMD_SET && r.cmdLo === SetCmd.MuteSPK),
    ).toHaveLength(1);
  });

  it('gives up after four busy answers and keeps failing until the link is reset', async () => {
    const rig = await openBle({ maxChunk: 8 });
    rig.link.reliable!.injectBusy(4);
    const first = await settled(rig.proto.sendGet(GetCmd.Version));
    expect(first).toBeInstanceOf(BleReliableError);
    expect((first as Error).message).toBe('Reliable BLE retries exhausted; reconnect required, outcome may be unknown');
    const attempts = fragments(rig);
    expect(attempts).toHaveLength(4);
    for (let i = 1; i < 4; i++) expect(attempts[i].at - attempts[i - 1].at).toBeGreaterThanOrEqual(RELIABLE_ATTEMPT_MS);

    const written = rig.frames.length;
    const second = await settled(rig.proto.sendGet(GetCmd.Version));
    expect((second as Error).message).toBe((first as Error).message);
    expect(rig.frames.length).toBe(written);

    rig.reliable.reset();
    expect(await settled(rig.proto.sendGet(GetCmd.Version))).not.toBeInstanceOf(Error);
    expect(capabilityQueries(rig)).toHaveLength(2);
  });

  it.each([
    ['beyond the amplifier’s own limit', { maxFrame: 20 }, 30, 'Reliable BLE frame exceeds 20 bytes'],
    [
      'of 260 bytes, beyond what the one-byte length field can say',
      {},
      MAX_PAYLOAD,
      'Reliable BLE frame exceeds 255 bytes',
    ],
  ])(
    'refuses a frame %s before sending any of it, and the session goes on',
    async (_name, sim: SimReliableOptions, payloadBytes, message) => {
      const rig = await openBle({ maxChunk: 32, ...sim });
      const outcome = await settled(rig.proto.sendCommand(CMD_GET, GetCmd.Version, new Array(payloadBytes).fill(1)));
      expect(outcome).toBeInstanceOf(BleReliableError);
      expect((outcome as Error).message).toBe(message);
      expect(fragments(rig)).toHaveLength(0);
      expect(await settled(rig.proto.sendGet(GetCmd.Version))).not.toBeInstanceOf(Error);
      expect(fragments(rig).length).toBeGreaterThan(0);
      expect(capabilityQueries(rig)).toHaveLength(1);
    },
  );

  it('fails the first request when the capability reply echoes another nonce', async () => {
    const rig = await openBle();
    rig.link.reliable!.corruptNonceEcho(1);
    const outcome = await settled(rig.proto.sendGet(GetCmd.Version));
    expect(outcome).toBeInstanceOf(BleReliableError);
    expect((outcome as Error).message).toBe('Reliable BLE session nonce mismatch; reconnect required');
    expect(fragments(rig)).toHaveLength(0);
  });

  it('serves an amplifier without the mode with plain frames and never asks again', async () => {
    const rig = await openBle({ supported: false });
    expect(await settled(rig.proto.sendGet(GetCmd.Version))).not.toBeInstanceOf(Error);
    expect(await settled(rig.proto.sendGet(GetCmd.Version))).not.toBeInstanceOf(Error);
    expect(capabilityQueries(rig)).toHaveLength(1);
    expect(fragments(rig)).toHaveLength(0);
    expect(rig.reliable.capability).toBeNull();
  });

  it('sends requests for another node than the attached one as plain frames', async () => {
    const rig = await openBle({}, ['qz_compact']);
    expect(await settled(rig.proto.sendGet(GetCmd.Version, [], NodeID.Slave))).not.toBeInstanceOf(Error);
    expect(rig.reliable.capability).toMatchObject({ localNode: NodeID.Master, standalone: false });
    expect(fragments(rig)).toHaveLength(0);
    // Broadcasts are wrapped only on a standalone unit.
    expect(await settled(rig.proto.sendGet(GetCmd.Version, [], NodeID.Broadcast))).not.toBeInstanceOf(Error);
    expect(fragments(rig)).toHaveLength(0);
    expect(await settled(rig.proto.sendGet(GetCmd.Version, [], NodeID.Master))).not.toBeInstanceOf(Error);
    expect(fragments(rig).length).toBeGreaterThan(0);
  });

  it('fails a transfer in flight when the link drops, and negotiates afresh afterwards', async () => {
    const rig = await openBle({ maxChunk: 4 });
    rig.link.reliable!.dropNextFragments(10);
    const pending = rig.proto.sendGet(GetCmd.Version).catch((e: unknown) => e as Error);
    await vi.advanceTimersByTimeAsync(100);
    await rig.link.disconnect();
    const outcome = await pending;
    expect(outcome).toBeInstanceOf(Error);
    expect(rig.reliable.capability).toBeNull();
  });
});

/** Window events between pages of one test; delivery stamps the sending window like the host does. */
function windowBus(): (label: string) => WindowEvents {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  return (label) => ({
    self: () => label,
    emitTo: async (target, event, payload) => {
      await Promise.resolve();
      for (const handler of [...(handlers.get(`${target}/${event}`) ?? [])]) handler({ ...payload, sender: label });
    },
    listen: (event, handler) => {
      const set = handlers.get(`${label}/${event}`) ?? new Set();
      handlers.set(`${label}/${event}`, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  });
}

describe('a Bluetooth link lent to another window', () => {
  it.each([
    ['plain frames, as a borrowing window sends them, leave the owner’s session intact', false, null],
    [
      'a second reliable session would replace the owner’s nonce',
      true,
      /^Reliable BLE rejected transfer \d+ \(status \d+\); reconnect required$/,
    ],
  ])('%s', async (_name, borrowerWraps, ownerFailure) => {
    const rig = await openBle({ maxChunk: 8 });
    expect(await settled(rig.proto.sendGet(GetCmd.Version))).not.toBeInstanceOf(Error);
    const bus = windowBus();
    const owner = new LinkBridgeOwner(bus('main'), { conn: rig.link, family: 1, kind: 'bluetooth', handle: 'ble:amp' });
    await owner.start();
    const lent = new LinkBridgeClient(bus('session-b'), 'main');
    ProtocolService.configureSeqRange({ from: 32768, to: 65534 });
    const borrower = new ProtocolService(lent, {
      log: quietLog,
      commandLog: new CommandLog(),
      ...(borrowerWraps
        ? {
            createReliableTransfer: (io) =>
              new BleReliableTransfer({ ...io, nonce: () => 0x0badf00d, now: () => Date.now() }),
          }
        : {}),
    });
    ProtocolService.configureSeqRange({ from: 1, to: 32767 });
    borrower.setConnectionType('bluetooth');
    await settled(lent.attach());
    try {
      expect(await settled(borrower.sendSet(SetCmd.MuteSPK, [1]))).toBe(0);
      const outcome = await settled(rig.proto.sendGet(GetCmd.Version));
      if (ownerFailure) expect((outcome as Error).message).toMatch(ownerFailure);
      else {
        expect(outcome).not.toBeInstanceOf(Error);
        expect(capabilityQueries(rig)).toHaveLength(1);
        expect(rig.link.reliable!.innerLog.some((p) => p.seqId >= 32768)).toBe(false);
      }
    } finally {
      borrower.destroy();
      owner.close('test over');
    }
  });
});

describe('reliable transfer rules', () => {
  it.each([
    [CMD_GET, GetCmd.Version, true],
    [CMD_SET, SetCmd.MuteSPK, true],
    [CMD_GET, GetCmd.BLETransport, false],
    [CMD_SET, SetCmd.A2BRole, false],
    [CMD_SET, SetCmd.DSPReset, false],
    [CMD_SET, SetCmd.BTControl, false],
    [CMD_SET, 255, false],
    [2, 254, false],
    [3, 0, false],
  ])('command %i/%i is wrapped: %s', (hi, lo, eligible) => {
    expect(isReliableEligible(hi, lo)).toBe(eligible);
  });

  it('skips outer sequence ids that are unusable, the sync pair or the inner id', async () => {
    const ids = [0, 70000, 1.5, 0xaa55, 7, 8];
    const written: Uint8Array[] = [];
    const transfer = new BleReliableTransfer({
      write: async (bytes) => {
        written.push(bytes);
      },
      nextSeqId: () => ids.shift() ?? 9,
      nonce: () => 5,
      now: () => Date.now(),
    });
    const inner = buildFrame({
      cmdHi: CMD_GET,
      cmdLo: GetCmd.Version,
      nodeId: NodeID.Broadcast,
      seqId: 8,
      payload: [],
    });
    const outcome = transfer.send(inner, 1000).catch((e: unknown) => e as Error);
    await vi.advanceTimersByTimeAsync(0);
    // The capability query took 7 (0, 70000, 1.5 and 0xAA55 skipped).
    expect((written[0][6] << 8) | written[0][7]).toBe(7);
    await vi.advanceTimersByTimeAsync(4 * RELIABLE_ATTEMPT_MS);
    expect(((await outcome) as Error).message).toBe(
      'Reliable BLE retries exhausted; reconnect required, outcome may be unknown',
    );
    // All four attempts resent the same frame.
    expect(written).toHaveLength(4);
    expect(new Set(written.map((w) => Array.from(w).join(','))).size).toBe(1);
    expect(written[0][FRAME_PAYLOAD]).toBe(0);
    await expect(transfer.send(Uint8Array.of(0xaa, 0x55, 1), 1000)).rejects.toThrow('Invalid inner QZ frame');
  });

  it('refuses a second call while one runs, and a write that never completes', async () => {
    const transfer = new BleReliableTransfer({
      write: () => new Promise(() => undefined),
      nextSeqId: () => 3,
      now: () => Date.now(),
    });
    const inner = buildFrame({ cmdHi: CMD_GET, cmdLo: GetCmd.Version, nodeId: 0, seqId: 8 });
    const first = transfer.send(inner, 1000).catch((e: unknown) => e as Error);
    await expect(transfer.send(inner, 1000)).rejects.toThrow('Reliable BLE calls must be serialized');
    await vi.advanceTimersByTimeAsync(RELIABLE_ATTEMPT_MS);
    expect(((await first) as Error).message).toBe(
      'Bluetooth write did not complete; reconnect required, outcome may be unknown',
    );
  });
});
