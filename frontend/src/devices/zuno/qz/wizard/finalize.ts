/**
 * The wizard's finish: turns what the steps collected into a complete preset
 * state, saves it into the active slot as one wizard save, waits for the write
 * queue, reads the slot back, and writes a new A2B role when one is due.
 */
import {
  BridgeMode,
  ChannelGroup,
  CrossoverType,
  EqMode,
  InputSpeakerType,
  InputType,
  LinkType,
  SpeakerType,
  inputSourceLabel,
  isLeftSide,
  isRightSide,
  speakerCategory,
  type ModelSpec,
} from '@/catalog';
import { relabelOutputs } from '@/dsp';
import { bridgeCodesFor } from '@/devices/zuno/qz/pairs/bridgeRules';
import { causeText, keyed, qzError, qzMessage } from '@/devices/zuno/qz/protocol/errors';
import type { PresetData } from '@/devices/zuno/qz/dspEngine/presetStore';
import {
  MAX_DELAY_SAMPLES,
  cloneState,
  type Band,
  type Filter,
  type QzDeviceState,
} from '@/devices/zuno/qz/dspEngine/state';
import type { A2bMode, AnalogType, RoutingMap, SpeakerChannel } from './catalogues';
import type { EqBandDraft, InputMode, SpeakerConfig } from './steps';

export interface CrossoverDefault {
  hp: { freq: number; slope: number };
  lp: { freq: number; slope: number };
}

export const DEFAULT_WIZARD_CROSSOVERS: Readonly<Record<string, CrossoverDefault>> = {
  Tweeter: { hp: { freq: 2000, slope: 12 }, lp: { freq: 20000, slope: 0 } },
  Midrange: { hp: { freq: 500, slope: 12 }, lp: { freq: 4000, slope: 12 } },
  Woofer: { hp: { freq: 80, slope: 12 }, lp: { freq: 3500, slope: 12 } },
  Sub: { hp: { freq: 20, slope: 12 }, lp: { freq: 80, slope: 12 } },
  Coaxial: { hp: { freq: 80, slope: 12 }, lp: { freq: 80, slope: 0 } },
  Component: { hp: { freq: 80, slope: 12 }, lp: { freq: 15000, slope: 0 } },
};

const xoverFilter = (f: { freq: number; slope: number }): Filter => ({
  freq: f.freq,
  slope: f.slope,
  filterType: CrossoverType.Butterworth,
  q: 0.7,
  bypass: false,
});

export const INPUT_EQ_BANDS = 7;
export const clampDelay = (v: number): number => Math.min(MAX_DELAY_SAMPLES, Math.max(0, Math.round(v)));

/** Fills the bus rows of a master: left-side and centre inputs to the left row, right-side and centre to the right. */
export function applyA2bBusRouting(
  matrix: number[][],
  inputs: ReadonlyArray<{ notConnected: boolean; signalType: InputSpeakerType | string }>,
  left: number,
  right: number,
): void {
  const length = matrix[left]?.length ?? 0;
  if (matrix[left]) matrix[left].fill(0);
  if (matrix[right]) matrix[right].fill(0);
  for (let i = 0; i < length && i < inputs.length; i++) {
    const c = inputs[i];
    if (c.notConnected || c.signalType === InputSpeakerType.NotConnected) continue;
    const t = String(c.signalType);
    const centre = t.endsWith('Rureri') || t.endsWith('Mono');
    if ((isLeftSide(t) || centre) && matrix[left]) matrix[left][i] = 100;
    if ((isRightSide(t) || centre) && matrix[right]) matrix[right][i] = 100;
  }
}

/** The two bus-input weights of a slave's output: given ones when set, else by the output's side. */
export function a2bSlaveRouteWeights(
  speakerType: SpeakerType | string,
  given: Record<number, number> | undefined,
  left: number,
  right: number,
): [number, number] {
  const g = (i: number) => {
    const v = given?.[i];
    return typeof v === 'number' && Number.isFinite(v) ? v : 0;
  };
  if (g(left) > 0 || g(right) > 0) return [g(left), g(right)];
  const t = String(speakerType);
  if (t.endsWith('FL') || t.endsWith('RL')) return [100, 0];
  if (t.endsWith('FR') || t.endsWith('RR')) return [0, 100];
  return [50, 50];
}

