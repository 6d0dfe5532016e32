import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_EVENTS } from '@/devices/connection';
import { buildFrame, type Packet, parseFrame } from '@/devices/zuno/qz/protocol/frame';
import { FrameParser } from '@/devices/zuno/qz/protocol/frameParser';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import { createDemoQZConnection, type DemoQZConnection } from './demoQzConnection';
import { meterDb } from './simMeters';
import { QzSimChain } from './simChain';
import { QzSimDevice } from './simDevice';
import { HOST_CLIENT_PANEL_BIT } from './simModel';

// Frames written out byte by byte; their CRCs come from an independent CRC-16/XMODEM.
const GOLDEN = {
  getVolumeReq: [0xaa, 0x55, 0x00, 0x23, 0x05, 0xff, 0x00, 0x01, 0x85, 0x61],
  getVolumeAns: [0xaa, 0x55, 0x00, 0x23, 0x06, 0xff, 0x00, 0x01, 0x50, 0x14, 0x0a],
  keepAliveReq: [0xaa, 0x55, 0x00, 0xff, 0x05, 0xff, 0x00, 0x02, 0x09, 0xcb],
  keepAliveAns: [0xaa, 0x55, 0x00, 0xff, 0x09, 0xff, 0x00, 0x02, 0x01, 0x02, 0x42, 0x05, 0x17, 0x19],
  mute5Req: [0xaa, 0x55, 0x01, 0x22, 0x0a, 0xff, 0x00, 0x03, 0x00, 0x03, 0x00, 0x01, 0x09, 0xb3, 0x3d],
  ackInvalidDlc: [0xaa, 0x55, 0x00, 0xfe, 0x06, 0xff, 0x00, 0x03, 0x02, 0xe2, 0x28],
  versionReq: [0xaa, 0x55, 0x00, 0x00, 0x05, 0xff, 0x00, 0x04, 0x33, 0xa2],
  versionAns: [0xaa, 0x55, 0x00, 0x00, 0x0b, 0xff, 0x00, 0x04, 0x32, 0x36, 0x30, 0x39, 0x30, 0x33, 0xa7, 0xa0],
  node7Req: [0xaa, 0x55, 0x00, 0x23, 0x05, 0x07, 0x00, 0x05, 0x8f, 0x16],
  busyFromMaster: [0xaa, 0x55, 0x00, 0xfe, 0x06, 0x01, 0x00, 0x05, 0x04, 0x15, 0x5f],
};

function exchange(
  target: { processData(f: Uint8Array): Uint8Array | null },
  hi: number,
  lo: number,
  payload: number[] = [],
  node = 0xff,
): Packet[] {
  const out = target.processData(buildFrame({ cmdHi: hi, cmdLo: lo, nodeId: node, seqId: 9, payload }));
  const packets: Packet[] = [];
  if (out) new FrameParser((p) => packets.push(p)).feed(out);
  return packets;
}

const one = (target: QzSimDevice | QzSimChain, hi: number, lo: number, payload: number[] = [], node = 0xff): Packet => {
  const packets = exchange(target, hi, lo, payload, node);
  expect(packets).toHaveLength(1);
  return packets[0];
};
const get = (d: QzSimDevice | QzSimChain, lo: number, payload: number[] = [], node = 0xff) =>
  Array.from(one(d, 0, lo, payload, node).payload);
const setStatus = (d: QzSimDevice | QzSimChain, lo: number, payload: number[], node = 0xff) => {
  const p = one(d, 1, lo, payload, node);
  expect([p.cmdHi, p.cmdLo]).toEqual([0, 0xfe]);
  return p.payload[0];
};

describe('simulated QZ amplifier: golden frames', () => {
  it.each([
    ['GET MasterVolume', GOLDEN.getVolumeReq, GOLDEN.getVolumeAns],
    ['keep-alive', GOLDEN.keepAliveReq, GOLDEN.keepAliveAns],
    ['SET OutputMuting with 5 bytes', GOLDEN.mute5Req, GOLDEN.ackInvalidDlc],
    ['GET Version', GOLDEN.versionReq, GOLDEN.versionAns],
  ])('%s', (_name, request, answer) => {
    // The recorded amplifier had a remote panel on its UART (host clients USB + panel).
    const sim = new QzSimDevice({
      panel: { handle: () => null, stateRecord: () => new Array<number>(12).fill(0), reset: () => undefined },
    });
    expect(Array.from(sim.processData(Uint8Array.from(request))!)).toEqual(answer);
  });

  it('answers a request to node 7 in a chain of two slaves with ACK Busy from the master', () => {
    const chain = new QzSimChain({ slaves: ['qz_grand', 'qz_compact'] });
    expect(Array.from(chain.processData(Uint8Array.from(GOLDEN.node7Req))!)).toEqual(GOLDEN.busyFromMaster);
  });

  it('ignores input that is not one valid frame', () => {
    const sim = new QzSimDevice();
    const bad = Uint8Array.from(GOLDEN.getVolumeReq);
    bad[9] ^= 1;
    expect(sim.processData(bad)).toBeNull();
  });
});

