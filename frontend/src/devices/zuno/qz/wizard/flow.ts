/**
 * The setup wizard's life outside its steps: the speaker-safety mute while it
 * is open, the finish (save, flush, read-back, role write), the wait for an
 * amplifier that restarts after a role change, and closing with the previous
 * mute state restored. The page renders what this reports.
 */
import { ForeignPresetLoadError } from '@/devices/zuno/qz/dspEngine/errors';
import { a2bModeOfRole, type A2bMode } from './catalogues';
import { finalizeWizard, REBOOT_WAIT_MS, type FinalizeArgs, type FinalizeDeps, type FinalizeEngine } from './finalize';
import { WizardMuteSession, type MuteEngine, type MuteRecord } from './muteSession';

export type FlowPhase =
  | 'muting'
  | 'muteFailed'
  | 'steps'
  | 'finishing'
  | 'saveFailed'
  | 'audioRestoreFailed'
  | 'rebootWaiting'
  | 'rebootTimedOut'
  | 'wrongRole'
  | 'closing'
  | 'closed';

export type FinishPhase = 'saving' | 'finalizing' | 'restoringAudio';

export interface FlowView {
  phase: FlowPhase;
  finishPhase: FinishPhase;
  percent: number;
  /** The failure text (already the user's text where the wizard has one). */
  error: string | null;
  /** The mute failed while closing (restore), not while entering. */
  restoreMuteFailed: boolean;
  targetRole: A2bMode | null;
  liveRole: A2bMode | null;
  reconnecting: boolean;
  reconnectFailed: boolean;
}

export interface RebootHandlers {
  reconnect(): Promise<boolean>;
  leave(): Promise<void> | void;
  demo: boolean;
}

export interface RebootTracker {
  expectReboot(ms: number, now?: number): void;
  clearRebootWindow(): void;
  markRebootTimedOut(): void;
  rebootDeadline(): number;
  rebootWindowState(): 'idle' | 'waiting' | 'timedOut';
}

export interface FlowDeps {
  engine: FinalizeEngine & MuteEngine & { getState(): ReturnType<FinalizeEngine['getState']> };
  record: MuteRecord;
  tracker: RebootTracker;
  reboot: RebootHandlers | null;
  isPrimary(): boolean;
  readBack?: FinalizeDeps['readBack'];
  /** Text of a foreign preset load during the save. */
  foreignLoadText(slot: number): string;
  onClose(result?: { success: boolean }): void;
  /** Before the mute goes back: the page's test signals stop and drain from the inputs. */
  beforeRelease?(): Promise<void>;
  now?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  log?: Pick<Console, 'info' | 'warn'>;
}

export const REBOOT_GRACE_MS = 15000;

