import { afterEach, describe, expect, it, vi } from 'vitest';
import { FaultyLink } from '@/devices/demo/faultyLink';
import { CommandLog } from '@/devices/commandLog';
import {
  DravoDeviceError,
  DravoEncodeError,
  DravoTimeoutError,
  DravoTransportClosedError,
  FamilyDetectionError,
} from '../protocol/errors';
import { DravoTransport } from './transport';
import { probeSerial } from './probe';
import { createDemoDravoConnection } from '../sim/demoDravoConnection';
import { ScriptedLink, flush } from '../testing/scriptedLink';

afterEach(() => {
  vi.useRealTimers();
});

async function demo(options: Parameters<typeof createDemoDravoConnection>[1] = {}) {
  const link = createDemoDravoConnection('K4TXE3', options);
  await link.connectSerial();
  return link;
}

describe('DravoTransport against the simulated device', () => {
  it('reads values, streams a group and confirms sets', async () => {
    const link = await demo();
    // Time moves on as it does, but the timers run in their order: a machine that stalls
    // longer than the quiet window cannot end the group before the device's answer is read.
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const t = new DravoTransport(link, { setPauseMs: 0, log: new CommandLog() });
    t.setDefaultTarget(1);
    expect((await t.get('system.firmware')).value).toBe('0.99.5140');
    const gains = await t.get('gain.out');
    expect(gains.kind).toBe('array');
    const mixer = await t.getStream('mixer.*', { quietMs: 50 });
    expect(mixer).toHaveLength(400);
    await expect(t.set('gain.out.2', 200)).resolves.toMatchObject({ kind: 'void' });
    expect(link.device.gains.out[1]).toBe(200);
    t.destroy();
  });

  it('reports a set the device refuses as failed, and tells the error handlers it answered a set', async () => {
    const link = await demo({ refuse: ['gain.out.3'] });
    const t = new DravoTransport(link, { setPauseMs: 0, log: new CommandLog() });
    const seen: string[] = [];
    t.onError((line, ctx) => seen.push(`${line.register}:${ctx.answered}`));
    await expect(t.set('gain.out.3', 10, { target: 1 })).rejects.toThrow(
      new DravoDeviceError('Dravo device error: gain.out.3=refused', 'gain.out.3'),
    );
    await expect(t.set('gain.out.9', 10, { target: 1 })).rejects.toBeInstanceOf(DravoDeviceError);
    expect(seen).toEqual(['gain.out.3:set', 'gain.out.9:set']);
    t.destroy();
  });

  it('fails a set that is never acknowledged (lost reply) and carries on with the queue', async () => {
    const link = await demo();
    const faulty = new FaultyLink(link);
    const t = new DravoTransport(faulty, { setPauseMs: 0, defaultTimeoutMs: 40, log: new CommandLog() });
    faulty.faultNextIncoming({ kind: 'drop' }, 2); // the gain-state event and the acknowledgement
    await expect(t.set('gain.out.1', 5, { target: 1 })).rejects.toThrow(
      'Dravo set not confirmed after 40ms: set.1 gain.out.1=5',
    );
    // The device did store it; the next request is unaffected.
    expect((await t.get('gain.out.1', undefined, { target: 1 })).value).toBe(5);
    t.destroy();
  });

  it('times out a late reply, then ignores it', async () => {
    const link = await demo();
    const faulty = new FaultyLink(link);
    const t = new DravoTransport(faulty, { defaultTimeoutMs: 30, log: new CommandLog() });
    faulty.faultNextIncoming({ kind: 'delay', ms: 80 });
    await expect(t.get('system.cycles', undefined, { target: 1 })).rejects.toBeInstanceOf(DravoTimeoutError);
    expect((await t.get('system.firmware', undefined, { target: 1 })).value).toBe('0.99.5140');
    await new Promise((r) => setTimeout(r, 100));
    t.destroy();
    faulty.dispose();
  });

  it('reassembles lines delivered byte by byte, including split multi-byte characters', async () => {
    const link = new ScriptedLink();
    const t = new DravoTransport(link, { log: new CommandLog() });
    const pending = t.get('system.channel.name.1', undefined, { target: 1 });
    await flush();
    for (const b of new TextEncoder().encode('< system.channel.name.1="Bässe"\r\n')) link.push(Uint8Array.of(b));
    expect((await pending).value).toBe('Bässe');
    t.destroy();
  });

  it('refuses unsafe values before writing anything', async () => {
    const link = new ScriptedLink();
    const t = new DravoTransport(link, { log: new CommandLog() });
    await expect(t.set('system.channel.name.1', 'A"\r\nset system.boot', { target: 1 })).rejects.toBeInstanceOf(
      DravoEncodeError,
    );
    await expect(t.get('system.echo', 'x;ff')).rejects.toBeInstanceOf(DravoEncodeError);
    expect(link.lines).toEqual([]);
    t.destroy();
  });
});

