/**
 * The compact setup wizard's draft: everything the installer answers, kept
 * apart from the amplifier until FINISH. Every operation returns a new draft;
 * the routing of an output follows from its mode (automatic, a pair, a sum
 * or a custom mix), and the step list and its lock texts follow from the
 * draft. The catalogues, the automatic routing and the configuration read
 * from the device are the setup wizard's own (../../wizard).
 */
import {
  BridgeMode,
  InputSpeakerType,
  InputType,
  SpeakerType,
  inputSourceCategory,
  speakerCategory,
  type DeviceModel,
} from '@/catalog';
import {
  cableTreesOf,
  connectedInputCount,
  convertCableTree,
  fittedLayouts,
  inputPresetsFor,
  type A2bMode,
  type CableTree,
  type FittedLayout,
  type InputPreset,
  type RoutingMap,
} from '@/devices/zuno/qz/wizard/catalogues';
import type { FinalizeArgs } from '@/devices/zuno/qz/wizard/finalize';
import { defaultWizardRouting, routingInputs, type RoutingInput } from '@/devices/zuno/qz/wizard/routing';
import type { DeviceWizardConfig, EqBandDraft } from '@/devices/zuno/qz/wizard/steps';

export type DraftInputMode = 'analog' | 'digital' | 'both';
export type DraftAnalogType = 'rca' | 'high-level';
export type SensitivityMode = 'automatic' | 'manual' | 'skip';
export type RouteMode = 'auto' | 'off' | 'L' | 'R' | 'L+R' | 'sum' | 'custom';
export const ROUTE_MODES: readonly RouteMode[] = ['auto', 'off', 'L', 'R', 'L+R', 'sum', 'custom'];

export interface RouteConfig {
  mode: RouteMode;
  /** The input pair that L, R and L+R use. */
  pairIdx: number;
}

export interface WizardDraft {
  mode: 'new' | 'edit';
  inputMode: DraftInputMode | null;
  analogType: DraftAnalogType | null;
  /** The signal on each analog input; null = not assigned. */
  inputLabels: Array<string | null> | null;
  analogPresetId: string | null;
  cableTreeId: string | null;
  selectedPresetId: string | null;
  layoutChosen: boolean;
  outputSpeakerTypes: SpeakerType[];
  bridged: BridgeMode[];
  sensitivityMode: SensitivityMode | null;
  attenuations: number[];
  routeConfigs: RouteConfig[];
  customRows: Array<number[] | null>;
  seededRouting: boolean;
  origBaseTypes: string[] | null;
  keepTuning: number[];
  inputLinearization: Record<number, EqBandDraft[]> | null;
  inputDelays: Record<number, number> | null;
  inputPhases: Record<number, number> | null;
}

/** What the draft's rules need to know of the amplifier (and of the role chosen in the wizard). */
export interface DraftContext {
  model: DeviceModel | number;
  outCount: number;
  inCount: number;
  /** The device spec's analog input count. */
  analogCount: number;
  /** The role the wizard sets up (a slave's inputs 8 and 9 carry the bus). */
  role: A2bMode;
  /** The bus outputs of a master: shown as "A2B OUT", never a speaker. */
  reserved: ReadonlySet<number>;
  /** Even outputs that can run a parallel pair with the next one. */
  bridgePairs: readonly number[];
  /** The input channel list: index and kind. */
  inputs: ReadonlyArray<{ index: number; inputType: string }>;
  /** A slave's inputs fed from the bus. */
  busInputs: readonly number[];
}

const NC = SpeakerType.NotConnected;
const clampWeight = (v: number): number => Math.min(100, Math.max(0, Math.round(v)));

export function emptyDraft(ctx: DraftContext, attenuations: readonly number[]): WizardDraft {
  return {
    mode: 'new',
    inputMode: null,
    analogType: null,
    inputLabels: null,
    analogPresetId: null,
    cableTreeId: null,
    selectedPresetId: null,
    layoutChosen: false,
    outputSpeakerTypes: Array.from({ length: ctx.outCount }, () => NC),
    bridged: Array.from({ length: ctx.outCount }, () => BridgeMode.None),
    sensitivityMode: null,
    attenuations: Array.from({ length: ctx.inCount }, (_, i) => attenuations[i] ?? 0),
    routeConfigs: Array.from({ length: ctx.outCount }, () => ({ mode: 'auto' as const, pairIdx: 0 })),
    customRows: Array.from({ length: ctx.outCount }, () => null),
    seededRouting: false,
    origBaseTypes: null,
    keepTuning: [],
    inputLinearization: null,
    inputDelays: null,
    inputPhases: null,
  };
}

