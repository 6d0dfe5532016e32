/**
 * The wizard's input timing measurement on the phone: asks for the audio
 * recording permission, then runs the shared input delay measurement with
 * the USB audio return as its capture, keeps the per-input result and hands
 * the delays and phases to the wizard's draft. One controller per wizard page.
 */
import type { UsbAudioStream } from '@/compact';
import { measureInputDelays, type DelayEngine, type InputDelayResult } from '@/devices/zuno/qz/wizard/inputDelayRun';
import { wizardErrorText } from '@/devices/zuno/qz/wizard/inputDelay';
import type { EqBandDraft } from '@/devices/zuno/qz/wizard/steps';
import { usbCaptureSignal } from './usbCapture';

export type TimingStatus = 'idle' | 'running' | 'complete' | 'cancelled' | 'error';

export interface TimingProgress {
  stage: string;
  channel: number | null;
  percent: number;
}

export interface TimingState {
  status: TimingStatus;
  progress: TimingProgress | null;
  result: InputDelayResult | null;
  /** A text key with its values, or a plain message. */
  error: string | null;
  errorKey: string | null;
  errorParams?: Record<string, unknown>;
}

export interface TimingRun {
  engine: DelayEngine;
  channels: readonly number[];
  visibleAnalogInputs: number;
  labels: ReadonlyArray<string | null | undefined>;
  /** The wizard's input sensitivities (dB by input). */
  sensitivities?: ReadonlyArray<number | null | undefined>;
  analogType: 'highlevel' | 'rca';
  eqDraft?: Record<number, EqBandDraft[]> | null;
}

export type TimingDraft = { delays: Record<number, number>; phases: Record<number, number> } | null;

export const PERMISSION_DENIED_KEY = 'mobile.wizard.inputMeasure.permissionDenied';

type TimingStream = Pick<
  UsbAudioStream,
  'acquire' | 'release' | 'addSink' | 'removeSink' | 'sampleRate' | 'requestPermission'
>;

const IDLE: TimingState = Object.freeze({
  status: 'idle',
  progress: null,
  result: null,
  error: null,
  errorKey: null,
}) as TimingState;

const isCancel = (e: unknown) =>
  e instanceof Error && (e.name === 'AbortError' || e.name === 'DelayCancelled' || /cancelled/i.test(e.message));

export class WizardInputTimingMeasurement {
  private state: TimingState = IDLE;
  private readonly listeners = new Set<() => void>();
  private abort: AbortController | null = null;
  private run: Promise<void> | null = null;

  constructor(
    private readonly stream: TimingStream,
    private readonly onDraft: (draft: TimingDraft) => void,
    private readonly measure: typeof measureInputDelays = measureInputDelays,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): TimingState => this.state;

  private set(next: Partial<TimingState>): void {
    this.state = { ...this.state, ...next };
    for (const l of this.listeners) l();
  }

  async start(params: TimingRun): Promise<void> {
    if (this.state.status === 'running') return;
    const channels = [...new Set(params.channels)];
    if (channels.length < 2) {
      this.set({ ...IDLE, status: 'error', errorKey: 'wizard.inputDelay.needTwoInputs' });
      return;
    }
    const abort = new AbortController();
    this.abort = abort;
    let finish!: () => void;
    this.run = new Promise<void>((r) => (finish = r));
    try {
      let granted: boolean;
      try {
        granted = await this.stream.requestPermission();
      } catch (error) {
        this.set({ ...IDLE, status: 'error', error: error instanceof Error ? error.message : String(error) });
        return;
      }
      if (!granted) {
        this.set({ ...IDLE, status: 'error', errorKey: PERMISSION_DENIED_KEY });
        return;
      }
      if (abort.signal.aborted) return;
      this.onDraft(null);
      this.set({ ...IDLE, status: 'running', progress: { stage: 'preparing', channel: null, percent: 0 } });
      const result = await this.measure({
        engine: params.engine,
        signal: usbCaptureSignal(this.stream),
        channels,
        visibleAnalogInputs: params.visibleAnalogInputs,
        labels: params.labels,
        sensitivities: params.sensitivities,
        analogType: params.analogType === 'rca' ? 0 : 1,
        eqDraft: params.eqDraft ?? null,
        abort: abort.signal,
        onProgress: (p) => {
          if (this.abort === abort) this.set({ progress: { stage: p.stage, channel: p.channel, percent: p.percent } });
        },
      });
      if (this.abort !== abort) return;
      this.onDraft({ delays: result.delays, phases: result.phases });
      this.set({ status: 'complete', result, progress: { stage: 'complete', channel: null, percent: 100 } });
    } catch (error) {
      if (this.abort !== abort) return;
      if (abort.signal.aborted || isCancel(error)) this.set({ status: 'cancelled' });
      else {
        const known = wizardErrorText(error);
        this.set({
          status: 'error',
          error: error instanceof Error ? error.message : String(error),
          errorKey: known?.key ?? null,
          errorParams: known?.params,
        });
      }
    } finally {
      finish();
    }
  }

  stop(): void {
    if (this.state.status === 'running') this.abort?.abort();
  }

  reset(): boolean {
    if (this.state.status === 'running') return false;
    this.set(IDLE);
    return true;
  }

  skip(): boolean {
    if (!this.reset()) return false;
    this.onDraft(null);
    return true;
  }

  async dispose(): Promise<void> {
    const abort = this.abort;
    abort?.abort();
    await this.run?.catch(() => undefined);
    this.listeners.clear();
  }
}
