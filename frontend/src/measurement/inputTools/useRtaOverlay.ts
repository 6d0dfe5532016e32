/**
 * The live analyser curve of a parameter page's channel: routes the
 * amplifier's analyser to the channel's pair, then either samples its
 * 31-band stream over the serial link every 50 ms or follows the computer's
 * FFT of the USB audio return; the built-in microphone's curve of an output
 * comes from the host FFT while the microphone is held.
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
  type RtaSmoothing,
} from './parameterRtaModel';
import {
  runHostFftCurve,
  runMicOverlay,
  type HostFftPort,
  type MicCorrection,
  type MicLeasePort,
} from './hostFftOverlay';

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
  /** Also told the channel's band levels of each sampled frame as the amplifier sent them (dBFS). */
  onLevels?(levels: readonly number[]): void;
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
    o.onLevels?.(pending);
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

type Routing = { setRouting(source: number, left: number, right: number): Promise<void> };

/**
 * The channel's curve from the host FFT: the analyser is routed to the pair
 * first, then the left or right return is followed. A failure goes to `onError`.
 */
export function runChannelHostOverlay(
  routing: Routing,
  host: HostFftPort,
  kind: ParameterRtaDirection,
  channel: number,
  onCurve: (curve: LiveCurve | null) => void,
  o: { smoothing?: RtaSmoothing; offsetDb?: number; averagingFrames?: number; onError(error: unknown): void },
): () => void {
  const route = analyserRoute(kind, channel);
  let active = true;
  let stop: (() => void) | null = null;
  const failed = (error: unknown) => {
    console.warn('[useChannelRtaOverlay] audio capture failed:', error);
    if (active) o.onError(error);
  };
  routing.setRouting(route.sourceCode, route.left, route.right).then(() => {
    if (!active) return;
    stop = runHostFftCurve(host, onCurve, {
      side: route.readRight ? 'right' : 'left',
      smoothing: o.smoothing,
      offsetDb: o.offsetDb,
      // The caller's frame average replaces the running one.
      alpha: o.averagingFrames !== undefined ? 1 : 0.2,
      averagingFrames: o.averagingFrames,
      onError: failed,
    });
  }, failed);
  return () => {
    active = false;
    stop?.();
  };
}

export interface OverlayOptions {
  averagingFrames?: number;
  offsetDb?: number;
  smoothing?: RtaSmoothing;
  /** "usb": the host FFT of the channel tap; otherwise the amplifier's band analyser. */
  source?: 'usb' | 'serial';
  /** The host capture, needed by the USB source and the microphone. */
  host?: HostFftPort | null;
  /** Told when the source could not start. */
  onError?(error: unknown): void;
}

/** The live curve of a channel while `enabled`, or null. */
export function useChannelRtaOverlay(
  kind: ParameterRtaDirection,
  channel: number,
  enabled: boolean,
  options: OverlayOptions = {},
): LiveCurve | null {
  const endpoint = useEndpoint();
  const rta = useSemanticModel('createRtaModel');
  const [curve, setCurve] = useState<LiveCurve | null>(null);
  const stream = bandStreamOf(endpoint.engine);
  const { averagingFrames, offsetDb, smoothing, host } = options;
  const usb = options.source === 'usb';
  const onError = useLatest(options.onError);
  const available = enabled && !!rta && rta.available() && (usb ? !!host : !!stream) && overlayCapable(kind, channel);
  useEffect(() => {
    setCurve(null);
    if (!available || !rta) return undefined;
    if (usb && host) {
      return runChannelHostOverlay(rta, host, kind, channel, setCurve, {
        smoothing,
        offsetDb,
        averagingFrames,
        onError: (e) => onError.current?.(e),
      });
    }
    if (!stream) return undefined;
    return runChannelOverlay(rta, stream, kind, channel, setCurve, { averagingFrames, offsetDb });
  }, [available, rta, stream, host, usb, kind, channel, averagingFrames, offsetDb, smoothing, onError]);
  return available ? curve : null;
}

/** The built-in microphone's live curve for an output while `enabled`, or null. */
export function useMicRtaOverlay(
  outputChannel: number,
  enabled: boolean,
  options: {
    mic?: MicLeasePort | null;
    host?: HostFftPort | null;
    correction?: MicCorrection | null;
    offsetDb?: number;
    averagingFrames?: number;
    onError?(error: unknown): void;
  } = {},
): LiveCurve | null {
  const [curve, setCurve] = useState<LiveCurve | null>(null);
  const { mic, host, correction, offsetDb, averagingFrames } = options;
  const onError = useLatest(options.onError);
  const available = enabled && !!mic && !!host && outputChannel >= 0;
  useEffect(() => {
    setCurve(null);
    if (!available || !mic || !host) return undefined;
    return runMicOverlay(mic, host, outputChannel, setCurve, {
      correction,
      offsetDb,
      averagingFrames,
      onError: (e) => onError.current?.(e),
    });
  }, [available, mic, host, outputChannel, correction, offsetDb, averagingFrames, onError]);
  return available ? curve : null;
}

/** A box holding the latest value, stable across renders. */
export function useLatest<T>(value: T): { readonly current: T } {
  const [box] = useState(() => ({ current: value }));
  box.current = value;
  return box;
}