/** EDIT: the draft as the amplifier holds its configuration now. */
export function draftFromDevice(ctx: DraftContext, read: DeviceWizardConfig): WizardDraft {
  const base = emptyDraft(ctx, read.attenuations);
  const types = base.outputSpeakerTypes.map((_, o) =>
    ctx.reserved.has(o) ? NC : (read.speakerChannels[o]?.speakerType ?? NC),
  );
  return {
    ...base,
    mode: 'edit',
    inputMode: read.inputMode,
    analogType: read.analogType === 'highlevel' ? 'high-level' : 'rca',
    inputLabels: read.inputLabels.map((l) => (l === '—' || !l ? null : l)),
    analogPresetId: 'custom',
    layoutChosen: true,
    outputSpeakerTypes: types,
    bridged: base.bridged.map((_, o) =>
      ctx.reserved.has(o) ? BridgeMode.None : (read.speakerChannels[o]?.bridged ?? BridgeMode.None),
    ),
    routeConfigs: base.routeConfigs.map(() => ({ mode: 'custom' as const, pairIdx: 0 })),
    customRows: base.customRows.map((_, o) =>
      Array.from({ length: ctx.inCount }, (_, i) => read.routingMatrix[o]?.[i] ?? 0),
    ),
    seededRouting: true,
    origBaseTypes: types.map((t) => speakerCategory(t)),
  };
}

// ── Inputs ──────────────────────────────────────────────────────────────────

/** An analog input the wizard may assign: 10 or above, or present and not a slave's bus input. */
export const usableInput = (ctx: DraftContext, i: number): boolean =>
  i >= 10 || (i < ctx.analogCount && !(ctx.role === 'slave' && (i === 8 || i === 9)));

export const analogLimit = (type: DraftAnalogType): number => (type === 'rca' ? 8 : 10);

/** The analog inputs the assignment offers for a connection type. */
export function assignableInputs(ctx: DraftContext, type: DraftAnalogType): number[] {
  const out: number[] = [];
  for (let i = 0; i < analogLimit(type); i++) if (usableInput(ctx, i)) out.push(i);
  return out;
}

/** The usable inputs from IN 1 without a gap. */
function usableRun(ctx: DraftContext, type: DraftAnalogType): number {
  let n = 0;
  while (n < analogLimit(type) && usableInput(ctx, n)) n++;
  return n;
}

const catalogueType = (t: DraftAnalogType) => (t === 'rca' ? 'rca' : 'highlevel');

export function cablePresetsFor(ctx: DraftContext, type: DraftAnalogType): InputPreset[] {
  return inputPresetsFor(catalogueType(type), usableRun(ctx, type));
}

export function cableTreesFor(ctx: DraftContext): CableTree[] {
  return cableTreesOf(ctx.model).filter((t) => {
    if (connectedInputCount(t) > assignableInputs(ctx, t.analogType === 'rca' ? 'rca' : 'high-level').length)
      return false;
    const outputsOk = t.outputs.every((o, i) => o.speakerType === NC || (i < ctx.outCount && !ctx.reserved.has(i)));
    const inputsOk = t.inputs.every((s, i) => s === InputSpeakerType.NotConnected || usableInput(ctx, i));
    return outputsOk && inputsOk;
  });
}

/** The layouts that fit the outputs left beside the reserved ones. */
export function layoutsFor(ctx: DraftContext): FittedLayout[] {
  const free = ctx.outCount - ctx.reserved.size;
  return fittedLayouts(ctx.model, ctx.outCount, ctx.role).filter((f) => f.preset.usedChannels <= free);
}

/** Signal types a CUSTOM assignment offers, grouped by base. */
export const SIGNAL_GROUPS: ReadonlyArray<{ key: string; types: InputSpeakerType[] }> = (
  [
    ['fullRange', 'FullRange'],
    ['sub', 'Sub'],
    ['ht', 'Tweeter'],
    ['mt', 'Midrange'],
    ['wo', 'Woofer'],
    ['htmt', 'Component'],
    ['rca', 'Aux'],
  ] as const
).map(([key, base]) => ({
  key,
  types: Object.values(InputSpeakerType).filter((t) => inputSourceCategory(t) === base),
}));

const resetRoutes = (d: WizardDraft): Pick<WizardDraft, 'routeConfigs' | 'customRows' | 'seededRouting'> => ({
  routeConfigs: d.routeConfigs.map((r) => ({ ...r, mode: 'auto' })),
  customRows: d.customRows.map(() => null),
  seededRouting: false,
});

