/**
 * One plugin record per device family, through which the connection flows
 * and family-neutral pages reach family-specific code, and the cache of the
 * family models made per engine.
 */
import type { ComponentType, ReactNode } from 'react';
import {
  DeviceFamily,
  getFamilyDescriptor,
  type DeviceModel,
  type FamilyDescriptor,
  type ModelCapabilities,
} from '@/catalog';
import { registerFeatureGates, registerSingleDeviceNodes, type FeatureEvidence, type FeatureGate } from '@/dsp';
import type {
  EngineEventName,
  GainModel,
  HydrationStatusModel,
  PresetStoreModel,
  SemanticFactoryName,
  SemanticModels,
} from '@/models';
import type { ConnectionService, LinkConnection, WebHidFilter } from '@/platform';
import { loadTextAreas } from '@/i18n';
import type { FamilyEngineEvents } from './engineEvents';
import { makeError } from '@/i18n/errors';

/**
 * What generic code needs of every family's engine: its events. The events of
 * `FamilyEngineEvents` come with their payload; any other event of the
 * family's own map is a change notice whose payload generic code does not
 * read. Everything else generic code reads of an engine goes through the
 * family's models (`semantics`) and the functions of the engine section.
 */
export interface FamilyEngine {
  on<K extends keyof FamilyEngineEvents>(event: K, listener: (payload: FamilyEngineEvents[K]) => void): () => void;
  on(event: string, listener: () => void): () => void;
}

/** A family's model factories over its own engine type; a family leaves out what it does not have. */
export type FamilySemantics<E extends FamilyEngine = FamilyEngine> = {
  [K in SemanticFactoryName]?: EngineFunction<E, SemanticModels[K]>;
};

/**
 * A function of one family's engine. The registry holds every family under
 * the common engine type and only ever calls a family's functions with that
 * family's own engines, so the parameter is compared both ways (method form).
 */
type EngineFunction<E, R> = { call(engine: E): R }['call'];

/** How the connect flows attach a link. */
export interface FamilyAttachOptions {
  kind?: string;
  mode?: 'fresh' | 'resync' | 'quick-reconnect';
  networkName?: string | null;
  /**
   * A firmware check that replaces the family's gate for this attach (the
   * user waived the floor: only what the application cannot operate is
   * refused); returns the refusal message or nothing.
   */
  checkFirmware?: (firmwareVersion: string, model: number) => string | null | undefined;
}

