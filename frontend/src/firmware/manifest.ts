/**
 * The remote firmware manifest: its schema, endpoints and overrides, parsing,
 * channel resolution, GUI compatibility, model choice and the selection of
 * the newest release, plus the grouping of cached artifacts. Pure functions;
 * the host-backed ones live in remoteFirmware.ts.
 */
import { makeError, type TextValues } from '@/i18n/errors';
import { familyFirmwareCatalogues } from '@/sessions';
import { APP_VERSION, PRODUCT_NAME } from '@/product';
import { FIRMWARE_CATALOGUE_CONFIGURED, FIRMWARE_CATALOGUE_ORIGIN } from './config';
import { isGuiDevMode } from './devMode';
import { readSetting } from './storage';
import { compareDottedVersion, sortVersions } from './versions';

// ---- schema ------------------------------------------------------------------------------

export interface FirmwareArtifact {
  url: string;
  size?: number;
  sha256?: string;
}

export interface FirmwareManifestEntry {
  version: string;
  minGuiVersion?: string;
  maxGuiVersion?: string;
  bundle?: FirmwareArtifact;
  firmware?: FirmwareArtifact;
  bootloader?: FirmwareArtifact;
  releasedAt?: string;
  notes?: string;
  protocolVersion?: number;
}

export interface ManifestModelRecord {
  channels?: Record<string, FirmwareManifestEntry[]>;
  displayName?: string;
}

export interface RemoteFirmwareManifest {
  schemaVersion: number;
  baseUrl?: string;
  models: Record<string, ManifestModelRecord>;
}

export class RemoteFirmwareError extends Error {
  override readonly name = 'RemoteFirmwareError';
  /** The text key the page shows the failure with, and its values. */
  i18nKey?: string;
  i18nParams?: TextValues;
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
  }

  /** A failure shown with the text of `key` in the user's language; the message is that text now. */
  static keyed(key: string, values: TextValues = {}, options?: { cause?: unknown }): RemoteFirmwareError {
    const error = new RemoteFirmwareError(makeError(key, values).message, options);
    error.i18nKey = key;
    error.i18nParams = values;
    return error;
  }
}

// ---- constants, endpoints, settings ----------------------------------------------------------

export const CHANNELS = ['stable', 'beta', 'internal'] as const;
export const CUSTOMER_FIRMWARE_CHANNEL = 'stable';
export const RC_MANIFEST_MODEL = 'RC';

export const PLATFORM_MANIFEST_URL = `${FIRMWARE_CATALOGUE_ORIGIN}/platform/public/firmware-manifest.php`;
export const DEFAULT_MANIFEST_URL = PLATFORM_MANIFEST_URL;
export const CUSTOMER_MANIFEST_URL = `${FIRMWARE_CATALOGUE_ORIGIN}/platform/public/customer-firmware-manifest.php`;
export const LEGACY_MANIFEST_URL = `${FIRMWARE_CATALOGUE_ORIGIN}/updates/revedi/firmware/manifest.json`;
export const DEFAULT_MANIFEST_URLS: readonly string[] = [PLATFORM_MANIFEST_URL, LEGACY_MANIFEST_URL];

export const REMOTE_MANIFEST_URL_KEY = 'revedi.remoteFirmwareManifestUrl';
export const CUSTOMER_MANIFEST_URL_KEY = 'revedi.customerFirmwareManifestUrl';
export const OPERATOR_FIRMWARE_MENU_KEY = 'revedi.operatorFirmwareMenu';

