/**
 * Notices changes another client made to the amplifier (its own panel, a
 * phone app) among the echoes of this client's writes and the frames of the
 * pages it asked for, waits until the wire is quiet, and re-reads the
 * affected parameter pages one after the other.
 */
import { commandLog as sharedCommandLog, type CommandLog } from '@/devices/commandLog';
import { MorvikParam } from '../protocol/params';
import { realClock, type MorvikClock, type TimerHandle } from '../timing';

export const SYNC_TIMING = Object.freeze({
  readWindow: 2500,
  readWindowEq: 5000,
  echoTail: 1000,
  echoTailEq: 3500,
  ownWriteWindow: 3000,
  quiet: 750,
  quietAfterBankChange: 4000,
  quietAfterInbound: 750,
  quietAfterLocalEdit: 1000,
  ownRecallMax: 20000,
  ownRecallIdle: 4000,
  busyWait: 250,
});

export interface ParamSyncHost {
  requestPage(page: number): Promise<unknown>;
  wireHeld(): boolean;
}

const PAGES = [1, 2, 3, 4] as const;

const MASKED_IDS = new Set<number>([
  MorvikParam.AInputSetupPercent,
  MorvikParam.DInputSetupPercent,
  MorvikParam.ChEqState,
  MorvikParam.InEqState,
  MorvikParam.HighLowPassMode,
  MorvikParam.HiSlope,
  MorvikParam.HiFreq,
  MorvikParam.LoSlope,
  MorvikParam.LoFreq,
  MorvikParam.ChMuteState,
  MorvikParam.Phase180,
]);

const ONE_BYTE_KEY_IDS = new Set<number>([
  MorvikParam.AInputSetupPercent,
  MorvikParam.DInputSetupPercent,
  MorvikParam.HighLowPassMode,
  MorvikParam.HiSlope,
  MorvikParam.HiFreq,
  MorvikParam.LoSlope,
  MorvikParam.LoFreq,
  MorvikParam.ChMuteState,
  MorvikParam.Phase180,
  MorvikParam.InputLevel,
  MorvikParam.BulkDelayDistance,
]);

/** The connect-dump pages a frame of this parameter belongs to (empty: never re-read). */
export function pagesOf(id: number, payload: ArrayLike<number>): number[] {
  if (id >= MorvikParam.CH1Level && id <= MorvikParam.CH8Level) return [1];
  switch (id) {
    case MorvikParam.ChMuteState:
    case MorvikParam.Phase180:
    case MorvikParam.DelayGroup:
    case MorvikParam.BulkDelayDistance:
      return [2];
    case MorvikParam.HighLowPassMode:
    case MorvikParam.HiSlope:
    case MorvikParam.HiFreq:
    case MorvikParam.LoSlope:
    case MorvikParam.LoFreq:
      return [3];
    case MorvikParam.ChEqState:
    case MorvikParam.InEqState:
      return [4];
    case MorvikParam.CopyParameter:
      if (payload[1] === 3) return [3];
      if (payload[1] === 1 || payload[1] === 2) return [4];
      return [];
    default:
      return [];
  }
}

export function valueKey(id: number, payload: ArrayLike<number>): string {
  const k = id === MorvikParam.ChEqState || id === MorvikParam.InEqState ? 2 : ONE_BYTE_KEY_IDS.has(id) ? 1 : 0;
  let key = String(id);
  for (let i = 0; i < k; i++) key += `:${payload[i] ?? 0}`;
  return key;
}

export function writeKeys(id: number, payload: ArrayLike<number>): string[] {
  if (!MASKED_IDS.has(id)) return [valueKey(id, payload)];
  const mask = payload[0] ?? 0;
  if (mask === 0) return [`${id}/none`];
  const keys: string[] = [];
  for (let bit = 0; bit < 8; bit++) if (mask & (1 << bit)) keys.push(`${id}/${bit}`);
  return keys;
}

