/**
 * Synthetic USB audio return of the head unit's pink noise for the input EQ
 * tests: pink noise through a known head-unit response (a +6 dB peak around
 * 1 kHz inside a 50 Hz – 14 kHz band) and through the input EQ the amplifier
 * applies at the moment each capture starts.
 */
import type { FakeNative, PcmBlock, UsbAudioStream } from '@/compact';
import type { EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import type { EqBandDraft } from '@/devices/zuno/qz/wizard/steps';
import { ifftReal } from '@/measurement';
import { peqResponseDb } from '@/tuning';
import { frameLength } from '../usbSpectrum';

export const RATE = 48000;
export const PEAK_HZ = 1000;
export const PEAK_DB = 6;
const N = frameLength(RATE);

/** The head unit's response at an input (dB). */
export const headUnitDb = (f: number) =>
  -10 * Math.log10(1 + (50 / f) ** 8) -
  10 * Math.log10(1 + (f / 14000) ** 8) +
  PEAK_DB * Math.exp(-((Math.log2(f / PEAK_HZ) / 0.6) ** 2));

/** A seeded random source, so every run hears the same noise. */
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** One period of pink noise through the head unit and the given bands, about −20 dBFS. */
export function noisePeriod(bands: readonly EqBandDraft[], seed: number): Float32Array {
  const next = random(seed);
  const bins = N / 2 + 1;
  const freqs = Array.from({ length: bins }, (_, k) => (k * RATE) / N);
  const eq = peqResponseDb(
    bands.map((b) => ({ f0: b.freq, gainDb: b.gain, Q: b.q })),
    freqs,
  );
  const re = new Float64Array(bins);
  const im = new Float64Array(bins);
  for (let k = 1; k < bins - 1; k++) {
    const amplitude = 10 ** ((headUnitDb(freqs[k]) + eq[k]) / 20) / Math.sqrt(freqs[k]);
    const phase = 2 * Math.PI * next();
    re[k] = amplitude * Math.cos(phase);
    im[k] = amplitude * Math.sin(phase);
  }
  const x = ifftReal(re, im, N);
  const rms = Math.sqrt(x.reduce((s, v) => s + v * v, 0) / x.length);
  return Float32Array.from(x, (v) => (v / rms) * 0.1);
}

/**
 * Follows the input EQ the engine writes (bands and bypass per input) and
 * makes every capture of the stream deliver `seconds` of the routed pair's
 * noise in 100 ms blocks. Answers the routed pairs of the captures so far.
 */
export function wireHeadUnitNoise(rig: EngineRig, stream: UsbAudioStream, fake: FakeNative, seconds = 8) {
  const applied = new Map<number, EqBandDraft[]>();
  const bypassed = new Map<number, boolean>();
  const setBand = rig.engine.setInputEQBand.bind(rig.engine);
  rig.engine.setInputEQBand = (ch, band, partial, mirror) => {
    const list = applied.get(ch) ?? [];
    list[band] = { freq: partial.freq ?? 1000, gain: partial.gain ?? 0, q: partial.q ?? 1, mode: 'Parametric' };
    applied.set(ch, list);
    return setBand(ch, band, partial, mirror);
  };
  const setBypass = rig.engine.setInputEqsBypassAsync.bind(rig.engine);
  rig.engine.setInputEqsBypassAsync = (ch, bypass, slot) => {
    bypassed.set(ch, bypass);
    return setBypass(ch, bypass, slot);
  };
  const captures: number[][] = [];
  const addSink = stream.addSink.bind(stream);
  const bandsOf = (input: number) => (bypassed.get(input) ? [] : (applied.get(input) ?? []));
  stream.addSink = (sink: (block: PcmBlock) => void) => {
    addSink(sink);
    const [, left, right] = rig.sim.global.rtaRouting;
    captures.push([left, right]);
    const a = noisePeriod(bandsOf(left), 7 + captures.length);
    const b = noisePeriod(bandsOf(right), 1000 + captures.length);
    queueMicrotask(() => {
      const block = RATE / 10;
      for (let from = 0; from < seconds * RATE; from += block) {
        const pcm = new Float32Array(block * 2);
        for (let i = 0; i < block; i++) {
          pcm[2 * i] = a[(from + i) % N];
          pcm[2 * i + 1] = b[(from + i) % N];
        }
        fake.emit('pcm', { data: Buffer.from(pcm.buffer).toString('base64'), channels: 2, seq: from / block });
      }
    });
  };
  return { captures, applied, bypassed };
}