function withoutTree(d: WizardDraft): WizardDraft {
  if (!d.cableTreeId) return d;
  return { ...d, ...resetRoutes(d), cableTreeId: null, layoutChosen: false };
}

export const setInputMode = (d: WizardDraft, inputMode: DraftInputMode): WizardDraft => ({ ...d, inputMode });

export function setAnalogType(d: WizardDraft, analogType: DraftAnalogType): WizardDraft {
  if (d.analogType === analogType) return d;
  return { ...withoutTree(d), analogType, inputLabels: null, analogPresetId: null };
}

export function chooseCablePreset(d: WizardDraft, ctx: DraftContext, preset: InputPreset): WizardDraft {
  const inputLabels = Array.from({ length: ctx.analogCount }, (_, i) => {
    const s = preset.signalTypes[i];
    return s && s !== InputSpeakerType.NotConnected ? s : null;
  });
  return { ...withoutTree(d), inputLabels, analogPresetId: preset.id };
}

export function setInputLabel(d: WizardDraft, ctx: DraftContext, input: number, label: string | null): WizardDraft {
  const labels = Array.from({ length: ctx.analogCount }, (_, i) => d.inputLabels?.[i] ?? null);
  labels[input] = label && label !== '—' ? label : null;
  return { ...withoutTree(d), inputLabels: labels, analogPresetId: 'custom' };
}

export function chooseCableTree(d: WizardDraft, ctx: DraftContext, tree: CableTree): WizardDraft {
  const t = convertCableTree(tree, ctx.analogCount, ctx.outCount);
  return {
    ...d,
    cableTreeId: tree.id,
    analogType: t.analogType === 'rca' ? 'rca' : 'high-level',
    inputLabels: t.inputLabels.map((l) => l ?? null),
    analogPresetId: null,
    selectedPresetId: null,
    outputSpeakerTypes: d.outputSpeakerTypes.map((_, o) => t.speakerChannels[o]?.speakerType ?? NC),
    bridged: d.bridged.map((_, o) => t.speakerChannels[o]?.bridged ?? BridgeMode.None),
    routeConfigs: d.routeConfigs.map((r) => ({ ...r, mode: 'custom' })),
    customRows: d.customRows.map((_, o) =>
      Array.from({ length: ctx.inCount }, (_, i) => t.routingMatrix?.[o]?.[i] ?? 0),
    ),
    seededRouting: true,
    layoutChosen: true,
  };
}

/** A layout preset (or CUSTOM with null). */
export function chooseLayout(d: WizardDraft, fitted: FittedLayout | null): WizardDraft {
  if (!fitted) return { ...d, layoutChosen: true, selectedPresetId: null };
  return {
    ...d,
    ...resetRoutes(d),
    layoutChosen: true,
    selectedPresetId: fitted.preset.id,
    outputSpeakerTypes: d.outputSpeakerTypes.map((_, o) => fitted.channels[o]?.speakerType ?? NC),
    bridged: d.bridged.map((_, o) => fitted.channels[o]?.bridged ?? BridgeMode.None),
  };
}

/** Clears the labels of inputs found silent (the level step's "mark not connected"). */
export function markNotConnected(d: WizardDraft, inputs: readonly number[]): WizardDraft {
  if (!d.inputLabels) return d;
  return {
    ...d,
    inputLabels: d.inputLabels.map((l, i) => (inputs.includes(i) ? null : l)),
    analogPresetId: 'custom',
  };
}

// ── Speakers ────────────────────────────────────────────────────────────────

export type SpeakerKind = 'none' | 'fullrange' | 'woofer' | 'mid' | 'tweeter' | 'coaxial' | 'component' | 'sub';
export const SPEAKER_KINDS: readonly SpeakerKind[] = [
  'none',
  'fullrange',
  'woofer',
  'mid',
  'tweeter',
  'coaxial',
  'component',
  'sub',
];
export type SpeakerPosition = 'FL' | 'FR' | 'RL' | 'RR' | 'Rureri' | 'Front' | 'Rear' | 'Mono';

const KIND_BASE: Record<Exclude<SpeakerKind, 'none'>, string> = {
  fullrange: 'FullRange',
  woofer: 'Woofer',
  mid: 'Midrange',
  tweeter: 'Tweeter',
  coaxial: 'Coaxial',
  component: 'Component',
  sub: 'Sub',
};
const SPEAKERS = new Set<string>(Object.values(SpeakerType));

