import { DeviceFamily, DeviceModel } from './ids';

/** Flags a device reports about optional firmware behaviour. */
export type DeviceFlag = 'outputParallelMap';

/** Bits of the QZ firmware-features byte and the flag each one stands for. */
const FEATURE_BITS: ReadonlyArray<readonly [number, DeviceFlag]> = [[1, 'outputParallelMap']];

/** The flag names whose bits are set in a firmware-features byte (missing counts as 0). */
export function deviceFlagsFromFeatures(features: number | null | undefined): ReadonlySet<DeviceFlag> {
  const byte = typeof features === 'number' && Number.isFinite(features) ? features : 0;
  const flags = new Set<DeviceFlag>();
  for (const [bit, flag] of FEATURE_BITS) {
    if ((byte & bit) !== 0) flags.add(flag);
  }
  return flags;
}

export interface ChannelBlock {
  readonly count: number;
  /** EQ bands per channel. */
  readonly eqBands: number;
  /** Channels of this block have crossovers. */
  readonly xover: boolean;
}

export interface OutputBlock extends ChannelBlock {
  readonly bridgeable: boolean;
  /** Even output indexes whose pair may be bridged. */
  readonly bridgePairs: readonly number[];
  /** The pair list that applies when the device reports the flag. */
  readonly bridgePairsWithFeature?: { readonly deviceFlag: DeviceFlag; readonly pairs: readonly number[] };
}

export interface A2bChannels {
  readonly outputIndices: readonly number[];
  readonly inputIndices: readonly number[];
}

/** Feature flags of a model definition. */
export interface ModelFeatures {
  hasSPDIF: boolean;
  hasBluetooth: boolean;
  hasUSBAudio: boolean;
  hasMicroSD: boolean;
  hasIR: boolean;
  hasPhaseOut: boolean;
  hasPerInputDelay: boolean;
  hasSignalGenerator: boolean;
  hasRTA: boolean;
  hasOTAUpdate: boolean;
  hasChannelLinking: boolean;
  hasFaderLevelLink: boolean;
  hasAnalogInputTypeToggle: boolean;
  biquadsPerMaster: number;
}

export interface ModelCapabilities extends Readonly<ModelFeatures> {
  readonly hasBridging: boolean;
  readonly presetCount: number;
  readonly outputChannels: number;
  readonly analogInputs: number;
  readonly digitalInputs: number;
  readonly biquadsPerInput: number;
  readonly biquadsPerOutput: number;
}

export interface ModelSpec {
  readonly id: DeviceModel;
  readonly name: string;
  readonly a2b?: A2bChannels;
  readonly outputs: OutputBlock;
  readonly analogInputs: ChannelBlock;
  readonly digitalInputs: ChannelBlock;
  readonly maxPresets: number;
  readonly protocol: { readonly version: 1 };
  readonly capabilities: ModelCapabilities;
}

export interface ModelDefinition {
  id: DeviceModel;
  name: string;
  a2b?: A2bChannels;
  outputs: OutputBlock;
  analogInputs: ChannelBlock;
  digitalInputs: ChannelBlock;
  maxPresets: number;
  features: Partial<ModelFeatures>;
}

const NO_FEATURES: ModelFeatures = {
  hasSPDIF: false,
  hasBluetooth: false,
  hasUSBAudio: false,
  hasMicroSD: false,
  hasIR: false,
  hasPhaseOut: false,
  hasPerInputDelay: false,
  hasSignalGenerator: false,
  hasRTA: false,
  hasOTAUpdate: false,
  hasChannelLinking: false,
  hasFaderLevelLink: false,
  hasAnalogInputTypeToggle: false,
  biquadsPerMaster: 0,
};

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const inner of Object.values(value as Record<string, unknown>)) deepFreeze(inner);
  }
  return value;
}

/** Builds a model spec from its definition (the definition's feature record is not kept). */
export function defineModelSpec(definition: ModelDefinition): ModelSpec {
  const { features, ...rest } = definition;
  const capabilities: ModelCapabilities = {
    ...NO_FEATURES,
    ...features,
    hasBridging: definition.outputs.bridgeable,
    presetCount: definition.maxPresets,
    outputChannels: definition.outputs.count,
    analogInputs: definition.analogInputs.count,
    digitalInputs: definition.digitalInputs.count,
    biquadsPerInput: definition.analogInputs.eqBands,
    biquadsPerOutput: definition.outputs.eqBands,
  };
  return deepFreeze({ ...rest, protocol: { version: 1 as const }, capabilities });
}

function outputs(
  count: number,
  eqBands: number,
  bridgePairs: number[] = [],
  extra: Partial<OutputBlock> = {},
): OutputBlock {
  return { count, eqBands, xover: true, bridgeable: bridgePairs.length > 0, bridgePairs, ...extra };
}