export interface FinalizeArgs {
  speakerConfig?: SpeakerConfig | null;
  inputConfig?: { attenuations?: ReadonlyArray<number | null | undefined> } | null;
  inputLabels?: ReadonlyArray<string | null> | null;
  inputMode?: InputMode | null;
  analogType?: AnalogType | null;
  inputLinearization?: Record<number, EqBandDraft[] | { bands: EqBandDraft[]; delaySamples?: number }> | null;
  inputDelays?: Record<number, number> | null;
  inputPhases?: Record<number, number> | null;
  routingMatrix?: RoutingMap | null;
  a2bMode?: A2bMode | null;
  writeA2BRole?: boolean;
  editMode?: boolean;
  resetChannels?: ReadonlySet<number> | null;
  onProgress?: (percent: number) => void;
  onPhase?: (phase: 'finalizing') => void;
}

const INPUT_TYPES = new Set<string>(Object.values(InputSpeakerType));
const defaultBandFreq = (n: number) => 63 * 2 ** n;

function inputBands(
  draft: readonly EqBandDraft[],
  factory: readonly Band[] | undefined,
  current: readonly Band[],
): Band[] {
  return Array.from({ length: INPUT_EQ_BANDS }, (_, n) => {
    const given = draft[n];
    if (given)
      return {
        freq: given.freq,
        gain: given.gain,
        q: given.q,
        mode: (given.mode as EqMode) ?? EqMode.Parametric,
      };
    const base = factory?.[n] ?? current[n];
    return {
      freq: base?.freq ?? defaultBandFreq(n),
      gain: 0,
      q: base && base.q > 0 ? base.q : 4.3,
      mode: base?.mode ?? EqMode.Parametric,
    };
  });
}

export interface BuildContext {
  spec: ModelSpec;
  factory: PresetData;
  /** Announces bridged pairs the build had to drop. */
  announceDropped?: (pairs: number[]) => void;
}

