/**
 * The play block of the pink noise for the head unit: plays the −12 dBFS
 * noise from this device in a loop (to the radio over Bluetooth), mutes the
 * amplifier's speakers before any sound and hands the mute back once the
 * noise has drained.
 */
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { PINK_TEN_MINUTES, pinkNoise } from '@/measurement';
import type { CalibrationNoiseHost } from '@/sessions';
import {
  createTestSignalPlayer,
  defaultLoopBackend,
  type LoopBackend,
  type TestSignalPlayer,
} from '@/compact/native/testSignalPlayer';
import { nativeRegistry, type MediaOutputInfo } from '@/compact/native/plugins';
import { displayDeviceName, NOISE_RATE, waitForDrain } from './noiseDrain';

/** The looping pink noise: one seeded 30 s segment at −12 dBFS, the one of the head-unit files. */
function pinkSegment(): Float32Array {
  const { segmentS, seed, targetRmsDbfs } = PINK_TEN_MINUTES;
  return pinkNoise(segmentS, NOISE_RATE, { seed, targetRmsDbfs, fade: false });
}

/** One player per mounted block, disposed (its loop stopped) when the block goes. */
function usePlayer(backend?: LoopBackend): TestSignalPlayer | null {
  const [player, setPlayer] = useState<TestSignalPlayer | null>(null);
  useEffect(() => {
    const made = createTestSignalPlayer({
      backend: backend ?? defaultLoopBackend(),
      segment: pinkSegment,
      sampleRate: NOISE_RATE,
    });
    setPlayer(made);
    return () => void made.dispose();
  }, [backend]);
  return player;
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

export function NoisePlayBlock({ host, backend }: { host: CalibrationNoiseHost; backend?: LoopBackend }) {
  const { t } = useTranslation();
  const player = usePlayer(backend);
  const snapshot = useSyncExternalStore(player?.subscribe ?? NOT_READY, player?.getSnapshot ?? idle);
  const media = useMediaOutput();
  const [muteFailure, setMuteFailure] = useState<string | null>(null);
  const generation = useRef(0);
  const hostRef = useRef(host);
  hostRef.current = host;

  // Stops the noise and waits until it has drained; the host then owns the mute.
  useEffect(() => {
    if (!player) return;
    host.setStopper(async () => {
      generation.current++;
      await player.stop();
      await waitForDrain(player.stoppedAt());
    });
    return () => host.setStopper(null);
  }, [host, player]);

  const play = () => {
    if (!player) return;
    const mine = ++generation.current;
    setMuteFailure(null);
    void player
      .play(() => hostRef.current.muteSpeakers())
      .then(() => {
        if (mine === generation.current && player.getSnapshot().status !== 'playing') void handBack(mine);
      });
  };
  const handBack = async (mine: number) => {
    await waitForDrain(player?.stoppedAt() ?? null);
    // A newer start holds the mute now.
    if (mine !== generation.current) return;
    try {
      await hostRef.current.releaseSpeakers();
    } catch (error) {
      const detail = error instanceof Error ? error.message : String(error);
      console.warn('[inputCal] the speaker mute for the noise could not be handed back:', detail);
      setMuteFailure(t('mobile.inputCal.restoreMuteFailed', { detail }));
    }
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
  const steps = [
    'stepPair',
    'stepVolume',
    'stepEffects',
    'stepEq',
    host.mode === 'automatic' ? 'stepRadioAuto' : 'stepRadioManual',
  ];
  return (
    <section className="noise-play" data-testid="noise-play">
      <h3>{t('mobile.wizard.btPlay.title')}</h3>
      <ol>
        {steps.map((key) => (
          <li key={key}>{t(`mobile.wizard.btPlay.${key}`)}</li>
        ))}
      </ol>
      {native && media.a2dpConnected && media.a2dpName && (
        <p>{t('mobile.wizard.btPlay.radio', { name: displayDeviceName(media.a2dpName) })}</p>
      )}
      {noSink && !sounding && <p className="empty-note">{t('mobile.wizard.btPlay.noBluetooth')}</p>}
      <button
        type="button"
        className="zuno-btn zuno-btn--primary"
        data-testid="noise-play-toggle"
        disabled={!player || snapshot.status === 'starting' || (noSink && !sounding)}
        onClick={sounding ? stop : play}
      >
        {snapshot.status === 'starting'
          ? t('mobile.wizard.btPlay.starting')
          : snapshot.status === 'playing'
            ? t('mobile.wizard.btPlay.stop')
            : t('mobile.wizard.btPlay.play')}
      </button>
      {snapshot.status === 'playing' && (
        <p role="status" data-testid="noise-playing">
          {t('mobile.wizard.btPlay.playing')}
        </p>
      )}
      {snapshot.status === 'playing' && native && media.musicVolume < media.musicVolumeMax && (
        <p className="zuno-notice">
          {t('mobile.wizard.btPlay.lowVolume', { volume: media.musicVolume, max: media.musicVolumeMax })}
        </p>
      )}
      {notice && (
        <p className="zuno-notice zuno-failure" role="alert" data-testid="noise-notice">
          {notice}
        </p>
      )}
      {muteFailure && (
        <p className="zuno-notice zuno-failure" role="alert" data-testid="noise-mute-failure">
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
