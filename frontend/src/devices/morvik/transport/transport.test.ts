import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_EVENTS, type ConnectionListener, type LinkConnection } from '@/devices/connection';
import { CommandLog } from '@/devices/commandLog';
import { buildDeviceFrame, buildMorvikFrame } from '../protocol/frame';
import { MorvikParam } from '../protocol/params';
import { acknowledges, sendAckedCommands, type AckedSink } from './ackedCommands';
import { MorvikCommands } from './commands';
import { MorvikPairLinks } from './pairLinks';
import {
  isLinkCompleteUnanswered,
  MorvikLinkClosedError,
  MorvikRetryExhaustedError,
  MorvikTransport,
} from './transport';

/** A link that records every write with the (fake) time it happened. */
class RecordingLink implements LinkConnection {
  readonly writes: Array<{ at: number; bytes: Uint8Array }> = [];
  private readonly data = new Set<ConnectionListener>();
  failNext = false;
  on(event: string, handler: ConnectionListener): void {
    if (event === CONNECTION_EVENTS.DATA) this.data.add(handler);
  }
  off(event: string, handler: ConnectionListener): void {
    if (event === CONNECTION_EVENTS.DATA) this.data.delete(handler);
  }
  async write(bytes: Uint8Array): Promise<void> {
    if (this.failNext) {
      this.failNext = false;
      throw new Error('link down');
    }
    this.writes.push({ at: Date.now(), bytes });
  }
  push(bytes: Uint8Array): void {
    for (const h of [...this.data]) h({ data: bytes, type: 'wifi' });
  }
  ids(): number[] {
    return this.writes.map((w) => w.bytes[4]);
  }
}

const silent = { debug: () => {}, error: () => {} };

describe('MorvikTransport', () => {
  let link: RecordingLink;
  let transport: MorvikTransport;
  let log: CommandLog;

  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 });
    link = new RecordingLink();
    log = new CommandLog();
    transport = new MorvikTransport(link, { log, console: silent });
  });
  afterEach(() => {
    transport.destroy();
    vi.useRealTimers();
  });

  it('sends parameter frames in call order at least 30 ms apart', async () => {
    const a = transport.send(0, MorvikParam.MainVolume, [0, 1]);
    const b = transport.send(0, MorvikParam.SubLevel, [0, 2]);
    const c = transport.send(0, MorvikParam.MuteState, [0, 1]);
    await vi.advanceTimersByTimeAsync(100);
    await Promise.all([a, b, c]);
    expect(link.ids()).toEqual([0, 2, 1]);
    expect(link.writes[1].at - link.writes[0].at).toBeGreaterThanOrEqual(30);
    expect(link.writes[2].at - link.writes[1].at).toBeGreaterThanOrEqual(30);
    expect(Array.from(link.writes[0].bytes)).toEqual(Array.from(buildMorvikFrame(0, 0, [0, 1])));
  });

  it('does not pace a firmware chunk queued right after a parameter frame', async () => {
    const cmds = new MorvikCommands(transport);
    void cmds.setMainVolume(3);
    void cmds.fwSendChunk(0, [1, 2, 3]);
    await vi.advanceTimersByTimeAsync(0);
    expect(link.writes).toHaveLength(2);
    expect(link.writes[1].at).toBe(link.writes[0].at);
    expect(() => cmds.fwSendChunk(1, new Uint8Array(129))).toThrow('Firmware chunk 129 B > max 128 B');
  });

  it('a failed write rejects only its own send', async () => {
    link.failNext = true;
    const a = transport.send(0, 1, [0, 1]);
    const b = transport.send(0, 2, [0, 1]);
    await expect(a).rejects.toThrow('link down');
    await vi.advanceTimersByTimeAsync(50);
    await b;
    expect(link.ids()).toEqual([2]);
  });

  it('stops resending once the answer arrives between the second and third attempt', async () => {
    const reply = transport.sendWithRetry(0, MorvikParam.SavePreset, [0, 1]);
    await vi.advanceTimersByTimeAsync(1300); // second send at 1.2 s
    expect(link.writes).toHaveLength(2);
    link.push(buildDeviceFrame(0, MorvikParam.SavePreset, [0, 1]));
    await expect(reply).resolves.toMatchObject({ id: MorvikParam.SavePreset });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(link.writes).toHaveLength(2);
  });

  it('sends an unanswered link start ten times about 2 s apart and then fails', async () => {
    const cmds = new MorvikCommands(transport);
    const result = cmds.linkComplete().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(25_000);
    const error = await result;
    expect(error).toBeInstanceOf(MorvikRetryExhaustedError);
    expect((error as Error).message).toBe('Morvik LinkComplete retry exhausted after 10 attempts');
    expect(isLinkCompleteUnanswered(error)).toBe(true);
    expect(link.writes).toHaveLength(10);
    const gaps = link.writes.slice(1).map((w, i) => w.at - link.writes[i].at);
    for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(2000);
    for (const gap of gaps) expect(gap).toBeLessThan(2100);
    expect(log.getEntries().some((e) => e.type === 'error' && e.label === '✕ LinkComplete unanswered')).toBe(true);
  });

  it('fails every request still waiting, and every later one, once it is destroyed', async () => {
    const waiting = [
      transport.sendWithRetry(0, MorvikParam.LinkComplete).catch((e: unknown) => e),
      transport.request(0, MorvikParam.McuVersion).catch((e: unknown) => e),
    ];
    await vi.advanceTimersByTimeAsync(100);
    transport.destroy();
    const [retry, request] = await Promise.all(waiting);
    expect(retry).toBeInstanceOf(MorvikLinkClosedError);
    expect((request as Error).message).toBe('Morvik link closed before McuVersion was answered');
    await expect(transport.request(0, MorvikParam.McuVersion)).rejects.toBeInstanceOf(MorvikLinkClosedError);
    const sends = link.writes.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(link.writes.length).toBe(sends); // no resend after the close
  });

  it('times out a request with the parameter name', async () => {
    const r = transport.request(0, MorvikParam.McuVersion, [], 3000).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await r).toBe('Morvik McuVersion request timed out after 3000 ms');
  });

  it('keeps dispatching when a listener throws and logs traffic in both directions', async () => {
    const seen: number[] = [];
    transport.onPacket(() => {
      throw new Error('boom');
    });
    transport.onPacket((p) => seen.push(p.id));
    const errors = vi.fn();
    const t2 = new MorvikTransport(link, { log, console: { debug: () => {}, error: errors } });
    t2.onId(39, () => {
      throw new Error('boom');
    });
    link.push(buildDeviceFrame(0, 39, [0, 62]));
    expect(seen).toEqual([39]);
    expect(errors).toHaveBeenCalledWith('[Morvik] id=39 handler threw:', expect.any(Error));
    expect(log.getEntries().at(-1)).toMatchObject({
      type: 'rx',
      label: '← McuVersion',
      detail: 'cmd=0x0 id=39 2B',
      family: 'morvik',
    });
    t2.destroy();
  });
});

