/**
 * One start of the live analyzer: takes the measurement lease "analyzer",
 * the built-in microphone or the amplifier's analyser routing, silences the
 * outputs of a device channel (snapshot first), switches the spectrum on,
 * starts capture and, when asked, noise from the computer. `stop` gives back
 * exactly what the start took, in reverse and inside the lease's clean-up,
 * so the next owner starts only after generator, spectrum and capture are off
 * and the outputs are restored — once, however often stop is called.
 */
import { describeError, makeError } from '@/i18n/errors';
import type { AudioService, FftData, SignalService } from '@/platform';
import type { MeasurementResourceLease } from '@/measurement';
import { BUILT_IN_MIC, COMPUTER_INPUT, type RtaDevicePort } from './devicePort';

export type SignalSource = 'external' | 'usb_white' | 'usb_pink';

export interface RunSettings {
  mode: 'input' | 'output';
  channel: number | null;
  source: SignalSource;
  levelDbfs: number;
  outputDevice: string;
  /** The computer input used for `COMPUTER_INPUT` (empty: automatic). */
  inputDevice: string;
}

export interface RunDeps {
  audio: AudioService;
  signal: SignalService;
  acquire(owner: string): MeasurementResourceLease;
  device: RtaDevicePort | null;
  onFrame(frame: FftData): void;
  /** Told when giving back failed in a way the user must know of (outputs left muted). */
  onReleaseError?(error: Error): void;
}

export const ANALYZER_OWNER = 'analyzer';

/** Host texts that mean another program holds the device. */
const BUSY = /busy|in use|resource|access denied|permission/i;

/** The user's text for a start failure: known cases get their own message, others the host's text. */
export function startFailure(error: unknown): Error {
  const key = error instanceof Error && 'i18nKey' in error ? String(error.i18nKey) : null;
  const text = error instanceof Error ? error.message : String(error);
  // A host failure keeps the host's text as its message and carries the key to show it with.
  if (BUSY.test(text) && (key === null || key.startsWith('app.hostFailure.')))
    return makeError('app.rtaLive.analyzer.busy', {
      error: key === null ? text : { key, values: (error as { i18nParams?: unknown }).i18nParams ?? {} },
    });
  if (key !== null) return error as Error;
  return error instanceof Error ? error : new Error(text);
}

export class AnalyzerRun {
  private lease: MeasurementResourceLease | null = null;
  private mic: { release(): Promise<void> | void } | null = null;
  private muteSnapshot: { value: unknown } | null = null;
  private fftOn = false;
  private captureOn = false;
  private generatorOn = false;
  private subscribed = false;
  private stopping: Promise<void> | null = null;
  private active = true;
  private leaseReleased = false;

  constructor(
    private readonly settings: RunSettings,
    private readonly deps: RunDeps,
  ) {}

  /** False once the run was stopped: a start step that finds this ends quietly. */
  get current(): boolean {
    return this.active;
  }

  async start(): Promise<void> {
    const { settings: s, deps: d } = this;
    const channel = s.channel;
    if (channel === null) throw makeError('app.rtaLive.analyzer.noChannel');
    const onDevice = channel !== COMPUTER_INPUT;
    if (onDevice && !d.device?.connected()) throw makeError('app.rtaLive.analyzer.notConnected');
    if (!onDevice) {
      const inputs = await d.audio.listDevices();
      if (inputs.length === 0) throw makeError('app.rtaLive.analyzer.noInputDevice');
    }
    if (!this.active) return;
    const lease = d.acquire(ANALYZER_OWNER);
    this.lease = lease;
    await lease.ready;
    if (!this.active) return;
    const track = <T>(step: () => Promise<T>) => lease.track(step);

    if (channel === BUILT_IN_MIC) {
      const mic = d.device!.acquireMic!(0);
      this.mic = mic;
      await mic.ready;
    } else if (onDevice) {
      const source = d.device!.routingSource(s.mode);
      await track(() => d.device!.setRtaRouting?.(source, channel, channel) ?? Promise.resolve());
    }
    if (!this.active) return;
    if (onDevice && channel !== BUILT_IN_MIC && d.device?.snapshotOutputMutes) {
      const value = await track(() => d.device!.snapshotOutputMutes!());
      this.muteSnapshot = { value };
      await track(() => d.device!.silenceAllOutputs?.() ?? Promise.resolve());
    }
    if (!this.active) return;
    this.fftOn = true;
    await track(() => d.audio.setFftEnabled(true));
    if (!this.active) return;
    d.audio.onFft(d.onFrame);
    this.subscribed = true;
    this.captureOn = true;
    await track(() => d.audio.start(onDevice ? null : s.inputDevice || null));
    if (!this.active) return;
    if (s.source !== 'external') {
      this.generatorOn = true;
      await track(() =>
        d.signal.start(
          { type: s.source === 'usb_white' ? 'white_noise' : 'pink_noise' },
          s.levelDbfs,
          s.outputDevice || null,
        ),
      );
    }
  }

  /**
   * Gives back what the start took. Safe to call again: a second call after
   * the start settled gives back what a superseded start took late.
   */
  stop(): Promise<void> {
    this.active = false;
    const previous = this.stopping ?? Promise.resolve();
    this.stopping = previous.then(() => this.release());
    return this.stopping;
  }

  private async release(): Promise<void> {
    const d = this.deps;
    if (this.subscribed) {
      d.audio.offFft(d.onFrame);
      this.subscribed = false;
    }
    let unmuteFailure: unknown = null;
    // Read what was taken when the give-back runs: the lease's clean-up first
    // waits for the steps still under way.
    const giveBack = async () => {
      const { generatorOn: generator, fftOn: fft, captureOn: capture, mic, muteSnapshot: snapshot } = this;
      this.generatorOn = this.fftOn = this.captureOn = false;
      this.mic = null;
      this.muteSnapshot = null;
      await Promise.all([
        generator ? d.signal.stop().catch(() => undefined) : undefined,
        fft ? d.audio.setFftEnabled(false).catch(() => undefined) : undefined,
        capture ? d.audio.stop().catch(() => undefined) : undefined,
      ]);
      if (mic) await Promise.resolve(mic.release()).catch(() => undefined);
      if (snapshot && d.device?.restoreOutputMutes) {
        await d.device.restoreOutputMutes(snapshot.value).catch((e: unknown) => {
          unmuteFailure = e;
        });
      }
    };
    const lease = this.lease;
    if (lease && !this.leaseReleased) {
      this.leaseReleased = true;
      await lease.cleanup(giveBack).catch(() => undefined);
    } else {
      await giveBack();
    }
    if (unmuteFailure !== null) {
      console.warn('[Analyzer] Outputs could not be unmuted:', unmuteFailure);
      d.onReleaseError?.(makeError('app.rtaLive.analyzer.unmuteFailed', { error: describeError(unmuteFailure) }));
    }
  }
}