describe('DravoTransport reply matching', () => {
  it('answers the probe/handshake ping and reports the target the device named', async () => {
    const link = new ScriptedLink();
    const t = new DravoTransport(link, { log: new CommandLog() });
    const ping = t.getWithLine('system.ping', undefined, { target: 255 });
    await flush();
    expect(link.lines).toEqual(['get.255 system.ping\r\n']);
    link.push('<.1 system.ping\r\n');
    expect((await ping).target).toBe(1);
    t.destroy();
  });

  it('never swaps the replies of reads to two targets', async () => {
    const link = new ScriptedLink();
    const t = new DravoTransport(link, { log: new CommandLog() });
    // Different registers: both go out at once; replies without a target arrive in reverse order.
    const a = t.get('gain.out.1', undefined, { target: 1 });
    const b = t.get('delay.out.1', undefined, { target: 2 });
    await flush();
    expect(link.lines).toEqual(['get.1 gain.out.1\r\n', 'get.2 delay.out.1\r\n']);
    link.push('< delay.out.1=96\r\n< gain.out.1=223\r\n');
    expect([(await a).value, (await b).value]).toEqual([223, 96]);

    // The same register on two targets: a target-less reply could belong to either, so the second waits.
    const c = t.get('system.firmware', undefined, { target: 1 });
    const d = t.get('system.firmware', undefined, { target: 2 });
    await flush();
    expect(link.lines.slice(2)).toEqual(['get.1 system.firmware\r\n']);
    link.push('< system.firmware="one"\r\n');
    expect((await c).value).toBe('one');
    await flush();
    expect(link.lines.slice(3)).toEqual(['get.2 system.firmware\r\n']);
    link.push('< system.firmware="two"\r\n');
    expect((await d).value).toBe('two');
    t.destroy();
  });

  it('coalesces a burst of sets to the newest value', async () => {
    const link = new ScriptedLink();
    const log = new CommandLog();
    const t = new DravoTransport(link, { setPauseMs: 0, log });
    const first = t.get('system.firmware', undefined, { target: 1 });
    const sets = [1, 2, 3].map((v) => t.set('gain.out.1', v, { target: 1, coalesce: true }));
    await flush();
    expect(link.lines).toEqual(['get.1 system.firmware\r\n']);
    link.push('< system.firmware="x"\r\n');
    await first;
    await flush();
    expect(link.lines.slice(1)).toEqual(['set.1 gain.out.1=3\r\n']);
    link.push('* gain.out.1\r\n');
    await expect(Promise.all(sets)).resolves.toHaveLength(3);
    expect(log.getEntries().some((e) => e.detail === 'set.1 gain.out.1=3  (latest of 3 coalesced)')).toBe(true);
    t.destroy();
  });

  it('ends a stream the device leaves silent after the quiet time', async () => {
    vi.useFakeTimers();
    const link = new ScriptedLink();
    const t = new DravoTransport(link, { log: new CommandLog() });
    const stream = t.getStream('biquad.1', { target: 1 });
    await vi.advanceTimersByTimeAsync(299);
    let done = false;
    void stream.then(() => (done = true));
    await flush();
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await stream).toEqual([]);
    t.destroy();
  });

  it('passes an unmatched error line to every error handler and rejects nothing', async () => {
    const link = new ScriptedLink();
    const t = new DravoTransport(link, { log: new CommandLog() });
    const seen: Array<[string, string | null]> = [];
    t.onError((line, ctx) => seen.push([line.register, ctx.answered]));
    t.onError((line) => seen.push([line.register, 'second']));
    const pending = t.get('gain.out.1', undefined, { target: 1 });
    await flush();
    link.push('! mixer.1.1 unknown command\r\n');
    link.push('< gain.out.1=1\r\n');
    expect((await pending).value).toBe(1);
    expect(seen).toEqual([
      ['mixer.1.1', null],
      ['mixer.1.1', 'second'],
    ]);
    t.destroy();
  });

  it('delivers events to exact and "*" handlers', async () => {
    const link = new ScriptedLink();
    const t = new DravoTransport(link, { log: new CommandLog() });
    const got: string[] = [];
    t.onEvent('preset.loaded', (l) => got.push(`exact ${l.value.raw}`));
    const stop = t.onEvent('*', (l) => got.push(`any ${l.register}`));
    link.push('# preset.loaded=2\r\n& mute.out=[1,0]\r\n');
    stop();
    link.push('# preset.loaded=3\r\n');
    expect(got).toEqual(['exact 2', 'any preset.loaded', 'any mute.out', 'exact 3']);
    t.destroy();
  });

  it('fails waiting and queued requests once destroyed and ignores later data', async () => {
    const link = new ScriptedLink();
    const t = new DravoTransport(link, { log: new CommandLog() });
    const inflight = t.get('a', undefined, { target: 1 });
    const queued = t.get('b', undefined, { target: 1 });
    await flush();
    t.destroy();
    await expect(inflight).rejects.toThrow('DravoTransport destroyed');
    await expect(queued).rejects.toBeInstanceOf(DravoTransportClosedError);
    await expect(t.get('c')).rejects.toThrow('DravoTransport destroyed');
    expect(link.listenerCount('connection:data')).toBe(0);
  });
});

describe('probeSerial', () => {
  it('finds the simulated Dravo', async () => {
    expect(await probeSerial(await demo())).toBe(true);
  });

  it('answers false after every attempt stays unanswered', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const link = new ScriptedLink();
    expect(await probeSerial(link, { probeTimeoutMs: 5, probeAttempts: 2 })).toBe(false);
    expect(link.lines).toEqual(['get.255 system.ping\r\n', 'get.255 system.ping\r\n']);
    expect(warn).toHaveBeenCalledWith(
      '[detect] Dravo probe unanswered 2x — not a Dravo as far as the probe can tell, QZ handshake will confirm:',
    );
    expect(link.listenerCount('connection:data')).toBe(0);
    warn.mockRestore();
  });

  it('fails with a detection error when the port cannot be written', async () => {
    const link = new ScriptedLink();
    link.failWrites = new Error('port gone');
    await expect(probeSerial(link)).rejects.toThrow(
      new FamilyDetectionError(
        'app.dravo.errors.probeFailed',
        { detail: 'port gone' },
        'The family probe could not use the port (port gone); not assuming QZ.',
      ),
    );
  });
});
