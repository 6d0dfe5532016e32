/**
 * Arbitrates the amplifier's built-in measurement microphone between the
 * features that need it: the microphone is on while at least one lease
 * exists, fed from the output of the newest lease, and the analyser routing
 * is held back while a release is not yet confirmed by the amplifier.
 */
import { qzError } from '@/devices/zuno/qz/protocol/errors';

export interface MicController {
  setMicrophone(channel: number, on: boolean): Promise<void>;
  setMicMute(on: boolean): Promise<void>;
  setRTARouting(source: number, left: number, right: number): Promise<void>;
  getRTARouting(): Promise<{ source: number; leftCh: number; rightCh: number }>;
}

export interface MicrophoneLeaseHost<C extends MicController> {
  connected(): boolean;
  controller(): C | null;
  runCommandAsync<T>(label: string, fn: (controller: C) => Promise<T>, readonly?: boolean): Promise<T>;
  enqueue(
    label: string,
    execute: (controller: C) => Promise<unknown>,
    readonly?: boolean,
    onDropped?: (reason: unknown) => void,
  ): void;
  outputCount(): number;
  log?: { warn(...args: unknown[]): void };
}

export interface Lease {
  ready: Promise<void>;
  release: () => Promise<void>;
}

interface HardwareState {
  enabled: boolean;
  channel: number | null;
  certain: boolean;
}

const RELEASE_ATTEMPTS = 3;

export class MicrophoneLease<C extends MicController> {
  private readonly leases = new Map<symbol, number>();
  private readonly unconfirmed = new Set<symbol>();
  private hw: HardwareState = { enabled: false, channel: null, certain: true };
  private epoch = 0;
  private syncChain: Promise<void> = Promise.resolve();
  private releaseChain: Promise<void> = Promise.resolve();
  private suspended = false;
  private resumeWaiters: Array<() => void> = [];
  private changeWaiters: Array<() => void> = [];
  private legacy: Lease | null = null;
  private readonly log: { warn(...args: unknown[]): void };

  constructor(private readonly host: MicrophoneLeaseHost<C>) {
    this.log = host.log ?? console;
  }

  get enabled(): boolean {
    return this.hw.enabled;
  }

  /** No lease, no unconfirmed release, a certain hardware state, and sync not suspended. */
  get idle(): boolean {
    return this.leases.size === 0 && this.unconfirmed.size === 0 && this.hw.certain && !this.suspended;
  }

  /** The output the microphone is fed from while enabled (for diagnostics). */
  get hardwareChannel(): number | null {
    return this.hw.enabled ? this.hw.channel : null;
  }

  acquire(channel = 0, options: { forceCommit?: boolean } = {}): Lease {
    if (!Number.isInteger(channel) || channel < 0 || channel >= this.host.outputCount()) {
      return {
        ready: Promise.reject(qzError('app.qz.errors.mic.badOutput', { channel })),
        release: async () => undefined,
      };
    }
    const token = Symbol('zuno-mic-lease');
    this.leases.set(token, channel);
    this.changed();
    const release = (): Promise<void> => this.releaseToken(token);
    const ready = (async () => {
      try {
        if (!this.host.connected()) throw qzError('app.qz.errors.mic.disconnected');
        await this.sync(options.forceCommit ?? false);
        if (!this.leases.has(token) || !this.hw.enabled) {
          throw qzError('app.qz.errors.mic.noEnable');
        }
      } catch (error) {
        await release().catch((compensation: unknown) =>
          this.log.warn('[DSP] Failed to compensate rejected microphone enable:', compensation),
        );
        throw error;
      }
    })();
    return { ready, release };
  }

  /** Makes the hardware follow the leases (serialised; waits while sync is suspended). */
  sync(force = false): Promise<void> {
    const run = this.syncChain.then(() => this.syncOnce(force));
    this.syncChain = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }

  private desired(): { enabled: boolean; channel: number | null } {
    let channel: number | null = null;
    for (const c of this.leases.values()) channel = c;
    return { enabled: channel !== null, channel };
  }

  private async syncOnce(force: boolean): Promise<void> {
    await this.waitResumed();
    const controller = this.host.controller();
    if (!this.host.connected() || !controller) {
      this.recordLinkDown();
      return;
    }
    const want = this.desired();
    const matches = this.hw.enabled === want.enabled && (!want.enabled || this.hw.channel === want.channel);
    const releasing = new Set(this.unconfirmed);
    if (matches && this.hw.certain && !force) {
      this.confirmReleases(releasing);
      return;
    }
    const epoch = this.epoch;
    try {
      if (want.enabled) {
        const channel = want.channel!;
        await this.host.runCommandAsync('enableMicrophone', async (c) => {
          await c.setMicrophone(channel, true);
          await c.setMicMute(false);
        });
      } else {
        const channel = this.hw.channel ?? 0;
        await this.host.runCommandAsync('disableMicrophone', (c) => c.setMicrophone(channel, false));
      }
    } catch (error) {
      if (epoch === this.epoch && this.host.controller() === controller) this.hw.certain = false;
      throw error;
    }
    this.hw = { enabled: want.enabled, channel: want.enabled ? want.channel : this.hw.channel, certain: true };
    this.confirmReleases(releasing);
  }

