/**
 * Which output pairs may run bridged (parallel) on which model, how bridge
 * codes are checked and cleaned, and how a bridge is undone.
 */
import { BridgeMode, ChannelGroup, DeviceModel, DeviceRole, LinkType, SpeakerType, type ModelSpec } from '@/catalog';

/** Outputs that can be bridged: 0..9, pairs 0..4. */
export const BRIDGE_OUTPUTS = 10;
export const BRIDGE_PAIRS = BRIDGE_OUTPUTS / 2;

export type PairBridgeState = 'invalid' | 'evenSource' | 'oddSource' | 'own';

export interface BridgeOutput {
  bridged: BridgeMode | string;
  speakerType: SpeakerType | string;
  delayGroup: ChannelGroup | string;
  linkType?: number;
}

const MODE_CODE: Record<string, number> = { [BridgeMode.None]: 0, [BridgeMode.First]: 1, [BridgeMode.Second]: 2 };
export const bridgeCodeOf = (mode: BridgeMode | string | undefined): number => MODE_CODE[mode ?? BridgeMode.None] ?? 0;

export function bridgePairState(even: number, odd: number): PairBridgeState {
  if (even > 2 || odd > 2 || even < 0 || odd < 0) return 'invalid';
  if (even === odd && even !== 0) return 'invalid';
  if (even === 1 && odd === 2) return 'evenSource';
  if (even === 2 && odd === 1) return 'oddSource';
  return 'own';
}

/** Allowed-pair mask of a model: all five pairs on the QZ Grand, pairs 0 and 1 elsewhere. */
export const bridgePairMask = (model: DeviceModel | number): number => (model === DeviceModel.QZ_GRAND ? 31 : 3);

export function isPairBridgeAllowed(model: DeviceModel | number, pair: number): boolean {
  return Number.isInteger(pair) && pair >= 0 && pair < BRIDGE_PAIRS && (bridgePairMask(model) & (1 << pair)) !== 0;
}

export function allowedBridgeChannels(model: DeviceModel | number): number[] {
  return Array.from({ length: BRIDGE_PAIRS }, (_, p) => p)
    .filter((p) => isPairBridgeAllowed(model, p))
    .map((p) => 2 * p);
}

const pairCodes = (codes: readonly number[], p: number): [number, number] => [codes[2 * p] ?? 0, codes[2 * p + 1] ?? 0];

export function validateBridgeCodes(model: DeviceModel | number, codes: readonly number[]): boolean {
  for (let p = 0; p < BRIDGE_PAIRS; p++) {
    const [a, b] = pairCodes(codes, p);
    if (bridgePairState(a, b) === 'invalid') return false;
    if ((a !== 0 || b !== 0) && !isPairBridgeAllowed(model, p)) return false;
  }
  return true;
}

/** Zeroes every pair that has a code set and is invalid or not allowed; returns the mask of the pairs zeroed. */
export function sanitizeBridgeCodes(model: DeviceModel | number, codes: number[]): number {
  let zeroed = 0;
  for (let p = 0; p < BRIDGE_PAIRS; p++) {
    const [a, b] = pairCodes(codes, p);
    if (a === 0 && b === 0) continue;
    if (bridgePairState(a, b) === 'invalid' || !isPairBridgeAllowed(model, p)) {
      codes[2 * p] = 0;
      codes[2 * p + 1] = 0;
      zeroed |= 1 << p;
    }
  }
  return zeroed;
}

const specAllows = (spec: ModelSpec, even: number): boolean =>
  spec.outputs.bridgeable && spec.outputs.bridgePairs.includes(even);

/** The ten codes of outputs 0..9, with every pair cleared that is invalid or that the model spec does not allow. */
export function bridgeCodesFor(outputs: readonly BridgeOutput[], spec: ModelSpec): number[] {
  const codes = Array.from({ length: BRIDGE_OUTPUTS }, (_, i) => bridgeCodeOf(outputs[i]?.bridged));
  for (let even = 0; even < BRIDGE_OUTPUTS; even += 2) {
    const [a, b] = [codes[even], codes[even + 1]];
    if (a === 0 && b === 0) continue;
    if (bridgePairState(a, b) === 'invalid' || !specAllows(spec, even)) {
      codes[even] = 0;
      codes[even + 1] = 0;
    }
  }
  return codes;
}

const bridged = (o: BridgeOutput | undefined): boolean => !!o && o.bridged !== BridgeMode.None;

/** Even indexes (over the whole list) of pairs with either half bridged that the model spec does not allow. */
export function bridgedPairsNotAllowed(outputs: readonly BridgeOutput[], spec: ModelSpec): number[] {
  const out: number[] = [];
  for (let even = 0; even < outputs.length; even += 2) {
    if ((bridged(outputs[even]) || bridged(outputs[even + 1])) && !specAllows(spec, even)) out.push(even);
  }
  return out;
}

