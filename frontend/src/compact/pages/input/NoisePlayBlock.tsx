/**
 * The play block of the test signals for the head unit: plays the −12 dBFS
 * pink noise (or one cycle of the timing sweep) from this device in a loop
 * (to the radio over Bluetooth), mutes the amplifier's speakers before any
 * sound and hands the mute back once the signal has drained from the inputs.
 */
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { PINK_TEN_MINUTES, oemCycle, pinkNoise } from '@/measurement';
import type { CalibrationNoiseHost } from '@/sessions';
import {
  createTestSignalPlayer,
  defaultLoopBackend,
  type LoopBackend,
  type TestSignalPlayer,
} from '@/compact/native/testSignalPlayer';
import { nativeRegistry, type MediaOutputInfo } from '@/compact/native/plugins';
import { useLiveModel } from '@/compact/pages/shared/hooks';
import { useCompactUi } from '@/compact/state/uiStore';
import {
  createLoopDrain,
  displayDeviceName,
  drainAfterStop,
  NOISE_RATE,
  type DrainClock,
  type DrainMeters,
  type DrainResult,
} from './noiseDrain';

/** The looping pink noise: one seeded 30 s segment at −12 dBFS, the one of the head-unit files. */
function pinkSegment(): Float32Array {
  const { segmentS, seed, targetRmsDbfs } = PINK_TEN_MINUTES;
  return pinkNoise(segmentS, NOISE_RATE, { seed, targetRmsDbfs, fade: false });
}

/** The looping timing sweep: one cycle of the head-unit sweep program. */
const sweepSegment = () => oemCycle(NOISE_RATE);

export type LoopSignal = 'noise' | 'sweep';

const SEGMENTS: Record<LoopSignal, () => Float32Array> = { noise: pinkSegment, sweep: sweepSegment };

export function createLoopPlayer(signal: LoopSignal, backend: LoopBackend = defaultLoopBackend()): TestSignalPlayer {
  return createTestSignalPlayer({ backend, segment: SEGMENTS[signal], sampleRate: NOISE_RATE });
}

/** A player and the drain that counts for it (shared with the other players of the same page). */
export interface LoopHandle {
  player: TestSignalPlayer;
  /** Waits until the last stopped signal has drained from the inputs. */
  drain(): Promise<DrainResult>;
  /** Told when a drain ran out of time. */
  onTimeout(listener: () => void): () => void;
}

/**
 * The loops of one page (the calibration's noise, or the setup wizard's noise
 * and sweep): made on mount, stopped and disposed on unmount, with one drain
 * over all of them that watches the inputs `quietInputs` names.
 */