export const positionsOf = (kind: SpeakerKind): SpeakerPosition[] =>
  kind === 'none' ? [] : kind === 'sub' ? ['Front', 'Rear', 'Mono'] : ['FL', 'FR', 'RL', 'RR', 'Rureri'];

/** The speaker type of a kind at a position; a missing combination is SubRear for a sub, else not connected. */
export function speakerTypeOf(kind: SpeakerKind, position: SpeakerPosition | null): SpeakerType {
  if (kind === 'none') return NC;
  const name = `${KIND_BASE[kind]}${position ?? ''}`;
  if (position && positionsOf(kind).includes(position) && SPEAKERS.has(name)) return name as SpeakerType;
  return kind === 'sub' ? SpeakerType.SubRear : NC;
}

export function kindOf(type: SpeakerType | string): SpeakerKind {
  const base = speakerCategory(type);
  const found = (Object.keys(KIND_BASE) as Array<Exclude<SpeakerKind, 'none'>>).find((k) => KIND_BASE[k] === base);
  return found ?? 'none';
}

export function positionOf(type: SpeakerType | string): SpeakerPosition | null {
  const kind = kindOf(type);
  if (kind === 'none') return null;
  const rest = String(type).slice(KIND_BASE[kind].length);
  return positionsOf(kind).includes(rest as SpeakerPosition) ? (rest as SpeakerPosition) : null;
}

/** Where a newly typed output goes: its present position when the kind has it, else Rear (sub), FL (even) or FR (odd). */
export function defaultPosition(output: number, present: SpeakerPosition | null, kind: SpeakerKind): SpeakerPosition {
  if (present && positionsOf(kind).includes(present)) return present;
  if (kind === 'sub') return 'Rear';
  return output % 2 === 0 ? 'FL' : 'FR';
}

const partner = (o: number): number => (o % 2 === 0 ? o + 1 : o - 1);

function resetRoute(d: WizardDraft, o: number): void {
  d.routeConfigs[o] = { mode: 'auto', pairIdx: d.routeConfigs[o]?.pairIdx ?? 0 };
  d.customRows[o] = null;
}

const copy = (d: WizardDraft): WizardDraft => ({
  ...d,
  outputSpeakerTypes: [...d.outputSpeakerTypes],
  bridged: [...d.bridged],
  routeConfigs: d.routeConfigs.map((r) => ({ ...r })),
  customRows: d.customRows.map((r) => (r ? [...r] : null)),
  selectedPresetId: null,
});

export function setSpeakerKind(d: WizardDraft, ctx: DraftContext, o: number, kind: SpeakerKind): WizardDraft {
  if (ctx.reserved.has(o) || o >= d.outputSpeakerTypes.length) return d;
  const before = d.outputSpeakerTypes[o];
  if (kindOf(before) === kind) return d;
  const next = copy(d);
  const type = kind === 'none' ? NC : speakerTypeOf(kind, defaultPosition(o, positionOf(before), kind));
  next.outputSpeakerTypes[o] = type;
  resetRoute(next, o);
  if (d.bridged[o] === BridgeMode.First) {
    const p = partner(o);
    if (kind === 'none') {
      next.bridged[o] = BridgeMode.None;
      next.bridged[p] = BridgeMode.None;
      next.outputSpeakerTypes[p] = NC;
      resetRoute(next, p);
    } else next.outputSpeakerTypes[p] = type;
  }
  return next;
}

export function setPosition(d: WizardDraft, ctx: DraftContext, o: number, position: SpeakerPosition): WizardDraft {
  const kind = kindOf(d.outputSpeakerTypes[o]);
  if (ctx.reserved.has(o) || !positionsOf(kind).includes(position)) return d;
  const type = speakerTypeOf(kind, position);
  if (type === d.outputSpeakerTypes[o]) return d;
  const next = copy(d);
  next.outputSpeakerTypes[o] = type;
  resetRoute(next, o);
  if (d.bridged[o] === BridgeMode.First) next.outputSpeakerTypes[partner(o)] = type;
  return next;
}

/** Whether an even output may run in parallel with the next one. */
export const canParallel = (d: WizardDraft, ctx: DraftContext, o: number): boolean =>
  o % 2 === 0 &&
  o + 1 < d.outputSpeakerTypes.length &&
  ctx.bridgePairs.includes(o) &&
  !ctx.reserved.has(o) &&
  !ctx.reserved.has(o + 1) &&
  d.outputSpeakerTypes[o] !== NC;