function clearPairs<T extends BridgeOutput>(outputs: T[], pairs: readonly number[]): void {
  for (const even of pairs) {
    for (const i of [even, even + 1]) if (outputs[i]) outputs[i].bridged = BridgeMode.None;
  }
}

export function clearDisallowedBridges<T extends BridgeOutput>(outputs: T[], spec: ModelSpec): number[] {
  const pairs = bridgedPairsNotAllowed(outputs, spec);
  clearPairs(outputs, pairs);
  return pairs;
}

/** Clears and returns every bridged pair that is invalid or not allowed by the model spec. */
export function clearInvalidBridges<T extends BridgeOutput>(outputs: T[], spec: ModelSpec): number[] {
  const pairs: number[] = [];
  for (let even = 0; even < outputs.length; even += 2) {
    if (!bridged(outputs[even]) && !bridged(outputs[even + 1])) continue;
    const state = bridgePairState(bridgeCodeOf(outputs[even]?.bridged), bridgeCodeOf(outputs[even + 1]?.bridged));
    if (state === 'invalid' || !specAllows(spec, even)) pairs.push(even);
  }
  clearPairs(outputs, pairs);
  return pairs;
}

export function sourcedPairsNotAllowed(outputs: readonly BridgeOutput[], spec: ModelSpec): number[] {
  const out: number[] = [];
  for (let even = 0; even < outputs.length; even += 2) {
    const state = bridgePairState(bridgeCodeOf(outputs[even]?.bridged), bridgeCodeOf(outputs[even + 1]?.bridged));
    if ((state === 'evenSource' || state === 'oddSource') && !specAllows(spec, even)) out.push(even);
  }
  return out;
}

export function secondHalvesOf(outputs: readonly BridgeOutput[], evens: readonly number[]): number[] {
  return evens.flatMap((even) => [even, even + 1]).filter((i) => outputs[i]?.bridged === BridgeMode.Second);
}

export function disconnectOutputs<T extends BridgeOutput>(outputs: T[], channels: readonly number[]): void {
  for (const i of channels) {
    const o = outputs[i];
    if (!o) continue;
    o.speakerType = SpeakerType.NotConnected;
    o.delayGroup = ChannelGroup.None;
  }
}

export function a2bReservedOutputs(spec: ModelSpec, role: DeviceRole | string): Set<number> {
  return role === DeviceRole.Master ? new Set(spec.a2b?.outputIndices ?? []) : new Set();
}

/**
 * For every pair in which a channel is bridged, channels with link bits get
 * `LinkType.None` in the list; returns the indexes changed (nothing is sent).
 */
export function clearParallelPairLinks<T extends BridgeOutput>(outputs: T[]): number[] {
  const changed: number[] = [];
  for (let even = 0; even < outputs.length; even += 2) {
    if (!bridged(outputs[even]) && !bridged(outputs[even + 1])) continue;
    for (const i of [even, even + 1]) {
      const o = outputs[i];
      if (o && o.linkType) {
        o.linkType = LinkType.None;
        changed.push(i);
      }
    }
  }
  return changed;
}

/** What `turnParallelOn` and `turnParallelOff` need of the engine. */
export interface ParallelOffEngine {
  queue: { runHardwareWriteGroup<T>(label: string, build: () => T, options?: { silentAbort?: boolean }): Promise<T> };
  setOutputOutputSpeakerType(ch: number, type: SpeakerType): void;
  setOutputBridged(ch: number, mode: BridgeMode): Promise<void>;
}

/**
 * One hardware write group that runs a pair in parallel: the slave first takes
 * the primary's speaker type when given, then the primary becomes the first
 * half and the slave the second.
 */
export function turnParallelOn(
  engine: ParallelOffEngine,
  plan: { primary: number; slave: number; slaveType?: SpeakerType | string },
): Promise<void> {
  const even = plan.primary & ~1;
  return engine.queue.runHardwareWriteGroup('parallel:on', () => {
    if (plan.slaveType) engine.setOutputOutputSpeakerType(plan.slave, plan.slaveType as SpeakerType);
    for (const ch of [even, even + 1])
      void engine
        .setOutputBridged(ch, ch === plan.primary ? BridgeMode.First : BridgeMode.Second)
        .catch(() => undefined);
  });
}

/** One hardware write group that disconnects the given channel and takes both halves out of parallel mode. */
export function turnParallelOff(engine: ParallelOffEngine, even: number, disconnect: number): Promise<void> {
  return engine.queue.runHardwareWriteGroup('parallel:off', () => {
    engine.setOutputOutputSpeakerType(disconnect, SpeakerType.NotConnected);
    void engine.setOutputBridged(even, BridgeMode.None).catch(() => undefined);
    void engine.setOutputBridged(even + 1, BridgeMode.None).catch(() => undefined);
  });
}