function override(key: string): string | null {
  const value = readSetting(key);
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The full-manifest URLs: the override alone when set, else platform then legacy. */
export function manifestUrls(): string[] {
  const url = override(REMOTE_MANIFEST_URL_KEY);
  return url ? [url] : [...DEFAULT_MANIFEST_URLS];
}

export function manifestUrl(): string {
  return manifestUrls()[0];
}

/** The customer manifest's URL for a channel (query key `channel`). */
export function customerManifestUrl(channel: string = CUSTOMER_FIRMWARE_CHANNEL): string {
  const url = new URL(CUSTOMER_MANIFEST_URL);
  url.searchParams.set('channel', channel);
  return url.toString();
}

/** The customer-manifest URLs: the override alone when set, else the customer URL then legacy. */
export function customerManifestUrls(channel: string = CUSTOMER_FIRMWARE_CHANNEL): string[] {
  const url = override(CUSTOMER_MANIFEST_URL_KEY);
  return url ? [url] : [customerManifestUrl(channel), LEGACY_MANIFEST_URL];
}

/**
 * Whether releases can be looked up: the build names a catalogue, or the
 * stored customer-manifest override points at one.
 */
export function isFirmwareCatalogueConfigured(): boolean {
  return FIRMWARE_CATALOGUE_CONFIGURED || override(CUSTOMER_MANIFEST_URL_KEY) !== null;
}

/** Whether the operator firmware menu is on (developer mode, or the stored switch). */
export function isOperatorRemoteFirmwareEnabled(): boolean {
  if (isGuiDevMode()) return true;
  return readSetting(OPERATOR_FIRMWARE_MENU_KEY) === '1';
}

/** An absolute artifact URL as it stands; a relative one under the manifest's baseUrl. */
export function resolveArtifactUrl(
  manifest: Pick<RemoteFirmwareManifest, 'baseUrl'>,
  artifact: FirmwareArtifact,
): string {
  if (/^https?:\/\//i.test(artifact.url)) return artifact.url;
  const relative = artifact.url.replace(/^\/+/, '');
  if (!manifest.baseUrl) return relative;
  return `${manifest.baseUrl.replace(/\/+$/, '')}/${relative}`;
}

// ---- parsing ---------------------------------------------------------------------------------

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function parseManifest(text: string): RemoteFirmwareManifest {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    const detail = error instanceof Error ? error.message : String(error);
    throw RemoteFirmwareError.keyed('app.firmware.manifestJson', { detail }, { cause: error });
  }
  if (!isPlainObject(value)) throw RemoteFirmwareError.keyed('app.firmware.manifestObject');
  if (typeof value.schemaVersion !== 'number') throw RemoteFirmwareError.keyed('app.firmware.manifestNoSchema');
  if (value.schemaVersion !== 1) {
    throw RemoteFirmwareError.keyed('app.firmware.manifestSchema', { version: String(value.schemaVersion) });
  }
  if (!isPlainObject(value.models)) throw RemoteFirmwareError.keyed('app.firmware.manifestNoModels');
  const models: Record<string, ManifestModelRecord> = {};
  for (const [model, record] of Object.entries(value.models)) {
    const checked = checkModelRecord(model, record);
    if (checked) models[model] = checked;
  }
  return { ...(value as unknown as RemoteFirmwareManifest), models };
}

/** Why a manifest part was left out; the rest of the manifest stays usable. */
function skipped(where: string, reason: string): null {
  console.warn(`[firmware-manifest] skipped ${where}: ${reason}`);
  return null;
}

const OPTIONAL_TEXT_FIELDS = ['minGuiVersion', 'maxGuiVersion', 'releasedAt', 'notes'] as const;
const ARTIFACT_FIELDS = ['bundle', 'firmware', 'bootloader'] as const;

function artifactProblem(value: unknown): string | null {
  if (!isPlainObject(value)) return 'not an object';
  if (typeof value.url !== 'string' || value.url === '') return 'url is not a non-empty string';
  if (value.size !== undefined && (typeof value.size !== 'number' || !Number.isFinite(value.size) || value.size < 0)) {
    return 'size is not a non-negative number';
  }
  if (value.sha256 !== undefined && typeof value.sha256 !== 'string') return 'sha256 is not a string';
  return null;
}

/** Why an entry of a channel list cannot be used, or null when it can. */
function entryProblem(value: unknown): string | null {
  if (!isPlainObject(value)) return `${value === null ? 'null' : typeof value} instead of an object`;
  if (typeof value.version !== 'string' || value.version === '') return 'version is not a non-empty string';
  for (const key of OPTIONAL_TEXT_FIELDS) {
    if (value[key] !== undefined && value[key] !== null && typeof value[key] !== 'string')
      return `${key} is not a string`;
  }
  if (
    value.protocolVersion !== undefined &&
    value.protocolVersion !== null &&
    typeof value.protocolVersion !== 'number'
  ) {
    return 'protocolVersion is not a number';
  }
  for (const key of ARTIFACT_FIELDS) {
    if (value[key] === undefined || value[key] === null) continue;
    const problem = artifactProblem(value[key]);
    if (problem) return `${key}: ${problem}`;
  }
  return null;
}

function checkModelRecord(model: string, record: unknown): ManifestModelRecord | null {
  if (!isPlainObject(record)) return skipped(`model ${model}`, 'not an object');
  const checked: ManifestModelRecord = { ...(record as ManifestModelRecord) };
  if (record.channels === undefined) return checked;
  if (!isPlainObject(record.channels)) {
    skipped(`the channels of ${model}`, 'not an object');
    delete checked.channels;
    return checked;
  }
  const channels: Record<string, FirmwareManifestEntry[]> = {};
  for (const [channel, list] of Object.entries(record.channels)) {
    if (!Array.isArray(list)) {
      skipped(`channel ${model}/${channel}`, 'not a list');
      continue;
    }
    channels[channel] = list.filter((entry: unknown, index) => {
      const problem = entryProblem(entry);
      if (problem) skipped(`entry ${index} of ${model}/${channel}`, problem);
      return problem === null;
    }) as FirmwareManifestEntry[];
  }
  checked.channels = channels;
  return checked;
}

export function manifestHasModels(manifest: RemoteFirmwareManifest): boolean {
  return isPlainObject(manifest.models) && Object.keys(manifest.models).length > 0;
}

// ---- channels and versions ----------------------------------------------------------------------

function channelList(record: ManifestModelRecord | undefined, channel: string): FirmwareManifestEntry[] {
  const list = isPlainObject(record?.channels) ? record?.channels?.[channel] : undefined;
  return Array.isArray(list) ? list : [];
}

/** internal reads the former name dev when internal is empty; every other channel reads itself. */
export function resolveManifestChannel(record: ManifestModelRecord | undefined, channel: string): string {
  if (channel !== 'internal') return channel;
  if (channelList(record, 'internal').length > 0) return 'internal';
  if (channelList(record, 'dev').length > 0) return 'dev';
  return 'internal';
}

export function versionsForChannel(record: ManifestModelRecord | undefined, channel: string): FirmwareManifestEntry[] {
  return channelList(record, resolveManifestChannel(record, channel));
}

export interface GuiCompatibility {
  compatible: boolean;
  reason: 'ok' | 'gui-too-old' | 'gui-too-new';
  message: string;
}

/** Whether this application version may use a release (both bounds inclusive). */
export function firmwareGuiCompatibility(
  entry: FirmwareManifestEntry,
  appVersion: string = APP_VERSION,
): GuiCompatibility {
  const app = appVersion || '0.0.0';
  if (entry.minGuiVersion && compareDottedVersion(app, entry.minGuiVersion) < 0) {
    return {
      compatible: false,
      reason: 'gui-too-old',
      message: `Requires ${PRODUCT_NAME} ${entry.minGuiVersion} or newer.`,
    };
  }
  if (entry.maxGuiVersion && compareDottedVersion(app, entry.maxGuiVersion) > 0) {
    return {
      compatible: false,
      reason: 'gui-too-new',
      message: `Requires ${PRODUCT_NAME} ${entry.maxGuiVersion} or older.`,
    };
  }
  return { compatible: true, reason: 'ok', message: '' };
}

// ---- models -----------------------------------------------------------------------------------

/** The model of `list` to look up: the preferred one when listed and published, else the first published. */
export function pickManifestModel(
  list: readonly string[],
  manifest: RemoteFirmwareManifest,
  preferred?: string | null,
): string | null {
  const wanted = preferred && list.includes(preferred) ? preferred : null;
  if (!isPlainObject(manifest.models)) return wanted ?? list[0];
  if (wanted && wanted in manifest.models) return wanted;
  return list.find((key) => key in manifest.models) ?? null;
}

/** The catalogue key of a device model id or key, as its family publishes it; null for any other model. */
export function modelFirmwareKey(model: number | string | null | undefined): string | null {
  for (const catalogue of familyFirmwareCatalogues()) {
    const key = catalogue.keyOf(model);
    if (key) return key;
  }
  return null;
}

// ---- newest release ---------------------------------------------------------------------------------

export interface FirmwareCandidate {
  manifest: RemoteFirmwareManifest;
  model: string;
  channel: string;
  entry: FirmwareManifestEntry;
}

/** The newest release of the model on the channel that this application version may use. */
export function newestCompatible(
  manifest: RemoteFirmwareManifest,
  model: string,
  channel: string,
): FirmwareCandidate | null {
  const record = manifest.models?.[model];
  const resolved = resolveManifestChannel(record, channel);
  const compatible = sortVersions(channelList(record, resolved)).filter((e) => firmwareGuiCompatibility(e).compatible);
  const entry = compatible[compatible.length - 1];
  return entry ? { manifest, model, channel: resolved, entry } : null;
}

/** The candidate when it is newer than the current version (or no current version is named). */
export function newerThan(
  candidate: FirmwareCandidate | null,
  currentVersion?: string | null,
): FirmwareCandidate | null {
  if (!candidate) return null;
  if (currentVersion && compareDottedVersion(candidate.entry.version, currentVersion) <= 0) return null;
  return candidate;
}

/** The newest compatible release of a channel among `models`, newer than the current version when one is given. */
export function findLatestForModels(
  manifest: RemoteFirmwareManifest,
  models: readonly string[],
  channel: string,
  preferredModel?: string | null,
  currentVersion?: string | null,
): FirmwareCandidate | null {
  const model = pickManifestModel(models, manifest, preferredModel);
  return model ? newerThan(newestCompatible(manifest, model, channel), currentVersion) : null;
}

/** The newest compatible display firmware of the remote panel (model RC). */
export function findLatestDisplayFirmwareForChannel(
  manifest: RemoteFirmwareManifest,
  channel: string,
  currentVersion?: string | null,
): FirmwareCandidate | null {
  if (!isPlainObject(manifest.models) || !(RC_MANIFEST_MODEL in manifest.models)) return null;
  return newerThan(newestCompatible(manifest, RC_MANIFEST_MODEL, channel), currentVersion);
}

export function findLatestStableDisplayFirmware(
  manifest: RemoteFirmwareManifest,
  currentVersion?: string | null,
): FirmwareCandidate | null {
  return findLatestDisplayFirmwareForChannel(manifest, CUSTOMER_FIRMWARE_CHANNEL, currentVersion);
}

export const findLatestBuildChannelDisplayFirmware = findLatestStableDisplayFirmware;

// ---- cached artifacts ----------------------------------------------------------------------------------

export type CachedArtifactKind = 'firmware' | 'bootloader' | 'bundle';

/** One cached artifact as the front end sees it (the host's record with a camel-case store time). */
export interface CachedFirmwareEntry {
  model: string;
  channel: string;
  version: string;
  kind: CachedArtifactKind | string;
  size: number;
  sha256: string;
  cachedAtEpochSecs: number;
}

export interface CachedVersionGroup {
  model: string;
  channel: string;
  version: string;
  hasFirmware: boolean;
  hasBootloader: boolean;
  hasBundle: boolean;
  cachedAtEpochSecs: number;
  totalSize: number;
}

/** One group per model, channel and version; newest store first, ties in first-seen order. */
export function groupCachedByVersion(entries: readonly CachedFirmwareEntry[]): CachedVersionGroup[] {
  const groups = new Map<string, CachedVersionGroup>();
  for (const e of entries) {
    const key = JSON.stringify([e.model, e.channel, e.version]);
    let group = groups.get(key);
    if (!group) {
      group = {
        model: e.model,
        channel: e.channel,
        version: e.version,
        hasFirmware: false,
        hasBootloader: false,
        hasBundle: false,
        cachedAtEpochSecs: 0,
        totalSize: 0,
      };
      groups.set(key, group);
    }
    if (e.kind === 'firmware') group.hasFirmware = true;
    if (e.kind === 'bootloader') group.hasBootloader = true;
    if (e.kind === 'bundle') group.hasBundle = true;
    group.cachedAtEpochSecs = Math.max(group.cachedAtEpochSecs, e.cachedAtEpochSecs);
    group.totalSize += e.size;
  }
  return [...groups.values()].sort((a, b) => b.cachedAtEpochSecs - a.cachedAtEpochSecs);
}

export function isCachedVersionUsable(group: CachedVersionGroup): boolean {
  return group.hasBundle || group.hasFirmware;
}

export function findCachedVersion(
  entries: readonly CachedFirmwareEntry[],
  model: string,
  channel: string,
  version: string,
): CachedVersionGroup | null {
  return (
    groupCachedByVersion(entries).find(
      (g) => g.model === model && g.channel === channel && g.version === version && isCachedVersionUsable(g),
    ) ?? null
  );
}

// ---- sizes ---------------------------------------------------------------------------------------------

/** A size in B, KB with one decimal or MB with two; `fixed` writes the decimals in the page's language. */
export function formatBytes(n: number, fixed: (value: number, decimals: number) => string): string {
  if (n < 1024) return `${n} B`;
  if (n < 1_048_576) return `${fixed(n / 1024, 1)} KB`;
  return `${fixed(n / 1_048_576, 2)} MB`;
}