export function setParallel(d: WizardDraft, ctx: DraftContext, o: number, on: boolean): WizardDraft {
  const odd = o + 1;
  if (!on) {
    if (d.bridged[o] === BridgeMode.None && d.bridged[odd] === BridgeMode.None) return d;
    const next = copy(d);
    next.bridged[o] = BridgeMode.None;
    next.bridged[odd] = BridgeMode.None;
    resetRoute(next, odd);
    return next;
  }
  if (!canParallel(d, ctx, o)) return d;
  const next = copy(d);
  const type = d.outputSpeakerTypes[o];
  next.outputSpeakerTypes[odd] = type;
  const earlierSameKind = d.bridged.some(
    (b, i) => i < o && b === BridgeMode.First && kindOf(d.outputSpeakerTypes[i]) === kindOf(type),
  );
  if (earlierSameKind) {
    next.bridged[odd] = BridgeMode.First;
    next.bridged[o] = BridgeMode.Second;
    next.routeConfigs[odd] = { ...d.routeConfigs[o] };
    next.customRows[odd] = d.customRows[o] ? [...d.customRows[o]] : null;
    resetRoute(next, o);
  } else {
    next.bridged[o] = BridgeMode.First;
    next.bridged[odd] = BridgeMode.Second;
    resetRoute(next, odd);
  }
  return next;
}

/** Exchanges First and Second of the pair at `even`, with their routes. */
export function swapPrimary(d: WizardDraft, even: number): WizardDraft {
  const odd = even + 1;
  if (d.bridged[even] === BridgeMode.None || d.bridged[odd] === undefined) return d;
  const next = copy(d);
  next.bridged[even] = d.bridged[odd];
  next.bridged[odd] = d.bridged[even];
  next.routeConfigs[even] = { ...d.routeConfigs[odd] };
  next.routeConfigs[odd] = { ...d.routeConfigs[even] };
  next.customRows[even] = d.customRows[odd] ? [...d.customRows[odd]] : null;
  next.customRows[odd] = d.customRows[even] ? [...d.customRows[even]] : null;
  return next;
}

/** The first output of an incomplete parallel pair, or null. */
export function brokenPair(d: WizardDraft): number | null {
  for (let o = 0; o < d.bridged.length; o++) {
    const b = d.bridged[o];
    if (b === BridgeMode.None) continue;
    const p = partner(o);
    const want = b === BridgeMode.First ? BridgeMode.Second : BridgeMode.First;
    if (p >= d.bridged.length || d.bridged[p] !== want || d.outputSpeakerTypes[p] !== d.outputSpeakerTypes[o]) return o;
  }
  return null;
}

/** An output that gets a speaker and a route (not off, not the second of a pair, not reserved). */
export const usedOutput = (d: WizardDraft, ctx: DraftContext, o: number): boolean =>
  !ctx.reserved.has(o) && d.outputSpeakerTypes[o] !== NC && d.bridged[o] !== BridgeMode.Second;

// ── Routing ─────────────────────────────────────────────────────────────────

const toCatalogueType = (t: DraftAnalogType | null) => (t === null ? null : catalogueType(t));

/** The inputs the routing shows, by input mode and assignment. */
export function visibleInputs(d: WizardDraft, ctx: DraftContext): RoutingInput[] {
  return routingInputs({
    inputs: ctx.inputs.filter((c) => c.index < ctx.inCount),
    inputMode: d.inputMode,
    analogType: toCatalogueType(d.analogType),
    modelAnalogInputs: ctx.analogCount,
    inputLabels: d.inputLabels ? d.inputLabels.map((l) => l ?? '—') : null,
    slaveBusInputs: ctx.role === 'slave' ? ctx.busInputs : undefined,
  }).filter(
    (i) => ctx.inputs.find((c) => c.index === i.index)?.inputType !== InputType.Analog || usableInput(ctx, i.index),
  );
}

export interface InputPair {
  left: number;
  right: number | null;
  /** "IN 1-2", "IN 3", "DIG L-R", "A2B IN L-R". */
  label: string;
}

export function inputPairs(d: WizardDraft, ctx: DraftContext): InputPair[] {
  const shown = visibleInputs(d, ctx);
  const analog = shown.filter((i) => i.kind === 'analog').map((i) => i.index);
  const digital = shown.filter((i) => i.kind !== 'analog').map((i) => i.index);
  const out: InputPair[] = [];
  const bases = [...new Set(analog.map((i) => i - (i % 2)))];
  for (const base of bases) {
    const members = analog.filter((i) => i - (i % 2) === base);
    const [left, right = null] = members;
    out.push({ left, right, label: right === null ? `IN ${left + 1}` : `IN ${left + 1}-${right + 1}` });
  }
  for (let k = 0; k < digital.length; k += 2)
    out.push({
      left: digital[k],
      right: digital[k + 1] ?? null,
      label: ctx.role === 'slave' ? 'A2B IN L-R' : 'DIG L-R',
    });
  return out;
}