/** Hooks the connection controller calls on the family's session. */
export interface FamilySession {
  /** Opens the family's session on the link; resolves with the family's controller or identity. */
  attach(connection: LinkConnection, handle: string, options?: FamilyAttachOptions): Promise<object | void>;
  live(): boolean;
  reset(): Promise<void> | void;
  detach(): Promise<void> | void;
  drop?(): Promise<void> | void;
  suspendForReconnect?(): Promise<void> | void;
  abandonReconnect?(): Promise<void> | void;
  reconnectKeepsSession?(): boolean;
  refusedByGate?(): boolean;
  beforeDisconnect?(): Promise<void> | void;
  watchLoss?(): (() => void) | void;
  describe?(): string;
  /** The last firmware refusal of the session's gate. */
  lastRefusal?(): DeviceFirmwareRefusal | null;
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

/** Parameters of a translated text. */
export type TextParams = Readonly<Record<string, string | number | boolean | null | undefined>>;

/** A translation key with its parameters. */
export interface TextKey {
  key: string;
  params?: TextParams;
}

/** Long device work with progress, for the loading overlay. */
export interface BusyProgressView {
  active: boolean;
  progress: number;
  label: string;
  labelParams?: TextParams;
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

/** What a family's firmware gate says of a device the launcher identified; a message when it may not be operated. */
export interface FirmwareGateResult {
  updateRequired: boolean;
  appUpdateRequired: boolean;
  noApprovedFirmware: boolean;
  requiredVersion: string | null;
  refusalKind: DeviceFirmwareRefusal['kind'] | null;
  gateMessage: string | null;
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
  identifyClient(service: ConnectionService, bluetooth: boolean): IdentifyClient;
  /** The model of a handshake's device id (DeviceModel.Unknown when unknown). */
  modelFromDeviceId(deviceId: number): DeviceModel;
  /** The label the launcher shows for a handshake's device id, known or not. */
  modelLabel(deviceId: number): string;
  /** The family's firmware gate for a handshake's firmware and protocol version against the newest stable release. */
  firmwareGate(firmware: string, protocolVersion: number | null | undefined, stable: string | null): FirmwareGateResult;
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
  /** The controller firmware the device reported (the host's probe answer names it so). */
  mcu_version?: string | null;
  ssid?: string | null;
}

/** A link a family opens itself, with the handle it is owned under. */
export interface FamilyLink {
  connection: LinkConnection;
  handle: string;
  kind?: string;
}

/** Openers of a family's own links (USB HID, Bluetooth LE). */
export interface FamilyLinkOpeners {
  openHid?(path: string): Promise<FamilyLink & { kind: string }>;
  openBle?(service: ConnectionService, deviceId: string, name?: string): Promise<FamilyLink>;
}

/** What a family's own identification of a freshly opened serial link found. */
export interface SerialIdentity {
  modelLabel: string;
  fwVersion: string;
}

/** A route page loaded on demand. */
export type PageLoader = () => Promise<{ default: ComponentType }>;

/** A card on the demo page: one simulated device to open. */
export interface DemoDeviceCard {
  id: string;
  family: DeviceFamily;
  label: string;
  inputs: number;
  outputs: number;
  /** The simulated slaves behind a simulated master. */
  chain?: { slaves: number };
  badge: string;
  badgeColor?: string;
  drawing?: { src: string; aspect: string } | null;
  /** The options the demo link takes (they travel in a session window's address). */
  connect: DemoLinkOptions;
  devOnly?: boolean;
}

/** The options a demo link is opened with: a card's `connect` record or a session window's query. */
export type DemoLinkOptions = Readonly<Record<string, string | number | readonly string[] | undefined>>;

/** A parallel pair's EQ copied from one channel to its partner. */
export interface PairEqCopy {
  kind: 'output' | 'input';
  from: number;
  to: number;
}

/** A pair copy taken back: the bands put back, or the whole channel. */
export interface PairEqCopyRevert extends PairEqCopy {
  bands: readonly number[];
  whole: boolean;
}

/** What the EQ undo history follows of an engine with EQ-linked channels and pair copies. */
export interface EqHistorySource {
  /** The channel whose EQ is linked to this one, or null. */
  partner(kind: 'output' | 'input', channel: number): number | null;
  onPairCopied(listener: (copy: PairEqCopy) => void): () => void;
  onPairCopyReverted(listener: (revert: PairEqCopyRevert) => void): () => void;
}

/** The engine and what generic pages read from it. */
export interface FamilyEngineSection<E extends FamilyEngine> {
  /** The family's shared (master) engine. */
  current(): E;
  /** Events after which the connection state of a page is read again. */
  connectionEvents: readonly EngineEventName<E>[];
  /** Events after which capabilities and feature evidence are read again. */
  capabilityEvents: readonly EngineEventName<E>[];
  semantics: FamilySemantics<E>;
  capabilities?: EngineFunction<E, ModelCapabilities | null>;
  featureEvidence?: EngineFunction<E, FeatureEvidence | null>;
  /** The gates of the family's firmware features, weighed against its feature evidence. */
  featureGates?: readonly FeatureGate[];
  /** Chain node ids that address the single device of a session (a feature found missing there is the device's). */
  singleDeviceNodes?: readonly number[];
  /** The loading status of the engine's full read, for the loading overlay. */
  hydrationStatus?: EngineFunction<E, HydrationStatusModel | null>;
  /** The key of the unit the engine drives (model and serial number), the same across reconnects; null while unknown. */
  unitKey?: EngineFunction<E, string | null>;
  /** The EQ links and pair copies the EQ undo history follows; without, every channel keeps its own history. */
  eqHistory?: EngineFunction<E, EqHistorySource>;
  /** Models of a chain of the family's devices as one unit. */
  chain?: { readonly gainModel?: GainModel; readonly presetStore?: PresetStoreModel };
}

/** How links of the family are opened, attached and told apart. */
export interface FamilyConnectionSection {
  /** Without, the family's devices cannot be connected. */
  session?: FamilySession;
  /** The family's protocol controller on a link. */
  createController(connection: LinkConnection): object | null;
  /** Whether the family's device answers on a freshly opened serial link. */
  probeSerial?(link: LinkConnection): Promise<boolean>;
  /**
   * Links no family recognises are this family's: an unknown serial device
   * no probe claims, a Bluetooth LE serial link, the product's own USB device
   * and the laboratory port.
   */
  fallback?: boolean;
  /**
   * The family's links may be lent to another window; a borrowing window
   * limits its protocol's sequence numbers to the range it is given.
   */
  lending?: { limitSeqRange(range: { from: number; to: number }): void };
  /** Dialogs every window mounts for the family's connect flow (e.g. a password prompt). */
  windowDialogs?: readonly ComponentType[];
  /** Openers of the family's own links (USB HID, Bluetooth LE), loaded on demand. */
  linkOpeners?(): Promise<FamilyLinkOpeners>;
  /** The serial-over-Bluetooth-LE characteristics of a family whose devices the connection service links by Bluetooth LE. */
  bleCharacteristics?: { txCharacteristicUuid: string; rxCharacteristicUuid: string };
  /** The model a Bluetooth LE advertisement names, when the family recognises it. */
  bleModelOfName?(name: string | null | undefined): string | null;
  /** Whether a Bluetooth LE advertisement of this name may be one of the family's devices (the scan lists it). */
  bleCandidateName?(name: string): boolean;
  /** Where a network device of the family is reached (the launcher's probe and manual entry start from it). */
  wifiEndpoint?(): { host: string; port: number };
  /** The user's text for a connect failure the family recognises; null leaves the error's own message. */
  connectErrorText?(error: Error): TextKey | null;
}

/** How the launcher finds and identifies the family's devices. */
export interface FamilyLauncherSection {
  probe?: FamilyLauncherProbe;
  /** The family's USB-HID devices for the launcher's list. */
  hid?: FamilyLauncherHid;
  /** Identifies the family's device on a serial link the launcher opened at the family's speed; fails when none answers. */
  identifySerial?(link: LinkConnection): Promise<SerialIdentity>;
  /** Asks a network endpoint whether the family's device answers; null when it cannot ask. */
  probeNetwork?(service: ConnectionService, host: string, port: number): Promise<NetworkProbeInfo | null>;
}

/** A chained device as the firmware probe found it; `stable` is its model's stable release when known. */
export interface ProbedChainDevice {
  slaveIndex: number;
  firmware: string | null;
  model: string | null;
  stable: string | null;
}

/** The family's main-firmware models in the firmware catalogue. */
export interface FamilyFirmwareCatalogue {
  /** The catalogue keys of the family's models, the one taken when none is named first. */
  models: readonly string[];
  /** The catalogue key of a device model id or key, or null for a model the family does not publish. */
  keyOf(model: number | string | null | undefined): string | null;
}

/** Firmware limits, catalogue models, refusals and the update page. */
export interface FamilyFirmwareSection {
  limits?: FamilyFirmwareLimits;
  /** The family's models in the firmware catalogue; the stable-release reference of its gate reads them. */
  catalogue?: FamilyFirmwareCatalogue;
  /** The last firmware refusal of the family's session, and later refusals as they come. */
  refusals?: {
    last(): DeviceFirmwareRefusal | null;
    subscribeLate(listener: (refusal: DeviceFirmwareRefusal) => void): () => void;
  };
  /** The family's firmware update page (route /update); without, the page says there is none. */
  updatePage?: PageLoader;
  /** The update page of the display of the family's remote panel (route /display-update). */
  displayUpdatePage?: PageLoader;
  /**
   * The firmware of the devices chained behind the one on the link, read with
   * a temporary client before the firmware-floor question names them; empty
   * when there are none or the chain cannot be read.
   */
  probeChain?(link: LinkConnection, bluetooth: boolean): Promise<ProbedChainDevice[]>;
  /** The firmware check of an attach whose floor the user waived (see `FamilyAttachOptions.checkFirmware`). */
  waivedGate?: (firmwareVersion: string, model: number) => string | null | undefined;
}

/**
 * The events after which the measurement panels read a target's state again;
 * a target emits those it has (an event it does not have never fires).
 */
export type MeasurementTargetEvent =
  | 'connected'
  | 'disconnected'
  | 'stateLoaded'
  | 'selectedPreset'
  | 'presetChanged'
  | 'outputOutputSpeakerType'
  | 'outputBridged'
  | 'outputMute';

/** What the measurement panels follow of a focused engine: its connection, generation and preset, and its events. */
export interface MeasurementPanelTarget {
  getState(): { connected?: boolean; connectionGeneration?: number; selectedPreset?: number } | null | undefined;
  readonly connected?: boolean;
  readonly measurement?: { readonly outputLabelsAreCodes?: boolean };
  /** The target's events as change notices (`MeasurementTargetEvent` among them). */
  on?(event: string, listener: () => void): () => void;
}

/** What the measurement pages open for the family. */
export interface FamilyMeasurementSection<E extends FamilyEngine = FamilyEngine> {
  /** The engine as the measurement panels follow it while it is focused; without, the panels follow no device. */
  panelTarget?: EngineFunction<E, MeasurementPanelTarget>;
  /** The family's RTA view (the RTA page on its engine), opened from its navigation and the app shell's RTA route. */
  rtaPage?: PageLoader;
  /**
   * The engine as the amplifier of the measurement captures and the guided
   * run (the capture layer's `CaptureDsp`: binding, output states, strict
   * mutes, confirmed protection writes, flattening and its exact restore).
   * The capture layer sits above this contract and names the type.
   */
  captureDsp?: EngineFunction<E, object>;
  /**
   * The engine as the tuning tools' trial writes reach it (the tuning
   * layer's `TuningWritePort`: channel snapshots, confirmed write groups,
   * exclusive read-back).
   */
  tuningPort?: EngineFunction<E, object>;
  /**
   * The keys a parameter page's analyser curves are kept under: the device
   * and preset they belong to, and the connection a live run belongs to (a
   * reconnect gives a new one); null while the engine is not connected.
   */
  parameterRtaKeys?: EngineFunction<E, { context: string; connection: string } | null>;
}

/** The family's pages. */
export interface FamilyPagesSection {
  /** The family's route pages; without, the app frame shows the device summary. */
  routes?: PageLoader;
  /** The page of a chain of the family's devices as one unit (route "/chain"). */
  chain?: PageLoader;
  /** The family whose pages open for an endpoint of a family without a route of its own. */
  fallback?: boolean;
}

/** How the compact UI treats the family. */
export interface FamilyCompactSection {
  /** The bottom tab bar (input, output, routing, presets, config) for the family's devices. */
  tabBar?: boolean;
  /** The master volume dial turns only after a tap (against accidental turns on the road). */
  relativeMasterDial?: boolean;
  /** The family shows the amplifier's health and clip indicators. */
  telemetry?: boolean;
  /** The texts of a device that did not answer the link request (the family's `connectErrorText` recognises it). */
  unansweredTexts?: { message: TextKey; hint: TextKey };
  /** The engine's device has not been set up yet (the setup wizard opens first). */
  needsSetup?(engine: FamilyEngine): boolean;
  /** The line drawing of the engine's device model, or null. */
  drawingOf?(engine: FamilyEngine): { src: string; aspect: string } | null;
  /** The engine events after which the live readings below change. */
  liveEvents?: readonly string[];
  /** The other tuners attached to the device (their names, possibly none known), or null while none is. */
  peerHosts?(engine: FamilyEngine): string[] | null;
  /**
   * The outputs by speaker place in the car (front left/right, rear left/right,
   * centre, subwoofer, and a tweeter place at each corner), each place in its
   * display order; without, the family shows no speaker layout.
   */
  speakerPlaces?(
    outputs: ReadonlyArray<{ index: number; enabled: boolean; speakerType?: string; bridged?: boolean }>,
  ): Partial<Record<string, { channel: number; bridged: boolean }[]>>;
  /** The input calibration window of the family (automatic and manual sensitivities, the signal files). */
  inputCalibration?: () => Promise<{
    default: ComponentType<{
      engine: FamilyEngine;
      note?: string;
      /** The noise play block the host places in the automatic calibration. */
      signal?: (host: CalibrationNoiseHost) => ReactNode;
      onClose(): void;
    }>;
  }>;
  /** Resets the device to its factory state and marks it as needing the setup wizard. */
  factoryReset?(engine: FamilyEngine): Promise<void>;
  /** The outputs (0-based) that clip now. */
  clippingOutputs?(engine: FamilyEngine): number[];
  /** The check for a newer firmware that the firmware cache holds ready for the engine's device. */
  firmwareNotice?: FamilyFirmwareNotice;
  /** How delays set aside (written as 0, value kept) are keyed, so that they outlive an app restart. */
  keptDelays?: FamilyKeptDelays;
  /**
   * The family's compact UI is a preview shell (device card, capabilities,
   * preferences, and a note for every page still missing); the text keys of
   * its title, of the missing pages' names (a key group), of their note and
   * of the shell's own texts.
   */
  preview?: { titleKey: string; pageNameGroup: string; pageNoteKey: string; texts: CompactPreviewTexts };
  /** What the endpoint's outputs that feed an A2B bus send, read from the connected chain (none outside a chain). */
  a2bSends?(endpointId: string): CompactA2bSend[];
  /** The speaker groups (group numbers of the device-settings colours and flags) the outputs make active. */
  activeSpeakerGroups?(engine: FamilyEngine): number[];
  /** The chain the connected endpoints form over an A2B bus (master first), or null outside a chain. */
  chainNodes?(): CompactChainNode[] | null;
  /** The output pairs that may run in parallel (bridged), and switching a pair; without, no parallel mode is shown. */
  parallel?: FamilyCompactParallel;
  /** A remote-control panel is attached to the engine's device now (its settings page is offered). */
  remotePanelConnected?(engine: FamilyEngine): boolean;
  /**
   * The family's own compact app (its whole route table, without the tab
   * bar), shown instead of the generic pages; it places the generic launcher
   * and connect pages it is handed.
   */
  app?: () => Promise<{ default: ComponentType<CompactFamilyAppProps> }>;
  /** Pages of the family's own compact app, loaded when their route opens. */
  pages?: {
    sourceDetect?: () => Promise<{ default: ComponentType }>;
    bluetooth?: () => Promise<{ default: ComponentType }>;
    /** The setup wizard (route /wizard). */
    wizard?: () => Promise<{ default: ComponentType }>;
    remote?: () => Promise<{ default: ComponentType }>;
    displayUpdate?: () => Promise<{ default: ComponentType }>;
    debugLog?: () => Promise<{ default: ComponentType }>;
    /** The firmware update over the phone's USB port (route /mcu-update), opened without a connection. */
    usbFirmwareUpdate?: () => Promise<{ default: ComponentType }>;
  };
}

/** One output of a pair as the parallel mode reads it. */
export interface CompactPairSide {
  channel: number;
  speakerType: string;
  bridged: 'None' | 'First' | 'Second';
}

/** An output pair (2k, 2k+1) and whether it may run in parallel. */
export interface CompactParallelPair {
  sides: readonly [CompactPairSide, CompactPairSide];
  /** The model runs this pair in parallel and neither output is reserved (an A2B master's bus outputs). */
  bridgeable: boolean;
  /** Why the pair may not run in parallel, when it may not. */
  refusal?: 'model' | 'a2b';
  /** Parallel is stored for the pair but the model's current pair list does not run it. */
  inactive: boolean;
}

/** Switching a pair: "on" makes `primary` the first side (the slave takes `slaveType` first when given); "off" splits it. */
export interface CompactParallelPlan {
  mode: 'on' | 'off';
  primary: number;
  slave: number;
  slaveType?: string;
}

export interface FamilyCompactParallel {
  pairs(engine: FamilyEngine): CompactParallelPair[];
  /** Writes the switch as one group; rejects with the device's refusal. */
  apply(engine: FamilyEngine, plan: CompactParallelPlan): Promise<void>;
}

/**
 * A family app's reduced form of the compact connect page: a fixed list of
 * families with their hints, the family chosen while none is connected, and a
 * Bluetooth scan that ends by itself. In this form Bluetooth is the preferred
 * link, the Bluetooth list keeps the order of discovery with signal bars, and
 * the demo offers the single amplifiers only.
 */
export interface CompactConnectVariant {
  /** The families in order, each with the text key of its hint. */
  families: ReadonlyArray<{ slug: string; hintKey: string }>;
  defaultFamily: string;
  scanLimitMs: number;
}

/** What a family's own compact app is handed: the generic launcher, connect and preset manager pages. */
/** The text keys of the preview shell's labels and notes, registered by the family. */
export interface CompactPreviewTexts {
  capabilities: string;
  outputChannels: string;
  analogInputs: string;
  digitalInputs: string;
  biquadsPerOutput: string;
  /** The note under the device card on the home page. */
  homeNote: string;
  /** The note at the foot of the preferences. */
  aboutNote: string;
  backToHome: string;
}

export interface CompactFamilyAppProps {
  launcher?: ComponentType;
  connect?: ComponentType<{ variant?: CompactConnectVariant }>;
  presets?: ComponentType;
}

/** A DSP of an A2B chain as the compact chain page shows it; its models are the endpoint's. */
export interface CompactChainNode {
  endpointId: string;
  /** Short tag shown in chips ("M", "S1"). */
  tag: string;
  name: string;
  role: 'master' | 'slave';
  /** The amplifier's lasting key (its serial number where known): stored EQ link groups name channels by it. */
  unitKey: string;
  /** The outputs that feed the bus (master) and the inputs fed from it (slave), in bus channel order. */
  a2bOutputs: number[];
  a2bInputs: number[];
}

/** An output that feeds the A2B bus, and what it sends downstream. */
export interface CompactA2bSend {
  output: number;
  /** "unset": the send is not set up (the output is off); "silent": set up but nothing routed to it. */
  verdict: 'ok' | 'silent' | 'unset';
  /** The receiving node's tag and input label ("S1 A2B IN L"). */
  to: string;
  /** The endpoint of the node the output belongs to. */
  endpointId: string;
}

/** The channel keys of the put-aside delay stores, and the engine readings to take kept values back. */
export interface FamilyKeptDelays {
  /** The unit (the engine section's `unitKey`), kind and index of a store key; null for a unit without a serial number. */
  parseKey(key: string): { unit: string; kind: 'in' | 'out'; index: number } | null;
  keyOf(engine: FamilyEngine, kind: 'in' | 'out', index: number): string;
  delayOf(engine: FamilyEngine, kind: 'in' | 'out', index: number): number;
  selectedPreset(engine: FamilyEngine): number;
  /** The engine is reading a preset slot (a recall runs). */
  loadingSlot(engine: FamilyEngine): boolean;
}

/** A newer firmware kept ready for a device, checked once per device key. */
export interface FamilyFirmwareNotice {
  /** Serial number and firmware of the device ("serial:firmware"); null while unknown. */
  deviceKey(engine: FamilyEngine): string | null;
  /** The release channel and version of the newer image in the cache, or null when there is none. */
  check(engine: FamilyEngine): Promise<{ channel: string; version: string } | null>;
}

/** A simulated link that the connect flow opens like a real one. */
export interface DemoLink extends LinkConnection {
  connectSerial?(options: { portName: string; baudRate: number }): Promise<void>;
  connectWifi?(options: { host?: string; port?: number }): Promise<void>;
  disconnect?(): Promise<void>;
}

/** The family's simulated devices. */
export interface FamilyDemoSection {
  devices: readonly DemoDeviceCard[];
  /** The option keys the family's demo link understands (they travel in a session window's address). */
  optionKeys: readonly string[];
  createLink(options?: DemoLinkOptions): Promise<DemoLink>;
}

/**
 * A field of the register inspector over the family's engine `E`. Values
 * travel as text: a read gives the text the page shows, a write takes what
 * the user typed (`bindInspectorFields` makes both from a family's typed
 * reads, parsers and formats).
 */
export interface InspectorFieldInfo<E extends FamilyEngine = FamilyEngine> {
  id: string;
  label: string;
  group?: string;
  display?: string;
  description?: string;
  needsSlot?: boolean;
  needsChannel?: boolean;
  /** Reads the value from the engine's device as text, null when it holds none (slot and channel from the pickers, 0 when not needed). */
  read?(engine: E, context: InspectorPick): Promise<string | null>;
  /** Writes the value the text stands for; fails with the reason, the device untouched, when the text names none. A field is editable only with it. */
  write?(engine: E, text: string, context: InspectorPick): Promise<void>;
}

/** The slot and channel the inspector's pickers hand to a field. */
export interface InspectorPick {
  slot: number;
  channel: number;
}

/** What the inspector hands the family's raw command panel: the engine and the page's log. */
export interface InspectorRawPanelProps<E extends FamilyEngine = FamilyEngine> {
  engine: E;
  log?: (text: string) => void;
}

/** The family's raw command panel (a function component over the family's own engine). */
export type InspectorRawPanel<E extends FamilyEngine> = {
  render(props: InspectorRawPanelProps<E>): ReactNode;
}['render'];

/** The register inspector's view of the family's devices. */
export interface FamilyInspector<E extends FamilyEngine = FamilyEngine> {
  /** Whether the engine's device can be inspected now (it has a live protocol client). */
  ready(engine: E): boolean;
  /** Family slug, shown upper-cased in the page title. */
  family?: string;
  /** Group names in the order the page shows them. */
  groups?: readonly string[];
  fields: readonly InspectorFieldInfo<E>[];
  /** Preset slots the slot picker offers (0 or absent: no picker). */
  slotCount?: number;
  /** Channels the channel picker offers (0 or absent: no picker). */
  channelCount?: number;
  /** The family's raw command panel, with its title. */
  rawCommand?: { title: string; panel?: InspectorRawPanel<E> };
}

/** A profile of the family's hardware test runner. */
export interface HardwareTestProfileInfo {
  id: string;
  label: string;
  description: string;
  safety: string;
  transports: readonly string[];
  /** The command line that starts the profile in the headless runner. */
  defaultCli?: string;
  /** "embedded" when the profile also runs inside the application. */
  guiMode?: string;
  /** The panel that runs an embedded profile inside the test center. */
  panel?: ComponentType;
}

/** The family's entry in the hardware test runner. */
export interface FamilyHardwareTests {
  id: string;
  label: string;
  shortLabel: string;
  summary: string;
  connectionHint: string;
  safetyPolicy: string;
  /** The family's accent colour in the test center. */
  accent?: string;
  profiles: readonly HardwareTestProfileInfo[];
}

/** A tool of the debug console's menu, listed under the family. */
export interface DebugToolInfo {
  id: string;
  /** Text keys of the tool's label and description. */
  labelKey: string;
  descriptionKey: string;
  /** True when the tool can change the device's state. */
  destructive: boolean;
  /** The route, with the query keys that make the tool active. */
  route: string;
  glyph: string;
  keywords: readonly string[];
  /** The tool's page inside the debug console, shown at its route. */
  page?: ComponentType;
}

/** The service tools of the family. */
export interface FamilyServiceToolsSection<E extends FamilyEngine = FamilyEngine> {
  inspector?: FamilyInspector<E>;
  hardwareTests?: FamilyHardwareTests;
  /** The family's tools in the debug console's menu, in menu order. */
  debugTools?: readonly DebugToolInfo[];
}

/**
 * A family's plugin, in sections. A family registers what it has; generic
 * code asks the registry for it instead of importing the family.
 */
export interface FamilyPlugin<E extends FamilyEngine = FamilyEngine> {
  key: DeviceFamily;
  descriptor: FamilyDescriptor;
  engine: FamilyEngineSection<E>;
  connection: FamilyConnectionSection;
  launcher?: FamilyLauncherSection;
  firmware?: FamilyFirmwareSection;
  measurement?: FamilyMeasurementSection<E>;
  pages?: FamilyPagesSection;
  demo?: FamilyDemoSection;
  serviceTools?: FamilyServiceToolsSection<E>;
  notices?: FamilyNoticeSources;
  compact?: FamilyCompactSection;
}

/** The connection fields a family's light part has: what the launcher's probes and scans read. */
export type FamilyLightConnection = Pick<
  FamilyConnectionSection,
  | 'probeSerial'
  | 'fallback'
  | 'linkOpeners'
  | 'bleCharacteristics'
  | 'bleModelOfName'
  | 'bleCandidateName'
  | 'wifiEndpoint'
  | 'connectErrorText'
>;

/**
 * What a family registers before its devices are opened: its names, the
 * launcher's probes and demo cards, its page loaders and firmware limits,
 * with the loader of the rest (engine, session, models, service tools),
 * which the session loads when it opens one of the family's devices. The
 * launcher reads only this, so a window that shows it loads no family's
 * engine.
 */
export interface FamilyLightPlugin {
  key: DeviceFamily;
  descriptor: FamilyDescriptor;
  connection?: FamilyLightConnection;
  launcher?: FamilyLauncherSection;
  firmware?: Pick<FamilyFirmwareSection, 'limits' | 'catalogue' | 'updatePage' | 'displayUpdatePage'>;
  measurement?: Pick<FamilyMeasurementSection, 'rtaPage'>;
  pages?: FamilyPagesSection;
  demo?: FamilyDemoSection;
  /** Loads the whole plugin (the light part's sections included). */
  load(): Promise<FamilyPlugin>;
}

/** The sections of a light part (a whole plugin has them all). */
export type FamilyLightSections = Omit<FamilyLightPlugin, 'load'>;

const lights = new Map<DeviceFamily, FamilyLightPlugin>();
const plugins = new Map<DeviceFamily, FamilyPlugin>();
const loading = new Map<DeviceFamily, Promise<FamilyPlugin>>();
const registryListeners = new Set<() => void>();
let registryVersion = 0;

function registryChanged(): void {
  registryVersion++;
  for (const listener of [...registryListeners]) listener();
}

/** Calls the listener whenever a family registers or its whole plugin loads. */
export function subscribeFamilyPlugins(listener: () => void): () => void {
  registryListeners.add(listener);
  return () => registryListeners.delete(listener);
}

/** A number that changes with every registration (for `useSyncExternalStore` and effect dependencies). */
export function familyPluginsVersion(): number {
  return registryVersion;
}

/** A family's plugin over its own engine type, as the registry holds it; the engine functions are called on the record. */
export function defineFamilyPlugin<E extends FamilyEngine>(record: FamilyPlugin<E>): FamilyPlugin {
  const { capabilities, featureEvidence, hydrationStatus } = record.engine;
  const engine: FamilyEngineSection<E> = { ...record.engine };
  const plugin: FamilyPlugin<E> = { ...record, engine };
  if (capabilities) engine.capabilities = (e) => capabilities.call(plugin, e);
  if (featureEvidence) engine.featureEvidence = (e) => featureEvidence.call(plugin, e);
  if (hydrationStatus) engine.hydrationStatus = (e) => hydrationStatus.call(plugin, e);
  return plugin;
}

function putLoaded(plugin: FamilyPlugin): void {
  plugins.set(plugin.key, plugin);
  registerFeatureGates(plugin.key, plugin.engine.featureGates ?? []);
  registerSingleDeviceNodes(plugin.key, plugin.engine.singleDeviceNodes ?? []);
}

/** Registers (or replaces) a family's whole plugin at once. */
export function registerFamilyPlugin<E extends FamilyEngine>(record: FamilyPlugin<E>): FamilyPlugin {
  const plugin = defineFamilyPlugin(record);
  loading.delete(plugin.key);
  lights.set(plugin.key, { ...plugin, load: async () => plugin });
  putLoaded(plugin);
  registryChanged();
  return plugin;
}

/** Registers (or replaces) a family's light part; the rest loads with `loadFamilyPlugin`. */
export function registerFamily(light: FamilyLightPlugin): void {
  lights.set(light.key, light);
  plugins.delete(light.key);
  loading.delete(light.key);
  registryChanged();
}

/** The text areas of a device's pages, tools and engines: they load with every family's whole plugin. */
const DEVICE_TEXT_AREAS = ['device', 'compact'] as const;

/**
 * The family's whole plugin, loaded once (later calls share the first
 * load) together with the texts of a device's pages; fails when the family
 * is not registered or its part fails to load, and a later call tries again.
 */
export function loadFamilyPlugin(family: DeviceFamily | number): Promise<FamilyPlugin> {
  const loaded = plugins.get(family as DeviceFamily);
  if (loaded) return Promise.resolve(loaded);
  const pending = loading.get(family as DeviceFamily);
  if (pending) return pending;
  const light = lights.get(family as DeviceFamily);
  if (!light) return Promise.reject(noModule(family));
  const load = Promise.all([light.load(), loadTextAreas(DEVICE_TEXT_AREAS)]).then(
    ([plugin]) => {
      if (lights.get(light.key) === light) {
        putLoaded(plugin);
        registryChanged();
      }
      loading.delete(light.key);
      return plugin;
    },
    (error: unknown) => {
      loading.delete(light.key);
      throw error;
    },
  );
  loading.set(light.key, load);
  return load;
}

/** Loads every registered family's whole plugin (pages that list what all families offer). */
export async function loadAllFamilyPlugins(): Promise<FamilyPlugin[]> {
  await Promise.all([...lights.keys()].map((family) => loadFamilyPlugin(family)));
  return getFamilyPlugins();
}

/** Whether every registered family's whole plugin is loaded. */
export function allFamilyPluginsLoaded(): boolean {
  return [...lights.keys()].every((family) => plugins.has(family));
}

/** Removes a family's plugin (tests). */
export function unregisterFamilyPlugin(family: DeviceFamily): void {
  lights.delete(family);
  plugins.delete(family);
  loading.delete(family);
  registerFeatureGates(family, []);
  registerSingleDeviceNodes(family, []);
  registryChanged();
}

/** The loaded plugins in family order (the catalogue's numbering). */
export function getFamilyPlugins(): FamilyPlugin[] {
  return [...plugins.values()].sort((a, b) => a.key - b.key);
}

/** The registered families' light parts in family order, loaded or not. */
export function getFamilyLights(): FamilyLightPlugin[] {
  return [...lights.values()].sort((a, b) => a.key - b.key);
}

/** A registered family's light part, or null. */
export function findFamilyLight(family: DeviceFamily | number): FamilyLightPlugin | null {
  return lights.get(family as DeviceFamily) ?? null;
}

/** The family's loaded plugin, or null while it is not registered or not loaded. */
export function findFamilyPlugin(family: DeviceFamily | number): FamilyPlugin | null {
  return plugins.get(family as DeviceFamily) ?? null;
}

const familyName = (family: DeviceFamily | number): string => DeviceFamily[family as DeviceFamily] ?? String(family);

/** A family this build has no module for (a device of another build, a stale session). */
function noModule(family: DeviceFamily | number) {
  return makeError(
    'app.families.errors.noModule',
    { family: familyName(family) },
    { message: `[families] no module for family ${familyName(family)}` },
  );
}

export function requireFamilyPlugin(family: DeviceFamily | number): FamilyPlugin {
  const plugin = findFamilyPlugin(family);
  if (!plugin) throw noModule(family);
  return plugin;
}

/** A registered family's light part; throws when the family is not registered. */
export function requireFamilyLight(family: DeviceFamily | number): FamilyLightPlugin {
  const light = findFamilyLight(family);
  if (!light) throw noModule(family);
  return light;
}

export function findFamilyPluginBySlug(slug: string): FamilyPlugin | null {
  return getFamilyPlugins().find((p) => p.descriptor.slug === slug) ?? null;
}

export function engineOfFamily(family: DeviceFamily | number): FamilyEngine {
  return requireFamilyPlugin(family).engine.current();
}

/** The family's controller for a connection, checked against the protocol versions the family speaks. */
export function createController(options: {
  family: DeviceFamily;
  connection: LinkConnection;
  version?: number;
}): object | null {
  const descriptor = getFamilyDescriptor(options.family);
  const version = options.version ?? descriptor.defaultProtocolVersion;
  const plugin = findFamilyPlugin(options.family);
  if (!plugin || !descriptor.protocolVersions.includes(version)) {
    throw makeError(
      'app.families.errors.noController',
      { family: descriptor.name, version },
      {
        message: `No controller registered for ${descriptor.name} v${version}. Supported versions: [${descriptor.protocolVersions.join(', ')}].`,
      },
    );
  }
  return plugin.connection.createController(options.connection);
}

// ── Family models per engine ────────────────────────────────────────────────

type ModelCache = { [K in SemanticFactoryName]?: SemanticModels[K] | null };
const models = new WeakMap<object, ModelCache>();

/** The family's model of a factory for an engine (made once and reused), or null when the family has none. */
export function modelFor<K extends SemanticFactoryName>(
  family: DeviceFamily,
  engine: FamilyEngine | null | undefined,
  factory: K,
): SemanticModels[K] | null {
  const make: EngineFunction<FamilyEngine, SemanticModels[K]> | undefined =
    findFamilyPlugin(family)?.engine.semantics[factory];
  if (!make || !engine || typeof engine !== 'object') return null;
  let perEngine = models.get(engine);
  if (!perEngine) {
    perEngine = {};
    models.set(engine, perEngine);
  }
  if (!(factory in perEngine)) perEngine[factory] = make(engine);
  return perEngine[factory] ?? null;
}

export { familyName };

/** The key of the unit an engine of the family drives, or null when the family has none or it is not known yet. */
export function engineUnitKey(family: DeviceFamily, engine: FamilyEngine | null | undefined): string | null {
  const key: EngineFunction<FamilyEngine, string | null> | undefined = findFamilyPlugin(family)?.engine.unitKey;
  return key && engine ? key(engine) : null;
}

// ── Lookups of the optional sections ────────────────────────────────────────

/** The family's firmware limits; throws when the family is not registered or has none. */
export function familyFirmwareLimits(family: DeviceFamily): FamilyFirmwareLimits {
  const limits = requireFamilyLight(family).firmware?.limits;
  // eslint-disable-next-line zuno/no-literal-text -- a build fault: a family with firmware registers its limits
  if (!limits) throw new Error(`[families] ${familyName(family)} registers no firmware limits`);
  return limits;
}

/** The family's launcher probe; throws when the family is not registered or has none. */
/** The firmware catalogues of the registered families, in their order. */
export function familyFirmwareCatalogues(): FamilyFirmwareCatalogue[] {
  return getFamilyLights().flatMap((p) => (p.firmware?.catalogue ? [p.firmware.catalogue] : []));
}

export function familyLauncherProbe(family: DeviceFamily): FamilyLauncherProbe {
  const probe = requireFamilyLight(family).launcher?.probe;
  // eslint-disable-next-line zuno/no-literal-text -- a build fault: the launcher probes only families that register a probe
  if (!probe) throw new Error(`[families] ${familyName(family)} registers no launcher probe`);
  return probe;
}

/**
 * The family whose devices the launcher identifies by a handshake on a serial
 * or Bluetooth LE link it does not otherwise recognise (the first family that
 * registers a launcher probe), or null when none does.
 */
export function handshakeProbeFamily(): DeviceFamily | null {
  return getFamilyLights().find((p) => p.launcher?.probe)?.key ?? null;
}

/** The family whose links nothing else recognises (see `FamilyConnectionSection.fallback`), or null. */
export function fallbackLinkFamily(plugins: readonly FamilyLightSections[] = getFamilyLights()): DeviceFamily | null {
  return plugins.find((p) => p.connection?.fallback)?.key ?? null;
}

/** The families whose USB-HID devices the launcher lists, in family order. */
export function familyLauncherHids(): Array<{ family: DeviceFamily; hid: FamilyLauncherHid }> {
  return getFamilyLights().flatMap((p) => (p.launcher?.hid ? [{ family: p.key, hid: p.launcher.hid }] : []));
}

/** The family whose Bluetooth LE advertisement this name is (by its plugin's name rule), or null. */
export function familyOfBleName(name: string | null | undefined): DeviceFamily | null {
  return getFamilyLights().find((p) => p.connection?.bleModelOfName?.(name) != null)?.key ?? null;
}

/** Whether some registered family's devices may advertise under this Bluetooth LE name. */
export function familyMayAdvertiseAs(name: string): boolean {
  return getFamilyLights().some((p) => p.connection?.bleCandidateName?.(name) ?? false);
}

/** The dialogs of every registered family that windows mount, in family order. */
export function familyWindowDialogs(): ComponentType[] {
  return getFamilyPlugins().flatMap((p) => [...(p.connection.windowDialogs ?? [])]);
}

/** The families that identify their own devices on a serial link, in the order a probe tries them. */
export function familySerialIdentifiers(): Array<{
  family: DeviceFamily;
  identify: (link: LinkConnection) => Promise<SerialIdentity>;
}> {
  return getFamilyLights().flatMap((p) => {
    const launcher = p.launcher;
    return launcher?.identifySerial
      ? [{ family: p.key, identify: (link: LinkConnection) => launcher.identifySerial!(link) }]
      : [];
  });
}

/** The first family whose devices are reached over the network, or null. */
export function networkFamilyPlugin(): FamilyLightPlugin | null {
  return getFamilyLights().find((p) => p.connection?.wifiEndpoint) ?? null;
}

/** The family's own link openers; throws when the family has none. */
export async function familyLinkOpeners(family: DeviceFamily): Promise<FamilyLinkOpeners> {
  const connection = requireFamilyLight(family).connection;
  if (!connection?.linkOpeners)
    throw makeError(
      'app.families.errors.linksUnavailable',
      { family: familyName(family) },
      { message: `the ${familyName(family)} links are not available in this build` },
    );
  return connection.linkOpeners();
}

/** The network address a family's devices are reached at, when the family has one. */
export function familyWifiEndpoint(family: DeviceFamily): { host: string; port: number } | null {
  return findFamilyLight(family)?.connection?.wifiEndpoint?.() ?? null;
}

/** The first registered family's text for a connect failure, or null. */
export function connectErrorText(error: unknown): TextKey | null {
  if (!(error instanceof Error)) return null;
  // A loaded family may know more failures than its light part (its link's own errors).
  for (const light of getFamilyLights()) {
    const text = (plugins.get(light.key) ?? light).connection?.connectErrorText?.(error);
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
/** The engine as the measurement panels follow it, when its family offers that. */
export function familyPanelTarget(family: DeviceFamily, engine: FamilyEngine): MeasurementPanelTarget | null {
  return findFamilyPlugin(family)?.measurement?.panelTarget?.(engine) ?? null;
}

export function familyRtaPage(family: DeviceFamily): PageLoader | null {
  return findFamilyLight(family)?.measurement?.rtaPage ?? null;
}

/** The family whose pages open for a family without a route of its own: the one that says so, else the first with pages. */
export function fallbackPagesFamily(): FamilyLightPlugin | null {
  const plugins = getFamilyLights();
  return plugins.find((p) => p.pages?.fallback) ?? plugins.find((p) => p.pages?.routes) ?? null;
}

/** The family's route pages, or null. */
export function familyPages(family: DeviceFamily): PageLoader | null {
  return findFamilyLight(family)?.pages?.routes ?? null;
}

/** The page of a chain of the family's devices, or null. */
export function familyChainPage(family: DeviceFamily): PageLoader | null {
  return findFamilyLight(family)?.pages?.chain ?? null;
}

/** The family's firmware update page, or null. */
export function familyFirmwareUpdatePage(family: DeviceFamily): PageLoader | null {
  return findFamilyLight(family)?.firmware?.updatePage ?? null;
}

/** What a calibration window offers the noise player placed in it. */
export interface CalibrationNoiseHost {
  mode: 'automatic' | 'manual';
  /** Mutes the speakers before the noise sounds; a failure refuses the noise. */
  muteSpeakers(): Promise<void>;
  /** After the noise drained: gives the mute back unless a calibration holds it. */
  releaseSpeakers(): Promise<void>;
  /** The player's stop-and-drain, awaited before the window puts the mute back and closes. */
  setStopper(stop: (() => Promise<void>) | null): void;
  /** The inputs that carry the noise: the mute goes back once they are quiet (without, after a fixed wait). */
  quietInputs?(): readonly number[];
}