/** Builds the preset state the wizard saves, on a copy of the engine's state. */
export function buildWizardState(source: QzDeviceState, args: FinalizeArgs, ctx: BuildContext): QzDeviceState {
  const s = cloneState(source);
  const factory = ctx.factory;
  const edit = args.editMode === true;
  const resets = args.resetChannels ?? new Set<number>();
  if (!edit) {
    const copy = cloneState({ ...s, ...factory } as QzDeviceState);
    s.outputChannels = copy.outputChannels;
    s.inputChannels = copy.inputChannels;
    s.routingMatrix = copy.routingMatrix;
    // The sensitivities the amplifier has stay unless the wizard sets them.
    s.inputChannels.forEach((c, i) => {
      c.sensitivity = source.inputChannels[i]?.sensitivity ?? 0;
    });
  }
  if (args.analogType) s.analogInputType = args.analogType === 'highlevel' ? 1 : 0;

  // Speakers.
  const speakers = args.speakerConfig?.channels ?? null;
  if (speakers) {
    speakers.forEach((c: SpeakerChannel, i) => {
      const o = s.outputChannels[i];
      if (!o || !c) return;
      const before = o.speakerType;
      o.speakerType = c.speakerType;
      o.bridged = c.bridged;
      if (!(before !== SpeakerType.NotConnected && c.speakerType !== SpeakerType.NotConnected))
        o.delayGroup = ChannelGroup.None;
      const reset = !edit || resets.has(i);
      const xo = DEFAULT_WIZARD_CROSSOVERS[speakerCategory(c.speakerType)];
      if (reset && xo) {
        o.hpf = xoverFilter(xo.hp);
        o.lpf = xoverFilter(xo.lp);
      }
      if (edit && resets.has(i)) {
        const f = factory.outputChannels[i];
        if (f) {
          o.eqBands = f.eqBands.map((b) => ({ ...b }));
          o.delay = f.delay;
          o.delayBypass = f.delayBypass;
          o.delayGroup = f.delayGroup;
          o.outputLevel = f.outputLevel;
          o.phase = f.phase;
          o.eqsBypass = f.eqsBypass;
          o.xoverBypass = f.xoverBypass;
        }
      }
    });
  }

  // Bridge clean-up: pairs the model cannot run bridged, or with equal halves, go back to single outputs.
  const allowed = bridgeCodesFor(s.outputChannels, ctx.spec);
  const dropped: number[] = [];
  for (let even = 0; even + 1 < s.outputChannels.length; even += 2) {
    const a = s.outputChannels[even];
    const b = s.outputChannels[even + 1];
    if (a.bridged === BridgeMode.None && b.bridged === BridgeMode.None) continue;
    const same = a.bridged === b.bridged;
    const notAllowed = (allowed[even] ?? 0) === 0 && (allowed[even + 1] ?? 0) === 0;
    if (!(same || notAllowed)) continue;
    for (const o of [a, b]) {
      if (o.bridged === BridgeMode.Second) {
        o.speakerType = SpeakerType.NotConnected;
        o.delayGroup = ChannelGroup.None;
      }
      o.bridged = BridgeMode.None;
    }
    dropped.push(even);
  }
  if (dropped.length > 0) ctx.announceDropped?.(dropped);
  for (let even = 0; even + 1 < s.outputChannels.length; even += 2)
    if (s.outputChannels[even].bridged !== BridgeMode.None) {
      s.outputChannels[even].linkType = LinkType.None;
      s.outputChannels[even + 1].linkType = LinkType.None;
    }
  relabelOutputs(s.outputChannels);

  // Input mode.
  const mode = args.inputMode ?? null;
  const analogIdx = s.inputChannels.filter((c) => c.inputType === InputType.Analog).map((c) => c.index);
  const digital = s.inputChannels.filter((c) => c.inputType === InputType.Digital);
  if (mode === 'digital')
    for (const i of analogIdx) {
      s.inputChannels[i].notConnected = true;
      s.inputChannels[i].signalType = InputSpeakerType.NotConnected;
    }
  if (mode === 'analog')
    for (const c of digital) {
      c.notConnected = true;
      c.signalType = InputSpeakerType.NotConnected;
    }
  if (mode === 'digital' || mode === 'both') for (const c of digital) c.notConnected = false;

  // Sensitivities.
  const att = args.inputConfig?.attenuations;
  if (att)
    for (const i of analogIdx) {
      const v = att[i];
      if (typeof v === 'number' && Number.isFinite(v)) s.inputChannels[i].sensitivity = v;
    }

  // Labels of the analog inputs.
  if (args.inputLabels)
    for (const i of analogIdx) {
      if (i >= args.inputLabels.length) continue;
      const text = args.inputLabels[i];
      const c = s.inputChannels[i];
      const type = text && INPUT_TYPES.has(text) ? (text as InputSpeakerType) : InputSpeakerType.NotConnected;
      c.signalType = type;
      c.notConnected = type === InputSpeakerType.NotConnected;
      c.label = inputSourceLabel(type) || (text && text !== '—' ? text : '') || c.label;
    }

  // Connected digital inputs: the first left, the others right.
  digital.forEach((c, n) => {
    if (c.notConnected) return;
    c.signalType = n === 0 ? InputSpeakerType.DigitalL : InputSpeakerType.DigitalR;
    c.label = n === 0 ? 'Digital L' : 'Digital R';
  });

  // Input EQ, delays and phases.
  if (mode === 'analog' || mode === 'both') {
    for (const [key, entry] of Object.entries(args.inputLinearization ?? {})) {
      const i = Number(key);
      if (!analogIdx.includes(i) || !entry) continue;
      const c = s.inputChannels[i];
      const draft = Array.isArray(entry) ? entry : entry.bands;
      c.eqBands = inputBands(draft ?? [], factory.inputChannels[i]?.eqBands, c.eqBands);
      c.eqsBypass = false;
      if (Array.isArray(entry)) {
        // A measured EQ without a measured delay keeps the input's delay in EDIT mode; NEW mode starts at 0.
        if (!edit) c.delay = 0;
      } else if (typeof entry.delaySamples === 'number' && Number.isFinite(entry.delaySamples))
        c.delay = clampDelay(entry.delaySamples);
    }
    for (const [key, v] of Object.entries(args.inputDelays ?? {})) {
      const i = Number(key);
      if (analogIdx.includes(i) && typeof v === 'number' && Number.isFinite(v))
        s.inputChannels[i].delay = clampDelay(v);
    }
    for (const [key, v] of Object.entries(args.inputPhases ?? {})) {
      const i = Number(key);
      if (analogIdx.includes(i)) s.inputChannels[i].phase = v === 0 ? 0 : 180;
    }
  }

  // Routing.
  for (const [o, row] of Object.entries(args.routingMatrix ?? {}))
    for (const [i, w] of Object.entries(row ?? {})) {
      const r = s.routingMatrix[Number(o)];
      if (r && Number(i) < r.length && typeof w === 'number' && Number.isFinite(w)) r[Number(i)] = w;
    }
  if (edit)
    s.outputChannels.forEach((o, i) => {
      if (o.speakerType === SpeakerType.NotConnected && s.routingMatrix[i]) s.routingMatrix[i].fill(0);
    });

  // A2B roles.
  const a2b = ctx.spec.a2b;
  if (a2b && args.a2bMode === 'master') {
    const [left, right] = a2b.outputIndices;
    for (const [i, type] of [
      [left, SpeakerType.FullRangeFL],
      [right, SpeakerType.FullRangeFR],
    ] as const) {
      const o = s.outputChannels[i];
      if (!o) continue;
      o.speakerType = type;
      o.bridged = BridgeMode.None;
      o.hpf = { ...o.hpf, bypass: true };
      o.lpf = { ...o.lpf, bypass: true };
    }
    relabelOutputs(s.outputChannels);
    applyA2bBusRouting(s.routingMatrix, s.inputChannels, left, right);
  }
  if (args.a2bMode === 'slave') {
    if (a2b && (mode === 'digital' || mode === 'both')) {
      const [left, right] = a2b.inputIndices;
      for (const [i, type] of [
        [left, InputSpeakerType.DigitalL],
        [right, InputSpeakerType.DigitalR],
      ] as const) {
        const c = s.inputChannels[i];
        if (!c) continue;
        c.notConnected = false;
        c.signalType = type;
        c.attenuation = 0;
      }
      s.outputChannels.forEach((o, i) => {
        if (o.speakerType === SpeakerType.NotConnected || o.bridged === BridgeMode.Second) return;
        const row = s.routingMatrix[i];
        if (!row || row.some((w) => w > 0)) return;
        const [l, r] = a2bSlaveRouteWeights(o.speakerType, args.routingMatrix?.[i], left, right);
        row[left] = l;
        row[right] = r;
      });
    }
    s.digitalForce = 8;
    s.digitalPriority = 8;
  }
  return s;
}

