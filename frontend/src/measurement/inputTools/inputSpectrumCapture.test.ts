import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import type { FftData, RmsData } from '@/platform';
import {
  captureInputSpectrum,
  CaptureFaultError,
  InputSpectrumCaptureError,
  type CaptureAudio,
  type CaptureOptions,
} from './inputSpectrumCapture';
import { analysisIssuesText, inputMeasureErrorText } from './measurementTexts';

/** A scriptable audio service: commands resolve at once unless told otherwise, events are pushed by the test. */
class FakeAudio implements CaptureAudio {
  active = false;
  calls: string[] = [];
  fft = new Set<(d: FftData) => void>();
  rms = new Set<(d: RmsData) => void>();
  faults = new Set<(f: CaptureFaultError) => void>();
  hang: string | null = null;
  rate = 48000;
  private run(name: string) {
    this.calls.push(name);
    return this.hang === name ? new Promise<never>(() => undefined) : Promise.resolve();
  }
  isActive = () => (this.calls.push('isActive'), Promise.resolve(this.active));
  start = () => this.run('start');
  stop = () => this.run('stop');
  setFftEnabled = (on: boolean) => this.run(`fft:${on}`);
  getSampleRate = () => Promise.resolve(this.rate);
  onFft = (h: (d: FftData) => void) => void this.fft.add(h);
  offFft = (h: (d: FftData) => void) => void this.fft.delete(h);
  onRms = (h: (d: RmsData) => void) => void this.rms.add(h);
  offRms = (h: (d: RmsData) => void) => void this.rms.delete(h);
  onCaptureFault = (h: (f: CaptureFaultError) => void) => (this.faults.add(h), () => this.faults.delete(h));
  emit(data: Partial<FftData>) {
    for (const h of this.fft) h({ left: [], right: [], sample_rate: this.rate, bin_count: 0, ...data } as FftData);
  }
}

