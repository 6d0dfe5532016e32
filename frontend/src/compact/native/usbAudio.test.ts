import { describe, expect, it, vi } from 'vitest';
import { createFakeNative } from './fakeRegistry';
import type { UsbAudioInput } from './plugins';
import {
  UsbAudioStream,
  captureRate,
  chunkFramesOf,
  decodePcm,
  matchUsbAudioInput,
  resolveUsbAudioInput,
  watchInputMeasurement,
  type InputMeasureAvailability,
} from './usbAudio';

const HINTS = ['zuno', 'amp-x'];
const input = (id: number, productName: string, channelCounts = [2], sampleRates = [48000]): UsbAudioInput => ({
  id,
  productName,
  channelCounts,
  sampleRates,
});
const quiet = { info: () => undefined, warn: () => undefined };

function rig(inputs: UsbAudioInput[] = [input(7, 'ZUNO Amp-X USB Audio')]) {
  const fake = createFakeNative('android');
  fake.usbAudioInputs = inputs;
  const stream = new UsbAudioStream({ nameHints: HINTS, registry: () => fake.registry, log: quiet });
  return { fake, stream };
}

/** Base64 of interleaved 32-bit little-endian floats, as the shell sends them. */
function pcm(frames: number[][]): string {
  const values = frames.flat();
  const view = new DataView(new ArrayBuffer(values.length * 4));
  values.forEach((v, i) => view.setFloat32(i * 4, v, true));
  return btoa(String.fromCharCode(...new Uint8Array(view.buffer)));
}

describe('USB audio: device choice', () => {
  it.each([
    ['exact name', [input(1, 'Mic'), input(2, 'ZUNO Amp-X')], { name: 'ZUNO Amp-X' }, 2],
    ['contained name, any case', [input(1, 'Mic'), input(2, 'ZUNO Amp-X')], { name: 'amp-x' }, 2],
    ['hinted stereo input', [input(1, 'Headset', [1]), input(2, 'zuno box')], {}, 2],
    ['preferred stereo input first', [input(1, 'Other'), input(2, 'zuno box')], { preferredId: 1 }, 1],
    ['a mono preferred input is passed over', [input(1, 'Other', [1]), input(2, 'zuno box')], { preferredId: 1 }, 2],
    ['no channel counts counts as stereo', [input(3, 'ZUNO', [])], {}, 3],
  ])('%s', (_n, inputs, options, id) => {
    expect(resolveUsbAudioInput(inputs, { nameHints: HINTS, ...options }).id).toBe(id);
  });

  it.each([
    ['named device missing', { name: 'Nope' }, 'Audio device not found: Nope'],
    ['nothing hinted', {}, 'No ZUNO USB audio device found'],
  ])('%s fails no-device', (_n, options, text) => {
    expect(() => resolveUsbAudioInput([input(1, 'Webcam')], { nameHints: HINTS, ...options })).toThrow(
      expect.objectContaining({ name: 'UsbAudioError', code: 'no-device', message: text }),
    );
  });

  it('one stereo input with an unrelated name is accepted for availability but not opened without a preferred input', () => {
    const only = [input(4, 'Generic USB Audio')];
    expect(matchUsbAudioInput(only, HINTS)).toEqual({ input: only[0], match: 'single-usb' });
    expect(() => resolveUsbAudioInput(only, { nameHints: HINTS })).toThrow('No ZUNO USB audio device found');
    expect(matchUsbAudioInput([input(4, 'Generic', [1])], HINTS)).toBeNull();
    expect(matchUsbAudioInput([input(4, 'a'), input(5, 'b')], HINTS)).toBeNull();
  });

  it.each([
    [[], 48000, 4800],
    [[44100, 48000], 48000, 4800],
    [[96000, 44100], 96000, 9600],
    [[2000], 2000, 256],
  ])('rates %j → %i Hz, %i frames per chunk', (rates, rate, frames) => {
    expect(captureRate(input(1, 'x', [2], rates))).toBe(rate);
    expect(chunkFramesOf(rate)).toBe(frames);
  });
});

describe('USB audio: PCM', () => {
  it('de-interleaves little-endian floats and drops a partial frame', () => {
    const data = pcm([
      [0.5, -0.25],
      [1, 0],
      [-1, 0.125],
    ]);
    const extra = btoa(atob(data) + '\x01\x02'); // a partial sample at the end
    const [l, r] = decodePcm(extra, 2);
    expect([...l]).toEqual([0.5, 1, -1]);
    expect([...r]).toEqual([-0.25, 0, 0.125]);
    expect(decodePcm(pcm([[0.5]]), 0)[0][0]).toBe(0.5);
  });

  it('delivers blocks to every sink; a throwing sink does not stop the others; empty chunks are dropped', async () => {
    const { fake } = rig();
    const warn = vi.fn();
    const s = new UsbAudioStream({
      nameHints: HINTS,
      registry: () => fake.registry,
      log: { info: () => undefined, warn },
    });
    await s.acquire('a');
    const got: number[] = [];
    s.addSink(() => {
      throw new Error('bad sink');
    });
    s.addSink((b) => got.push(b.channels[1][0], b.sampleRate, b.seq));
    fake.emit('pcm', { data: pcm([[0, 0.75]]), channels: 2, seq: 9 });
    fake.emit('pcm', { data: '', channels: 2, seq: 10 });
    expect(got).toEqual([0.75, 48000, 9]);
    expect(warn).toHaveBeenCalledWith('[UsbAudioStream] sink threw:', expect.any(Error));
    await s.release('a');
  });
});