describe('simulated QZ amplifier: state and rules', () => {
  it('starts from the documented presets', () => {
    const sim = new QzSimDevice();
    expect(get(sim, 32, [0])).toEqual([0, 1, 2, 10, 11, 20, 21, 0, 0, 31, 30, 0, 0]);
    expect(get(sim, 7, [2])).toEqual([2, ...Array.from('Preset 3', (c) => c.charCodeAt(0))]);
    expect(get(sim, 1)).toEqual([1, 0, 0, 0]);
    expect(get(sim, 20, [0])).toEqual([0, 40, 41, 0, 0, 0, 0, 0, 0, 0, 0, 70, 71]);
    expect(get(sim, 17, [0])).toEqual([0, ...new Array(10).fill(32), 120, 120]);
    expect(get(sim, 40, [0, 8])).toEqual([0, 8, 50, 50, 0, 0, 0, 0, 0, 0, 0, 0, 50, 50]);
    expect(get(sim, 169, [0])).toEqual([0, 1, 1, 0, 1, 0, 0, 6, 1, 1]);
    // Output EQ band 29 of the second page: 20 kHz = 0x4E20, little-endian.
    const eq = get(sim, 64, [0, 0, 1]);
    expect(eq.slice(3 + 14 * 6, 3 + 15 * 6)).toEqual([0x20, 0x4e, 0, 0, 10, 0]);
    expect(eq.slice(3, 9)).toEqual([0xc8, 0x02, 0, 0, 10, 0]); // band 16: round(20 · 1000^(15/29)) = 712 Hz
    // Crossover of output 1: 20 kHz bypassed low-pass, 3 kHz active high-pass.
    expect(get(sim, 48, [0, 0])).toEqual([0, 0, 0x20, 0x4e, 0, 3, 7, 1, 0xb8, 0x0b, 24, 6, 5, 0]);
    expect(get(sim, 228)).toEqual([0, 0x36, 0x39, 0x31, 0x32, 0x30, 0x34]);
    expect(get(sim, 173)).toEqual(new Array(19).fill(0));
  });

  it('mutes only the masked outputs of the active slot', () => {
    const sim = new QzSimDevice();
    expect(setStatus(sim, 34, [0, 0x03, 0x00, 1])).toBe(0);
    expect(get(sim, 34, [0])).toEqual([0, 1, 1, ...new Array(10).fill(0)]);
    expect(get(sim, 34, [1])).toEqual([1, ...new Array(12).fill(0)]);
  });

  it('saves the active slot into slot 2 with all settings but slot 2 keeps its name', () => {
    const sim = new QzSimDevice();
    setStatus(sim, 33, [0, 100, ...new Array(11).fill(120)]);
    expect(Array.from(one(sim, 0, 4, [2]).payload)).toEqual([0]);
    expect(get(sim, 33, [2])).toEqual([2, 100, ...new Array(11).fill(120)]);
    expect(get(sim, 7, [2]).slice(1)).toEqual(Array.from('Preset 3', (c) => c.charCodeAt(0)));
    expect(get(sim, 1)).toEqual([1, 0, 1, 0]);
    expect(sim.global.activeSlot).toBe(2);
  });

  it('checks payload lengths and ranges', () => {
    const sim = new QzSimDevice();
    expect(setStatus(sim, 133, [2])).toBe(3);
    expect(setStatus(sim, 133, [])).toBe(2);
    expect(setStatus(sim, 40, [0, 12, 0, 50])).toBe(3);
    expect(setStatus(sim, 39, [32, 1, 2, 3])).toBe(3);
    expect(setStatus(sim, 21, [0, 2, ...new Array(11).fill(0)])).toBe(3);
    expect(setStatus(sim, 46, [3])).toBe(3);
    expect(setStatus(sim, 144, [2])).toBe(3);
    expect(setStatus(sim, 99, [])).toBe(1);
  });

  it('refuses an invalid parallel-pair map and cleans invalid pairs at the handshake', () => {
    const compact = new QzSimDevice({ model: 'qz_compact' });
    expect(setStatus(compact, 241, [0, 1, 2, 1, 2, 1, 2, 0, 0, 0, 0])).toBe(3);
    expect(setStatus(compact, 241, [0, 1, 2, 2, 1, 0, 0, 0, 0, 0, 0])).toBe(0);
    compact.setHandshakeFirmwareFeatures(0);
    expect(setStatus(compact, 241, [0, 1, 2, 2, 1, 0, 0, 0, 0, 0, 0])).toBe(0);
    compact.setHandshakeFirmwareFeatures(1);
    expect(get(compact, 13)).toHaveLength(19);
    expect(get(compact, 241, [0])).toEqual([0, 1, 2, 2, 1, 0, 0, 0, 0, 0, 0]);
  });

  it('keeps the volume-reactive EQ rules', () => {
    const sim = new QzSimDevice();
    const entry = (band: number) => [0, 3, band, 2, 0, 1, 0, 0];
    for (let band = 0; band < 5; band++) expect(setStatus(sim, 69, [0, band, ...entry(band)])).toBe(0);
    expect(setStatus(sim, 69, [0, 10, ...entry(2)])).toBe(3);
    expect(setStatus(sim, 69, [0, 10, ...entry(9)])).toBe(3);
    expect(setStatus(sim, 69, [0, 10, 0, 4, 0, 2, 0, 16, 0, 0])).toBe(3);
    expect(setStatus(sim, 69, [0, 1])).toBe(2);
    // Curve 1: interpolate from (−60, +20 steps) to (0, 0).
    const curve = [0, 2, 0xc4, 20, 0, 0, 0, 0, ...new Array(18).fill(0)];
    expect(setStatus(sim, 70, [0, 1, ...curve])).toBe(0);
    const entries = get(sim, 69, [0, 0]);
    expect(entries.slice(0, 3)).toEqual([0, 0, 16]);
    expect(entries.slice(3, 11)).toEqual(entry(0));
    const state = get(sim, 71, [0, 0]);
    expect(state.slice(0, 3)).toEqual([0, 0, 5]);
    // Input 1 sits at −22 dB: 20 · 22/60 = 7.33 → 7 steps.
    expect(state.slice(3, 7)).toEqual([0, -22 & 0xff, 7, 0]);
  });

  it('raises ParamChanged after accepted SETs, Preset on loads, Input on source changes', async () => {
    const sim = new QzSimDevice();
    const frames: Packet[] = [];
    sim.attachSink((f) => frames.push(parseFrame(f)!.packet));
    setStatus(sim, 35, [90]);
    setStatus(sim, 144, [1]);
    one(sim, 0, 3, [1]);
    setStatus(sim, 169, [0, 1, 0, 1, 1, 0, 0]);
    const summary = frames.map((f) => [f.cmdHi, f.cmdLo, ...f.payload]);
    expect(summary).toEqual([
      [0xf0, 211, 1, 35, 90, 0, 0],
      [0xf0, 3, 0, 1],
      [0xf0, 211, 0, 3, 1, 0, 0],
      [0xf0, 16, 1, 0, 1],
      [0xf0, 211, 1, 169, 0, 1, 0],
    ]);
    expect(frames.every((f) => f.nodeId === 1 && f.seqId === 0)).toBe(true);
    expect(sim.isDspModified()).toBe(true);
  });

  it('plays changes made by another host: a foreign preset load and a new host client', () => {
    const sim = new QzSimDevice();
    sim.enableRequestLog();
    const frames: Packet[] = [];
    sim.attachSink((f) => frames.push(parseFrame(f)!.packet));
    setStatus(sim, 33, [2, 90, ...new Array(11).fill(120)]);
    frames.length = 0;
    sim.simulateForeignLoad(2);
    sim.setHostClients(0b111);
    expect(frames.map((f) => [f.cmdLo, ...f.payload])).toEqual([
      [3, 0, 2],
      [211, 0, 3, 2, 0, 0],
      [233, 7],
    ]);
    expect(sim.global.activeSlot).toBe(2);
    expect(get(sim, 0xff)).toEqual([1, 2, 66, 7]);
    sim.setSilent(true);
    expect(exchange(sim, 0, 35)).toEqual([]);
    sim.simulateForeignLoad(0);
    expect(sim.global.activeSlot).toBe(0);
  });

  it('tracks the DSP-modified flag', () => {
    const sim = new QzSimDevice();
    setStatus(sim, 35, [90]);
    expect(get(sim, 43)).toEqual([0, 0, 1]);
    setStatus(sim, 43, [1]);
    expect(get(sim, 43)).toEqual([0, 0, 0]);
  });

  it('answers the event sync with 85 bytes after the A2B state', () => {
    const sim = new QzSimDevice();
    const packets = exchange(sim, 2, 13);
    expect(packets.map((p) => [p.cmdHi, p.cmdLo])).toEqual([
      [0xf0, 46],
      [2, 13],
    ]);
    const p = Array.from(packets[1].payload);
    expect(p).toHaveLength(85);
    expect(p[0]).toBe(80);
    expect(p.slice(66, 71)).toEqual([1, 1, 0, 0, 0]);
    expect(p.slice(71, 75)).toEqual([0x06, 0xe6, 0x0a, 0x8f]);
    expect(p[78]).toBe(31);
  });

  it('runs a bootloader session and refuses out-of-order chunks', () => {
    const sim = new QzSimDevice();
    const image = Array.from({ length: 60 }, (_, i) => i);
    // CRC-16/XMODEM of bytes 0..59, from an independent implementation.
    const crc = 0x1ee1;
    const bl = (payload: number[]) => Array.from(one(sim, 3, 0, payload).payload);
    expect(bl([1, 0, 60, crc >> 8, crc & 0xff])).toEqual([1, 0]);
    expect(bl([2, 0, 1, ...image.slice(51)])).toEqual([2, 3]);
    expect(bl([2, 0, 0, ...image.slice(0, 51)])).toEqual([2, 0]);
    expect(bl([2, 0, 1, ...image.slice(51)])).toEqual([2, 0]);
    expect(sim.computeBLUpdateChecksum()).toBe(crc);
    expect(bl([3])).toEqual([3, 0]);
    expect(bl([1, 0, 0, 0, 0])).toEqual([1, 1]);
    expect(bl([1, 0x40, 0x01, 0, 0])).toEqual([1, 1]);
    expect(bl([9])).toEqual([9, 255]);
  });

  it('forwards panel frames and acknowledges the tunnel', () => {
    vi.useFakeTimers();
    try {
      const seen: Packet[] = [];
      const panel = {
        handle: (f: Packet) => {
          seen.push(f);
          return { ...f, payload: Uint8Array.of(80) };
        },
        stateRecord: () => [1, ...Array.from('260601', (c) => c.charCodeAt(0)), 3, 255, 255, 0, 0],
        reset: () => undefined,
      };
      const sim = new QzSimDevice({ panel });
      const out: Packet[] = [];
      sim.attachSink((f) => out.push(parseFrame(f)!.packet));
      const inner = buildFrame({ cmdHi: 64, cmdLo: 1, nodeId: 0, seqId: 77, payload: [] });
      expect(Array.from(one(sim, 2, 254, Array.from(inner)).payload)).toEqual([0]);
      expect(seen).toHaveLength(0);
      vi.advanceTimersByTime(0);
      expect(out.map((p) => [p.cmdHi, p.cmdLo, p.seqId, ...p.payload])).toEqual([[64, 1, 77, 80]]);
      expect(get(sim, 253)[0]).toBe(1);
      expect(get(new QzSimDevice({ config: { panel: false } }), 253)).toEqual(new Array(12).fill(0));
      // The panel bit of the host clients (handshake and keep-alive) stands only for a simulated panel.
      const clients = (d: QzSimDevice) => d.handshakePayload().at(-2)! & HOST_CLIENT_PANEL_BIT;
      expect(clients(sim)).toBe(HOST_CLIENT_PANEL_BIT);
      expect(clients(new QzSimDevice())).toBe(0);
      expect(clients(new QzSimDevice({ panel, config: { panel: false } }))).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('simulated A2B chain', () => {
  it('routes by node id, processes broadcasts on every slave and honours holdForward', () => {
    const chain = new QzSimChain({ slaves: ['qz_grand', 'qz_compact'] });
    chain.master.enableRequestLog();
    chain.slaves[1].enableRequestLog();
    expect(get(chain, 244, [], 3)).toEqual([0, 1, 26, 3, 3, 0]);
    expect(get(chain, 13, [], 2).slice(12, 15)).toEqual([2, 0, 2]);
    expect(one(chain, 0, 35, [], 0xff).nodeId).toBe(1);
    expect(chain.slaves[1].getRequestLog().map((r) => r.nodeId)).toEqual([3, 0xff]);
    chain.holdForward(1);
    expect(one(chain, 0, 35, [], 2).payload[0]).toBe(4);
    expect(get(chain, 35, [], 2)).toEqual([80]);
    expect(get(chain, 173, [], 1).slice(0, 7)).toEqual([1, 1, 2, 173, 40, 1, 0]);
  });

  it('shrinks at run time and announces the new node count', () => {
    const chain = new QzSimChain({ slaves: ['qz_grand', 'qz_grand'] });
    const frames: Packet[] = [];
    chain.attachSink((f) => frames.push(parseFrame(f)!.packet));
    chain.setNodeCount(1);
    expect(frames.map((f) => [f.cmdLo, f.payload[2]])).toEqual([[46, 1]]);
    expect(one(chain, 0, 35, [], 3).cmdLo).toBe(0xfe);
    expect(get(chain, 44, [], 1)).toEqual([1]);
  });

  it('refuses more than four slaves', () => {
    expect(() => new QzSimChain({ slaves: new Array(5).fill('qz_grand') })).toThrow(
      'A2B chain of 5 slaves — the firmware enumerates at most 4',
    );
  });

  it('prepares the master’s A2B send pair in every slot', () => {
    const link = createDemoQZConnection('qz_compact', ['qz_grand']);
    for (const slot of link.master.slots) {
      expect(slot.outputConfig.slice(2, 4)).toEqual([60, 61]);
      expect(slot.xoverBypass.slice(4, 8)).toEqual([1, 1, 1, 1]);
      expect(slot.routing[2]).toEqual([100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0]);
      expect(slot.routing[3]).toEqual([0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100]);
    }
    // A slave zeroes routing weights from inputs 9 and 10.
    const slave = link.chain.slaves[0];
    expect(setStatus(slave, 40, [0, 0, 9, 80], 2)).toBe(0);
    expect(slave.activeSlot().routing[0][9]).toBe(0);
  });
});

describe('demo QZ link', () => {
  let link: DemoQZConnection;
  beforeEach(() => {
    vi.useFakeTimers();
    link = createDemoQZConnection('qz_grand', [], { random: seededRandom(3), rebootDownMs: 1000 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function collect(): Packet[] {
    const packets: Packet[] = [];
    const parser = new FrameParser((p) => packets.push(p));
    link.on(CONNECTION_EVENTS.DATA, (payload) => parser.feed((payload as { data: Uint8Array }).data));
    return packets;
  }

  it('never answers inside the write, and answers before notifications', async () => {
    await link.connectSerial();
    const packets = collect();
    const write = link.write(buildFrame({ cmdHi: 1, cmdLo: 35, nodeId: 1, seqId: 4, payload: [70] }));
    expect(packets).toHaveLength(0);
    await write;
    await Promise.resolve();
    expect(packets.map((p) => p.cmdLo)).toEqual([0xfe]);
    await vi.advanceTimersByTimeAsync(0);
    expect(packets.map((p) => p.cmdLo)).toEqual([0xfe, 211]);
  });

  it('accepts frames split across writes and several frames in one write', async () => {
    await link.connectSerial();
    const packets = collect();
    const a = buildFrame({ cmdHi: 0, cmdLo: 35, nodeId: 1, seqId: 1 });
    const b = buildFrame({ cmdHi: 0, cmdLo: 0, nodeId: 1, seqId: 2 });
    await link.write(a.subarray(0, 4));
    await link.write(Uint8Array.from([...a.subarray(4), ...b]));
    await Promise.resolve();
    expect(packets.map((p) => p.seqId)).toEqual([1, 2]);
  });

  it('refuses writes while closed and the radio links of demo mode', async () => {
    await expect(link.write([1, 2])).rejects.toThrow('Demo connection not open');
    await expect(link.connectBle()).rejects.toThrow('Demo mode does not implement BLE.');
    await expect(link.connectWifi()).rejects.toThrow('Demo mode does not implement WiFi/TCP for this family.');
    expect(await link.getConnectionType()).toBe('unknown');
    await link.connectSerial();
    expect(await link.getConnectionType()).toBe('serial');
    expect(await link.listDevices()).toEqual([]);
  });

  it('streams input levels every 100 ms and bands every 50 ms until switched off or disconnected', async () => {
    await link.connectSerial();
    const packets = collect();
    await link.write(buildFrame({ cmdHi: 1, cmdLo: 10, nodeId: 1, seqId: 1, payload: [1] }));
    await link.write(buildFrame({ cmdHi: 1, cmdLo: 133, nodeId: 1, seqId: 2, payload: [1] }));
    await vi.advanceTimersByTimeAsync(210);
    const rms = packets.filter((p) => p.cmdHi === 0xf0 && p.cmdLo === 10);
    const bands = packets.filter((p) => p.cmdHi === 0xf0 && p.cmdLo === 130);
    expect(rms).toHaveLength(2);
    expect(bands).toHaveLength(4);
    expect(rms[0].payload).toHaveLength(48);
    expect(Math.abs(meterDb(rms[0].payload, 0) - -22)).toBeLessThanOrEqual(1.01);
    expect(Math.abs(meterDb(rms[0].payload, 40) - -60)).toBeLessThanOrEqual(1.01);
    expect(bands[0].payload).toHaveLength(62);
    await link.disconnect();
    const count = packets.length;
    await vi.advanceTimersByTimeAsync(500);
    expect(packets.length).toBe(count);
    expect(link.master.streaming).toEqual({ input: false, bands: false });
  });

  it('reboots: the link drops, the boot id changes, the link comes back', async () => {
    await link.connectSerial();
    const events: string[] = [];
    for (const e of [CONNECTION_EVENTS.RECONNECTING, CONNECTION_EVENTS.CONNECTED]) link.on(e, () => events.push(e));
    await link.write(buildFrame({ cmdHi: 2, cmdLo: 15, nodeId: 1, seqId: 3 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(events).toEqual([CONNECTION_EVENTS.RECONNECTING]);
    await expect(link.write([0])).rejects.toThrow('Demo connection not open');
    await vi.advanceTimersByTimeAsync(1000);
    expect(events).toEqual([CONNECTION_EVENTS.RECONNECTING, CONNECTION_EVENTS.CONNECTED]);
    const packets = collect();
    await link.write(buildFrame({ cmdHi: 0, cmdLo: 255, nodeId: 1, seqId: 4 }));
    await Promise.resolve();
    expect(packets[0].payload[2]).toBe(67);
  });
});

describe('demo head unit and mute fixture', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('carries the app’s test signal on the inputs and for the tail after it stops, silent otherwise', async () => {
    vi.useFakeTimers();
    let tell: (on: boolean) => void = () => undefined;
    const subscribe = vi.fn((listener: (on: boolean) => void) => {
      tell = listener;
      return () => (tell = () => undefined);
    });
    const link = createDemoQZConnection('qz_grand', [], {
      random: seededRandom(5),
      headUnit: { subscribe, tailMs: 800 },
    });
    await link.connectSerial();
    const inputs = () => {
      const bytes = get(link.master, 140);
      return [0, 4].map((at) => meterDb(bytes, at));
    };
    expect(inputs()).toEqual([-Infinity, -Infinity]);
    tell(true);
    // The analog inputs carry the signal well above -45 dB.
    for (const db of inputs()) expect(db).toBeGreaterThan(-30);
    tell(false);
    await vi.advanceTimersByTimeAsync(799);
    for (const db of inputs()) expect(db).toBeGreaterThan(-30);
    await vi.advanceTimersByTimeAsync(1);
    expect(inputs()).toEqual([-Infinity, -Infinity]);
    await link.disconnect();
    tell(true);
    expect(inputs()).toEqual([-Infinity, -Infinity]);
  });

  it('refuses the first n speaker-mute writes', () => {
    const link = createDemoQZConnection('qz_grand', [], { refuseMuteWrites: 1 });
    expect(setStatus(link.master, 47, [1, 0, 0, 0, 0])).not.toBe(0);
    expect(link.master.global.masterMute).toBe(0);
    expect(setStatus(link.master, 47, [1, 0, 0, 0, 0])).toBe(0);
    expect(link.master.global.masterMute).toBe(1);
  });
});