const linear = (n: number, level: (i: number) => number) => ({
  left: Array.from({ length: n }, (_, i) => level(i)),
  right: Array.from({ length: n }, (_, i) => level(i) - 6),
});
const bands = [31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
const banded = (offset = 0) => ({
  left: bands.map(() => -30 + offset),
  right: bands.map(() => -40 + offset),
  frequencies: bands,
  spectrum_domain: 'fractional-octave-band-level',
});

let audio: FakeAudio;
beforeEach(() => {
  vi.useFakeTimers();
  audio = new FakeAudio();
});
afterEach(() => vi.useRealTimers());

const options = (extra: Partial<CaptureOptions> = {}): CaptureOptions => ({ audio, durationMs: 3000, ...extra });

/** Runs fake time, feeding an event every `everyMs` while `frames` remain. */
async function drive<T>(run: Promise<T>, frames: number, event: () => Partial<FftData>, everyMs = 500, maxMs = 20000) {
  let settled = false;
  const out = run.then(
    (v) => ((settled = true), { ok: true as const, v }),
    (e: unknown) => ((settled = true), { ok: false as const, e }),
  );
  for (let t = 0, sent = 0; t < maxMs && !settled; t += 50) {
    await vi.advanceTimersByTimeAsync(50);
    if (sent < frames && t % everyMs === 0) {
      audio.emit(event());
      sent++;
    }
  }
  return out;
}

describe('input spectrum capture', () => {
  it('completes a band-spectrum source with 3 frames, and turns everything off again', async () => {
    const r = await drive(captureInputSpectrum('left', options()), 3, () => banded(), 900);
    expect(r.ok).toBe(true);
    const left = (r as { v: Awaited<ReturnType<typeof captureInputSpectrum>> }).v.left!;
    expect(left).toMatchObject({ referenceKind: 'flat', frameCount: 3, frequencies: bands, clipped: false });
    expect(left.spectrumDomain).toBe('fractional-octave-band-level');
    expect(left.magnitudeDb.every((v) => v === -30)).toBe(true);
    expect(left.stabilityDb).toBe(0);
    expect(audio.calls).toEqual(['isActive', 'fft:true', 'start', 'fft:false', 'stop']);
    expect(audio.fft.size + audio.rms.size + audio.faults.size).toBe(0);
  });

  it('needs 8 frames of a per-bin source: 3 time out with the few-frames text', async () => {
    const r = await drive(captureInputSpectrum(['left', 'right'], options()), 3, () => linear(65, () => -40));
    expect(r.ok).toBe(false);
    const e = (r as { e: InputSpectrumCaptureError }).e;
    expect([e.code, e.reason, e.message]).toEqual([
      'capture-timeout',
      'few-frames',
      'Only 3 FFT frames arrived before timeout.',
    ]);
    expect(inputMeasureErrorText(e, createUiTranslator('de').t)).toBe(
      'Vor Ablauf der Zeit sind nur 3 FFT-Frames angekommen.',
    );
    const ok = await drive(captureInputSpectrum(['left', 'right'], options()), 8, () => linear(65, () => -40), 300);
    expect(ok.ok).toBe(true);
    const v = (ok as { v: Awaited<ReturnType<typeof captureInputSpectrum>> }).v;
    expect(v.left!.referenceKind).toBe('analytic-pink');
    expect(v.left!.frequencies[64]).toBe(24000);
    expect(v.right!.magnitudeDb[10]).toBe(-46);
  });

  it('refuses a busy USB Audio without touching it', async () => {
    audio.active = true;
    const r = await drive(captureInputSpectrum('left', options()), 0, () => ({}));
    const e = (r as { e: InputSpectrumCaptureError }).e;
    expect([e.code, e.reason]).toEqual(['capture-busy', 'usb-in-use']);
    expect(inputMeasureErrorText(e, createUiTranslator('en').t)).toBe(
      'USB Audio is already in use. Stop the live RTA or SPL meter and try again.',
    );
    expect(audio.calls).toEqual(['isActive']);
  });

  it('ignores frames whose frequencies do not increase: no frames at the deadline', async () => {
    const r = await drive(captureInputSpectrum('left', options({ timeoutMs: 4000 })), 20, () => ({
      ...banded(),
      frequencies: [...bands].reverse(),
    }));
    const e = (r as { e: InputSpectrumCaptureError }).e;
    expect([e.reason, e.message]).toEqual(['no-frames', 'No FFT frames arrived from USB Audio.']);
  });

  it('takes the running average and its spread with two frames', async () => {
    let k = 0;
    const r = await drive(captureInputSpectrum('left', options({ minFrames: 2 })), 2, () => {
      const level = k++ === 0 ? -10 : -20;
      return linear(65, () => level);
    });
    const left = (r as { v: Awaited<ReturnType<typeof captureInputSpectrum>> }).v.left!;
    expect(left.frameCount).toBe(2);
    // Power mean of −10 and −20 dB, not their dB mean.
    expect(left.magnitudeDb[5]).toBeCloseTo(-12.6, 1);
    // Standard deviation 5 dB over √2 frames.
    expect(left.stabilityDb).toBeCloseTo(5 / Math.SQRT2, 6);
  });

  it('meets each step deadline, one capture at a time, and cancels', async () => {
    audio.hang = 'fft:true';
    const first = captureInputSpectrum('left', options({ timeoutMs: 5000 }));
    await expect(captureInputSpectrum('left', options())).rejects.toMatchObject({ reason: 'another-running' });
    const r = await drive(first, 0, () => ({}));
    const e = (r as { e: InputSpectrumCaptureError }).e;
    expect(e.message).toBe('USB FFT enable did not finish before the capture deadline.');
    expect(inputMeasureErrorText(e, createUiTranslator('en').t)).toBe(
      'Enabling the USB FFT did not finish before the capture deadline.',
    );
    audio.hang = null;
    audio.calls = [];
    const abort = new AbortController();
    const run = captureInputSpectrum('left', options({ signal: abort.signal }));
    setTimeout(() => abort.abort(), 1000);
    const c = await drive(run, 20, () => banded());
    expect((c as { e: InputSpectrumCaptureError }).e.reason).toBe('cancelled');
    expect(audio.calls.slice(-2)).toEqual(['fft:false', 'stop']);
  });

  it('marks a clipped capture and fails on a recording fault', async () => {
    let checks = 0;
    const r = await drive(
      captureInputSpectrum('left', options({ checkClipping: async () => ++checks === 3 })),
      4,
      () => banded(),
      700,
    );
    expect((r as { v: Awaited<ReturnType<typeof captureInputSpectrum>> }).v.left!.clipped).toBe(true);
    expect(checks).toBeGreaterThanOrEqual(7);
    const run = captureInputSpectrum('left', options());
    setTimeout(() => audio.faults.forEach((h) => h(new CaptureFaultError('capture-stopped', 'stopped'))), 600);
    const f = await drive(run, 0, () => ({}));
    expect(inputMeasureErrorText((f as { e: unknown }).e, createUiTranslator('en').t)).toMatch(/USB cable unplugged/);
  });
});

describe('input analysis issue texts', () => {
  it('joins the texts of one severity, the unstable one with its numbers', () => {
    const { t } = createUiTranslator('en');
    const fixed = (v: number, d: number) => v.toFixed(d);
    const issues = [
      { code: 'clipping', severity: 'blocking' as const },
      { code: 'unstable', severity: 'advisory' as const, measured: 0.456, limit: 0.25, frames: 12 },
      { code: 'unstable', severity: 'advisory' as const, measured: null, limit: 0.25 },
    ];
    expect(analysisIssuesText(issues, t, fixed, 'advisory')).toBe(
      'The pink-noise measurement did not settle (0.46 dB vs 0.25 dB limit, 12 frames). Keep playback steady and re-run. ' +
        'The pink-noise measurement did not settle (no estimate vs 0.25 dB limit). Keep playback steady and re-run.',
    );
    expect(analysisIssuesText(issues, t, fixed, 'blocking')).toBe(
      'Input clipping was detected. Reduce the head-unit level and measure again.',
    );
  });
});