const sumGroup = (kind: RoutingInput['kind']): 'analog' | 'digital' => (kind === 'analog' ? 'analog' : 'digital');

/** An output's weight per input (length inCount). */
export function routingRow(d: WizardDraft, ctx: DraftContext, o: number): number[] {
  const row = Array.from({ length: ctx.inCount }, () => 0);
  if (!usedOutput(d, ctx, o)) return row;
  const route = d.routeConfigs[o] ?? { mode: 'auto', pairIdx: 0 };
  const shown = visibleInputs(d, ctx);
  const pair = inputPairs(d, ctx)[route.pairIdx];
  switch (route.mode) {
    case 'off':
      return row;
    case 'custom':
      return row.map((_, i) => d.customRows[o]?.[i] ?? 0);
    case 'auto': {
      const map = defaultWizardRouting(
        [{ index: o, speakerType: d.outputSpeakerTypes[o], active: true }],
        shown,
        d.inputMode,
        d.inputLabels ? d.inputLabels.map((l) => l ?? '—') : null,
      );
      for (const [i, w] of Object.entries(map[o] ?? {})) if (Number(i) < row.length) row[Number(i)] = w;
      return row;
    }
    case 'sum':
      for (const group of ['analog', 'digital'] as const) {
        const members = shown.filter((i) => sumGroup(i.kind) === group);
        for (const m of members) row[m.index] = Math.floor(100 / members.length);
      }
      return row;
    case 'L':
      if (pair) row[pair.left] = 100;
      return row;
    case 'R':
      if (pair?.right != null) row[pair.right] = 100;
      return row;
    case 'L+R':
      if (pair && pair.right != null) {
        row[pair.left] = 50;
        row[pair.right] = 50;
      } else if (pair) row[pair.left] = 100;
      return row;
  }
}

export interface RowSums {
  analog: number;
  digital: number;
}

export function rowSums(d: WizardDraft, ctx: DraftContext, o: number): RowSums {
  const row = routingRow(d, ctx, o);
  const sums = { analog: 0, digital: 0 };
  for (const i of visibleInputs(d, ctx)) if (row[i.index] > 0) sums[sumGroup(i.kind)] += row[i.index];
  return sums;
}

/** A used output whose route is not OFF but that no shown input feeds. */
export function silentOutput(d: WizardDraft, ctx: DraftContext, o: number): boolean {
  if (!usedOutput(d, ctx, o) || d.routeConfigs[o]?.mode === 'off') return false;
  const row = routingRow(d, ctx, o);
  return !visibleInputs(d, ctx).some((i) => row[i.index] > 0);
}

export function setRouteMode(
  d: WizardDraft,
  ctx: DraftContext,
  o: number,
  mode: RouteMode,
  pairIdx?: number,
): WizardDraft {
  const next = copy(d);
  next.selectedPresetId = d.selectedPresetId;
  const pairs = inputPairs(d, ctx).length;
  let idx = pairIdx ?? d.routeConfigs[o].pairIdx;
  if ((mode === 'L' || mode === 'R' || mode === 'L+R') && (idx < 0 || idx >= pairs)) idx = 0;
  if (mode === 'custom' && d.routeConfigs[o].mode !== 'custom') next.customRows[o] = routingRow(d, ctx, o);
  next.routeConfigs[o] = { mode, pairIdx: idx };
  return next;
}

export function setWeight(d: WizardDraft, ctx: DraftContext, o: number, input: number, value: number): WizardDraft {
  const row = routingRow(d, ctx, o);
  if (input < 0 || input >= row.length) return d;
  row[input] = clampWeight(value);
  const next = copy(d);
  next.selectedPresetId = d.selectedPresetId;
  next.routeConfigs[o] = { ...d.routeConfigs[o], mode: 'custom' };
  next.customRows[o] = row;
  return next;
}

