/**
 * One plugin record per device family, through which the connection flows
 * and family-neutral pages reach family-specific code, and the cache of the
 * family models made per engine.
 */
import type { ComponentType } from 'react';
import { DeviceFamily, getFamilyDescriptor, type DeviceModel, type FamilyDescriptor } from '@/catalog';
import type { SemanticFactoryName } from '@/models/semantics';
import type { WebHidFilter } from '@/platform/web/webHid';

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

// ── What generic code reads from a family ───────────────────────────────────
//
// Each section below is optional: a family registers what it has, and generic
// code (desktop, sessions, firmware, pages …) asks the registry for it instead
// of importing the family. All four families plug in the same way.

/** A value that changes, in the shape useSyncExternalStore reads (`get` returns the same object until it changes). */
export interface FamilyStore<T> {
  get(): T;
  subscribe(listener: () => void): () => void;
}

/** A translation key with its parameters. */
export interface TextKey {
  key: string;
  params?: Record<string, unknown>;
}

/** Long device work with progress, for the loading overlay. */
export interface BusyProgressView {
  active: boolean;
  progress: number;
  label: string;
  labelParams?: Record<string, unknown>;
}

/** A held-back unmute: which other hosts hold the system mute, or that the unmute failed. */
export interface HeldBackView {
  peers: string[];
  failed: boolean;
}

/** A parallel pair the device dropped (in preset `slot`, or the live state when null). */
export interface DroppedPairNotice {
  slot: number | null;
  pairStart: number;
}

/** A chained device that was not opened, keyed by its place in the chain. */
export interface ChainDropNotice {
  slaveIndex: number;
}

/** Stores of background failures the family's engines keep; the pages show them with their texts. */
export interface FamilyNoticeSources {
  busyProgress?: FamilyStore<BusyProgressView>;
  heldBackUnmutes?: FamilyStore<readonly { view: HeldBackView }[]>;
  droppedPairs?: FamilyStore<readonly DroppedPairNotice[]> & { clear(): void };
  chainDrops?: FamilyStore<readonly ChainDropNotice[]> & { text(notice: ChainDropNotice): TextKey; dismissAll(): void };
}

/** Firmware limits that generic firmware checks and refusal texts use. */
export interface FamilyFirmwareLimits {
  /** The oldest firmware the application operates. */
  minVersion: string;
  /** The largest bootloader image the device takes, when it has one. */
  bootloaderMaxSize?: number;
}

/** A device's firmware refused by the family's gate. */
export interface DeviceFirmwareRefusal {
  kind: 'noApprovedFirmware' | 'stable' | 'floor';
  required: string | null;
  message: string;
  firmware: string;
  model: DeviceModel;
}

/** The first handshake answer of an identification probe. */
export interface ProbeHandshake {
  deviceId: number;
  firmwareVersion: string;
  protocolVersion?: number;
  serialNumber: number;
}

/** The full handshake answer of an identification probe. */
export interface ProbeFullHandshake {
  firmwareVersion: string;
  identity: { serialNumber: number; hwRevision: number; productionYear: number; productionMonth: number };
}

/** A protocol client that identifies a device on a link the launcher opened. */
export interface IdentifyClient {
  getHandshake(): Promise<ProbeHandshake>;
  handshake(): Promise<ProbeFullHandshake>;
  destroy(): void;
}

/** How the launcher identifies the family's devices. */
export interface FamilyLauncherProbe {
  /** A client on the open link (`service` is the connection service). */
  identifyClient(service: unknown, bluetooth: boolean): IdentifyClient;
  /** The model of a handshake's device id (DeviceModel.Unknown when unknown). */
  modelFromDeviceId(deviceId: number): DeviceModel;
}

/** A USB-HID device of a family as the launcher lists it. */
export interface LauncherHidDevice {
  path: string;
  product: string;
  manufacturer: string;
  vid: number;
  pid: number;
}

/** What identifying a listed USB-HID device found; `locked` when it asks for a password. */
export interface LauncherHidProbe {
  model: string;
  label: string;
  serial: string;
  hwVersion: string;
  fwVersion: string;
  fwBuild: number;
  locked: boolean;
  error: string | null;
}

