import { describe, expect, it, vi } from 'vitest';
import {
  createNativeLoopBackend,
  createTestSignalPlayer,
  createWebAudioBackend,
  LoopRefusedError,
  LoopUnsupportedError,
  pcmBase64,
  type AudioContextLike,
  type LoopBackend,
  type LoopRoute,
} from './testSignalPlayer';
import type { ZunoTestSignalPlugin } from './plugins';

function fakeBackend(start: () => Promise<LoopRoute | void> = () => Promise.resolve()) {
  let stopped: ((reason: string) => void) | null = null;
  const backend = {
    start: vi.fn(start),
    stop: vi.fn(() => undefined),
    onStopped(listener: (reason: string) => void) {
      stopped = listener;
      return () => (stopped = null);
    },
  } satisfies LoopBackend;
  return { backend, platformStop: (reason: string) => stopped?.(reason) };
}

function player(backend: LoopBackend, clock = { t: 0 }) {
  const segment = vi.fn(() => new Float32Array([0.5, -0.5]));
  return { p: createTestSignalPlayer({ backend, segment, sampleRate: 48000, now: () => clock.t }), segment };
}

describe('test-signal player states', () => {
  it.each<[string, () => Promise<LoopRoute | void>, (() => Promise<void>) | undefined, object]>([
    ['web audio start', () => Promise.resolve(), undefined, { status: 'playing', refusal: null }],
    [
      'native route to the Bluetooth sink',
      () => Promise.resolve({ routedType: 'a2dp', routedDeviceName: 'Radio' }),
      undefined,
      { status: 'playing' },
    ],
    [
      'native route to the speaker',
      () => Promise.resolve({ routedType: 'speaker', routedDeviceName: null }),
      undefined,
      { status: 'refused', refusal: 'not-bluetooth', error: 'The test signal was routed to speaker' },
    ],
    [
      'native route unknown',
      () => Promise.resolve({ routedType: null, routedDeviceName: null }),
      undefined,
      { status: 'refused', refusal: 'not-bluetooth', error: 'The test signal was routed to an unknown output' },
    ],
    [
      'speaker mute failed',
      () => Promise.resolve(),
      () => Promise.reject(new Error('write timed out')),
      { status: 'refused', refusal: 'not-muted', error: 'write timed out' },
    ],
    [
      'platform refusal',
      () => Promise.reject(new LoopRefusedError('in background', 'backgrounded')),
      undefined,
      { status: 'refused', refusal: 'backgrounded' },
    ],
    [
      'no audio output',
      () => Promise.reject(new LoopUnsupportedError()),
      undefined,
      { status: 'unsupported', error: 'This device cannot play the test signal.' },
    ],
    [
      'other failure',
      () => Promise.reject(new Error('device busy')),
      undefined,
      { status: 'error', error: 'device busy' },
    ],
  ])('%s', async (_name, start, beforeSound, expected) => {
    const { backend } = fakeBackend(start);
    const { p } = player(backend);
    await p.play(beforeSound);
    expect(p.getSnapshot()).toMatchObject(expected);
    // A loop routed elsewhere is stopped again; a failed mute never starts one.
    if ((expected as { refusal?: string }).refusal === 'not-bluetooth') expect(backend.stop).toHaveBeenCalled();
    if ((expected as { refusal?: string }).refusal === 'not-muted') expect(backend.start).not.toHaveBeenCalled();
  });

  it('waits for the speaker mute before any sound, builds the segment once, ignores a second play', async () => {
    const { backend } = fakeBackend();
    const { p, segment } = player(backend);
    let release!: () => void;
    const muted = new Promise<void>((r) => (release = r));
    const first = p.play(() => muted);
    expect(p.getSnapshot().status).toBe('starting');
    await p.play();
    await Promise.resolve();
    expect(backend.start).not.toHaveBeenCalled();
    release();
    await first;
    expect(p.getSnapshot().status).toBe('playing');
    await p.stop();
    await p.play();
    expect(backend.start).toHaveBeenCalledTimes(2);
    expect(segment).toHaveBeenCalledTimes(1);
  });

  it('records when the sound stopped; a stop while starting leaves no loop running', async () => {
    const clock = { t: 100 };
    const { backend } = fakeBackend();
    const { p } = player(backend, clock);
    await p.stop();
    expect(p.stoppedAt()).toBeNull();
    let release!: () => void;
    const starting = p.play(() => new Promise<void>((r) => (release = r)));
    clock.t = 250;
    await p.stop();
    expect(p.stoppedAt()).toBe(250);
    release();
    await starting;
    expect(p.getSnapshot().status).toBe('idle');
    expect(backend.start).not.toHaveBeenCalled();
  });

  it('a platform stop while playing goes idle with its reason; unknown reasons count as re-routes', async () => {
    const { backend, platformStop } = fakeBackend();
    const { p } = player(backend);
    for (const [reason, by] of [
      ['bluetooth-lost', 'bluetooth-lost'],
      ['becoming-noisy', 'becoming-noisy'],
      ['audio-focus', 'rerouted'],
    ]) {
      await p.play();
      platformStop(reason);
      expect(p.getSnapshot()).toMatchObject({ status: 'idle', stoppedBy: by });
    }
    platformStop('bluetooth-off');
    expect(p.getSnapshot().stoppedBy).toBe('rerouted');
  });

  it('keeps each stop pending until drained and tells when any loop sounds', async () => {
    // A fresh module: the loops of the other tests still count as sounding in this one.
    vi.resetModules();
    const fresh = await import('./testSignalPlayer');
    const clock = { t: 0 };
    const heard: boolean[] = [];
    const off = fresh.onLoopActivity((sounding) => heard.push(sounding));
    const make = () =>
      fresh.createTestSignalPlayer({
        backend: fakeBackend().backend,
        segment: () => new Float32Array(2),
        sampleRate: 48000,
        now: () => clock.t,
      });
    try {
      const a = make();
      const b = make();
      await a.play();
      await b.play();
      clock.t = 300;
      await a.stop();
      expect(a.pendingStop()).toBe(300);
      a.clearPendingStop();
      expect([a.pendingStop(), a.stoppedAt()]).toEqual([null, 300]);
      // A stop of an idle player adds nothing to drain.
      await a.stop();
      expect(a.pendingStop()).toBeNull();
      clock.t = 400;
      await b.dispose();
      expect(b.pendingStop()).toBe(400);
      // On when the first loop sounds, off when the last one stops.
      expect(heard).toEqual([true, false]);
    } finally {
      off();
    }
  });

  it('does nothing after disposal', async () => {
    const { backend } = fakeBackend();
    const { p } = player(backend);
    await p.play();
    await p.dispose();
    expect(backend.stop).toHaveBeenCalled();
    await p.play();
    expect(p.getSnapshot().status).toBe('idle');
    expect(backend.start).toHaveBeenCalledTimes(1);
  });
});

