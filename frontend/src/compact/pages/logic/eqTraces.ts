/**
 * The compact EQ graph's further traces: the phase (polarity and delay
 * folded in, wrapped to ±180°, broken where it wraps) and the analyser
 * curves laid over the response (outputs: passband median on the display
 * offset, stored curves on 0 dB).
 */
import { clamp, svgNumber } from '@/ui';
import { graphX } from './eq';

/** Wraps an angle to −180..180 degrees. */
export const wrapDeg = (deg: number): number => {
  const w = ((((deg + 180) % 360) + 360) % 360) - 180;
  return Object.is(w, -0) ? 0 : w;
};

/**
 * The phase as the channel plays it: inverted polarity adds 180°, a delay of
 * `delaySeconds` turns each frequency by −360° · f · delay; wrapped to ±180°.
 */
export function channelPhase(
  freqs: readonly number[],
  phaseDeg: readonly number[],
  o: { inverted?: boolean; delaySeconds?: number } = {},
): number[] {
  const flip = o.inverted ? 180 : 0;
  const delay = o.delaySeconds ?? 0;
  return freqs.map((f, i) => wrapDeg((phaseDeg[i] ?? 0) + flip - 360 * f * delay));
}

/** Height of a phase on the graph (−180° at the bottom, +180° at the top). */
export const phaseY = (deg: number): number => ((180 - clamp(deg, -180, 180)) / 360) * 100;

/** SVG path of a phase trace; a new stroke starts where neighbouring points jump by more than 180°. */
export function phasePath(freqs: readonly number[], phaseDeg: readonly number[], log = true): string {
  const n = Math.min(freqs.length, phaseDeg.length);
  const parts: string[] = [];
  for (let i = 0; i < n; i++) {
    const jump = i > 0 && Math.abs(phaseDeg[i] - phaseDeg[i - 1]) > 180;
    parts.push(
      `${i === 0 || jump ? 'M' : 'L'}${svgNumber(graphX(freqs[i], log), 2)},${svgNumber(phaseY(phaseDeg[i]), 2)}`,
    );
  }
  return parts.join(' ');
}

/** Phase grid: lines at every 45° when the phase has the main axis, else labels on a right-hand axis every 90°. */
export const phaseGrid = (phaseOnly: boolean): number[] =>
  phaseOnly ? [-135, -90, -45, 0, 45, 90, 135] : [-180, -90, 0, 90, 180];

// ── Analyser overlay ────────────────────────────────────────────────────────

const median = (values: readonly number[]): number => {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/**
 * The indexes of the points that set an output curve's level: those between
 * the high-pass and the low-pass frequency (an off leg leaves its side open)
 * when there are at least 3, else the 6 loudest.
 */
export function passbandPoints(
  freqs: readonly number[],
  levels: readonly number[],
  legs: { hpHz: number | null; lpHz: number | null },
): number[] {
  const lo = legs.hpHz ?? 0;
  const hi = legs.lpHz ?? Infinity;
  const inside = freqs.flatMap((f, i) => (f >= lo && f <= hi ? [i] : []));
  if (inside.length >= 3) return inside;
  return levels
    .map((v, i) => [v, i] as const)
    .sort((a, b) => b[0] - a[0])
    .slice(0, 6)
    .map(([, i]) => i);
}

/** An output curve shifted so that its passband median sits on `targetDb`, each point clamped to the gain range. */
export function normaliseOverlay(
  freqs: readonly number[],
  levels: readonly number[],
  legs: { hpHz: number | null; lpHz: number | null },
  targetDb: number,
  range: { min: number; max: number },
): number[] {
  if (levels.length === 0) return [];
  const points = passbandPoints(freqs, levels, legs);
  const shift = targetDb - median(points.map((i) => levels[i]));
  return levels.map((v) => clamp(v + shift, range.min, range.max));
}

/** The level shown beside an output's overlay: the median of its own band levels over the passband points, whole dB. */
export function overlayLevel(
  freqs: readonly number[],
  levels: readonly number[],
  legs: { hpHz: number | null; lpHz: number | null },
): number | null {
  if (levels.length === 0) return null;
  const v = Math.round(median(passbandPoints(freqs, levels, legs).map((i) => levels[i])));
  return Object.is(v, -0) ? 0 : v;
}

/** Where the channel's analyser overlay stands. */
export type EqRtaAvailability = 'ready' | 'not-connected' | 'no-rta' | 'usb-source' | 'input-range' | 'slave';

/** Whether the analyser can overlay the channel: connected, with an RTA on the protocol link, inputs 1-10, not an A2B slave. */
export function eqRtaAvailability(o: {
  connected: boolean;
  hasRta: boolean;
  source: 'usb' | 'serial';
  kind: 'in' | 'out';
  channel: number;
  slave: boolean;
}): EqRtaAvailability {
  if (o.slave) return 'slave';
  if (o.kind === 'in' && (o.channel < 0 || o.channel > 9)) return 'input-range';
  if (!o.connected) return 'not-connected';
  if (!o.hasRta) return 'no-rta';
  if (o.source === 'usb') return 'usb-source';
  return 'ready';
}
