import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceModel } from '@/catalog';
import { FaultyLink } from '@/devices/demo/faultyLink';
import { CommandLog } from '@/devices/commandLog';
import { MorvikParam } from '../protocol/params';
import { createDemoMorvikConnection, type DemoMorvikConnection } from '../sim/demoMorvikConnection';
import type { MorvikSimOptions } from '../sim/morvikSimDevice';
import { MorvikKeepAliveError, MorvikNotImplemented } from '../errors';
import { MorvikController } from './controller';
import { MorvikDSP } from './morvikDsp';

const quiet = { debug: () => {}, info: () => {}, warn: vi.fn(), error: () => {} };

async function connect(variant = 0, sim: Omit<MorvikSimOptions, 'variant'> = {}) {
  const demo: DemoMorvikConnection = createDemoMorvikConnection(variant, { random: () => 0, ...sim });
  await demo.connectWifi();
  const link = new FaultyLink(demo);
  const memory = new Map<string, unknown>();
  const engine = new MorvikDSP({
    createController: (connection, ssid) =>
      new MorvikController(connection, {
        ssid,
        console: quiet,
        log: new CommandLog(),
        memory: { get: (k) => memory.get(k), set: (k, v) => memory.set(k, v) },
      }),
  });
  const attached = engine.attachController(link, 'ZUNO-TEST');
  await vi.advanceTimersByTimeAsync(100);
  const controller = await attached;
  await vi.advanceTimersByTimeAsync(5000); // the four pages of the connect dump
  return { demo, link, engine, controller, device: demo.device, memory };
}