/** FIX: an overloaded group (analog or digital) gets equal shares of 100 % on its positive inputs. */
export function fixRow(d: WizardDraft, ctx: DraftContext, o: number): WizardDraft {
  const row = routingRow(d, ctx, o);
  const shown = visibleInputs(d, ctx);
  for (const group of ['analog', 'digital'] as const) {
    const positive = shown.filter((i) => sumGroup(i.kind) === group && row[i.index] > 0);
    const sum = positive.reduce((s, i) => s + row[i.index], 0);
    if (sum > 100) for (const i of positive) row[i.index] = Math.floor(100 / positive.length);
  }
  const next = copy(d);
  next.selectedPresetId = d.selectedPresetId;
  next.routeConfigs[o] = { ...d.routeConfigs[o], mode: 'custom' };
  next.customRows[o] = row;
  return next;
}

/** Entering the routing with a seeded routing: digital columns nobody uses are filled from the automatic routing. */
export function seedDigitalColumns(d: WizardDraft, ctx: DraftContext): WizardDraft {
  if (!d.seededRouting) return d;
  const custom = d.routeConfigs
    .map((r, o) => o)
    .filter((o) => d.routeConfigs[o].mode === 'custom' && usedOutput(d, ctx, o));
  const digital = visibleInputs(d, ctx).filter((i) => i.kind !== 'analog');
  const next = copy(d);
  next.selectedPresetId = d.selectedPresetId;
  let changed = false;
  for (const input of digital) {
    if (custom.some((o) => (d.customRows[o]?.[input.index] ?? 0) > 0)) continue;
    for (const o of custom) {
      const auto = routingRow(
        { ...d, routeConfigs: d.routeConfigs.map((r, k) => (k === o ? { ...r, mode: 'auto' } : r)) },
        ctx,
        o,
      );
      if (auto[input.index] > 0) {
        const row = next.customRows[o] ?? Array.from({ length: ctx.inCount }, () => 0);
        row[input.index] = auto[input.index];
        next.customRows[o] = row;
        changed = true;
      }
    }
  }
  return changed ? next : d;
}

/** What FINISH writes as routing: for each used output, the weight of every shown input. */
export function routingMatrixOf(d: WizardDraft, ctx: DraftContext): RoutingMap {
  const shown = visibleInputs(d, ctx);
  const map: RoutingMap = {};
  for (let o = 0; o < ctx.outCount; o++) {
    if (!usedOutput(d, ctx, o)) continue;
    const row = routingRow(d, ctx, o);
    map[o] = Object.fromEntries(shown.map((i) => [i.index, row[i.index]]));
  }
  return map;
}

// ── Steps ───────────────────────────────────────────────────────────────────

export type MobileStepId =
  | 'start'
  | 'input-type'
  | 'analog-config'
  | 'layout'
  | 'speakers'
  | 'sensitivity'
  | 'input-eq'
  | 'input-timing'
  | 'routing'
  | 'done';

export const STEP_LABEL_KEYS: Readonly<Record<MobileStepId, string>> = {
  start: 'mobile.wizard.step.start',
  'input-type': 'mobile.wizard.step.input',
  'analog-config': 'mobile.wizard.step.analog',
  layout: 'mobile.wizard.step.layout',
  speakers: 'mobile.wizard.step.speakers',
  sensitivity: 'mobile.wizard.step.levels',
  'input-eq': 'mobile.wizard.step.inputEq',
  'input-timing': 'mobile.wizard.step.inputTiming',
  routing: 'mobile.wizard.step.routing',
  done: 'mobile.wizard.step.done',
};

/** The steps of this draft; the input measurements only when they can run and the level step is not skipped. */
export function mobileWizardSteps(d: WizardDraft, measurementPossible: boolean): MobileStepId[] {
  const steps: MobileStepId[] = ['start', 'input-type'];
  const digital = d.inputMode === 'digital';
  if (!digital) steps.push('analog-config');
  if (d.mode === 'new' && !d.cableTreeId) steps.push('layout');
  if (!d.selectedPresetId && !d.cableTreeId) steps.push('speakers');
  if (!digital) {
    steps.push('sensitivity');
    if (measurementPossible && d.sensitivityMode !== 'skip') steps.push('input-eq', 'input-timing');
  }
  steps.push('routing', 'done');
  return steps;
}

/** The current step when the list changed under it: itself when still listed, else the list's last. */
export const settleStep = (steps: readonly MobileStepId[], current: MobileStepId): MobileStepId =>
  steps.includes(current) ? current : steps[steps.length - 1];

export interface StepFacts {
  /** Automatic level: the calibration finished for every connected input. */
  calibrationDone?: boolean;
  /** Input EQ / timing: a measured draft exists or the run awaits NEXT. */
  measurementReady?: boolean;
}

