/**
 * The remote-control panel client of one QZ link: panel frames wrapped in
 * the amplifier's packet forwarding, answers matched by sequence number, one
 * request at a time, retried reads, the panel settings, the arc styles and
 * the upload of whole NOR flash sections in 40-byte steps.
 */
import { buildFrame, type Packet } from '@/devices/zuno/qz/protocol/frame';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import { NorSectionId, NorStatus, RcNorSubCmd } from '@/devices/zuno/qz/protocol/constants';
import { makeError, type KeyedError, type TextValues } from '@/i18n/errors';

export const RC_CMD_HI_GET = 64;
export const RC_CMD_HI_SET = 65;
export const RC_CMD_HI_NTF = 241;
export const RC_NOR_CHUNK_SIZE = 40;
const FORWARD_HI = 0x02;
const FORWARD_LO = 0xfe;
const PANEL_NODE = 0xff;
const NOR_CODE = 21;
const ALL_SETTINGS = 4;
const ARC_CONFIG = 14;
export const RC_DISPOSED = 'RCCommandClient disposed';

/**
 * A failure of the panel link: its text key (under `app.qzService.rc.`) and
 * values for the page, the English message for the log and for the checks
 * that read a message (a cancel, a closed link).
 */
const rcError = (name: string, values: TextValues, message: string): KeyedError =>
  makeError(`app.qzService.rc.${name}`, values, { message });

const disposedError = (): KeyedError => rcError('disposed', {}, RC_DISPOSED);

/** The link the client talks through (the QZ protocol client). */
export interface RcLink {
  sendRaw(bytes: ArrayLike<number>): Promise<void>;
  onRawFrameByCmdHi(cmdHi: number, handler: (packet: Packet) => void): () => void;
}

export interface RcTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: RcTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

const hex2 = (v: number) => v.toString(16).padStart(2, '0');

export class RcRequestTimeoutError extends Error {
  override name = 'RcRequestTimeoutError';
  constructor(
    readonly cls: number,
    readonly code: number,
    readonly attempts: number,
  ) {
    const kind = cls === RC_CMD_HI_GET ? 'GET' : cls === RC_CMD_HI_SET ? 'SET' : 'CMD';
    const command = `${kind} 0x${hex2(cls)}${hex2(code)}`;
    super(`RC ${command} timed out${attempts > 1 ? ` after ${attempts} attempts` : ''}`);
    Object.assign(this, {
      i18nKey: attempts > 1 ? 'app.qzService.rc.timeoutAttempts' : 'app.qzService.rc.timeout',
      i18nParams: { command, attempts },
    });
  }
}

/** A refused or failed NOR flash step: the text key under `app.qzService.rc.` and values, the English message. */
export class RcNorError extends Error {
  override name = 'RcNorError';
  readonly i18nKey: string;
  readonly i18nParams: TextValues;
  constructor(
    name: string,
    values: TextValues,
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.i18nKey = `app.qzService.rc.${name}`;
    this.i18nParams = values;
  }
}

const abortError = (): Error => {
  const e = rcError('cancelled', {}, 'RC command cancelled');
  e.name = 'AbortError';
  return e;
};

export interface RcSettings {
  brightness: number;
  idleTimeoutSec: number;
  encoderReverse: boolean;
  btPageVisible?: boolean;
  btVolumeOnBT?: boolean;
  startPage?: number;
  powerPageVisible?: boolean;
  channelPageVisible?: boolean;
  masterPowerOverlay?: boolean;
  powerPullRateMs?: number;
  outputPullRateMs?: number;
  touchEnabled?: boolean;
  touchMuteEnabled?: boolean;
  clickMuteEnabled?: boolean;
  tempPageVisible?: boolean;
  voltagePageVisible?: boolean;
}

/** The all-settings block read by length: fields whose bytes are missing are absent. */
export function parseAllSettings(p: ArrayLike<number>): RcSettings {
  const b = (i: number) => (p[i] ?? 0) !== 0;
  const w = (i: number) => (p[i] ?? 0) | ((p[i + 1] ?? 0) << 8);
  const s: RcSettings = { brightness: p[0] ?? 0, idleTimeoutSec: w(1), encoderReverse: b(3) };
  if (p.length >= 7) Object.assign(s, { btPageVisible: b(4), btVolumeOnBT: b(5), startPage: p[6] });
  if (p.length >= 9) Object.assign(s, { powerPageVisible: b(7), channelPageVisible: b(8) });
  if (p.length >= 10) s.masterPowerOverlay = b(9);
  if (p.length >= 14) Object.assign(s, { powerPullRateMs: w(10), outputPullRateMs: w(12) });
  if (p.length >= 17) Object.assign(s, { touchEnabled: b(14), touchMuteEnabled: b(15), clickMuteEnabled: b(16) });
  if (p.length >= 18) s.tempPageVisible = b(17);
  if (p.length >= 19) s.voltagePageVisible = b(18);
  return s;
}