describe('Morvik engine against the simulated amplifier', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    quiet.warn.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  it('reads the whole amplifier on connect, through a link that splits and corrupts chunks', async () => {
    const demo = createDemoMorvikConnection(0, { random: () => 0 });
    await demo.connectWifi();
    const link = new FaultyLink(demo);
    link.setIncomingFault({ kind: 'split', at: [1, 7, 40, 41, 300] });
    link.faultNextIncoming({ kind: 'garbage', bytes: [0x5a, 0xa5, 0xff, 0x00] }, 3);
    const controller = new MorvikController(link, { console: quiet, log: new CommandLog() });
    const handshake = controller.handshake();
    await vi.advanceTimersByTimeAsync(6000);
    expect((await handshake).initialState.detectedModel).toBe(DeviceModel.Morvik_S2);
    const s = controller.getStateSnapshot();
    expect(s.dumpStep).toBe(4);
    expect(s.mcuVersion).toBe(62);
    expect(s.levels).toEqual(new Array(8).fill(200));
    expect(s.xover[6]).toEqual({ mode: 3, hiSlope: 12, hiFreq: 200, loSlope: 12, loFreq: 20000 });
    expect(s.eqOut.flat().every((b) => b && b.freqHz === 1000 && b.gainDb === 0)).toBe(true);
    expect(s.eqIn.flat().every((b) => b !== null)).toBe(true);
    expect(s.speakerAssign[0]).toEqual([3, 2]);
    expect(s.spdifVariant).toBe(0);
    controller.destroy();
  });

  it('turns a Morvik S2 into a Kavi 90.3 when the amplifier reports variant 1', async () => {
    const { engine } = await connect(1);
    expect(engine.state).toMatchObject({ connected: true, model: DeviceModel.Zuno_Kavi_90_3, firmware: 'MCU 62' });
    engine.detach();
    expect(engine.state.connected).toBe(false);
  });

  it('sets an inverted output back to 0° through the phase call', async () => {
    const { controller, device, engine } = await connect();
    await controller.setOutputPhase(0x02, [0, 1, 0, 0, 0, 0, 0, 0]);
    await vi.advanceTimersByTimeAsync(100);
    expect(device.state.phases[1]).toBe(true);
    const sentBefore = device.received.filter((p) => p.id === MorvikParam.Phase180).length;
    expect(sentBefore).toBe(1);
    await controller.setOutputPhase(0x02, [0, 0, 0, 0, 0, 0, 0, 0]);
    await vi.advanceTimersByTimeAsync(100);
    expect(device.state.phases[1]).toBe(false);
    expect(controller.state.phases[1]).toBe(false);
    engine.detach();
  });

  it('reports a keep-alive failure instead of zeros', async () => {
    const { controller, link, engine } = await connect();
    const ok = controller.keepAlive();
    await vi.advanceTimersByTimeAsync(100);
    expect(await ok).toEqual({ vendorId: 0, deviceId: DeviceModel.Morvik_S2, bootId: 62 });
    link.setIncomingFault({ kind: 'drop' });
    const dead = controller.keepAlive().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await dead).toBeInstanceOf(MorvikKeepAliveError);
    engine.detach();
  });

  it('confirms an output mute by its echo, and fails when the amplifier stays silent', async () => {
    const { controller, link, engine } = await connect();
    const muted = controller.setOutputMuting(0x03, true);
    await vi.advanceTimersByTimeAsync(100);
    await expect(muted).resolves.toBeUndefined();
    link.dropNextWrites(1);
    const lost = controller.setOutputMuting(0x04, true).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(1500);
    expect(await lost).toBe('Morvik mute not confirmed within 1500 ms (asked 0x04=true, still unconfirmed 0x04)');
    engine.detach();
  });

  it('coalesces delay changes made during a bulk write and ignores the echoes of its own writes', async () => {
    const { controller, link, device, engine } = await connect();
    const before = link.written.length;
    void controller.setOutputDelay([100]);
    void controller.setOutputDelay([150]);
    void controller.setOutputDelay([200, 7]);
    await vi.advanceTimersByTimeAsync(200);
    const bulk = link.written.slice(before).filter((w) => w[4] === MorvikParam.BulkDelayDistance);
    expect(bulk).toHaveLength(2);
    expect(device.state.delays.slice(0, 2)).toEqual([200, 7]);
    expect(controller.state.delays.slice(0, 2)).toEqual([200, 7]);
    engine.detach();
  });

  it('ignores a memory bank outside A and B', async () => {
    const { controller, device, engine } = await connect();
    device.foreignWrite(MorvikParam.ManagerPreset, [0, 2]);
    await vi.advanceTimersByTimeAsync(10);
    expect(controller.state.activeSlot).toBe(0);
    expect(quiet.warn).toHaveBeenCalledWith(
      '[Morvik] ManagerPreset reported memory bank 2; this family has 2 (A, B). Keeping bank 0.',
    );
    engine.detach();
  });

  it('re-reads the page another client changed and follows it', async () => {
    const { controller, device, engine } = await connect();
    await vi.advanceTimersByTimeAsync(10_000);
    const requestsBefore = device.received.filter((p) => p.id === MorvikParam.ApRequestParameter).length;
    // Another client lowers output 3's high-pass; only its frame for that change is heard here.
    device.state.hiFreq[2] = 63;
    device.foreignWrite(MorvikParam.HiSlope, [0x04, 0, 2]);
    await vi.advanceTimersByTimeAsync(2000);
    const requests = device.received.filter((p) => p.id === MorvikParam.ApRequestParameter).slice(requestsBefore);
    expect(requests.map((p) => p.payload[1])).toEqual([3]);
    expect(controller.state.xover[2]).toMatchObject({ hiSlope: 12, hiFreq: 63 });
    engine.detach();
  });

  it('flashes a 256-byte image: chunk 0 acknowledged, chunk 1 sent once, End; the restarted amp reports its new version', async () => {
    // The amplifier does not acknowledge the last chunk (the simulator's default).
    const { controller, link, engine } = await connect(0, { firmwareChunks: 2, mcuVersionAfterUpdate: 70 });
    const progress: number[] = [];
    const image = Uint8Array.from({ length: 256 }, (_, i) => i);
    const done = controller.flashBootloader(image, { settleMs: 0, onProgress: (f) => progress.push(f) });
    await vi.advanceTimersByTimeAsync(500);
    await done;
    // Frames written: A5 5A, length, command 4, sub-id, payload…, checksum.
    const fw = link.written.filter((w) => w[3] === 4).map((w) => [w[4], ...w.subarray(5, 7)]);
    expect(fw).toEqual([
      [26, 0x88, 0xa6], // Handshake 0x88, checksum 4 + 26 + 0x88
      [26, 0x99, 0xb7], // Handshake 0x99
      [27, 0, 0], // Chunk 0
      [27, 0, 1], // Chunk 1, once: it is never acknowledged
      [28, 1, 0x21], // End
    ]);
    expect(progress).toEqual([0.5, 1]);
    // Completion shows in the version the amplifier reports afterwards.
    const alive = controller.keepAlive();
    await vi.advanceTimersByTimeAsync(100);
    expect((await alive).bootId).toBe(70);
    engine.detach();
  });

  it('fails a flash when the amplifier stops asking for chunks before the last one, without End', async () => {
    // A device that expects a single chunk never asks for chunk 1 of a three-chunk image.
    const { controller, link, engine } = await connect(0, { firmwareChunks: 1 });
    const done = controller.flashBootloader(new Uint8Array(384), { settleMs: 0 }).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await done).toMatch(
      /^Morvik firmware: the device stopped responding while we were waiting for the request after chunk 0 \(5 attempts over 5 s\)/,
    );
    expect(link.written.filter((w) => w[3] === 4 && w[4] === 28)).toHaveLength(0); // no End
    await expect(controller.flashBootloader(new Uint8Array(200), { settleMs: 0 })).rejects.toThrow(
      /not a whole number of 128 B chunks \(72 B left over\)/,
    );
    engine.detach();
  });

  it('resets to the flat baseline against the amplifier and keeps its assignment', async () => {
    const { controller, device, engine } = await connect();
    device.state.outEq[0][0].gain = 150;
    device.state.phases[3] = true;
    await controller.cmds.requestParameters(4);
    await vi.advanceTimersByTimeAsync(3000);
    const progress = vi.fn();
    const run = controller.resetToFactoryBaseline({ onProgress: progress });
    await vi.advanceTimersByTimeAsync(60_000);
    const result = await run;
    expect(result.eqBands).toBe(80 + 168);
    expect(result.sent).toBe(progress.mock.calls.length);
    expect(device.state.outEq[0][0].gain).toBe(120);
    expect(device.state.phases[3]).toBe(false);
    expect(device.state.speakers[0]).toEqual([2, 3]);
    engine.detach();
  });

  it('names no internal documents in the not-implemented error', () => {
    const error = new MorvikNotImplemented('reboot');
    expect(error.message).toBe('Morvik DSP controller method "reboot" is not implemented yet.');
  });
});