function inputs(count: number, eqBands: number): ChannelBlock {
  return { count, eqBands, xover: false };
}

const QZ_FEATURES: Partial<ModelFeatures> = {
  hasSPDIF: true,
  hasBluetooth: true,
  hasUSBAudio: true,
  hasIR: true,
  hasPhaseOut: true,
  hasPerInputDelay: true,
  hasSignalGenerator: true,
  hasRTA: true,
  hasOTAUpdate: true,
  hasChannelLinking: true,
  hasAnalogInputTypeToggle: true,
};

const DRAVO_K4TXE_FEATURES: Partial<ModelFeatures> = {
  hasSPDIF: true,
  hasUSBAudio: true,
  hasIR: true,
  hasPerInputDelay: true,
  hasSignalGenerator: true,
  hasOTAUpdate: true,
  hasFaderLevelLink: true,
  biquadsPerMaster: 21,
};

const DRAVO_K4TXE_3_FEATURES: Partial<ModelFeatures> = { ...DRAVO_K4TXE_FEATURES, hasPhaseOut: true };

const MORVIK_FEATURES: Partial<ModelFeatures> = {
  hasSPDIF: true,
  hasPhaseOut: true,
  hasRTA: true,
  hasOTAUpdate: true,
  hasFaderLevelLink: true,
};

/** The Quella model profiles the specifications are derived from. */
export interface QuellaModelProfile {
  readonly model: DeviceModel;
  readonly label: string;
  readonly outputs: number;
  readonly analogInputs: number;
  readonly standardInputEqBands: number;
  readonly outputEqBands: number;
  readonly digitalRoute: boolean;
}

function quellaProfile(
  model: DeviceModel,
  suffix: string,
  outs: number,
  ins: number,
  inEq: number,
  digital: boolean,
): QuellaModelProfile {
  return {
    model,
    label: `JWX Quella ${suffix}`,
    outputs: outs,
    analogInputs: ins,
    standardInputEqBands: inEq,
    outputEqBands: 31,
    digitalRoute: digital,
  };
}

export const QUELLA_MODEL_PROFILES: readonly QuellaModelProfile[] = deepFreeze([
  quellaProfile(DeviceModel.Quella_A1, 'A1', 6, 6, 15, false),
  quellaProfile(DeviceModel.Quella_A2, 'A2', 6, 6, 15, true),
  quellaProfile(DeviceModel.Quella_A3, 'A3', 8, 6, 15, true),
  quellaProfile(DeviceModel.Quella_A4, 'A4', 8, 6, 15, true),
  quellaProfile(DeviceModel.Quella_A5, 'A5', 10, 8, 31, true),
  quellaProfile(DeviceModel.Quella_A6, 'A6', 12, 8, 31, true),
  quellaProfile(DeviceModel.Quella_A7, 'A7', 12, 8, 31, true),
  quellaProfile(DeviceModel.Quella_A8, 'A8', 12, 6, 31, true),
  quellaProfile(DeviceModel.Quella_A9, 'A9', 12, 8, 31, true),
]);

function quellaSpec(profile: QuellaModelProfile): ModelSpec {
  return defineModelSpec({
    id: profile.model,
    name: profile.label,
    outputs: outputs(profile.outputs, profile.outputEqBands),
    analogInputs: inputs(profile.analogInputs, profile.standardInputEqBands),
    digitalInputs: inputs(2, profile.standardInputEqBands),
    maxPresets: 8,
    features: { hasSPDIF: profile.digitalRoute, hasPhaseOut: true },
  });
}

function dravoSpec(
  id: DeviceModel,
  chassis: string,
  eqBands: number,
  presets: number,
  features: Partial<ModelFeatures>,
): ModelSpec {
  return defineModelSpec({
    id,
    name: `ZUNO VOLA K6 (${chassis})`,
    outputs: outputs(8, eqBands),
    analogInputs: inputs(6, 0),
    digitalInputs: inputs(2, 0),
    maxPresets: presets,
    features,
  });
}

/** QZ model spec used for unidentified models. */
export const UNKNOWN_QZ_SPEC: ModelSpec = defineModelSpec({
  id: DeviceModel.Unknown,
  name: 'Unknown QZ',
  outputs: outputs(12, 30),
  analogInputs: inputs(10, 7),
  digitalInputs: inputs(2, 7),
  maxPresets: 4,
  features: {},
});

/** Dravo model spec used while the chassis is not identified. */
export const UNKNOWN_DRAVO_SPEC: ModelSpec = dravoSpec(DeviceModel.Unknown, 'unknown chassis', 0, 0, {});

