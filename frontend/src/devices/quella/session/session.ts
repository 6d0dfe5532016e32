/**
 * One logged-in conversation with a Quella processor: password and hello,
 * feature flags and capabilities, the full read ("dump") folded into an
 * immutable device state, and writes with an automatic read-back.
 */
import { makeError } from '@/i18n/errors';
import { QuellaSessionError, errorCode } from '@/devices/quella/errors';
import {
  NO_FEATURE_FLAGS,
  lookupQuellaModel,
  quellaCapabilities,
  volumeStepToDb,
  type QuellaCapabilities,
  type QuellaFeatureFlags,
  type QuellaModel,
} from '@/devices/quella/model/catalogue';
import {
  QuellaCommands as C,
  QuellaOperationMode,
  maskQuellaSecrets,
  readbackOf,
} from '@/devices/quella/protocol/commands';
import type { Lane, QuellaExchange, QuellaProtocol } from '@/devices/quella/protocol/protocol';
import { commandName } from '@/devices/quella/protocol/envelope';
import { parseIdentity, type QuellaIdentityInfo } from '@/devices/quella/protocol/replies';
import { buildDumpPlan, type DumpEntry } from './dumpPlan';
import { emptyDeviceState, foldReply, type QuellaDeviceState } from './state';

export type HelloVerb = 'devInfo' | 'devType';
export type PasswordState = 'unlocked' | 'required' | 'broken';

export interface QuellaIdentity {
  info: QuellaIdentityInfo;
  model: QuellaModel;
  caps: QuellaCapabilities;
}

export interface QuellaSessionOptions {
  password?: string;
  helloVerb?: HelloVerb;
  allowWrites?: boolean;
  onProgress?: (done: number, total: number) => void;
  onUnhandled?: (key: string, data: string) => void;
}

const FLAG_READS: ReadonlyArray<[keyof QuellaFeatureFlags, string]> = [
  ['bluetoothExist', 'getBluetoothExist?'],
  ['inputBypassExist', 'getInputBypassExist?'],
  ['allpassExist', 'getAllpassExist?'],
  ['loudnessEqExist', 'getLoudnessEqExist?'],
];

export class QuellaSession {
  private identity: QuellaIdentity | null = null;
  private password: PasswordState = 'unlocked';
  private current: QuellaDeviceState | null = null;

  constructor(
    readonly protocol: QuellaProtocol,
    private readonly options: QuellaSessionOptions = {},
  ) {}

  who(): QuellaIdentity | null {
    return this.identity;
  }

  get passwordState(): PasswordState {
    return this.password;
  }

  get state(): QuellaDeviceState | null {
    return this.current;
  }

  async connect(): Promise<QuellaIdentity> {
    await this.logIn();
    const { info, model } = await this.hello();
    const flags: QuellaFeatureFlags = { ...NO_FEATURE_FLAGS };
    for (const [flag, command] of FLAG_READS) {
      const reply = (await this.protocol.query(command, { tolerateNotFound: true })).classified;
      if (reply.kind === 'config' && reply.data.trim() === '1') flags[flag] = true;
    }
    const caps = quellaCapabilities(model, info.fwVersion, info.fwBuild, flags);
    this.identity = { info, model, caps };
    this.current = emptyDeviceState(caps);
    await this.runDump();
    // The active preset is not part of the full read, but the preset memories show it.
    await this.get(C.getCurrentConfig(), { tolerateNotFound: true });
    return this.identity;
  }

  /** Logs in and names the device, without reading its state (the launcher's identification). */
  async identify(): Promise<{ info: QuellaIdentityInfo; model: QuellaModel }> {
    await this.logIn();
    return this.hello();
  }

  private async logIn(): Promise<void> {
    const given = this.options.password ?? '';
    const reply = (await this.protocol.send(C.checkPassword(given))).classified;
    const required = () => {
      this.password = 'required';
      return new QuellaSessionError(
        'password-required',
        given ? 'Quella: the device did not accept the password' : 'Quella: the device asks for a password',
      );
    };
    if (reply.kind === 'pwdCheckFail' || (reply.kind === 'password' && reply.result === 'fail')) throw required();
    if (reply.kind === 'password' && reply.result === 'error') {
      this.password = 'broken';
      throw new QuellaSessionError('password-broken', 'Quella: the device reports a broken password store');
    }
    this.password = 'unlocked';
  }

