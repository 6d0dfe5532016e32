/** The compact RTA page's rules: measuring points and their routes, averaging, peaks and the tap status. */
import { analyserRoute, FIRMWARE_BANDS_HZ } from '@/measurement';
import type { ChannelDescriptor } from '@/models';

/** The amplifier analyser's third-octave centres. */
export const RTA_BANDS_HZ = FIRMWARE_BANDS_HZ;
export const RTA_NO_DATA = -127;

export const RTA_TIMING = {
  pollMs: 50,
  ignoreMs: 250,
  settleMs: 1250,
  noFramesMs: 3000,
  idleMs: 400,
  clockMs: 200,
} as const;

export const AVERAGING_CHOICES = [1, 4, 8, 16, 32] as const;
export const DEFAULT_AVERAGING = 8;

/** Seconds an averaging choice covers, to one decimal (frames × 50 ms). */
export const averagingSeconds = (frames: number): number => Math.round((frames * RTA_TIMING.pollMs) / 100) / 10;

export type RtaSource = 'in' | 'out';

export interface RtaTap {
  source: RtaSource;
  channel: number;
  name: string;
  label: string;
}

/** Measuring points: enabled inputs 0-9, or all enabled outputs. */
export function rtaTaps(source: RtaSource, channels: readonly ChannelDescriptor[]): RtaTap[] {
  return channels
    .filter((c) => c.enabled && (source === 'out' || c.index <= 9))
    .map((c) => ({
      source,
      channel: c.index,
      name: `${source === 'in' ? 'IN' : 'OUT'} ${c.index + 1}`,
      label: c.label,
    }));
}

export type RtaRoute = ReturnType<typeof analyserRoute>;

/** The route of a tap: the even/odd pair of its channel; the last odd-count channel routes to itself. */
export const rtaRoute = (source: RtaSource, channel: number, sourceChannels: readonly number[]): RtaRoute =>
  analyserRoute(source, channel, sourceChannels);

/** Power average over the last N frames (dB → power, mean, back to dB). */
export function createBandAverager(frames: number) {
  let history: number[][] = [];
  return {
    push(levels: readonly number[]): number[] {
      history.push([...levels]);
      if (history.length > Math.max(1, frames)) history = history.slice(-Math.max(1, frames));
      return levels.map((_, band) => {
        let sum = 0;
        let n = 0;
        for (const f of history) {
          const v = f[band];
          if (v === undefined || v <= RTA_NO_DATA) continue;
          sum += 10 ** (v / 10);
          n++;
        }
        return n === 0 ? RTA_NO_DATA : 10 * Math.log10(sum / n);
      });
    },
    reset(): void {
      history = [];
    },
  };
}

/** Element-wise maximum of the peaks and a frame. */
export const holdPeaks = (peaks: readonly number[] | null, frame: readonly number[]): number[] =>
  frame.map((v, i) => Math.max(v, peaks?.[i] ?? RTA_NO_DATA));

export type RtaStatus =
  'off' | 'stopped' | 'route-failed' | 'routing' | 'settling' | 'waiting' | 'no-frames' | 'idle' | 'live';

export interface RtaStatusInput {
  now: number;
  hasTap: boolean;
  connected: boolean;
  running: boolean;
  routeFailed: boolean;
  /** When the route write resolved, null before. */
  confirmedAt: number | null;
  /** When the run started. */
  startedAt: number;
  /** When the last frame arrived, null before the first. */
  lastFrameAt: number | null;
  /** This connection already delivered frames before this run. */
  generationHadFrames: boolean;
}

export function rtaStatus(s: RtaStatusInput): RtaStatus {
  if (!s.hasTap || !s.connected) return 'off';
  if (!s.running) return 'stopped';
  if (s.routeFailed) return 'route-failed';
  if (s.confirmedAt === null || s.now < s.confirmedAt + RTA_TIMING.ignoreMs) return 'routing';
  if (s.now < s.confirmedAt + RTA_TIMING.settleMs) return 'settling';
  if (s.lastFrameAt === null) {
    if (s.generationHadFrames) return 'idle';
    const from = Math.max(s.startedAt, s.confirmedAt);
    return s.now >= from + RTA_TIMING.noFramesMs ? 'no-frames' : 'waiting';
  }
  return s.now - s.lastFrameAt > RTA_TIMING.idleMs ? 'idle' : 'live';
}

/** Chart frequency labels ("k" for kilohertz). */
export const RTA_FREQ_LABELS: ReadonlyArray<[number, string]> = [
  [20, '20'],
  [50, '50'],
  [100, '100'],
  [200, '200'],
  [500, '500'],
  [1000, '1k'],
  [2000, '2k'],
  [5000, '5k'],
  [10000, '10k'],
  [20000, '20k'],
];
