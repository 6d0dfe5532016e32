/**
 * The shared host audio monitor: several screens share one live capture
 * through leases. The first lease takes the measurement resources under the
 * owner "shared-audio-monitor" and starts capture; the spectrum events are on
 * while any lease wants them; the last release stops capture. Control steps
 * run strictly one after the other.
 */
import { makeError } from '@/i18n/errors';
import type { AudioService } from '@/platform';
import { sharedAudioService } from '@/platform';
import { acquireMeasurementResources, type MeasurementResourceLease } from '@/measurement';

export const SHARED_AUDIO_MONITOR_OWNER = 'shared-audio-monitor';

export interface AudioMonitorOptions {
  inputDevice?: string | null;
  /** Whether this owner wants the spectrum events. */
  fft?: boolean;
}

export interface AudioMonitorLease {
  ready: Promise<void>;
  track<T>(task: () => Promise<T>): Promise<T>;
  release(): void;
}

export interface AudioMonitorDeps {
  audio: AudioService;
  acquire(ownerId: string): MeasurementResourceLease;
}

interface Owner {
  wantsFft: boolean;
}

interface Monitor {
  resource: MeasurementResourceLease;
  owners: Set<Owner>;
  fftOn: boolean;
  chain: Promise<void>;
  started: Promise<void>;
}

/** Takes a lease on the monitor; `stop` ends the capture for every owner at once. */
export type HostAudioMonitor = ((options: AudioMonitorOptions) => AudioMonitorLease) & { stop(): Promise<void> };

/** A monitor over the given services; `acquireHostAudioMonitor` is the application's one. */
export function createHostAudioMonitor(deps: AudioMonitorDeps): HostAudioMonitor {
  let monitor: Monitor | null = null;

  const step = (m: Monitor, action: () => Promise<void>): Promise<void> => {
    const run = m.chain.then(action);
    m.chain = run.catch(() => undefined);
    return run;
  };

  const acquire = (options: AudioMonitorOptions): AudioMonitorLease => {
    if (!monitor) {
      let resource: MeasurementResourceLease;
      try {
        resource = deps.acquire(SHARED_AUDIO_MONITOR_OWNER);
      } catch (error) {
        const failed = Promise.reject(error);
        failed.catch(() => undefined);
        return { ready: failed, track: () => Promise.reject(error), release: () => undefined };
      }
      const m: Monitor = {
        resource,
        owners: new Set(),
        fftOn: false,
        chain: Promise.resolve(),
        started: Promise.resolve(),
      };
      m.started = step(m, () => resource.track(() => deps.audio.start(options.inputDevice ?? null)));
      monitor = m;
    }
    const m = monitor;
    const owner: Owner = { wantsFft: options.fft === true };
    m.owners.add(owner);
    let ready = m.started;
    if (owner.wantsFft && !m.fftOn) {
      m.fftOn = true;
      ready = step(m, () => deps.audio.setFftEnabled(true));
    }
    ready.catch(() => undefined);
    let released = false;
    return {
      ready,
      track<T>(task: () => Promise<T>): Promise<T> {
        if (released) return Promise.reject(makeError('app.rtaSuite.errors.monitor.ownerReleased'));
        return ready.then(() => m.resource.track(task));
      },
      release(): void {
        if (released) return;
        released = true;
        m.owners.delete(owner);
        if (m.owners.size === 0) {
          if (monitor === m) monitor = null;
          void step(m, () =>
            m.resource.cleanup(async () => {
              await deps.audio.setFftEnabled(false).catch(() => undefined);
              await deps.audio.stop().catch(() => undefined);
            }),
          );
        } else if (m.fftOn && ![...m.owners].some((o) => o.wantsFft)) {
          m.fftOn = false;
          void step(m, () => deps.audio.setFftEnabled(false)).catch(() => undefined);
        }
      },
    };
  };

  /** FFT off, capture stopped, the measurement resources given back; owners' later releases change nothing. */
  const stop = async (): Promise<void> => {
    const m = monitor;
    if (!m) return;
    monitor = null;
    m.owners.clear();
    await step(m, () =>
      m.resource.cleanup(async () => {
        await deps.audio.setFftEnabled(false).catch(() => undefined);
        await deps.audio.stop().catch(() => undefined);
      }),
    ).catch(() => undefined);
  };

  return Object.assign(acquire, { stop });
}

let shared: HostAudioMonitor | null = null;

function sharedMonitor(): HostAudioMonitor {
  shared ??= createHostAudioMonitor({ audio: sharedAudioService(), acquire: acquireMeasurementResources });
  return shared;
}

/** A lease on the application's shared host audio monitor. */
export function acquireHostAudioMonitor(options: AudioMonitorOptions = {}): AudioMonitorLease {
  return sharedMonitor()(options);
}

/** Stops the application's shared monitor when it runs (another measurement needs the audio). */
export function stopHostAudioMonitor(): Promise<void> {
  return shared ? shared.stop() : Promise.resolve();
}