/** How the launcher finds and identifies a family's USB-HID devices. */
export interface FamilyLauncherHid {
  /** The family's devices the computer has; fails when the listing fails. */
  list(): Promise<LauncherHidDevice[]>;
  /** Opens the device on a temporary link, identifies it and closes it again; never throws. */
  identify(device: LauncherHidDevice): Promise<LauncherHidProbe>;
  /**
   * In a plain browser, which devices the browser's chooser offers when the
   * user grants one (the launcher's grant button, in developer mode), and
   * the button's text.
   */
  webHidGrant?: { filters: readonly WebHidFilter[]; label: TextKey };
}

/** What asking a network endpoint for a family's device found. */
export interface NetworkProbeInfo {
  host: string;
  port: number;
  responded: boolean;
  ssid?: string | null;
  [key: string]: unknown;
}

/** A link a family opens itself, with the handle it is owned under. */
export interface FamilyLink {
  connection: unknown;
  handle: string;
  kind?: string;
}

/** Openers of a family's own links (USB HID, Bluetooth LE). */
export interface FamilyLinkOpeners {
  openHid?(path: string): Promise<FamilyLink & { kind: string }>;
  openBle?(service: unknown, deviceId: string, name?: string): Promise<FamilyLink>;
}

/** What a family's own identification of a freshly opened serial link found. */
export interface SerialIdentity {
  modelLabel: string;
  fwVersion: string;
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
  /** The option keys the family's demo link understands (they travel in a session window's address). */
  demoOptionKeys?: readonly string[];
  createDemoLink?: (...args: unknown[]) => unknown;
  session?: FamilySession;
  probeSerial?: (...args: unknown[]) => Promise<unknown>;
  chain?: { gainModel?: unknown; presetStore?: unknown };
  /** The family's route pages (loaded on demand); without, the app frame shows the device summary. */
  pages?: () => Promise<{ default: ComponentType }>;
  /** The family's firmware update page (route /update), loaded on demand; without, the page says there is none. */
  firmwareUpdatePage?: () => Promise<{ default: ComponentType }>;
  /** The page of a chain of the family's devices as one unit (route "/chain"), loaded on demand. */
  chainPage?: () => Promise<{ default: ComponentType }>;
  notices?: FamilyNoticeSources;
  firmwareLimits?: FamilyFirmwareLimits;
  /** The last firmware refusal of the family's session, and later refusals as they come. */
  firmwareRefusals?: {
    last(): DeviceFirmwareRefusal | null;
    subscribeLate(listener: (refusal: DeviceFirmwareRefusal) => void): () => void;
  };
  launcherProbe?: FamilyLauncherProbe;
  /** The family's USB-HID devices for the launcher's list. */
  launcherHid?: FamilyLauncherHid;
  /** Identifies the family's device on a serial link the launcher opened at the family's speed; fails when none answers. */
  identifySerial?: (link: unknown) => Promise<SerialIdentity>;
  /** Limits the sequence numbers of a link lent from another window. */
  lendLinkSeqRange?: (range: { from: number; to: number }) => void;
  /** Dialogs every window mounts for the family's connect flow (e.g. a password prompt). */
  windowDialogs?: readonly ComponentType[];
  /** Openers of the family's own links (USB HID, Bluetooth LE), loaded on demand. */
  linkOpeners?: () => Promise<FamilyLinkOpeners>;
  /** The serial-over-Bluetooth-LE characteristics of a family whose devices the connection service links by Bluetooth LE. */
  bleCharacteristics?: { txCharacteristicUuid: string; rxCharacteristicUuid: string };
  /** The model a Bluetooth LE advertisement names, when the family recognises it. */
  bleModelOfName?: (name: string | null | undefined) => string | null;
  /** Where a network device of the family is reached (the launcher's probe and manual entry start from it). */
  wifiEndpoint?: () => { host: string; port: number };
  /** Asks a network endpoint whether the family's device answers (`service` is the connection service); null when it cannot ask. */
  probeNetwork?: (service: unknown, host: string, port: number) => Promise<NetworkProbeInfo | null>;
  /** The user's text for a connect failure the family recognises; null leaves the error's own message. */
  connectErrorText?: (error: unknown) => TextKey | null;
  /** The family's RTA view (the RTA page on its engine), opened from its navigation and the app shell's RTA route. */
  rtaPage?: () => Promise<{ default: ComponentType }>;
  /**
   * The engine as the amplifier of the measurement captures and the guided
   * run (the capture layer's `CaptureDsp`: binding, output states, strict
   * mutes, confirmed protection writes, flattening and its exact restore).
   */
  captureDsp?: (engine: FamilyEngine) => unknown;
}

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