const readWindow = (page: number): number => (page === 4 ? SYNC_TIMING.readWindowEq : SYNC_TIMING.readWindow);
const isPage = (page: number): boolean => Number.isInteger(page) && page >= 1 && page <= 4;
const perPage = (): Record<number, number> => ({ 1: 0, 2: 0, 3: 0, 4: 0 });

export interface ParamSyncOptions {
  clock?: MorvikClock;
  log?: CommandLog;
  info?: (message: string) => void;
}

export class MorvikParamSync {
  private readonly lastHeard = new Map<string, string>();
  private readonly ownWriteAt = new Map<string, number>();
  private lastLocalEditAt = -Infinity;
  private lastInboundAt = -Infinity;
  private lastForeignAt = -Infinity;
  private quietMs: number = SYNC_TIMING.quiet;
  private readonly readUntil = perPage();
  private readonly refreshReadUntil = perPage();
  private readonly echoTailUntil = perPage();
  private readonly refreshEchoUntil = perPage();
  private ownRecallAt = 0;
  private ownRecallLastFrameAt = 0;
  private readonly pending = new Set<number>();
  private passPage: number | null = null;
  private passTodo: number[] = [];
  private checkTimer: TimerHandle | null = null;
  private stepTimer: TimerHandle | null = null;
  private destroyed = false;
  private readonly clock: MorvikClock;
  private readonly log: CommandLog;
  private readonly info: (message: string) => void;

  constructor(
    private readonly host: ParamSyncHost,
    options: ParamSyncOptions = {},
  ) {
    this.clock = options.clock ?? realClock;
    this.log = options.log ?? sharedCommandLog;
    this.info = options.info ?? ((m) => console.info(m));
  }

  pendingPages(): number[] {
    return [...this.pending].sort((a, b) => a - b);
  }

  /** The page the current re-read pass is reading, or null. */
  currentPassPage(): number | null {
    return this.passPage;
  }

  noteSent(id: number, payload: ArrayLike<number>, now = this.clock.now()): void {
    if (this.destroyed) return;
    if (id === MorvikParam.ApRequestParameter) {
      const page = payload[1] ?? 0;
      if (isPage(page)) this.readUntil[page] = Math.max(this.readUntil[page], now + readWindow(page));
      return;
    }
    if (id === MorvikParam.LinkComplete || id === MorvikParam.McuVersion) return;
    this.lastLocalEditAt = now;
    for (const key of writeKeys(id, payload)) this.ownWriteAt.set(key, now);
    let marked = false;
    for (const page of pagesOf(id, payload)) {
      if (this.refreshReadUntil[page] > now) {
        this.pending.add(page);
        marked = true;
      }
    }
    if (this.passTodo.length > 0) {
      for (const page of this.passTodo) this.pending.add(page);
      this.passTodo = [];
      marked = true;
    }
    if (marked) this.arm(this.quietMs);
  }

  noteInbound(id: number, payload: ArrayLike<number>, now = this.clock.now()): void {
    if (this.destroyed || id === MorvikParam.RTAValue) return;
    this.lastInboundAt = now;
    const key = valueKey(id, payload);
    const value = Array.from(payload).join(',');
    const heardBefore = this.lastHeard.has(key);
    const previous = this.lastHeard.get(key);
    this.lastHeard.set(key, value);
    if (this.ownRecallActive(now)) {
      this.ownRecallLastFrameAt = now;
      return;
    }
    const pages = pagesOf(id, payload);
    if (pages.length === 0) return;
    if (pages.every((p) => this.readUntil[p] > now)) return;
    if (writeKeys(id, payload).some((k) => now - (this.ownWriteAt.get(k) ?? -Infinity) < SYNC_TIMING.ownWriteWindow))
      return;
    if (previous === value) return;
    if (!heardBefore && pages.every((p) => this.echoTailUntil[p] > now)) return;
    for (const page of pages) this.pending.add(page);
    this.lastForeignAt = now;
    this.arm(this.quietMs);
  }

  notePageEcho(page: number, now = this.clock.now()): void {
    if (this.destroyed || !isPage(page)) return;
    this.echoTailUntil[page] = Math.max(
      this.echoTailUntil[page],
      now + (page === 4 ? SYNC_TIMING.echoTailEq : SYNC_TIMING.echoTail),
    );
  }