export function useTestLoops<S extends LoopSignal>(
  signals: readonly S[],
  quietInputs: () => readonly number[],
  options: { backend?: LoopBackend; clock?: DrainClock; meters?: DrainMeters | null } = {},
): Record<S, LoopHandle> | null {
  const model = useLiveModel('createMeterModel');
  const meters = options.meters === undefined ? model : options.meters;
  const inputs = useRef(quietInputs);
  inputs.current = quietInputs;
  const metersRef = useRef(meters);
  metersRef.current = meters;
  const key = signals.join(',');
  const [loops, setLoops] = useState<Record<S, LoopHandle> | null>(null);
  useEffect(() => {
    if (!key) return undefined;
    const abort = new AbortController();
    const timeoutListeners = new Set<() => void>();
    const players = key.split(',').map((s) => [s as S, createLoopPlayer(s as S, options.backend)] as const);
    const drain = createLoopDrain(
      () => players.map(([, p]) => p),
      (stoppedAt) =>
        drainAfterStop(stoppedAt, {
          meters: metersRef.current,
          channels: inputs.current(),
          clock: options.clock,
          signal: abort.signal,
          onTimeout() {
            console.warn('[inputCal] the inputs did not go quiet after the test signal; the mute goes back anyway.');
            timeoutListeners.forEach((l) => l());
          },
        }),
    );
    const onTimeout = (listener: () => void) => {
      timeoutListeners.add(listener);
      return () => void timeoutListeners.delete(listener);
    };
    setLoops(
      Object.fromEntries(players.map(([s, player]) => [s, { player, drain, onTimeout }])) as Record<S, LoopHandle>,
    );
    return () => {
      abort.abort();
      players.forEach(([, p]) => void p.dispose());
    };
    // The backend and the clock are fixed for the page's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  // The loops stop when the link drops or the app is hidden (their drain still comes before the mute goes back).
  const { connection } = useCompactUi();
  const lost = connection === 'disconnected' || connection === 'reconnecting';
  useEffect(() => {
    if (!loops) return undefined;
    const stopAll = () => Object.values<LoopHandle>(loops).forEach((l) => void l.player.stop());
    if (lost) stopAll();
    const onHidden = () => document.visibilityState === 'hidden' && stopAll();
    document.addEventListener('visibilitychange', onHidden);
    return () => document.removeEventListener('visibilitychange', onHidden);
  }, [loops, lost]);
  return loops;
}

const NOT_READY: TestSignalPlayer['subscribe'] = () => () => undefined;
const IDLE_SNAPSHOT = { status: 'idle', error: null, refusal: null, stoppedBy: null } as const;
const idle = () => IDLE_SNAPSHOT;

/** The media output of the native player, polled every 500 ms; null outside the native shell. */
function useMediaOutput(): MediaOutputInfo | null {
  const [info, setInfo] = useState<MediaOutputInfo | null>(null);
  useEffect(() => {
    const plugin = nativeRegistry().plugins.ZunoTestSignal;
    if (!plugin) return;
    let live = true;
    const poll = () =>
      void plugin.getMediaOutput().then(
        (next) => live && setInfo(next),
        () => undefined,
      );
    poll();
    const timer = setInterval(poll, 500);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return info;
}

const BUTTON_KEYS: Record<LoopSignal, { play: string; stop: string }> = {
  noise: { play: 'mobile.wizard.btPlay.play', stop: 'mobile.wizard.btPlay.stop' },
  sweep: { play: 'mobile.wizard.btPlay.playSweep', stop: 'mobile.wizard.btPlay.stopSweep' },
};

/**
 * The block with its own noise player (the calibration window), or with a
 * loop its page owns (`loop`, the setup wizard's).
 */
export function NoisePlayBlock({
  host,
  backend,
  loop,
  signal = 'noise',
  clock,
  meters,
}: {
  host: CalibrationNoiseHost;
  backend?: LoopBackend;
  loop?: LoopHandle | null;
  signal?: LoopSignal;
  /** The clock and meters of the drain (the live meter model unless given). */
  clock?: DrainClock;
  meters?: DrainMeters | null;
}) {
  const hostRef = useRef(host);
  hostRef.current = host;
  const own = useTestLoops(loop === undefined ? [signal] : [], () => hostRef.current.quietInputs?.() ?? [], {
    backend,
    clock,
    meters,
  });
  const handle = loop === undefined ? (own?.[signal] ?? null) : loop;
  return <PlayBlock host={host} handle={handle} signal={signal} />;
}

function PlayBlock({
  host,
  handle,
  signal,
}: {
  host: CalibrationNoiseHost;
  handle: LoopHandle | null;
  signal: LoopSignal;
}) {
  const { t } = useTranslation();
  const player = handle?.player ?? null;
  const snapshot = useSyncExternalStore(player?.subscribe ?? NOT_READY, player?.getSnapshot ?? idle);
  const media = useMediaOutput();
  const [muteFailure, setMuteFailure] = useState<string | null>(null);
  const [timedOut, setTimedOut] = useState(false);
  const generation = useRef(0);
  const hostRef = useRef(host);
  hostRef.current = host;
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Stops the signal and waits until it has drained; the host then owns the mute.
  useEffect(() => {
    if (!handle) return;
    host.setStopper(async () => {
      generation.current++;
      await handle.player.stop();
      await handle.drain();
    });
    return () => host.setStopper(null);
  }, [host, handle]);
  useEffect(() => handle?.onTimeout(() => live.current && setTimedOut(true)), [handle]);

  const handBack = async (mine: number) => {
    if (!handle) return;
    const result = await handle.drain();
    // A newer start holds the mute now; a cancelled drain belongs to a page that went away.
    if (mine !== generation.current || result === 'cancelled' || !live.current) return;
    try {
      await hostRef.current.releaseSpeakers();
    } catch (error) {
      const detail = error instanceof Error ? error.message : String(error);
      console.warn('[inputCal] the speaker mute for the noise could not be handed back:', detail);
      if (live.current) setMuteFailure(t('mobile.inputCal.muteRestoreFailed', { detail }));
    }
  };
  const play = () => {
    if (!player) return;
    const mine = ++generation.current;
    setMuteFailure(null);
    setTimedOut(false);
    void player
      .play(() => hostRef.current.muteSpeakers())
      .then(() => {
        if (mine === generation.current && player.getSnapshot().status !== 'playing') void handBack(mine);
      });
  };
  const stop = () => {
    if (!player) return;
    const mine = ++generation.current;
    void player.stop().then(() => handBack(mine));
  };

  // A platform stop while playing hands the mute back as well.
  const stoppedBy = snapshot.stoppedBy;
  useEffect(() => {
    if (stoppedBy) void handBack(++generation.current);
    // handBack reads the host through its ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stoppedBy]);

  const native = media !== null;
  const noSink = native && !media.a2dpConnected;
  const sounding = snapshot.status === 'starting' || snapshot.status === 'playing';
  const notice =
    snapshot.status === 'refused' && snapshot.refusal
      ? t(`mobile.wizard.btPlay.${REFUSAL_KEY[snapshot.refusal]}`)
      : snapshot.status === 'unsupported'
        ? t('mobile.wizard.btPlay.unsupported')
        : snapshot.status === 'error'
          ? t('mobile.wizard.btPlay.failed', { error: snapshot.error })
          : snapshot.stoppedBy
            ? t(`mobile.wizard.btPlay.${STOP_KEY[snapshot.stoppedBy]}`)
            : null;
  const steps = useMemo(
    () => [
      'mobile.wizard.btPlay.pair',
      'mobile.wizard.btPlay.mediaVolume',
      'mobile.wizard.btPlay.soundEffects',
      'mobile.wizard.btPlay.radioFlat',
      host.mode === 'automatic' ? 'mobile.wizard.btPlay.radioVolumeAuto' : 'mobile.wizard.btPlay.radioVolumeManual',
    ],
    [host.mode],
  );
  return (
    <section className="noise-play" data-testid={signal === 'noise' ? 'noise-play' : 'sweep-play'}>
      <h3>{t('mobile.wizard.btPlay.title')}</h3>
      <ol>
        {steps.map((key) => (
          <li key={key}>{t(key)}</li>
        ))}
      </ol>
      {native && media.a2dpConnected && media.a2dpName && (
        <p>{t('mobile.wizard.btPlay.radio', { name: displayDeviceName(media.a2dpName) })}</p>
      )}
      {noSink && !sounding && <p className="empty-note">{t('mobile.wizard.btPlay.noBluetooth')}</p>}
      <button
        type="button"
        className="zuno-btn zuno-btn--primary"
        data-testid={`${signal}-play-toggle`}
        disabled={!player || snapshot.status === 'starting' || (noSink && !sounding)}
        onClick={sounding ? stop : play}
      >
        {snapshot.status === 'starting'
          ? t('mobile.wizard.btPlay.starting')
          : snapshot.status === 'playing'
            ? t(BUTTON_KEYS[signal].stop)
            : t(BUTTON_KEYS[signal].play)}
      </button>
      {snapshot.status === 'playing' && (
        <p role="status" data-testid={`${signal}-playing`}>
          {t('mobile.wizard.btPlay.playing')}
        </p>
      )}
      {snapshot.status === 'playing' && native && media.musicVolume < media.musicVolumeMax && (
        <p className="zuno-notice">
          {t('mobile.wizard.btPlay.volumeLow', { volume: media.musicVolume, max: media.musicVolumeMax })}
        </p>
      )}
      {notice && (
        <p className="zuno-notice zuno-failure" role="alert" data-testid={`${signal}-notice`}>
          {notice}
        </p>
      )}
      {timedOut && !sounding && (
        <p className="zuno-notice" role="status" data-testid={`${signal}-drain-timeout`}>
          {t('app.mobile.wizard.btPlay.drainTimeout')}
        </p>
      )}
      {muteFailure && (
        <p className="zuno-notice zuno-failure" role="alert" data-testid={`${signal}-mute-failure`}>
          {muteFailure}
        </p>
      )}
    </section>
  );
}

const REFUSAL_KEY = {
  'no-bluetooth': 'noBluetooth',
  'not-bluetooth': 'notBluetooth',
  backgrounded: 'refusedBackground',
  'not-muted': 'refusedNotMuted',
} as const;

const STOP_KEY = {
  rerouted: 'stoppedRerouted',
  'bluetooth-lost': 'stoppedBluetoothLost',
  'bluetooth-off': 'stoppedBluetoothOff',
  'becoming-noisy': 'stoppedNoisy',
  backgrounded: 'stoppedBackground',
  'write-error': 'stoppedWriteError',
} as const;
