/**
 * The speaker-safety mute of the setup wizard: while the wizard is open the
 * outputs are held and the general mute is on; the state before the wizard
 * comes back when it ends. A persistent record per serial number tells a
 * later start that a mute was the wizard's, not the user's.
 */

export interface MuteEngine {
  getState(): { generalMuting: boolean; serialNumber: number };
  holdOutputsForMeasurement(owner: string): void;
  releaseOutputsForMeasurement(owner: string): void;
  setGeneralMutingAsync(muted: boolean): Promise<void>;
  on?(event: 'generalMuting' | 'connected', handler: (payload: unknown) => void): () => void;
}

export interface MuteRecord {
  mark(serial: number): Promise<void>;
  clear(serial: number): Promise<void>;
  isOpen(serial: number): Promise<boolean>;
}

export const WIZARD_HOLD_OWNER = 'wizard';
export const MUTE_SESSION_ENDED = 'Wizard mute session has already ended';

/** Live sessions per engine, to tell that another wizard's mute is not the user's. */
const live = new Set<WizardMuteSession>();

export class WizardMuteSession {
  readonly originalMute: boolean;
  private readonly serial: number;
  private decided: Promise<boolean> | null = null;
  private pendingEnter: Promise<void> | null = null;
  private muteSent = false;
  private held = false;
  private ended = false;
  private userMuted = false;
  private watchers: Array<() => void> = [];

  constructor(
    private readonly engine: MuteEngine,
    private readonly record: MuteRecord,
  ) {
    const s = engine.getState();
    this.originalMute = s.generalMuting;
    this.serial = s.serialNumber;
    live.add(this);
  }

  get isEnded(): boolean {
    return this.ended;
  }

  /** Whether the mute before the wizard belongs to the user. */
  private wasMutedBefore(): Promise<boolean> {
    this.decided ??= (async () => {
      if (!this.originalMute) return false;
      const other = [...live].some(
        (s) => s !== this && s.engine === this.engine && s.serial === this.serial && !s.ended && s.muteSent,
      );
      if (other) return false;
      if (await this.record.isOpen(this.serial)) return false;
      return true;
    })();
    return this.decided;
  }

  enter(): Promise<void> {
    if (this.ended) return Promise.reject(new Error(MUTE_SESSION_ENDED));
    if (this.pendingEnter) return this.pendingEnter;
    const run = (async () => {
      if (!this.held) {
        this.engine.holdOutputsForMeasurement(WIZARD_HOLD_OWNER);
        this.held = true;
      }
      this.userMuted = await this.wasMutedBefore();
      if (this.ended) throw new Error(MUTE_SESSION_ENDED);
      if (this.muteSent) return;
      if (!this.userMuted) await this.record.mark(this.serial);
      await this.engine.setGeneralMutingAsync(true);
      this.muteSent = true;
    })();
    this.pendingEnter = run;
    run.then(
      () => {
        if (this.pendingEnter === run) this.pendingEnter = null;
      },
      () => {
        if (this.pendingEnter === run) this.pendingEnter = null;
      },
    );
    return run;
  }

  get muted(): boolean {
    return this.muteSent && !this.ended;
  }

  /** A new connection: the next enter sends the mute again. */
  invalidateConnection(): void {
    this.muteSent = false;
  }

  async release(): Promise<void> {
    if (this.pendingEnter) await this.pendingEnter.catch(() => undefined);
    if (this.ended) return;
    const userMuted = await this.wasMutedBefore();
    try {
      await this.engine.setGeneralMutingAsync(userMuted);
    } catch (error) {
      // Speakers stay safe: remember the mute as the wizard's and mute again.
      await this.record.mark(this.serial).catch(() => undefined);
      await this.engine.setGeneralMutingAsync(true).catch(() => undefined);
      throw error;
    }
    this.end();
    if (!userMuted) await this.record.clear(this.serial);
  }

  private end(): void {
    this.ended = true;
    this.muteSent = false;
    live.delete(this);
    this.dropHold();
  }

  private dropHold(): void {
    if (!this.held) return;
    this.held = false;
    this.engine.releaseOutputsForMeasurement(WIZARD_HOLD_OWNER);
    for (const stop of this.watchers.splice(0)) stop();
  }

  /**
   * The page went away without a release: the hold stays while the speakers are
   * still muted by the wizard, until they are unmuted elsewhere or another
   * (or an unmuted) amplifier connects.
   */
  dispose(): void {
    live.delete(this);
    if (this.ended || this.userMuted || !this.muteSent || !this.engine.on) {
      this.ended = true;
      this.dropHold();
      return;
    }
    this.ended = true;
    const on = this.engine.on.bind(this.engine);
    this.watchers.push(
      on('generalMuting', (p) => {
        if ((p as { muted?: boolean } | null)?.muted === false) this.dropHold();
      }),
      on('connected', () => {
        const s = this.engine.getState();
        if (s.serialNumber !== this.serial || !s.generalMuting) this.dropHold();
      }),
    );
  }
}
