/**
 * One plugin record per device family, through which the connection flows
 * and family-neutral pages reach family-specific code, and the cache of the
 * family models made per engine.
 */
import { DeviceFamily, getFamilyDescriptor, type FamilyDescriptor } from '@/catalog';

/** Factory names of the family models; a family leaves out what it does not have. */
export const SEMANTIC_FACTORIES = [
  'createAnalogInputTypeModel',
  'createChannelGainModel',
  'createChannelLinking',
  'createChannelModel',
  'createDelayModel',
  'createDeviceBackup',
  'createDeviceInfo',
  'createDeviceSettings',
  'createDirtyStateModel',
  'createEqBandExtension',
  'createEqChain',
  'createFirmwareFlashModel',
  'createGainModel',
  'createHydrationStatus',
  'createMeasurementTarget',
  'createMeterModel',
  'createPhaseModel',
  'createPresetStore',
  'createRoutingModel',
  'createRtaModel',
  'createTelemetry',
  'createXoverModel',
] as const;

export type SemanticFactoryName = (typeof SEMANTIC_FACTORIES)[number];

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type FamilyEngine = any;

export type FamilySemantics = Partial<Record<SemanticFactoryName, (engine: FamilyEngine) => unknown>>;

/** Hooks the connection controller calls on the family's session. */
export interface FamilySession {
  attach(...args: unknown[]): Promise<unknown>;
  live(): boolean;
  reset(...args: unknown[]): Promise<unknown> | void;
  detach(...args: unknown[]): Promise<unknown> | void;
  drop?(...args: unknown[]): Promise<unknown> | void;
  suspendForReconnect?(...args: unknown[]): Promise<unknown> | void;
  abandonReconnect?(...args: unknown[]): Promise<unknown> | void;
  reconnectKeepsSession?(...args: unknown[]): boolean;
  refusedByGate?(): boolean;
  beforeDisconnect?(...args: unknown[]): Promise<unknown> | void;
  watchLoss?(...args: unknown[]): (() => void) | void;
  describe?(): string;
}

export interface FamilyPlugin {
  key: DeviceFamily;
  descriptor: FamilyDescriptor;
  engine: () => FamilyEngine;
  connectionEvents: readonly string[];
  capabilityEvents: readonly string[];
  semantics: FamilySemantics;
  createController: (connection: unknown) => unknown;
  capabilities?: (engine: FamilyEngine) => unknown;
  featureEvidence?: (engine: FamilyEngine) => unknown;
  hydrationStatus?: (engine: FamilyEngine) => unknown;
  inspectorSpec?: unknown;
  hardwareTests?: unknown;
  demoDevices?: readonly unknown[];
  createDemoLink?: (...args: unknown[]) => unknown;
  session?: FamilySession;
  probeSerial?: (...args: unknown[]) => Promise<unknown>;
  chain?: { gainModel?: unknown; presetStore?: unknown };
}

const ORDER: readonly DeviceFamily[] = [DeviceFamily.QZ, DeviceFamily.Dravo, DeviceFamily.Morvik, DeviceFamily.Quella];

const plugins = new Map<DeviceFamily, FamilyPlugin>();

/** Wraps the engine functions so that they are called on the record. */
export function defineFamilyPlugin(record: FamilyPlugin): FamilyPlugin {
  const plugin: FamilyPlugin = { ...record };
  for (const name of ['capabilities', 'featureEvidence', 'hydrationStatus'] as const) {
    const fn = record[name];
    if (fn) plugin[name] = (engine: FamilyEngine) => fn.call(plugin, engine);
  }
  return plugin;
}

/** Registers (or replaces) a family's plugin; each family module calls this once when it loads. */
export function registerFamilyPlugin(record: FamilyPlugin): FamilyPlugin {
  const plugin = defineFamilyPlugin(record);
  plugins.set(plugin.key, plugin);
  return plugin;
}

/** Removes a family's plugin (tests). */
export function unregisterFamilyPlugin(family: DeviceFamily): void {
  plugins.delete(family);
}

export function getFamilyPlugins(): FamilyPlugin[] {
  return ORDER.map((f) => plugins.get(f)).filter((p): p is FamilyPlugin => !!p);
}

export function findFamilyPlugin(family: DeviceFamily | number): FamilyPlugin | null {
  return plugins.get(family as DeviceFamily) ?? null;
}

const familyName = (family: DeviceFamily | number): string => DeviceFamily[family as DeviceFamily] ?? String(family);

export function requireFamilyPlugin(family: DeviceFamily | number): FamilyPlugin {
  const plugin = findFamilyPlugin(family);
  if (!plugin) throw new Error(`[families] no module for family ${familyName(family)}`);
  return plugin;
}

export function findFamilyPluginBySlug(slug: string): FamilyPlugin | null {
  return getFamilyPlugins().find((p) => p.descriptor.slug === slug) ?? null;
}

export function engineOfFamily(family: DeviceFamily | number): FamilyEngine {
  return requireFamilyPlugin(family).engine();
}

/** The family's controller for a connection, checked against the protocol versions the family speaks. */
export function createController(options: { family: DeviceFamily; connection: unknown; version?: number }): unknown {
  const descriptor = getFamilyDescriptor(options.family);
  const version = options.version ?? descriptor.defaultProtocolVersion;
  const plugin = findFamilyPlugin(options.family);
  if (!plugin || !descriptor.protocolVersions.includes(version)) {
    throw new Error(
      `No controller registered for ${descriptor.name} v${version}. Supported versions: [${descriptor.protocolVersions.join(', ')}].`,
    );
  }
  return plugin.createController(options.connection);
}

// ── Family models per engine ────────────────────────────────────────────────

const models = new WeakMap<object, Map<string, unknown>>();

/** The family's model of a factory for an engine (made once and reused), or null when the family has none. */
export function modelFor(family: DeviceFamily, engine: FamilyEngine, factory: SemanticFactoryName): unknown {
  const make = findFamilyPlugin(family)?.semantics[factory];
  if (!make || !engine || typeof engine !== 'object') return null;
  let perEngine = models.get(engine);
  if (!perEngine) {
    perEngine = new Map();
    models.set(engine, perEngine);
  }
  if (!perEngine.has(factory)) perEngine.set(factory, make(engine));
  return perEngine.get(factory);
}

export { familyName };