describe('web-audio backend', () => {
  function fakeContext() {
    const channels: Float32Array[] = [];
    const source = { buffer: null as unknown, loop: false, connect: vi.fn(), start: vi.fn(), stop: vi.fn() };
    const context = {
      destination: { id: 'out' },
      createBuffer: vi.fn((n: number, length: number) => {
        for (let i = 0; i < n; i++) channels.push(new Float32Array(length));
        return { getChannelData: (c: number) => channels[c] };
      }),
      createBufferSource: () => source,
      resume: vi.fn(() => Promise.resolve()),
      close: vi.fn(() => Promise.resolve()),
    } satisfies AudioContextLike;
    return { context, source, channels };
  }

  it('loops a two-channel buffer of the segment and closes its context on stop', async () => {
    const { context, source, channels } = fakeContext();
    const backend = createWebAudioBackend(() => context);
    await backend.start(new Float32Array([0.25, -0.25, 0.5]), 48000);
    expect(context.createBuffer).toHaveBeenCalledWith(2, 3, 48000);
    expect(channels.map((c) => [...c])).toEqual([
      [0.25, -0.25, 0.5],
      [0.25, -0.25, 0.5],
    ]);
    expect(source).toMatchObject({ loop: true });
    expect(source.connect).toHaveBeenCalledWith(context.destination);
    expect(source.start).toHaveBeenCalled();
    await backend.stop();
    expect(source.stop).toHaveBeenCalled();
    expect(context.close).toHaveBeenCalled();
  });

  it('is unsupported without an audio context', async () => {
    const p = createTestSignalPlayer({
      backend: createWebAudioBackend(() => null),
      segment: () => new Float32Array(4),
      sampleRate: 48000,
    });
    await p.play();
    expect(p.getSnapshot().status).toBe('unsupported');
  });
});

describe('native backend', () => {
  it('sends 16-bit little-endian mono PCM and turns the platform codes into refusals', async () => {
    expect(pcmBase64(new Float32Array([1, -1, 2, 0.5]))).toBe(btoa('\xff\x7f\x01\x80\xff\x7f\x00\x40'));
    const plugin = {
      getMediaOutput: vi.fn(),
      playLoop: vi.fn(() => Promise.reject(Object.assign(new Error('no sink'), { code: 'no-bluetooth' }))),
      stopLoop: vi.fn(() => Promise.resolve()),
      addListener: vi.fn(() => Promise.resolve({ remove: () => undefined })),
    } as unknown as ZunoTestSignalPlugin;
    const p = createTestSignalPlayer({
      backend: createNativeLoopBackend(plugin),
      segment: () => new Float32Array(2),
      sampleRate: 48000,
    });
    await p.play();
    expect(p.getSnapshot()).toMatchObject({ status: 'refused', refusal: 'no-bluetooth', error: 'no sink' });
    expect(plugin.playLoop).toHaveBeenCalledWith({ pcm: btoa('\0\0\0\0'), sampleRate: 48000, channels: 1 });
  });
});