/** The registered plugins in family order (the catalogue's numbering). */
export function getFamilyPlugins(): FamilyPlugin[] {
  return [...plugins.values()].sort((a, b) => a.key - b.key);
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

// ── Lookups of the optional sections ────────────────────────────────────────

/** The family's firmware limits; throws when the family is not registered or has none. */
export function familyFirmwareLimits(family: DeviceFamily): FamilyFirmwareLimits {
  const limits = requireFamilyPlugin(family).firmwareLimits;
  if (!limits) throw new Error(`[families] ${familyName(family)} registers no firmware limits`);
  return limits;
}

/** The family's launcher probe; throws when the family is not registered or has none. */
export function familyLauncherProbe(family: DeviceFamily): FamilyLauncherProbe {
  const probe = requireFamilyPlugin(family).launcherProbe;
  if (!probe) throw new Error(`[families] ${familyName(family)} registers no launcher probe`);
  return probe;
}

/** The families whose USB-HID devices the launcher lists, in family order. */
export function familyLauncherHids(): Array<{ family: DeviceFamily; hid: FamilyLauncherHid }> {
  return getFamilyPlugins().flatMap((p) => (p.launcherHid ? [{ family: p.key, hid: p.launcherHid }] : []));
}

/** The family whose Bluetooth LE advertisement this name is (by its plugin's name rule), or null. */
export function familyOfBleName(name: string | null | undefined): DeviceFamily | null {
  return getFamilyPlugins().find((p) => p.bleModelOfName?.(name) != null)?.key ?? null;
}

/** The dialogs of every registered family that windows mount, in family order. */
export function familyWindowDialogs(): ComponentType[] {
  return getFamilyPlugins().flatMap((p) => [...(p.windowDialogs ?? [])]);
}

/** The families that identify their own devices on a serial link, in the order a probe tries them. */
export function familySerialIdentifiers(): Array<{
  family: DeviceFamily;
  identify: (link: unknown) => Promise<SerialIdentity>;
}> {
  return getFamilyPlugins().flatMap((p) => (p.identifySerial ? [{ family: p.key, identify: p.identifySerial }] : []));
}

/** The first family whose devices are reached over the network, or null. */
export function networkFamilyPlugin(): FamilyPlugin | null {
  return getFamilyPlugins().find((p) => p.wifiEndpoint) ?? null;
}

/** The family's own link openers; throws when the family has none. */
export async function familyLinkOpeners(family: DeviceFamily): Promise<FamilyLinkOpeners> {
  const open = requireFamilyPlugin(family).linkOpeners;
  if (!open) throw new Error(`the ${familyName(family)} links are not available in this build`);
  return open();
}

/** The network address a family's devices are reached at, when the family has one. */
export function familyWifiEndpoint(family: DeviceFamily): { host: string; port: number } | null {
  return findFamilyPlugin(family)?.wifiEndpoint?.() ?? null;
}

/** The first registered family's text for a connect failure, or null. */
export function connectErrorText(error: unknown): TextKey | null {
  for (const plugin of getFamilyPlugins()) {
    const text = plugin.connectErrorText?.(error);
    if (text) return text;
  }
  return null;
}

/** The notice source of one kind from every registered family, in family order. */
export function noticeSources<K extends keyof FamilyNoticeSources>(kind: K): NonNullable<FamilyNoticeSources[K]>[] {
  return getFamilyPlugins()
    .map((p) => p.notices?.[kind])
    .filter((s): s is NonNullable<FamilyNoticeSources[K]> => !!s);
}

/** The RTA view a family registers, or null. */
export function familyRtaPage(family: DeviceFamily): (() => Promise<{ default: ComponentType }>) | null {
  return findFamilyPlugin(family)?.rtaPage ?? null;
}
