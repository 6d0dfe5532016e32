import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_EVENTS } from '@/devices/connection';
import { buildMorvikFrame, MorvikFrameParser, type MorvikPacket } from '../protocol/frame';
import { MorvikFirmwareOp, MorvikParam } from '../protocol/params';
import { createDemoMorvikConnection } from './demoMorvikConnection';

function open(variant = 0, options = {}) {
  const link = createDemoMorvikConnection(variant, { random: () => 0, ...options });
  const got: MorvikPacket[] = [];
  const raw: Uint8Array[] = [];
  const parser = new MorvikFrameParser((p) => got.push(p));
  link.on(CONNECTION_EVENTS.DATA, (payload) => {
    const { data } = payload as { data: Uint8Array };
    raw.push(data);
    parser.feed(data);
  });
  return { link, got, raw };
}

describe('simulated Morvik amplifier', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('opens as a wifi link and refuses writes while closed', async () => {
    const { link } = open();
    await expect(link.write([1])).rejects.toThrow('Demo connection not open');
    const connected = vi.fn();
    link.on(CONNECTION_EVENTS.CONNECTED, connected);
    await link.connectWifi({ host: '127.0.0.1', port: 1 });
    expect(connected).toHaveBeenCalledWith({ type: 'wifi' });
    expect(await link.getConnectionType()).toBe('wifi');
  });

  it('answers on a later turn, never inside the write, with the device sync order', async () => {
    const { link, got, raw } = open();
    await link.connectWifi();
    await link.write(buildMorvikFrame(0, MorvikParam.McuVersion));
    expect(got).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(got.map((p) => [p.id, ...p.payload])).toEqual([[39, 0, 62]]);
    expect([raw[0][0], raw[0][1]]).toEqual([0x5a, 0xa5]);
  });

  it('reports a HiSlope code 4 write for channel 1 in the next dump', async () => {
    const { link, got } = open();
    await link.connectWifi();
    await link.write(buildMorvikFrame(0, MorvikParam.HiSlope, [0x01, 0, 4]));
    await link.write(buildMorvikFrame(0, MorvikParam.ApRequestParameter, [0, 1]));
    await vi.advanceTimersByTimeAsync(0);
    expect(got[0]).toMatchObject({ id: MorvikParam.HiSlope });
    expect(got[1]).toMatchObject({ id: MorvikParam.ApRequestParameter });
    const slopes = got.filter((p) => p.id === MorvikParam.HiSlope && p.payload[0] === 0x01);
    expect(Array.from(slopes.at(-1)!.payload)).toEqual([1, 0, 4]);
    // the dump carries every band of every output and input channel
    expect(got.filter((p) => p.id === MorvikParam.ChEqState)).toHaveLength(80);
    expect(got.filter((p) => p.id === MorvikParam.InEqState)).toHaveLength(168);
    expect(got.find((p) => p.id === MorvikParam.SpdifControl)?.payload[0]).toBe(0);
  });

  it('answers a bulk delay write with the stored values instead of an echo', async () => {
    const { link, got } = open();
    await link.connectWifi();
    await link.write(
      buildMorvikFrame(0, MorvikParam.BulkDelayDistance, [0, 255, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0]),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(Array.from(got[0].payload)).toEqual([0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0]);
  });

  it('streams analyser bins every 200 ms until stopped or disconnected', async () => {
    const { link, got } = open();
    await link.connectWifi();
    await link.write(buildMorvikFrame(0, MorvikParam.RTAType, [0, 1, 1]));
    await vi.advanceTimersByTimeAsync(1001);
    const bins = got.filter((p) => p.id === MorvikParam.RTAValue);
    expect(bins).toHaveLength(5);
    expect(bins[0].payload).toHaveLength(21);
    expect(bins[0].payload[2]).toBe(30); // phase 1 peaks at bin 1
    await link.disconnect();
    await vi.advanceTimersByTimeAsync(1000);
    expect(link.device.rtaRunning).toBe(false);
  });

  it('plays the update-mode side of a firmware transfer', async () => {
    const { link, got } = open(0, { firmwareChunks: 2 });
    await link.connectWifi();
    const fw = (op: number, payload: number[]) => link.write(buildMorvikFrame(4, op, payload));
    await fw(MorvikFirmwareOp.Handshake, [0x88]);
    await fw(MorvikFirmwareOp.Handshake, [0x99]);
    await fw(MorvikFirmwareOp.Chunk, [0, 0, 1, 2]);
    await fw(MorvikFirmwareOp.Chunk, [0, 1, 3, 4]);
    await vi.advanceTimersByTimeAsync(0);
    expect(got.map((p) => [p.cmd, p.id, ...p.payload])).toEqual([
      [4, MorvikFirmwareOp.Ready, 0x88],
      [4, MorvikFirmwareOp.ChunkRequest, 0, 0],
      [4, MorvikFirmwareOp.ChunkRequest, 0, 1],
      // no request after the last chunk: the amplifier does not acknowledge it
    ]);
  });
});