describe('USB audio: opening and owners', () => {
  it('opens once for every owner and closes after the last leaves', async () => {
    const { fake, stream } = rig();
    const [a, b] = await Promise.all([stream.acquire('a'), stream.acquire('b')]);
    expect(a).toBe(b);
    expect(fake.calls.filter((c) => c === 'ZunoUsbAudio.start')).toHaveLength(1);
    expect(stream.device?.id).toBe(7);
    expect(stream.lastStart?.sampleRate).toBe(48000);
    await stream.release('a');
    expect(stream.active).toBe(true);
    await stream.release('b');
    expect(stream.active).toBe(false);
    expect(fake.calls).toContain('ZunoUsbAudio.stop');
    expect(fake.listenerCount('pcm')).toBe(0);
  });

  it('an owner released while the capture opens gets "stopped" and the capture closes', async () => {
    const { fake, stream } = rig();
    const opening = stream.acquire('a');
    const released = stream.release('a');
    await expect(opening).rejects.toMatchObject({
      code: 'stopped',
      message: 'USB audio capture was released while starting.',
    });
    await released;
    expect(stream.active).toBe(false);
    expect(fake.listenerCount('pcm')).toBe(0);
  });

  it.each([
    [
      'outside the Android shell',
      (f: ReturnType<typeof createFakeNative>) => (f.registry.platform = 'web'),
      'unsupported',
      'USB audio capture is only available in the Android app.',
    ],
    [
      'refused permission',
      (f: ReturnType<typeof createFakeNative>) => (f.microphone = { state: 'denied', grantOnRequest: false }),
      'permission-denied',
      'Android did not grant the audio recording permission the USB input needs.',
    ],
    [
      'unconfirmed routing',
      (f: ReturnType<typeof createFakeNative>) => (f.usbAudioStart = { routedDeviceId: -1 }),
      'start-failed',
      'Android did not confirm that the capture records the USB audio input.',
    ],
    [
      'routed elsewhere',
      (f: ReturnType<typeof createFakeNative>) =>
        (f.usbAudioStart = { routedDeviceId: 3, routedDeviceName: 'Built-in mic' }),
      'start-failed',
      'Android routed the capture to Built-in mic instead of the USB audio input.',
    ],
    [
      'routed elsewhere without a name',
      (f: ReturnType<typeof createFakeNative>) => (f.usbAudioStart = { routedDeviceId: 3, routedDeviceName: '' }),
      'start-failed',
      'Android routed the capture to another input instead of the USB audio input.',
    ],
    [
      'mono capture',
      (f: ReturnType<typeof createFakeNative>) => (f.usbAudioStart = { channelCount: 1 }),
      'start-failed',
      'The USB audio input delivered 1 channel(s); two are needed.',
    ],
    [
      'no device',
      (f: ReturnType<typeof createFakeNative>) => (f.usbAudioInputs = []),
      'no-device',
      'No ZUNO USB audio device found',
    ],
  ])('%s fails with its code and text, leaving nothing open', async (_n, arrange, code, text) => {
    const { fake, stream } = rig();
    arrange(fake);
    await expect(stream.acquire('a')).rejects.toMatchObject({ name: 'UsbAudioError', code, message: text });
    expect(stream.active).toBe(false);
    expect(fake.listenerCount('pcm')).toBe(0);
    if (code === 'start-failed') expect(fake.calls).toContain('ZunoUsbAudio.stop');
  });

  it('a native stop ends the session and tells the stop listeners', async () => {
    const { fake, stream } = rig();
    const stopped = vi.fn();
    stream.onStopped(stopped);
    await stream.acquire('a');
    fake.emit('stopped');
    await vi.waitFor(() => expect(stopped).toHaveBeenCalledTimes(1));
    expect(stream.active).toBe(false);
    expect(fake.listenerCount('stopped')).toBe(0);
  });
});

describe('USB audio: whether input measurements can run', () => {
  const watch = (stream: UsbAudioStream, fake: ReturnType<typeof createFakeNative>, usbLink = true) => {
    const seen: InputMeasureAvailability[] = [];
    const stop = watchInputMeasurement(stream, { usbLink, nameHints: HINTS, registry: () => fake.registry }, (a) =>
      seen.push(a),
    );
    return { seen, stop };
  };

  it.each([
    ['platform', 'web', true],
    ['link', 'android', false],
  ] as const)('%s', (reason, platform, usbLink) => {
    const { fake, stream } = rig();
    fake.registry.platform = platform;
    expect(watch(stream, fake, usbLink).seen).toEqual([{ available: false, reason, device: null, match: null }]);
  });

  it('checks, matches, follows the list, and clears the preferred input at the end', async () => {
    const { fake, stream } = rig([]);
    const { seen, stop } = watch(stream, fake);
    expect(seen[0].reason).toBe('checking');
    await vi.waitFor(() => expect(seen.at(-1)?.reason).toBe('no-device'));
    fake.usbAudioInputs = [input(4, 'Generic USB Audio')];
    await vi.waitFor(() => expect(fake.listenerCount('inputsChanged')).toBe(1));
    fake.emit('inputsChanged');
    await vi.waitFor(() => expect(seen.at(-1)).toMatchObject({ available: true, match: 'single-usb' }));
    // The matched input is now preferred, so the capture opens it although its name carries no hint.
    await expect(stream.acquire('a')).resolves.toMatchObject({ routedDeviceId: 4 });
    await stream.release('a');
    stop();
    expect(fake.listenerCount('inputsChanged')).toBe(0);
    await expect(stream.acquire('b')).rejects.toMatchObject({ code: 'no-device' });
  });
});