  /** Without a link the microphone counts as off and every release as done. */
  private recordLinkDown(): void {
    this.hw = { enabled: false, channel: this.hw.channel, certain: true };
    this.confirmReleases(this.unconfirmed);
  }

  private confirmReleases(tokens: Iterable<symbol>): void {
    for (const t of [...tokens]) this.unconfirmed.delete(t);
    this.changed();
  }

  private releaseToken(token: symbol): Promise<void> {
    if (!this.leases.has(token) && !this.unconfirmed.has(token)) return Promise.resolve();
    this.leases.delete(token);
    return this.queueRelease(token);
  }

  /** Marks the token's release unconfirmed and confirms it after earlier releases. */
  private queueRelease(token: symbol): Promise<void> {
    this.unconfirmed.add(token);
    this.changed();
    const run = this.releaseChain.then(() => this.confirmRelease(token));
    this.releaseChain = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }

  private async confirmRelease(token: symbol): Promise<void> {
    let last: unknown;
    for (let attempt = 1; attempt <= RELEASE_ATTEMPTS; attempt++) {
      if (!this.unconfirmed.has(token)) return;
      if (!this.host.connected()) {
        this.recordLinkDown();
        return;
      }
      try {
        await this.sync(attempt > 1);
        if (!this.unconfirmed.has(token)) return;
      } catch (error) {
        last = error;
      }
    }
    throw last ?? qzError('app.qz.errors.mic.noRelease');
  }

  /** Drops every lease (also the legacy one) and confirms the release. */
  releaseForDisconnect(): Promise<void> {
    this.leases.clear();
    this.legacy = null;
    return this.queueRelease(Symbol('zuno-mic-disconnect-release'));
  }

  /** One shared lease on output 0 for the older measurement pages. */
  async enableLegacy(): Promise<void> {
    if (this.legacy) return;
    const lease = this.acquire(0);
    this.legacy = lease;
    try {
      await lease.ready;
    } catch (error) {
      if (this.legacy === lease) this.legacy = null;
      this.log.warn('[DSP] Failed to enable built-in microphone:', error);
    }
  }

  async disableLegacy(): Promise<void> {
    const lease = this.legacy;
    if (!lease) return;
    this.legacy = null;
    try {
      await lease.release();
    } catch (error) {
      this.log.warn('[DSP] Failed to disable built-in microphone:', error);
      throw error;
    }
  }

  // ── Analyser routing ──────────────────────────────────────────────────────

  /** Queues the routing once the microphone is idle; a failed wait skips it with a warning. */
  async setRtaRouting(source: number, left: number, right: number): Promise<void> {
    try {
      if (!this.idle) await this.waitForIdle();
    } catch (error) {
      this.log.warn('[DSP] RTA routing skipped because MIC release did not complete:', error);
      return;
    }
    this.host.enqueue('setRTARouting', (c) => c.setRTARouting(source, left, right));
  }

  /** Like `setRtaRouting`, as a queued command that reads the routing back. */
  async setRtaRoutingAsync(source: number, left: number, right: number): Promise<void> {
    try {
      if (!this.idle) await this.waitForIdle();
    } catch (error) {
      this.log.warn('[DSP] RTA routing skipped because MIC release did not complete:', error);
      throw error;
    }
    await this.host.runCommandAsync('setRTARouting', async (c) => {
      await c.setRTARouting(source, left, right);
      const back = await c.getRTARouting();
      if (back.source !== source || back.leftCh !== left || back.rightCh !== right) {
        throw qzError('app.qz.errors.mic.routeReadback');
      }
    });
  }

  private async waitForIdle(): Promise<void> {
    for (;;) {
      if (!this.host.connected()) throw qzError('app.qz.errors.mic.routeDisconnected');
      if (this.suspended) {
        await this.waitResumed();
        continue;
      }
      if (this.leases.size > 0) {
        await this.nextChange();
        continue;
      }
      if (this.unconfirmed.size > 0 || !this.hw.certain) {
        await this.releaseChain;
        await this.sync(true);
        continue;
      }
      return;
    }
  }

  // ── Engine lifecycle ──────────────────────────────────────────────────────

  suspendHardwareSync(): void {
    this.suspended = true;
  }

  resumeHardwareSync(): void {
    this.suspended = false;
    const waiters = this.resumeWaiters;
    this.resumeWaiters = [];
    for (const w of waiters) w();
    this.changed();
  }

  /** The link changed: the hardware counts as disabled (uncertain while releases are unconfirmed). */
  markHardwareUnknown(): void {
    this.epoch++;
    this.hw = { enabled: false, channel: this.hw.channel, certain: this.unconfirmed.size === 0 };
  }

  clearPendingReleases(): void {
    this.confirmReleases(this.unconfirmed);
  }

  private waitResumed(): Promise<void> {
    if (!this.suspended) return Promise.resolve();
    return new Promise((resolve) => this.resumeWaiters.push(resolve));
  }

  private nextChange(): Promise<void> {
    return new Promise((resolve) => this.changeWaiters.push(resolve));
  }

  private changed(): void {
    const waiters = this.changeWaiters;
    this.changeWaiters = [];
    for (const w of waiters) w();
  }
}