/** The writable settings: code, byte width and the range the client clamps to (flags have none). */
export const RC_SETTERS = {
  Brightness: { code: 1, bytes: 1, range: [1, 100] },
  IdleTimeout: { code: 2, bytes: 2, range: [0, 600] },
  EncoderDir: { code: 3, bytes: 1 },
  BTPageVisible: { code: 5, bytes: 1 },
  BTVolumeOnBT: { code: 6, bytes: 1 },
  StartPage: { code: 7, bytes: 1, range: [0, 4] },
  PowerPageVisible: { code: 8, bytes: 1 },
  ChannelPageVisible: { code: 9, bytes: 1 },
  MasterPowerOverlay: { code: 10, bytes: 1 },
  PowerPullRate: { code: 11, bytes: 2, range: [20, 2000] },
  OutputPullRate: { code: 12, bytes: 2, range: [20, 2000] },
  TouchEnabled: { code: 15, bytes: 1 },
  TempPageVisible: { code: 17, bytes: 1 },
  TouchMuteEnabled: { code: 18, bytes: 1 },
  ClickMuteEnabled: { code: 19, bytes: 1 },
  VoltagePageVisible: { code: 20, bytes: 1 },
} as const satisfies Record<string, { code: number; bytes: 1 | 2; range?: readonly [number, number] }>;

export type RcSetting = keyof typeof RC_SETTERS;

export const RC_ARC_DEFAULTS = [0, 1, 1, 1, 0, 0] as const;

/** The six knob values of an arc answer (values after the index byte when it leads, defaults for missing ones). */
export function parseArcConfig(answer: ArrayLike<number>, index: number): number[] {
  const start = answer.length >= 7 && answer[0] === index ? 1 : 0;
  return RC_ARC_DEFAULTS.map((d, i) => answer[start + i] ?? d);
}

export const arcIndex = (node: number, group: number): number => 1 + 32 * node + group;

export interface NorSection {
  id: number;
  formatVersion: number;
  size: number;
  crc16: number;
}

export interface NorInfo {
  ready: boolean;
  layoutVersion: number;
  busy: boolean;
  jedecId: string;
  sections: NorSection[];
}

export function parseNorInfo(p: ArrayLike<number>): NorInfo {
  if (p.length < 7) throw new RcNorError('norInfoInvalid', {}, 'RC NOR info: invalid reply');
  const sections: NorSection[] = [];
  for (let k = 0; k < p[6] && 7 + 7 * k + 6 < p.length; k++) {
    const o = 7 + 7 * k;
    sections.push({
      id: p[o],
      formatVersion: p[o + 1],
      size: p[o + 2] | (p[o + 3] << 8) | (p[o + 4] << 16),
      crc16: p[o + 5] | (p[o + 6] << 8),
    });
  }
  const jedecId = [p[3], p[4], p[5]].map((v) => v.toString(16).toUpperCase().padStart(2, '0')).join(' ');
  return { ready: p[0] !== 0, layoutVersion: p[1], busy: p[2] !== 0, jedecId, sections };
}

const NOR_TEXT: Record<number, string> = {
  [NorStatus.OK]: 'OK',
  [NorStatus.Busy]: 'busy',
  [NorStatus.InvalidSize]: 'invalid size',
  [NorStatus.OutOfOrder]: 'out of order',
  [NorStatus.CrcMismatch]: 'CRC mismatch',
  [NorStatus.EraseFail]: 'erase failed',
  [NorStatus.ProgramFail]: 'program failed',
  [NorStatus.VerifyFail]: 'verification failed',
  [NorStatus.BadSection]: 'bad section',
  [NorStatus.NotReady]: 'flash not ready',
};

export const norStatusText = (status: number | undefined): string =>
  status === undefined ? 'missing' : (NOR_TEXT[status] ?? `unknown status ${status}`);