/** Why NEXT is locked on a step (a text key), or null when the step is answered. */
export function stepLock(d: WizardDraft, step: MobileStepId, facts: StepFacts = {}): string | null {
  switch (step) {
    case 'input-type':
      return d.inputMode ? null : 'mobile.wizard.lockReason.inputType';
    case 'analog-config':
      if (!d.analogType) return 'mobile.wizard.lockReason.analogType';
      return d.inputLabels?.some((l) => !!l) ? null : 'mobile.wizard.lockReason.analogAssign';
    case 'layout':
      return d.layoutChosen ? null : 'mobile.wizard.lockReason.layout';
    case 'speakers':
      return brokenPair(d) === null ? null : 'mobile.wizard.lockReason.brokenPair';
    case 'sensitivity':
      if (!d.sensitivityMode) return 'mobile.wizard.lockReason.levelMode';
      return d.sensitivityMode === 'automatic' && !facts.calibrationDone
        ? 'mobile.wizard.lockReason.calibration'
        : null;
    case 'input-eq':
    case 'input-timing':
      return facts.measurementReady ? null : 'mobile.wizard.lockReason.measure';
    default:
      return null;
  }
}

// ── FINISH ──────────────────────────────────────────────────────────────────

/** Edit mode: outputs whose base speaker type changed. */
export function changedOutputs(d: WizardDraft): number[] {
  if (d.mode !== 'edit' || !d.origBaseTypes) return [];
  const out: number[] = [];
  d.outputSpeakerTypes.forEach((t, o) => {
    const before = d.origBaseTypes?.[o] ?? 'NotConnected';
    const now = speakerCategory(t);
    if (now !== 'NotConnected' && before !== now && d.bridged[o] !== BridgeMode.Second) out.push(o);
  });
  return out;
}

export function setKeepTuning(d: WizardDraft, outputs: readonly number[], keep: boolean): WizardDraft {
  const set = new Set(d.keepTuning);
  for (const o of outputs)
    if (keep) set.add(o);
    else set.delete(o);
  return { ...d, keepTuning: [...set].sort((a, b) => a - b) };
}

/** The channels whose tuning FINISH resets: changed and not kept, with the partner of a parallel pair's first. */
export function resetChannels(d: WizardDraft): Set<number> {
  const out = new Set<number>();
  for (const o of changedOutputs(d)) {
    if (d.keepTuning.includes(o)) continue;
    out.add(o);
    if (d.bridged[o] === BridgeMode.First) out.add(partner(o));
  }
  return out;
}

export interface FinishOptions {
  steps: readonly MobileStepId[];
  a2bMode: A2bMode;
  writeRole: boolean;
  /** The firmware sets the input phase. */
  inputPhase: boolean;
}

/** What FINISH hands to the wizard's write. */
export function finishArgs(d: WizardDraft, ctx: DraftContext, o: FinishOptions): FinalizeArgs {
  const levels = d.sensitivityMode === 'automatic' || d.sensitivityMode === 'manual';
  return {
    speakerConfig: {
      channels: d.outputSpeakerTypes.map((speakerType, i) => ({ speakerType, bridged: d.bridged[i] })),
      aliases: [],
    },
    inputConfig: levels ? { attenuations: [...d.attenuations] } : null,
    inputLabels: d.inputMode === 'digital' ? null : (d.inputLabels ?? null),
    inputMode: d.inputMode,
    analogType: toCatalogueType(d.analogType),
    inputLinearization: o.steps.includes('input-eq') ? d.inputLinearization : null,
    inputDelays: o.steps.includes('input-timing') ? d.inputDelays : null,
    inputPhases: o.steps.includes('input-timing') && o.inputPhase ? d.inputPhases : null,
    routingMatrix: routingMatrixOf(d, ctx),
    a2bMode: o.a2bMode,
    writeA2BRole: o.writeRole,
    editMode: d.mode === 'edit',
    resetChannels: resetChannels(d),
  };
}

/** Connected non-reserved outputs, and the speakers among them (a parallel pair is one). */
export function speakerCounts(d: WizardDraft, ctx: DraftContext): { outputs: number; speakers: number; total: number } {
  let outputs = 0;
  let speakers = 0;
  d.outputSpeakerTypes.forEach((t, o) => {
    if (ctx.reserved.has(o) || t === NC) return;
    outputs++;
    if (d.bridged[o] !== BridgeMode.Second) speakers++;
  });
  return { outputs, speakers, total: ctx.outCount - ctx.reserved.size };
}

/** Whether the draft differs from the one the page started with (leaving then asks). */
export const draftChanged = (a: WizardDraft, b: WizardDraft): boolean => JSON.stringify(a) !== JSON.stringify(b);
