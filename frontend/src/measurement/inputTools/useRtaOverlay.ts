/**
 * The live analyser curve of a parameter page's channel from the amplifier's
 * own 31-band analyser over the serial link: routes the analyser to the
 * channel's pair, samples the band stream every 50 ms, averages the frames
 * in power and hands the curve to the caller.
 */
import { useEffect, useState } from 'react';
import { useEndpoint, useSemanticModel } from '@/sessions';
import {
  BAND_SAMPLE_MS,
  analyserRoute,
  FIRMWARE_BANDS_HZ,
  FIRMWARE_DOMAIN,
  FrameAverager,
  firmwareFrameLevels,
  type LiveCurve,
  type ParameterRtaDirection,
} from './parameterRtaModel';

interface BandStream {
  acquireRtaBandsStream(): () => void;
  onRtaBands(handler: (leftDb: number[], rightDb: number[]) => void): () => void;
}

const bandStreamOf = (engine: unknown): BandStream | null =>
  engine &&
  typeof (engine as BandStream).acquireRtaBandsStream === 'function' &&
  typeof (engine as BandStream).onRtaBands === 'function'
    ? (engine as BandStream)
    : null;

/** Whether the channel can be overlaid from the amplifier's analyser (outputs, inputs 0..9). */
export const overlayCapable = (kind: ParameterRtaDirection, channel: number) =>
  channel >= 0 && (kind === 'out' || channel <= 9);

export interface ChannelOverlayOptions {
  averagingFrames?: number;
  offsetDb?: number;
  setInterval?(fn: () => void, ms: number): unknown;
  clearInterval?(id: unknown): void;
  now?: () => number;
}

/**
 * Runs the overlay of one channel until the result is called; `onCurve`
 * gets the averaged curve (or null while no frame came).
 */
export function runChannelOverlay(
  routing: { setRouting(source: number, left: number, right: number): Promise<void> },
  stream: BandStream,
  kind: ParameterRtaDirection,
  channel: number,
  onCurve: (curve: LiveCurve | null) => void,
  o: ChannelOverlayOptions = {},
): () => void {
  const set = o.setInterval ?? ((fn: () => void, ms: number) => globalThis.setInterval(fn, ms));
  const clear = o.clearInterval ?? ((id: unknown) => globalThis.clearInterval(id as number));
  const route = analyserRoute(kind, channel);
  const averager = new FrameAverager(o.averagingFrames ?? 5);
  let routed = false;
  let pending: number[] | null = null;
  routing.setRouting(route.sourceCode, route.left, route.right).then(
    () => {
      routed = true;
    },
    (error: unknown) => console.warn('[useChannelRtaOverlay] RTA routing failed:', error),
  );
  const release = stream.acquireRtaBandsStream();
  const stop = stream.onRtaBands((left, right) => {
    if (routed) pending = [...(route.readRight ? right : left)];
  });
  const id = set(() => {
    if (!pending) return;
    const frame = firmwareFrameLevels(pending);
    pending = null;
    const offset = o.offsetDb ?? 0;
    onCurve({
      frequencies: [...FIRMWARE_BANDS_HZ],
      magnitudes: averager.push(frame).map((v) => v + offset),
      spectrumDomain: FIRMWARE_DOMAIN,
    });
  }, BAND_SAMPLE_MS);
  return () => {
    clear(id);
    stop();
    release();
  };
}

/** The live curve of a channel while `enabled`, or null. */
export function useChannelRtaOverlay(
  kind: ParameterRtaDirection,
  channel: number,
  enabled: boolean,
  options: { averagingFrames?: number; offsetDb?: number } = {},
): LiveCurve | null {
  const endpoint = useEndpoint();
  const rta = useSemanticModel('createRtaModel');
  const [curve, setCurve] = useState<LiveCurve | null>(null);
  const stream = bandStreamOf(endpoint.engine);
  const available = enabled && !!rta && rta.available() && !!stream && overlayCapable(kind, channel);
  const { averagingFrames, offsetDb } = options;
  useEffect(() => {
    setCurve(null);
    if (!available || !rta || !stream) return undefined;
    return runChannelOverlay(rta, stream, kind, channel, setCurve, { averagingFrames, offsetDb });
  }, [available, rta, stream, kind, channel, averagingFrames, offsetDb]);
  return available ? curve : null;
}