const NOR_STATUS_KEY: Record<number, string> = {
  [NorStatus.OK]: 'ok',
  [NorStatus.Busy]: 'busy',
  [NorStatus.InvalidSize]: 'invalidSize',
  [NorStatus.OutOfOrder]: 'outOfOrder',
  [NorStatus.CrcMismatch]: 'crcMismatch',
  [NorStatus.EraseFail]: 'eraseFailed',
  [NorStatus.ProgramFail]: 'programFailed',
  [NorStatus.VerifyFail]: 'verifyFailed',
  [NorStatus.BadSection]: 'badSection',
  [NorStatus.NotReady]: 'notReady',
};

/** A NOR status as a keyed text value of an error's text (shown in the user's language). */
export function norStatusValue(status: number | undefined): { key: string; values?: TextValues } {
  if (status === undefined) return { key: 'app.qzService.rc.status.missing' };
  const name = NOR_STATUS_KEY[status];
  return name
    ? { key: `app.qzService.rc.status.${name}` }
    : { key: 'app.qzService.rc.status.unknown', values: { status } };
}

/** The error of a NOR step the panel answered with another status than OK. */
const norStatusError = (step: string, status: number | undefined): RcNorError =>
  new RcNorError(
    'norStatus',
    { step, status: norStatusValue(status) },
    `RC NOR ${step}: ${norStatusText(status)}`,
    status,
  );

export const RC_NOR_LIMITS: Readonly<Record<number, number>> = {
  [NorSectionId.Font]: 1572864,
  [NorSectionId.Assets]: 524288,
  [NorSectionId.DspCache]: 1048576,
  [NorSectionId.User]: 524288,
  [NorSectionId.Scratch]: 516096,
};

export interface NorProgress {
  phase: 'erasing' | 'writing' | 'verifying';
  bytesWritten: number;
  totalBytes: number;
}

export interface NorUploadResult {
  bytesWritten: number;
  imageCrc: number;
  info: NorInfo;
}

interface Pending {
  cls: number;
  code: number;
  resolve(payload: Uint8Array): void;
  reject(error: unknown): void;
}

const crcHex = (v: number) => `0x${v.toString(16).toUpperCase().padStart(4, '0')}`;

export class RcPanelClient {
  private seq = 1;
  private readonly pending = new Map<number, Pending>();
  private lane: Promise<unknown> = Promise.resolve();
  private norLane: Promise<unknown> = Promise.resolve();
  private listener: ((code: number, payload: Uint8Array) => void) | null = null;
  private disposed = false;
  private readonly unsubscribe: Array<() => void>;
  private readonly waits = new Set<(error: unknown) => void>();
  readonly stats = { timeoutEvents: 0, retries: 0, recoveredRequests: 0, failedRequests: 0 };