const SPECS: ReadonlyMap<DeviceModel, ModelSpec> = new Map<DeviceModel, ModelSpec>(
  [
    defineModelSpec({
      id: DeviceModel.QZ_COMPACT,
      name: 'QZ Compact',
      a2b: { outputIndices: [2, 3], inputIndices: [10, 11] },
      outputs: outputs(8, 30, [0], { bridgePairsWithFeature: { deviceFlag: 'outputParallelMap', pairs: [0, 2] } }),
      analogInputs: inputs(6, 7),
      digitalInputs: inputs(2, 7),
      maxPresets: 4,
      features: QZ_FEATURES,
    }),
    defineModelSpec({
      id: DeviceModel.QZ_GRAND,
      name: 'QZ Grand',
      a2b: { outputIndices: [10, 11], inputIndices: [10, 11] },
      outputs: outputs(12, 30, [0, 2, 4, 6, 8]),
      analogInputs: inputs(10, 7),
      digitalInputs: inputs(2, 7),
      maxPresets: 4,
      features: QZ_FEATURES,
    }),
    dravoSpec(DeviceModel.Dravo_K4TX, 'K4TX', 30, 8, {
      hasSPDIF: true,
      hasBluetooth: true,
      hasMicroSD: true,
      hasIR: true,
      hasSignalGenerator: true,
      hasOTAUpdate: true,
      hasFaderLevelLink: true,
      biquadsPerMaster: 21,
    }),
    dravoSpec(DeviceModel.Dravo_K4TXE, 'K4TXE', 38, 4, DRAVO_K4TXE_FEATURES),
    dravoSpec(DeviceModel.Dravo_K4TXE_3_V40, 'K4TXE-3 V40', 38, 4, DRAVO_K4TXE_3_FEATURES),
    dravoSpec(DeviceModel.Dravo_VOLAK6_V40, 'V40', 38, 4, DRAVO_K4TXE_FEATURES),
    dravoSpec(DeviceModel.Dravo_K4TXE_3_V41, 'K4TXE-3 V41', 38, 4, DRAVO_K4TXE_3_FEATURES),
    dravoSpec(DeviceModel.Dravo_VOLAK6_V41, 'V41', 38, 4, DRAVO_K4TXE_FEATURES),
    defineModelSpec({
      id: DeviceModel.Morvik_S2,
      name: 'ZUNO Morvik S2',
      outputs: outputs(8, 10),
      analogInputs: inputs(6, 21),
      digitalInputs: inputs(2, 21),
      maxPresets: 2,
      features: MORVIK_FEATURES,
    }),
    defineModelSpec({
      id: DeviceModel.Zuno_Kavi_90_3,
      name: 'ZUNO KAVI 90.3 DSP',
      outputs: outputs(8, 10, [0, 2, 4, 6]),
      analogInputs: inputs(4, 21),
      digitalInputs: inputs(2, 21),
      maxPresets: 2,
      features: MORVIK_FEATURES,
    }),
    ...QUELLA_MODEL_PROFILES.map(quellaSpec),
  ].map((spec) => [spec.id, spec] as const),
);

/**
 * The model spec of a model. An unidentified model takes the fallback of
 * the hinted family (Dravo has its own, every other family the QZ one).
 */
export function getModelSpec(model: DeviceModel | number, familyHint?: DeviceFamily | number): ModelSpec {
  if (model === DeviceModel.Unknown && familyHint === DeviceFamily.Dravo) return UNKNOWN_DRAVO_SPEC;
  return SPECS.get(model as DeviceModel) ?? UNKNOWN_QZ_SPEC;
}

const flaggedSpecs = new WeakMap<ModelSpec, ModelSpec>();

/**
 * The spec as it applies to a device reporting these flags: when the flag of
 * the model spec's feature pair list is present, a copy (made once) with that list.
 */
export function withDeviceFlags(spec: ModelSpec, flags: ReadonlySet<string>): ModelSpec {
  const feature = spec.outputs.bridgePairsWithFeature;
  if (!feature || !flags.has(feature.deviceFlag)) return spec;
  let copy = flaggedSpecs.get(spec);
  if (!copy) {
    copy = deepFreeze({ ...spec, outputs: { ...spec.outputs, bridgePairs: [...feature.pairs] } });
    flaggedSpecs.set(spec, copy);
  }
  return copy;
}

/** The spec of the device an engine state describes. */
export function deviceSpecOf(state: { model: DeviceModel | number; firmwareFeatures?: number | null }): ModelSpec {
  return withDeviceFlags(getModelSpec(state.model), deviceFlagsFromFeatures(state.firmwareFeatures));
}

/** True when the model spec is bridgeable and lists the even output index as a pair. */
export function isBridgePairAllowed(spec: ModelSpec, evenOutputIndex: number): boolean {
  return spec.outputs.bridgeable && spec.outputs.bridgePairs.includes(evenOutputIndex);
}
