/**
 * What identifies the output a moving-microphone measurement belongs to:
 * the capture's fixed length, level and block minimum, the output's tuning
 * as one signature text, and the tweeter protection a pink-noise capture
 * needs.
 */

/** The moving-microphone capture: 30 s of pink noise at −18 dBFS. */
export const SPATIAL_CAPTURE_SECONDS = 30;
export const SPATIAL_SOURCE_LEVEL_DBFS = -18;
/**
 * Usable spectrum blocks a 30-second capture must deliver. The host's live
 * band spectrum gives its first frame after about 2.7 s and then one frame
 * every 1.37 s (a 131,072-point transform with half overlap), so 30 s hold
 * about 20 frames; 18 leaves room for a frame or two lost to squelch.
 */
export const SPATIAL_MIN_BLOCKS = 18;

/** Frames the host's band spectrum delivers in `seconds` at `sampleRate` (first after a full window, then every half). */
export function hostSpectrumFrames(seconds: number, sampleRate: number, fftSize = 131072): number {
  const window = fftSize / sampleRate;
  return seconds < window ? 0 : 1 + Math.floor((seconds - window) / (window / 2));
}

// ── The output a moving measurement belongs to ──────────────────────────────

interface SignatureFilter {
  freq?: number;
  slope?: number;
  q?: number;
  filterType?: string;
  bypass?: boolean;
}

export interface SignatureChannel {
  speakerType?: string;
  outputLevel?: number;
  phase?: number | boolean;
  delay?: number;
  delayBypass?: boolean;
  bridged?: boolean;
  linkType?: string | number | null;
  delayGroup?: string | number | null;
  xoverBypass?: boolean;
  hpf?: SignatureFilter | null;
  lpf?: SignatureFilter | null;
  eqsBypass?: boolean;
  eqBands?: ReadonlyArray<{ freq?: number; gain?: number; q?: number; mode?: string }>;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const val = (v: unknown) => (typeof v === 'number' ? num(v) : (v ?? null));
const filterSignature = (f: SignatureFilter | null | undefined) => ({
  freq: num(f?.freq),
  slope: num(f?.slope),
  q: num(f?.q),
  filterType: f?.filterType ?? null,
  bypass: f?.bypass ?? null,
});

/** The output's tuning as one text: any change of level, phase, delay, routing, filters or EQ changes it. */
export function outputChannelSignature(channel: SignatureChannel): string {
  return JSON.stringify({
    speakerType: channel.speakerType ?? null,
    outputLevel: num(channel.outputLevel),
    phase: val(channel.phase),
    delay: num(channel.delay),
    delayBypass: channel.delayBypass ?? null,
    bridged: channel.bridged ?? null,
    linkType: val(channel.linkType),
    delayGroup: val(channel.delayGroup),
    xoverBypass: channel.xoverBypass ?? null,
    hpf: filterSignature(channel.hpf),
    lpf: filterSignature(channel.lpf),
    eqsBypass: channel.eqsBypass ?? null,
    eqBands: (channel.eqBands ?? []).map((b) => ({
      freq: num(b.freq),
      gain: num(b.gain),
      q: num(b.q),
      mode: b.mode ?? null,
    })),
  });
}

/** Pink noise may reach a tweeter only behind an active high-pass at 1 kHz or above. */
export function tweeterUnprotected(channel: SignatureChannel): boolean {
  if (!(channel.speakerType ?? '').startsWith('Tweeter')) return false;
  const hpf = channel.hpf;
  const active = !!hpf && !hpf.bypass && !channel.xoverBypass && num(hpf.freq) > 0 && num(hpf.slope) > 0;
  return !active || num(hpf?.freq) < 1000;
}