  constructor(
    private readonly link: RcLink,
    private readonly timers: RcTimers = realTimers,
  ) {
    this.unsubscribe = [RC_CMD_HI_GET, RC_CMD_HI_SET, RC_CMD_HI_NTF].map((cls) =>
      link.onRawFrameByCmdHi(cls, (packet) => this.onFrame(packet)),
    );
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const u of this.unsubscribe) u();
    const error = disposedError();
    for (const p of this.pending.values()) p.reject(error);
    this.pending.clear();
    for (const w of [...this.waits]) w(error);
    this.waits.clear();
  }

  private onFrame(packet: Packet): void {
    if (packet.cmdHi === RC_CMD_HI_NTF) {
      this.listener?.(packet.cmdLo, packet.payload);
      return;
    }
    const p = this.pending.get(packet.seqId);
    if (!p || p.cls !== packet.cmdHi || p.code !== packet.cmdLo) return;
    this.pending.delete(packet.seqId);
    p.resolve(packet.payload);
  }

  private nextSeq(): number {
    for (let tries = 0; tries < 65535; tries++) {
      const s = this.seq & 0xffff;
      this.seq = (this.seq + 1) & 0xffff;
      if (s !== 0 && !this.pending.has(s)) return s;
    }
    throw rcError('sequenceExhausted', {}, 'RC sequence space exhausted');
  }

  /** One request and its answer's payload. */
  sendAndWait(
    cls: number,
    code: number,
    payload: ArrayLike<number>,
    timeoutMs = 2000,
    signal?: AbortSignal,
  ): Promise<Uint8Array> {
    if (this.disposed) return Promise.reject(disposedError());
    if (signal?.aborted) return Promise.reject(abortError());
    const seqId = this.nextSeq();
    return new Promise<Uint8Array>((resolve, reject) => {
      const done = () => {
        this.pending.delete(seqId);
        this.timers.clearTimeout(timer);
        signal?.removeEventListener('abort', onAbort);
      };
      const onAbort = () => {
        done();
        reject(abortError());
      };
      const timer = this.timers.setTimeout(() => {
        done();
        reject(new RcRequestTimeoutError(cls, code, 1));
      }, timeoutMs);
      signal?.addEventListener('abort', onAbort, { once: true });
      this.pending.set(seqId, {
        cls,
        code,
        resolve: (p) => {
          done();
          resolve(p);
        },
        reject: (e) => {
          done();
          reject(e);
        },
      });
      const inner = buildFrame({ cmdHi: cls, cmdLo: code, nodeId: PANEL_NODE, seqId, payload });
      const outer = buildFrame({ cmdHi: FORWARD_HI, cmdLo: FORWARD_LO, nodeId: PANEL_NODE, seqId: 0, payload: inner });
      this.link.sendRaw(outer).catch((error: unknown) => {
        if (!this.pending.has(seqId)) return;
        done();
        reject(error);
      });
    });
  }

  /** Runs actions one after another in call order; a failure does not stop the lane. */
  runSerialized<T>(action: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    if (signal?.aborted) return Promise.reject(abortError());
    const run = this.lane.then(() => {
      if (signal?.aborted) throw abortError();
      if (this.disposed) throw disposedError();
      return action();
    });
    this.lane = run.catch(() => undefined);
    if (!signal) return run;
    return new Promise<T>((resolve, reject) => {
      const onAbort = () => reject(abortError());
      signal.addEventListener('abort', onAbort, { once: true });
      run.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
    });
  }

  private wait(ms: number, signal?: AbortSignal): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      if (signal?.aborted) return reject(abortError());
      const finish = (error?: unknown) => {
        this.waits.delete(fail);
        this.timers.clearTimeout(timer);
        signal?.removeEventListener('abort', onAbort);
        if (error) reject(error);
        else resolve();
      };
      const fail = (error: unknown) => finish(error);
      const onAbort = () => finish(abortError());
      const timer = this.timers.setTimeout(() => finish(), ms);
      this.waits.add(fail);
      signal?.addEventListener('abort', onAbort, { once: true });
    });
  }

  /** A GET with up to three attempts inside one turn of the lane; only time-outs are retried. */
  rcGetBody(code: number, body: ArrayLike<number>, signal?: AbortSignal): Promise<Uint8Array> {
    const attempts = 3;
    return this.runSerialized(async () => {
      for (let n = 1; ; n++) {
        try {
          const answer = await this.sendAndWait(RC_CMD_HI_GET, code, body, 2000, signal);
          if (n > 1) this.stats.recoveredRequests += 1;
          return answer;
        } catch (error) {
          if (!(error instanceof RcRequestTimeoutError)) throw error;
          this.stats.timeoutEvents += 1;
          if (n >= attempts) {
            this.stats.failedRequests += 1;
            throw new RcRequestTimeoutError(RC_CMD_HI_GET, code, attempts);
          }
          console.warn(`[RC] GET 0x40${hex2(code)} timed out (attempt ${n}/${attempts}); retrying`);
          await this.wait(100 * n, signal);
          this.stats.retries += 1;
        }
      }
    }, signal);
  }

  rcGet(code: number, signal?: AbortSignal): Promise<Uint8Array> {
    return this.rcGetBody(code, [], signal);
  }

  rcSet(code: number, bytes: ArrayLike<number>, timeoutMs = 2000, signal?: AbortSignal): Promise<Uint8Array> {
    return this.runSerialized(() => this.sendAndWait(RC_CMD_HI_SET, code, bytes, timeoutMs, signal), signal);
  }

  async getAllSettings(signal?: AbortSignal): Promise<RcSettings> {
    return parseAllSettings(await this.rcGet(ALL_SETTINGS, signal));
  }

  /** Writes one setting (rounded and clamped) and resolves with the value the panel echoed. */
  async set(name: RcSetting, value: number | boolean): Promise<number | boolean> {
    const def: { code: number; bytes: 1 | 2; range?: readonly [number, number] } = RC_SETTERS[name];
    const flag = typeof value === 'boolean';
    let v = flag ? (value ? 1 : 0) : Math.round(Number(value) || 0);
    if (def.range) v = Math.min(def.range[1], Math.max(def.range[0], v));
    const bytes = def.bytes === 2 ? [v & 0xff, (v >> 8) & 0xff] : [v & 0xff];
    const answer = await this.rcSet(def.code, bytes);
    if (answer.length !== def.bytes) {
      throw rcError(
        'settingLength',
        { setting: name, expected: def.bytes, got: answer.length },
        `RC ${name}: expected exactly ${def.bytes} byte(s), got ${answer.length}`,
      );
    }
    const echo = def.bytes === 2 ? answer[0] | (answer[1] << 8) : answer[0];
    const sent = flag ? (v ? 1 : 0) : v;
    if ((flag ? (echo !== 0 ? 1 : 0) : echo) !== sent) {
      throw rcError('settingEcho', { setting: name, sent, echo }, `RC ${name}: expected echo ${sent}, got ${echo}`);
    }
    return flag ? echo !== 0 : echo;
  }

  /** Listens to settings changed on the panel; a new listener replaces the old one. */
  onSettingsChanged(listener: (code: number, payload: Uint8Array) => void): () => void {
    this.listener = listener;
    return () => {
      if (this.listener === listener) this.listener = null;
    };
  }

  getArcConfig(index: number, signal?: AbortSignal): Promise<Uint8Array> {
    return this.rcGetBody(ARC_CONFIG, [Math.min(128, Math.max(0, Math.round(index)))], signal);
  }

  setArcKnob(index: number, knob: number, value: number): Promise<Uint8Array> {
    const c = (v: number, hi: number) => Math.min(hi, Math.max(0, Math.round(v)));
    return this.rcSet(ARC_CONFIG, [c(index, 128), c(knob, 5), c(value, 255)]);
  }

  async getNorInfo(signal?: AbortSignal): Promise<NorInfo> {
    return parseNorInfo(await this.rcGet(NOR_CODE, signal));
  }

  sendNor(sub: RcNorSubCmd, payload: ArrayLike<number>, timeoutMs: number, signal?: AbortSignal): Promise<Uint8Array> {
    return this.rcSet(NOR_CODE, [sub, ...Array.from(payload)], timeoutMs, signal);
  }

  private static assertNorOk(answer: Uint8Array, sub: RcNorSubCmd, label: string): void {
    if (answer.length !== 2 || answer[0] !== sub)
      throw new RcNorError('norInvalidReply', { step: label }, `RC NOR ${label}: invalid reply`);
    if (answer[1] !== NorStatus.OK) throw norStatusError(label, answer[1]);
  }

  async abortNorUpload(signal?: AbortSignal): Promise<void> {
    RcPanelClient.assertNorOk(await this.sendNor(RcNorSubCmd.Abort, [], 8000, signal), RcNorSubCmd.Abort, 'ABORT');
  }

  /** Writes a whole section: erase with BEGIN, 40-byte DATA steps, COMMIT, then checks the section table. */
  uploadNorSection(
    section: number,
    image: Uint8Array,
    options: { signal?: AbortSignal; onProgress?: (p: NorProgress) => void } = {},
  ): Promise<NorUploadResult> {
    const limit = RC_NOR_LIMITS[section];
    if (limit === undefined) {
      return Promise.reject(
        new RcNorError('notWritable', { section }, `RC NOR section ${section} is not writable`, NorStatus.BadSection),
      );
    }
    if (image.length === 0 || image.length > limit || image.length > 0xffffff) {
      return Promise.reject(
        new RcNorError(
          'imageSize',
          { size: image.length, section, limit },
          `RC NOR image size ${image.length} exceeds section ${section} (${limit} bytes)`,
          NorStatus.InvalidSize,
        ),
      );
    }
    const { signal } = options;
    if (signal?.aborted) return Promise.reject(abortError());
    const run = this.norLane.then(() => this.runUpload(section, image, options));
    this.norLane = run.catch(() => undefined);
    return run;
  }

  private async runUpload(
    section: number,
    image: Uint8Array,
    { signal, onProgress }: { signal?: AbortSignal; onProgress?: (p: NorProgress) => void },
  ): Promise<NorUploadResult> {
    const check = () => {
      if (signal?.aborted) throw abortError();
    };
    const length = image.length;
    const imageCrc = crc16Xmodem(image);
    check();
    let info = await this.getNorInfo(signal);
    if (!info.ready) throw new RcNorError('notReady', {}, 'RC external NOR is not ready', NorStatus.NotReady);
    if (info.busy) {
      await this.abortNorUpload(signal);
      info = await this.getNorInfo(signal);
      if (info.busy) throw new RcNorError('stayedBusy', {}, 'RC external NOR stayed busy after ABORT', NorStatus.Busy);
    }
    check();
    onProgress?.({ phase: 'erasing', bytesWritten: 0, totalBytes: length });
    let open = false;
    try {
      const beginTimeout = Math.max(30000, Math.ceil(length / 4096) * 750 + 10000);
      const begin = [
        section,
        length & 0xff,
        (length >> 8) & 0xff,
        (length >> 16) & 0xff,
        imageCrc >> 8,
        imageCrc & 0xff,
      ];
      open = true;
      RcPanelClient.assertNorOk(
        await this.sendNor(RcNorSubCmd.Begin, begin, beginTimeout, signal),
        RcNorSubCmd.Begin,
        'BEGIN',
      );
      const chunks = Math.ceil(length / RC_NOR_CHUNK_SIZE);
      for (let k = 0; k < chunks; k++) {
        await this.sendChunk(k, image.subarray(k * RC_NOR_CHUNK_SIZE, (k + 1) * RC_NOR_CHUNK_SIZE), signal);
        if (k % 32 === 31 || k === chunks - 1) {
          onProgress?.({
            phase: 'writing',
            bytesWritten: Math.min(length, (k + 1) * RC_NOR_CHUNK_SIZE),
            totalBytes: length,
          });
        }
      }
      check();
      onProgress?.({ phase: 'verifying', bytesWritten: length, totalBytes: length });
      try {
        RcPanelClient.assertNorOk(await this.sendNor(RcNorSubCmd.Commit, [], 30000), RcNorSubCmd.Commit, 'COMMIT');
        open = false;
      } catch (error) {
        const after = await this.getNorInfo();
        if (!sectionMatches(after, section, length, imageCrc)) throw error;
        open = false;
        return { bytesWritten: length, imageCrc, info: after };
      }
      const after = await this.getNorInfo();
      const entry = after.sections.find((s) => s.id === section);
      if (!sectionMatches(after, section, length, imageCrc)) {
        const got = {
          gotFormat: entry ? entry.formatVersion : '–',
          gotSize: entry?.size ?? 0,
          gotCrc: crcHex(entry?.crc16 ?? 0),
        };
        throw new RcNorError(
          'verifyMismatch',
          { section, size: length, crc: crcHex(imageCrc), ...got },
          `RC NOR verification failed for section ${section}: expected fmt 1, ${length} bytes / ${crcHex(imageCrc)}, ` +
            `got fmt ${entry ? entry.formatVersion : 'missing'}, ${entry?.size ?? 0} bytes / ${crcHex(entry?.crc16 ?? 0)}`,
          NorStatus.VerifyFail,
        );
      }
      return { bytesWritten: length, imageCrc, info: after };
    } catch (error) {
      if (open && !this.disposed) await this.sendNor(RcNorSubCmd.Abort, [], 8000).catch(() => undefined);
      throw error;
    }
  }

  private async sendChunk(k: number, data: Uint8Array, signal?: AbortSignal): Promise<void> {
    let lastError: unknown = null;
    let lostAnswer = false;
    for (let attempt = 1; attempt <= 5; attempt++) {
      if (signal?.aborted) throw abortError();
      try {
        const answer = await this.sendNor(RcNorSubCmd.Data, [k >> 8, k & 0xff, ...data], 8000, signal);
        if (answer.length !== 2 || answer[0] !== RcNorSubCmd.Data) {
          throw new RcNorError('dataInvalidReply', { chunk: k }, `RC NOR DATA ${k}: invalid reply`);
        }
        const status = answer[1];
        if (status === NorStatus.OK || (status === NorStatus.OutOfOrder && lostAnswer)) return;
        if (status !== NorStatus.Busy) throw norStatusError(`DATA ${k}`, status);
        lastError = norStatusError(`DATA ${k}`, status);
      } catch (error) {
        if (error instanceof RcNorError || (error as Error)?.name === 'AbortError') throw error;
        if ((error as Error)?.message === RC_DISPOSED) throw error;
        lastError = error;
        lostAnswer = true;
      }
      if (attempt < 5) await this.wait(Math.min(1000, 50 * 2 ** (attempt - 1)), signal);
    }
    throw lastError ?? new RcNorError('dataFailed', { chunk: k }, `RC NOR DATA ${k} failed`);
  }
}

function sectionMatches(info: NorInfo, section: number, length: number, crc: number): boolean {
  const e = info.sections.find((s) => s.id === section);
  return !!e && e.formatVersion === 1 && e.size === length && e.crc16 === crc;
}