  private async hello(): Promise<{ info: QuellaIdentityInfo; model: QuellaModel }> {
    const verb = this.options.helloVerb ?? 'devInfo';
    const first = verb === 'devInfo' ? C.devInfo() : C.devType();
    const other = verb === 'devInfo' ? C.devType() : C.devInfo();
    let used = first;
    let exchange: QuellaExchange | null = null;
    try {
      exchange = await this.protocol.send(first);
      if (exchange.classified.kind === 'cmdNotFound') {
        console.warn(
          `[Quella] "${maskQuellaSecrets(first)}" is unknown on this firmware — trying the other transport's hello`,
        );
        exchange = null;
      }
    } catch (error) {
      if (errorCode(error) !== 'timeout') throw error;
      console.warn(`[Quella] no reply to "${maskQuellaSecrets(first)}" — trying the other transport's hello`);
    }
    if (!exchange) {
      used = other;
      exchange = await this.protocol.send(other);
      console.info(`[Quella] hello: this firmware answers "${other}", not "${first}"`);
    }
    const reply = exchange.classified;
    if (reply.kind === 'pwdCheckFail') {
      this.password = 'required';
      throw new QuellaSessionError('password-required', 'Quella: the device asks for a password');
    }
    if (reply.kind !== 'csv')
      throw new QuellaSessionError('not-a-quella-dsp', `${commandName(used)} answered "${exchange.payload}"`);
    const info = parseIdentity(reply.fields);
    const model = lookupQuellaModel(info.type);
    if (!model) throw new QuellaSessionError('unknown-model', `unknown model "${info.type}"`, info.type);
    this.protocol.markIdentified();
    return { info, model };
  }

  dumpPlan(): DumpEntry[] {
    if (!this.identity) throw new QuellaSessionError('dump-incomplete', 'not identified');
    return buildDumpPlan(this.identity.caps);
  }

  async runDump(plan?: readonly DumpEntry[]): Promise<QuellaDeviceState> {
    if (!this.identity || !this.protocol.isIdentified())
      throw new QuellaSessionError('dump-incomplete', 'not identified');
    const entries = plan ?? this.dumpPlan();
    this.options.onProgress?.(0, entries.length);
    let done = 0;
    for (const entry of entries) {
      const exchange = await this.protocol.query(entry.command, { tolerateNotFound: true });
      this.fold(exchange);
      this.options.onProgress?.(++done, entries.length);
    }
    return this.current!;
  }

  private fold(exchange: QuellaExchange): void {
    const reply = exchange.classified;
    if (reply.kind !== 'config' || !this.identity || !this.current) return;
    const { state, known } = foldReply(this.current, this.identity.caps, reply.key, reply.data);
    if (known) this.current = state;
    else this.options.onUnhandled?.(reply.key, reply.data);
  }

  /** Reads with a get command and folds the reply. */
  async get(command: string, options: { lane?: Lane; tolerateNotFound?: boolean } = {}): Promise<QuellaExchange> {
    const exchange = await this.protocol.query(command, options);
    this.fold(exchange);
    return exchange;
  }

  /** Writes with a set command; resolves once the device confirmed it (and the value was read back). */
  async set(command: string): Promise<QuellaExchange> {
    if (!this.options.allowWrites) {
      throw new QuellaSessionError('writes-disabled', `refusing "${maskQuellaSecrets(command)}" (writes are disabled)`);
    }
    const exchange = await this.protocol.query(command);
    const reply = exchange.classified;
    if (reply.kind === 'password' && (reply.result === 'fail' || reply.result === 'error')) {
      // A refusal must not pass for a confirmation.
      throw makeError(
        'app.quella.errors.refused',
        {},
        { message: `Quella: the device refused "${maskQuellaSecrets(command)}" (${reply.result})` },
      );
    }
    this.fold(exchange);
    if (reply.kind !== 'config') {
      const readback = readbackOf(command);
      if (readback) await this.get(readback);
    }
    return exchange;
  }

  async recallPreset(slot: number): Promise<QuellaDeviceState> {
    if (!this.identity) throw new QuellaSessionError('dump-incomplete', 'not identified');
    await this.set(C.enableConfig(slot));
    await this.get(C.getCurrentConfig());
    return this.runDump();
  }

  refresh(): Promise<QuellaDeviceState> {
    return this.runDump();
  }

  setMainVolumeDb(db: number): Promise<QuellaExchange> {
    return this.set(C.setMainVolume(db));
  }

  setMainVolumeStep(step: number): Promise<QuellaExchange> {
    return this.setMainVolumeDb(volumeStepToDb(step));
  }

  setMainMute(muted: boolean): Promise<QuellaExchange> {
    return this.set(C.setMainMute(muted));
  }

  setOperationMode(mode: QuellaOperationMode): Promise<QuellaExchange> {
    return this.set(C.setOperationMode(mode));
  }

  close(): Promise<void> {
    return this.protocol.close();
  }
}