const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export class WizardFlow {
  private view: FlowView = {
    phase: 'muting',
    finishPhase: 'saving',
    percent: 0,
    error: null,
    restoreMuteFailed: false,
    targetRole: null,
    liveRole: null,
    reconnecting: false,
    reconnectFailed: false,
  };
  private readonly session: WizardMuteSession;
  private readonly listeners = new Set<() => void>();
  private enterTicket = 0;
  private generation: number | null = null;
  private roleGeneration: number | null = null;
  private rebootTimer: unknown = null;
  private disposed = false;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (h: unknown) => void;
  private readonly now: () => number;
  private readonly log: Pick<Console, 'info' | 'warn'>;

  constructor(private readonly deps: FlowDeps) {
    this.session = new WizardMuteSession(deps.engine, deps.record);
    this.setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
    this.now = deps.now ?? (() => Date.now());
    this.log = deps.log ?? console;
  }

  get current(): FlowView {
    return this.view;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<FlowView>): void {
    if (this.disposed) return;
    this.view = { ...this.view, ...patch };
    for (const l of [...this.listeners]) l();
  }

  /** The busy states during which closing is refused. */
  get busy(): boolean {
    return this.view.phase === 'finishing' || this.view.phase === 'closing';
  }

  // ── Mute ─────────────────────────────────────────────────────────────────

  /** The page is connected (again): mute, after a new connection generation once more. */
  connectionChanged(connected: boolean, generation: number): void {
    if (!connected) {
      this.session.invalidateConnection();
      if (this.view.phase === 'steps') this.set({ phase: 'muting' });
      return;
    }
    if (this.generation !== null && this.generation !== generation) this.session.invalidateConnection();
    this.generation = generation;
    if (this.view.phase === 'rebootWaiting' || this.view.phase === 'rebootTimedOut') {
      void this.rebootReconnected(generation);
      return;
    }
    if (this.view.phase === 'muting' || this.view.phase === 'steps' || this.view.phase === 'muteFailed') this.enter();
  }

  private enter(): void {
    const ticket = ++this.enterTicket;
    if (!this.session.muted) this.set({ phase: 'muting', error: null });
    this.session.enter().then(
      () => {
        if (ticket === this.enterTicket && (this.view.phase === 'muting' || this.view.phase === 'muteFailed'))
          this.set({ phase: 'steps', error: null, restoreMuteFailed: false });
      },
      (error: unknown) => {
        if (ticket === this.enterTicket)
          this.set({ phase: 'muteFailed', error: message(error), restoreMuteFailed: false });
      },
    );
  }

  retryMute(): void {
    this.enter();
  }

  /** Steps may run only while the mute is in place. */
  get muted(): boolean {
    return this.view.phase === 'steps' && this.session.muted;
  }

  // ── Finish ───────────────────────────────────────────────────────────────

  async finish(args: FinalizeArgs): Promise<void> {
    if (this.view.phase !== 'steps') return;
    this.set({ phase: 'finishing', finishPhase: 'saving', percent: 0, error: null });
    const slot = this.deps.engine.getState().selectedPreset;
    let result;
    try {
      result = await finalizeWizard(
        this.deps.engine,
        {
          ...args,
          onProgress: (p) => this.set({ percent: p }),
          onPhase: () => this.set({ finishPhase: 'finalizing' }),
        },
        {
          isPrimary: this.deps.isPrimary,
          expectReboot: (ms) => this.deps.tracker.expectReboot(ms, this.now()),
          clearRebootWindow: () => this.deps.tracker.clearRebootWindow(),
          readBack: this.deps.readBack,
          setTimer: this.setTimer,
          clearTimer: this.clearTimer,
          log: this.log,
        },
      );
    } catch (error) {
      this.log.warn('[Wizard] finalizeWizard failed:', error);
      const text = error instanceof ForeignPresetLoadError ? this.deps.foreignLoadText(slot + 1) : message(error);
      this.set({ phase: 'saveFailed', error: text });
      return;
    }
    if (result.a2bRoleWritten) {
      if (!this.deps.reboot?.demo) {
        this.roleGeneration = result.generationBeforeRoleWrite;
        this.set({
          phase: 'rebootWaiting',
          targetRole: result.a2bRoleWritten,
          reconnecting: false,
          reconnectFailed: false,
        });
        this.armRebootTimer();
        return;
      }
      this.deps.tracker.clearRebootWindow();
    }
    await this.restoreAndClose(true);
  }

  /** RETRY after a failed save: back to the steps with everything kept. */
  backToSteps(): void {
    if (this.view.phase === 'saveFailed') this.set({ phase: 'steps', error: null });
  }

  private async restoreAndClose(success: boolean): Promise<void> {
    this.set({ phase: 'finishing', finishPhase: 'restoringAudio' });
    try {
      await this.deps.beforeRelease?.();
      await this.session.release();
    } catch (error) {
      this.log.warn('[Wizard] finalizeWizard failed:', error);
      this.set({ phase: 'audioRestoreFailed', error: message(error) });
      return;
    }
    this.set({ phase: 'closed' });
    this.deps.onClose(success ? { success: true } : undefined);
  }

  retryAudioRestore(): void {
    if (this.view.phase === 'audioRestoreFailed') void this.restoreAndClose(true);
  }

  // ── Restart wait ─────────────────────────────────────────────────────────

  private armRebootTimer(): void {
    if (this.rebootTimer !== null) this.clearTimer(this.rebootTimer);
    if (this.deps.tracker.rebootWindowState() !== 'waiting') return;
    const wait = Math.max(0, this.deps.tracker.rebootDeadline() - this.now()) + REBOOT_GRACE_MS;
    this.rebootTimer = this.setTimer(() => {
      this.rebootTimer = null;
      this.deps.tracker.markRebootTimedOut();
      if (!this.view.reconnecting && this.view.phase === 'rebootWaiting') this.set({ phase: 'rebootTimedOut' });
    }, wait);
  }

  private async rebootReconnected(generation: number): Promise<void> {
    if (this.roleGeneration === null || generation === this.roleGeneration) return;
    this.roleGeneration = null;
    if (this.rebootTimer !== null) this.clearTimer(this.rebootTimer);
    this.rebootTimer = null;
    this.deps.tracker.clearRebootWindow();
    const live = a2bModeOfRole(this.deps.engine.getState().role);
    // The new connection needs the mute again before the session can be released.
    this.session.invalidateConnection();
    await this.session.enter().catch(() => undefined);
    if (live === this.view.targetRole) await this.restoreAndClose(true);
    else this.set({ phase: 'wrongRole', liveRole: live });
  }

  async reconnect(): Promise<void> {
    const handlers = this.deps.reboot;
    if (!handlers || this.view.reconnecting) return;
    this.deps.tracker.expectReboot(REBOOT_WAIT_MS, this.now());
    this.set({ phase: 'rebootWaiting', reconnecting: true, reconnectFailed: false });
    this.armRebootTimer();
    let ok = false;
    try {
      ok = await handlers.reconnect();
    } catch (error) {
      this.log.warn('[Wizard] Reconnect after the A2B role reboot failed:', error);
    }
    this.set({ reconnecting: false });
    if (!ok && this.roleGeneration !== null) {
      this.deps.tracker.markRebootTimedOut();
      this.set({ phase: 'rebootTimedOut', reconnectFailed: true });
    }
  }

  /** CLOSE on the time-out or wrong-role screens. */
  async closeAfterReboot(connected: boolean): Promise<void> {
    if (this.view.phase === 'wrongRole') {
      await this.restoreAndClose(true);
      return;
    }
    if (!connected && this.deps.reboot) {
      try {
        await this.deps.reboot.leave();
      } catch (error) {
        this.log.warn('[Wizard] Leaving after the reboot timeout failed:', error);
      }
      this.deps.tracker.clearRebootWindow();
      this.set({ phase: 'closed' });
      return;
    }
    this.deps.tracker.clearRebootWindow();
    await this.restoreAndClose(true);
  }

  // ── Close ────────────────────────────────────────────────────────────────

  /** The close button: the previous mute state comes back, then the wizard closes without a result. */
  async close(): Promise<void> {
    if (this.busy || this.view.phase === 'closed') return;
    this.set({ phase: 'closing', error: null });
    try {
      await this.deps.beforeRelease?.();
      await this.session.release();
    } catch (error) {
      this.set({ phase: 'muteFailed', error: message(error), restoreMuteFailed: true });
      return;
    }
    this.set({ phase: 'closed' });
    this.deps.onClose();
  }

  /** The page goes away. */
  dispose(): void {
    if (this.rebootTimer !== null) this.clearTimer(this.rebootTimer);
    if (this.roleGeneration !== null) this.deps.tracker.clearRebootWindow();
    this.session.dispose();
    this.disposed = true;
    this.listeners.clear();
  }
}