  consumeRefreshEcho(page: number, now = this.clock.now()): boolean {
    if (this.destroyed || !isPage(page) || !(now < this.refreshEchoUntil[page])) return false;
    this.refreshEchoUntil[page] = 0;
    if (this.passPage === page) this.step();
    return true;
  }

  noteOwnRecall(now = this.clock.now()): void {
    if (this.destroyed) return;
    this.ownRecallAt = now;
    this.ownRecallLastFrameAt = now;
    this.pending.clear();
    this.passTodo = [];
    this.quietMs = SYNC_TIMING.quiet;
  }

  noteBankChange(now = this.clock.now()): void {
    if (this.destroyed || this.ownRecallActive(now)) return;
    for (const page of PAGES) this.pending.add(page);
    this.lastForeignAt = now;
    this.quietMs = SYNC_TIMING.quietAfterBankChange;
    this.arm(this.quietMs);
  }

  destroy(): void {
    this.destroyed = true;
    this.clock.clearTimeout(this.checkTimer);
    this.clock.clearTimeout(this.stepTimer);
    this.checkTimer = this.stepTimer = null;
    this.pending.clear();
    this.passPage = null;
    this.passTodo = [];
  }

  private ownRecallActive(now: number): boolean {
    if (this.ownRecallAt === 0) return false;
    const active =
      now - this.ownRecallAt < SYNC_TIMING.ownRecallMax && now - this.ownRecallLastFrameAt < SYNC_TIMING.ownRecallIdle;
    if (!active) this.ownRecallAt = 0;
    return active;
  }

  private arm(ms: number): void {
    if (this.destroyed) return;
    this.clock.clearTimeout(this.checkTimer);
    this.checkTimer = this.clock.setTimeout(() => this.check(), Math.max(0, ms));
  }

  private check(): void {
    this.checkTimer = null;
    if (this.destroyed || this.pending.size === 0) return;
    const now = this.clock.now();
    let wait = Math.max(
      this.lastForeignAt + this.quietMs - now,
      this.lastInboundAt + SYNC_TIMING.quietAfterInbound - now,
      this.lastLocalEditAt + SYNC_TIMING.quietAfterLocalEdit - now,
      Math.max(...PAGES.map((p) => this.readUntil[p])) - now,
    );
    if (this.ownRecallActive(now)) {
      wait = Math.max(
        wait,
        Math.min(this.ownRecallAt + SYNC_TIMING.ownRecallMax, this.ownRecallLastFrameAt + SYNC_TIMING.ownRecallIdle) -
          now,
      );
    }
    if (this.passPage !== null || this.host.wireHeld()) wait = Math.max(wait, SYNC_TIMING.busyWait);
    if (wait > 0) {
      this.arm(wait);
      return;
    }
    const pages = this.pendingPages();
    this.pending.clear();
    this.quietMs = SYNC_TIMING.quiet;
    this.info(`[Morvik] another client changed the amplifier - re-reading page(s) ${pages.join(', ')}`);
    this.log.add({
      type: 'event',
      label: `↻ re-read page ${pages.join(', ')}`,
      detail: 'another client changed the amplifier',
      family: 'morvik',
    });
    this.passTodo = pages;
    this.step();
  }

  private step(): void {
    this.clock.clearTimeout(this.stepTimer);
    this.stepTimer = null;
    const page = this.destroyed ? undefined : this.passTodo.shift();
    if (page === undefined) {
      this.passPage = null;
      return;
    }
    this.passPage = page;
    const now = this.clock.now();
    this.refreshEchoUntil[page] = this.refreshReadUntil[page] = now + readWindow(page);
    this.host.requestPage(page).catch(() => {
      this.refreshEchoUntil[page] = 0;
    });
    this.stepTimer = this.clock.setTimeout(() => {
      this.refreshEchoUntil[page] = 0;
      this.step();
    }, readWindow(page));
  }
}