// ── Saving and the role write ───────────────────────────────────────────────

export interface FinalizeEngine {
  getState(): QzDeviceState;
  defaultPresetData(): PresetData;
  loadState(state: QzDeviceState): void;
  saveWizardPreset(slot: number, progress?: (percent: number) => void): Promise<void>;
  saveWizardPresetFull(slot: number, progress?: (percent: number) => void): Promise<void>;
  hwFlush(timeoutMs?: number): Promise<void>;
  announceDroppedBridgePairs(pairs: readonly number[], source: string): void;
  readonly connected: boolean;
  readonly deviceSpec: ModelSpec;
  getController(): { setA2BRole(role: A2bMode): Promise<void> } | null;
}

export interface FinalizeDeps {
  /** The engine is the session's directly connected one. */
  isPrimary(): boolean;
  expectReboot(ms: number): void;
  clearRebootWindow(): void;
  /** Reads the slot back from the amplifier into the engine (after the save). */
  readBack?(slot: number): Promise<QzDeviceState | null>;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  log?: Pick<Console, 'info' | 'warn'>;
}

export interface FinalizeResult {
  a2bRoleWritten: A2bMode | null;
  generationBeforeRoleWrite: number;
}

export const LINK_LOST_BEFORE_ROLE =
  'The link to the amplifier was lost before the A2B role was written. The configuration is saved, the role is not — reconnect and press FINISH again.';

export class WizardReadBackError extends Error {
  override name = 'WizardReadBackError';
  /** `differences`: what reads back otherwise, as the log lists it. */
  constructor(differences: string) {
    super(qzMessage('app.qz.errors.wizard.readBack', { differences }));
    keyed(this, 'app.qz.errors.wizard.readBack', { differences });
  }
}

export interface ReadBackDifference {
  text: string;
  /** A routing cell: output, input and the weight written. */
  cell?: [number, number, number];
}

/** What of a saved slot must read back as written: speakers, bridges and routing. */
export function readBackDifferences(written: QzDeviceState, read: QzDeviceState): ReadBackDifference[] {
  const out: ReadBackDifference[] = [];
  written.outputChannels.forEach((o, i) => {
    const r = read.outputChannels[i];
    if (r && (r.speakerType !== o.speakerType || r.bridged !== o.bridged)) out.push({ text: `CH ${i + 1}` });
  });
  written.routingMatrix.forEach((row, o) =>
    row.forEach((w, i) => {
      const got = read.routingMatrix[o]?.[i];
      if (got !== undefined && got !== w) out.push({ text: `OUT ${o + 1} ← IN ${i + 1}`, cell: [o, i, w] });
    }),
  );
  return out;
}

const describeDifferences = (diff: readonly ReadBackDifference[]): string =>
  `${diff
    .slice(0, 4)
    .map((d) => d.text)
    .join(', ')}${diff.length > 4 ? ', …' : ''}`;

