/**
 * The routing the wizard proposes: which input feeds which output by the
 * speaker types on both sides, and how a starting matrix (EDIT mode or a
 * cable tree) is merged with those defaults.
 */
import { BridgeMode, InputType, SpeakerType, inputSourceCategory, speakerCategory } from '@/catalog';
import type { AnalogType, RoutingMap, SpeakerChannel } from './catalogues';
import type { InputMode } from './steps';

export interface RoutingOutput {
  index: number;
  speakerType: SpeakerType | string;
  active: boolean;
}

export interface RoutingInput {
  index: number;
  kind: 'analog' | 'digital' | 'a2b' | 'sym';
}

export function routingOutputs(channels: readonly SpeakerChannel[], outputCount: number): RoutingOutput[] {
  return Array.from({ length: outputCount }, (_, index) => {
    const c = channels[index] ?? { speakerType: SpeakerType.NotConnected, bridged: BridgeMode.None };
    return {
      index,
      speakerType: c.speakerType,
      active: c.speakerType !== SpeakerType.NotConnected && c.bridged !== BridgeMode.Second,
    };
  });
}

const KIND: Record<string, RoutingInput['kind']> = {
  [InputType.Analog]: 'analog',
  [InputType.Digital]: 'digital',
  [InputType.A2B]: 'a2b',
  [InputType.Sym]: 'sym',
};

/** The inputs the routing step shows. */
export function routingInputs(input: {
  inputs: ReadonlyArray<{ index: number; inputType: InputType | string }>;
  inputMode: InputMode | null;
  analogType: AnalogType | null;
  modelAnalogInputs: number;
  inputLabels: ReadonlyArray<string | null> | null;
  slaveBusInputs?: readonly number[];
}): RoutingInput[] {
  const usable = Math.min(input.analogType === 'rca' ? 8 : 10, input.modelAnalogInputs);
  const out: RoutingInput[] = [];
  for (const c of input.inputs) {
    const kind = input.slaveBusInputs?.includes(c.index) ? 'a2b' : (KIND[c.inputType] ?? 'analog');
    if (c.inputType === InputType.Analog) {
      if (input.inputMode === 'digital' || c.index >= usable) continue;
      if (input.inputLabels) {
        const label = input.inputLabels[c.index];
        if (!label || label === '—') continue;
      }
      out.push({ index: c.index, kind });
    } else if (input.inputMode !== 'analog') out.push({ index: c.index, kind });
  }
  return out;
}

const endsFront = (t: string) => t.endsWith('FL') || t.endsWith('FR') || t.endsWith('Rureri');
const endsRear = (t: string) => t.endsWith('RL') || t.endsWith('RR');
const isCentre = (t: string) => t.endsWith('Rureri') || t.endsWith('Mono');
const leftOut = (t: string) => t.endsWith('FL') || t.endsWith('RL');
const rightOut = (t: string) => t.endsWith('FR') || t.endsWith('RR');

function feeds(inputBase: string, outputBase: string): boolean {
  if (inputBase === outputBase) return true;
  if (inputBase === 'Component') return outputBase === 'Tweeter' || outputBase === 'Midrange';
  if (inputBase === 'FullRange') return outputBase !== 'Sub';
  return false;
}

function setCell(m: RoutingMap, o: number, i: number, w: number): void {
  (m[o] ??= {})[i] = w;
}

const rowEmpty = (m: RoutingMap, o: number): boolean => !Object.values(m[o] ?? {}).some((w) => w > 0);

function pairPattern(m: RoutingMap, out: RoutingOutput, a: number | undefined, b: number | undefined): void {
  const t = String(out.speakerType);
  const sub = speakerCategory(t) === 'Sub';
  if (!sub && leftOut(t) && a !== undefined) setCell(m, out.index, a, 100);
  else if (!sub && rightOut(t) && b !== undefined) setCell(m, out.index, b, 100);
  else {
    if (a !== undefined) setCell(m, out.index, a, 50);
    if (b !== undefined) setCell(m, out.index, b, 50);
  }
}

/** The wizard's default routing of the shown inputs to the active outputs. */
export function defaultWizardRouting(
  outputs: readonly RoutingOutput[],
  inputs: readonly RoutingInput[],
  inputMode: InputMode | null,
  inputLabels: ReadonlyArray<string | null> | null,
): RoutingMap {
  const m: RoutingMap = {};
  const active = outputs.filter((o) => o.active);
  for (const o of outputs) m[o.index] = {};
  const analog = inputs.filter((i) => i.kind === 'analog');
  const digital = inputs.filter((i) => i.kind === 'digital');
  let usable = 0;
  for (const input of analog) {
    const label = inputLabels?.[input.index];
    if (!label || label === '—') continue;
    const base = inputSourceCategory(label);
    if (base === 'NotConnected' || base === 'Aux' || base === 'Digital') continue;
    usable++;
    const front = !endsRear(label) && !isCentre(label);
    for (const out of active) {
      const t = String(out.speakerType);
      const outBase = speakerCategory(t);
      if (!feeds(base, outBase)) continue;
      if (base === 'FullRange') {
        if (front && !isCentre(label) && endsRear(t)) continue;
        if (endsRear(label) && endsFront(t)) continue;
      }
      if (isCentre(label)) setCell(m, out.index, input.index, 50);
      else if (label.endsWith('L')) {
        if (leftOut(t)) setCell(m, out.index, input.index, 100);
      } else if (label.endsWith('R')) {
        if (rightOut(t)) setCell(m, out.index, input.index, 100);
      }
    }
  }
  for (const out of active)
    if (speakerCategory(String(out.speakerType)) === 'Sub' && rowEmpty(m, out.index)) {
      if (analog[0]) setCell(m, out.index, analog[0].index, 50);
      if (analog[1]) setCell(m, out.index, analog[1].index, 50);
    }
  if (inputMode === 'digital' || inputMode === 'both')
    for (const out of active) pairPattern(m, out, digital[0]?.index, digital[1]?.index);
  if (usable === 0 && inputMode !== 'digital')
    for (const out of active) pairPattern(m, out, analog[0]?.index, analog[1]?.index);
  return m;
}

/** Merges a starting matrix (EDIT mode or a cable tree) with the defaults. */
export function startRouting(
  defaults: RoutingMap,
  start: RoutingMap | null,
  outputs: readonly RoutingOutput[],
  inputs: readonly RoutingInput[],
  needsDefaults: ReadonlySet<number>,
): RoutingMap {
  if (!start) return defaults;
  const m: RoutingMap = {};
  for (const o of outputs) m[o.index] = {};
  const kept = outputs.filter((o) => o.active && !needsDefaults.has(o.index));
  for (const o of kept) m[o.index] = { ...(start[o.index] ?? {}) };
  for (const input of inputs.filter((i) => i.kind === 'digital')) {
    const used = kept.some((o) => (m[o.index][input.index] ?? 0) > 0);
    if (used) continue;
    for (const o of kept) {
      const w = defaults[o.index]?.[input.index];
      if (w) m[o.index][input.index] = w;
    }
  }
  for (const o of outputs) if (o.active && needsDefaults.has(o.index)) m[o.index] = { ...(defaults[o.index] ?? {}) };
  return m;
}