describe('MorvikPairLinks and MorvikCommands payloads', () => {
  it('widens a mask by the linked pairs it touches', () => {
    const links = new MorvikPairLinks();
    links.setLinked('per-output', 1, true);
    expect(links.widen('per-output', 0x04)).toBe(0x0c);
    expect(links.widen('per-output', 0x01)).toBe(0x01);
    expect(links.widen('per-input', 0x04)).toBe(0x04);
    const listener = vi.fn();
    links.subscribe(listener);
    links.setLinked('per-output', 1, true);
    expect(listener).not.toHaveBeenCalled();
    links.releaseUnbridged(0x0c, 0x00);
    expect(links.isLinked('per-output', 1)).toBe(false);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (c: MorvikCommands) => Promise<unknown>, number, number[]]>([
    [
      'setHiSlope widened to the linked pair, 24 dB as index 4',
      (c) => c.setHiSlope(0x01, 24),
      MorvikParam.HiSlope,
      [0x03, 0, 4],
    ],
    ['setLoFreq u16 big-endian', (c) => c.setLoFreq(0x04, 2500), MorvikParam.LoFreq, [0x04, 0x09, 0xc4]],
    [
      'setChannelPhase180 mask not widened',
      (c) => c.setChannelPhase180(0x01, true),
      MorvikParam.Phase180,
      [0x01, 0, 1],
    ],
    [
      'setAllDelays fills missing values with 0',
      (c) => c.setAllDelays([500, 1]),
      MorvikParam.BulkDelayDistance,
      [0, 255, 1, 0xf4, 0, 1, ...new Array(12).fill(0)],
    ],
    [
      'setSpeakerAssign zone then role',
      (c) => c.setSpeakerAssign(Array.from({ length: 8 }, (_, i) => ({ area: i, num: 8 - i }))),
      13,
      [8, 0, 7, 1, 6, 2, 5, 3, 4, 4, 3, 5, 2, 6, 1, 7],
    ],
    ['setChannelLevel 8 uses CH8Level', (c) => c.setChannelLevel(8, 120), MorvikParam.CH8Level, [0, 120]],
    ['copyOutputChannelToPair', (c) => c.copyOutputChannelToPair(3, 4), MorvikParam.CopyParameter, [0x04, 4, 1]],
    ['setSpdifEnable', (c) => c.setSpdifEnable(true), MorvikParam.SpdifControl, [1, 1]],
  ])('%s', async (_name, call, id, payload) => {
    const sent: Array<{ id: number; payload: number[] }> = [];
    const fake = {
      send: async (_cmd: number, i: number, p: ArrayLike<number>) => void sent.push({ id: i, payload: Array.from(p) }),
    } as unknown as MorvikTransport;
    const links = new MorvikPairLinks();
    links.setLinked('per-output', 0, true);
    await call(new MorvikCommands(fake, links));
    expect(sent).toEqual([{ id, payload }]);
  });

  it('refuses wrong argument counts before sending', () => {
    const c = new MorvikCommands({ send: async () => {} } as unknown as MorvikTransport);
    expect(() => c.setSpeakerAssign([])).toThrow('SpeakerAssign requires exactly 8 entries, got 0');
    expect(() => c.setAnalogInputMix(1, [1, 2])).toThrow('Analog input mix needs 6 percents, got 2');
    expect(() => c.setChannelLevel(9, 1)).toThrow('Channel 9 out of 1..8');
  });

  it('clears pair links on recall, delete and factory reset', async () => {
    const links = new MorvikPairLinks();
    const c = new MorvikCommands({ send: async () => {} } as unknown as MorvikTransport, links);
    for (const call of [() => c.managerPreset(1), () => c.deletePreset(0), () => c.factoryReset()]) {
      links.setLinked('per-input', 2, true);
      await call();
      expect(links.isLinked('per-input', 2)).toBe(false);
    }
  });
});

describe('sendAckedCommands', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A sink whose device echoes what `echo` returns for each write (null: silence). */
  function sink(echo: (id: number, payload: Uint8Array, n: number) => number[] | null): AckedSink & { sent: number[] } {
    const listeners = new Set<(p: { cmd: number; id: number; payload: Uint8Array; fromDevice: boolean }) => void>();
    const sent: number[] = [];
    return {
      sent,
      async send(id, payload) {
        sent.push(id);
        const reply = echo(id, payload, sent.length);
        if (reply)
          setTimeout(
            () => listeners.forEach((l) => l({ cmd: 0, id, payload: Uint8Array.from(reply), fromDevice: true })),
            5,
          );
      },
      onFrame(listener) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    };
  }

  it('matches on byte 1 for matchOn "value" even when byte 0 differs', () => {
    const cmd = { id: MorvikParam.SpdifControl, label: 'spdif control', payload: [0, 1], matchOn: 'value' as const };
    expect(acknowledges(cmd, { cmd: 0, id: 56, payload: Uint8Array.of(2, 1), fromDevice: true })).toBe(true);
    expect(
      acknowledges({ ...cmd, matchOn: undefined }, { cmd: 0, id: 56, payload: Uint8Array.of(2, 1), fromDevice: true }),
    ).toBe(false);
    // EQ: the band must match too
    const eq = { id: 16, label: 'out EQ', payload: [1, 3, 0, 0, 0, 0, 0, 0, 1] };
    expect(acknowledges(eq, { cmd: 0, id: 16, payload: Uint8Array.of(1, 4), fromDevice: true })).toBe(false);
  });

  it('resends unacknowledged writes, reports them and progress, and never throws', async () => {
    const s = sink((id, payload, n) => (id === 11 ? null : id === 10 && n === 1 ? null : Array.from(payload)));
    const progress: Array<[number, number, string]> = [];
    const run = sendAckedCommands(
      {
        commands: [
          { id: 10, label: 'ext control', payload: [0, 1] },
          { id: 11, label: 'max input level', payload: [0, 2] },
          { id: 12, label: 'max output level', payload: [0, 1] },
        ],
        skipped: ['a note'],
      },
      s,
      (d, t, l) => progress.push([d, t, l]),
    );
    await vi.advanceTimersByTimeAsync(10_000);
    const result = await run;
    expect(result).toEqual({
      sent: 3,
      resends: 4,
      unacknowledged: [{ id: 11, label: 'max input level' }],
      skipped: ['a note'],
      cancelled: false,
    });
    expect(s.sent).toEqual([10, 10, 11, 11, 11, 11, 12]);
    expect(progress.map((p) => p[0])).toEqual([1, 2, 3]);
  });

  it('stops before the next write when cancelled', async () => {
    const s = sink((_id, payload) => Array.from(payload));
    const controller = new AbortController();
    const commands = Array.from({ length: 10 }, (_, i) => ({ id: 28 + (i % 8), label: `level ${i}`, payload: [0, i] }));
    const run = sendAckedCommands(
      { commands, skipped: [] },
      s,
      (done) => {
        if (done === 3) controller.abort();
      },
      { signal: controller.signal },
    );
    await vi.advanceTimersByTimeAsync(5000);
    const result = await run;
    expect(result.cancelled).toBe(true);
    expect(result.sent).toBe(3);
    expect(s.sent).toHaveLength(3);
  });
});