/**
 * Reads the saved slot back. The short save starts from the amplifier's own
 * reset preset and writes only the routed cells, so cells the amplifier's
 * reset routes but the wizard leaves empty are fixed by writing the whole
 * state once more; anything still different is an error that names it.
 */
async function verifySaved(
  engine: FinalizeEngine,
  built: QzDeviceState,
  slot: number,
  readBack: NonNullable<FinalizeDeps['readBack']>,
  onProgress?: (percent: number) => void,
): Promise<void> {
  let read = await readBack(slot);
  if (!read) return;
  let diff = readBackDifferences(built, read);
  const cells = diff.filter((d) => d.cell);
  if (diff.length > 0 && cells.length === diff.length) {
    engine.loadState(built);
    await engine.saveWizardPresetFull(slot, onProgress);
    read = await readBack(slot);
    diff = read ? readBackDifferences(built, read) : [];
  }
  if (diff.length > 0) throw new WizardReadBackError(describeDifferences(diff));
}

function neverSent(error: unknown): boolean {
  const e = error as { name?: string; neverSent?: boolean } | null;
  return e?.name === 'CommandNotSentError' || (e?.name === 'ConnectionLostError' && e.neverSent === true);
}

function refusedByDevice(error: unknown): boolean {
  const e = error as { name?: string; message?: string } | null;
  return (
    e?.name === 'UnknownCommandError' ||
    e?.name === 'ProtocolBusyError' ||
    String(e?.message ?? '').includes('device returned status')
  );
}

export const ROLE_WRITE_RACE_MS = 4000;
export const REBOOT_WAIT_MS = 60000;
export const FLUSH_LIMIT_MS = 60000;

export async function finalizeWizard(
  engine: FinalizeEngine,
  args: FinalizeArgs,
  deps: FinalizeDeps,
): Promise<FinalizeResult> {
  const log = deps.log ?? console;
  const before = engine.getState();
  const liveRole: A2bMode = before.role === 'Master' ? 'master' : before.role === 'Slave' ? 'slave' : 'standalone';
  const slot = before.selectedPreset;
  const built = buildWizardState(before, args, {
    spec: engine.deviceSpec,
    factory: engine.defaultPresetData(),
    announceDropped: (pairs) => engine.announceDroppedBridgePairs(pairs, 'wizard'),
  });
  engine.loadState(built);
  if (args.editMode) await engine.saveWizardPresetFull(slot, args.onProgress);
  else await engine.saveWizardPreset(slot, args.onProgress);
  args.onPhase?.('finalizing');
  try {
    await engine.hwFlush(FLUSH_LIMIT_MS);
  } catch {
    log.warn('[Wizard] hwFlush did not drain in 60s — closing anyway.');
  }
  if (deps.readBack) await verifySaved(engine, built, slot, deps.readBack, args.onProgress);

  const result: FinalizeResult = { a2bRoleWritten: null, generationBeforeRoleWrite: 0 };
  const target = args.a2bMode ?? liveRole;
  if (!args.writeA2BRole || target === liveRole) return result;
  if (!deps.isPrimary()) {
    log.info('[Wizard] A2B role is read-only on a node reached through the master — not written.');
    return result;
  }
  const controller = engine.getController();
  if (!engine.connected || !controller) throw qzError('app.qz.errors.wizard.linkLostBeforeRole');
  result.generationBeforeRoleWrite = engine.getState().connectionGeneration ?? 0;
  deps.expectReboot(REBOOT_WAIT_MS);
  const setTimer = deps.setTimer ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let timer: unknown = null;
  try {
    const outcome = await Promise.race([
      controller.setA2BRole(target).then(
        () => ({ kind: 'ok' as const }),
        (error: unknown) => ({ kind: 'error' as const, error }),
      ),
      new Promise<{ kind: 'timeout' }>((resolve) => {
        timer = setTimer(() => resolve({ kind: 'timeout' }), ROLE_WRITE_RACE_MS);
      }),
    ]);
    if (outcome.kind === 'error') {
      if (neverSent(outcome.error)) {
        deps.clearRebootWindow();
        throw qzError('app.qz.errors.wizard.linkLostBeforeRole');
      }
      if (refusedByDevice(outcome.error)) {
        deps.clearRebootWindow();
        throw qzError('app.qz.errors.wizard.a2bRole', { message: causeText(outcome.error) });
      }
    }
    if (outcome.kind !== 'ok') log.info('[Wizard] setA2BRole got no clean ACK — waiting for the reboot.');
  } finally {
    if (timer !== null) clearTimer(timer);
  }
  result.a2bRoleWritten = target;
  return result;
}
