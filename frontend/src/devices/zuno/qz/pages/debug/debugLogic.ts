/** The QZ debug panel's rules without a page: log lines and filters, readings, checks and texts. */
import type { TFunction } from 'i18next';
import type { CommandLogEntry } from '@/devices/commandLog';
import type { DebugStateRecord } from '@/devices/zuno/qz/protocol/commands';
import { ResponseStatus } from '@/devices/zuno/qz/protocol/constants';
import { formatFixed } from '@/ui';
import { DeviceStatusError, UnknownCommandError } from '@/devices/zuno/qz/protocol/errors';
import type { RtaSourcePreference as RtaSourceChoice } from '@/measurement';

export const TYPE_COLOURS: Readonly<Record<string, string>> = Object.freeze({
  tx: '#ff8451',
  rx: '#51b4ff',
  ntf: '#a78bfa',
  event: '#4ade80',
  error: '#ef4444',
  semantic: '#fbbf24',
});

export const FAMILY_SLUGS = ['qz', 'dravo', 'morvik', 'system'] as const;
export type FamilySlug = (typeof FAMILY_SLUGS)[number];

export const PANEL_MIN_PX = 120;
export const PANEL_MAX_PX = 600;
export const PANEL_INITIAL_PX = 320;
/** The list follows new entries while scrolled to within this many pixels of the bottom. */
export const FOLLOW_SLACK_PX = 40;

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** Height of one log row in pixels; the log lists draw only the rows in view. */
export const LOG_ROW_PX = 18;

/** The rows [start, end) to draw for a scroll position, with `overscan` rows on either side. */
export function visibleWindow(
  count: number,
  scrollTop: number,
  viewHeight: number,
  rowHeight = LOG_ROW_PX,
  overscan = 10,
): { start: number; end: number } {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const start = Math.max(0, first - overscan);
  const end = Math.min(count, first + Math.ceil(Math.max(0, viewHeight) / rowHeight) + overscan);
  return { start, end: Math.max(start, end) };
}

/** HH:MM:SS.mmm in local time. */
export function clockText(time: number): string {
  const d = new Date(time);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
}

export const hexBytes = (bytes: ArrayLike<number>): string =>
  Array.from(bytes, (b) => (b & 0xff).toString(16).padStart(2, '0')).join(' ');

/** One log line: time, [FAMILY], TYPE, label, | detail, | hex payload, joined by single spaces. */
export function logLineText(entry: Pick<CommandLogEntry, 'time' | 'family' | 'type' | 'label' | 'detail' | 'payload'>) {
  const parts = [clockText(entry.time)];
  if (entry.family) parts.push(`[${entry.family.toUpperCase()}]`);
  parts.push(entry.type.toUpperCase(), entry.label);
  if (entry.detail) parts.push('|', entry.detail);
  if (entry.payload && entry.payload.length > 0) parts.push('|', hexBytes(entry.payload));
  return parts.join(' ');
}

export interface ProtocolFilter {
  text: string;
  families: ReadonlySet<FamilySlug>;
  showNtf: boolean;
  showSemantic: boolean;
}

/** The family slug of an entry; entries without a known family count as "system". */
export function familySlug(family: string | undefined): FamilySlug {
  const f = (family ?? '').toLowerCase();
  return (FAMILY_SLUGS as readonly string[]).includes(f) ? (f as FamilySlug) : 'system';
}

/** Every entry but engine events, filtered by text (label and detail), family and the NTF and SEM toggles. */
export function protocolEntries(entries: readonly CommandLogEntry[], filter: ProtocolFilter): CommandLogEntry[] {
  const text = filter.text.trim().toLowerCase();
  return entries.filter((e) => {
    if (e.type === 'event') return false;
    if (e.type === 'ntf' && !filter.showNtf) return false;
    if (e.type === 'semantic' && !filter.showSemantic) return false;
    if (!filter.families.has(familySlug(e.family))) return false;
    return !text || e.label.toLowerCase().includes(text) || (e.detail ?? '').toLowerCase().includes(text);
  });
}

/** The log's entry types with their chip labels, in chip order. */
export const LOG_TYPE_CHIPS: ReadonlyArray<readonly [string, string]> = [
  ['tx', 'TX'],
  ['rx', 'RX'],
  ['ntf', 'NTF'],
  ['event', 'EVT'],
  ['semantic', 'SEM'],
  ['error', 'ERR'],
];

const TYPE_LABELS: ReadonlyMap<string, string> = new Map(LOG_TYPE_CHIPS);

/**
 * One exported log line: time, type label, label, detail and "| " with the
 * hex payload, the present parts joined by two blanks.
 */
export function exportLineText(entry: Pick<CommandLogEntry, 'time' | 'type' | 'label' | 'detail' | 'payload'>) {
  const parts = [clockText(entry.time), TYPE_LABELS.get(entry.type) ?? entry.type.toUpperCase(), entry.label];
  if (entry.detail) parts.push(entry.detail);
  if (entry.payload && entry.payload.length > 0) parts.push(`| ${hexBytes(entry.payload)}`);
  return parts.join('  ');
}

/** Types hidden when the log opens: the events have their own tab. */
export const LOG_TYPES_HIDDEN_AT_FIRST: readonly string[] = ['event'];

/** The log by type chips: every entry whose type is not hidden and whose label, detail or hex payload holds the filter. */
export function typedLogEntries(
  entries: readonly CommandLogEntry[],
  filter: { text: string; hidden: ReadonlySet<string> },
): CommandLogEntry[] {
  const text = filter.text.trim().toLowerCase();
  return entries.filter(
    (e) =>
      !filter.hidden.has(e.type) &&
      (!text ||
        e.label.toLowerCase().includes(text) ||
        (e.detail ?? '').toLowerCase().includes(text) ||
        (e.payload !== undefined && hexBytes(e.payload).includes(text))),
  );
}

export function eventEntries(entries: readonly CommandLogEntry[], filter: string): CommandLogEntry[] {
  const text = filter.trim().toLowerCase();
  return entries.filter((e) => e.type === 'event' && (!text || e.label.toLowerCase().includes(text)));
}

const HIDDEN_STATE_KEYS = new Set(['inputMeters', 'outputMeters', 'metersL', 'metersR']);

/** The engine state as two-space JSON without the meters, keeping only lines that contain the filter. */
export function stateText(state: unknown, filter: string): string {
  const json = JSON.stringify(state, (key, value) => (HIDDEN_STATE_KEYS.has(key) ? undefined : value), 2) ?? '';
  const text = filter.trim().toLowerCase();
  if (!text) return json;
  return json
    .split('\n')
    .filter((line) => line.toLowerCase().includes(text))
    .join('\n');
}

export type NodeKind = 'root' | 'slave' | 'device';

export function nodeKind(role: 'master' | 'slave' | 'standalone' | string | undefined): NodeKind {
  return role === 'master' ? 'root' : role === 'slave' ? 'slave' : 'device';
}

/**
 * Whether an error names one of the given command codes (the low byte of a
 * GET or SET, written with or without leading zeros and class byte:
 * "0x8e", "0x08e", "0x008e", "0x01f4").
 */
export function namesCommand(error: unknown, ...codes: number[]): boolean {
  const m = error instanceof Error ? error.message : String(error);
  return [...m.matchAll(/0x([0-9a-f]{1,4})\b/gi)].some((hit) => {
    const value = parseInt(hit[1], 16);
    return value <= 0x1ff && codes.includes(value & 0xff);
  });
}

/** The firmware does not know the command (by error class, whatever the message says). */
export const isUnknownCommand = (error: unknown): boolean =>
  error instanceof UnknownCommandError ||
  (error instanceof DeviceStatusError && error.status === ResponseStatus.UnknownCommand);

/** The words of the A2B mode line in the user's language. */
export interface A2bWords {
  /** The role's name in capitals. */
  role(role: string): string;
  /** "n slave(s)". */
  slaves(count: number): string;
}

const ENGLISH_A2B: A2bWords = {
  role: (role) => role.toUpperCase(),
  slaves: (n) => `${n} ${n === 1 ? 'slave' : 'slaves'}`,
};

/** The A2B mode line: the role in capitals, for a master the slave count. */
export function a2bModeLine(role: string, slaves: number | null, words: A2bWords = ENGLISH_A2B): string {
  const head = words.role(role);
  if (role !== 'master' || slaves === null) return head;
  return `${head} (${words.slaves(slaves)})`;
}

const hex2 = (n: number) => (n & 0xff).toString(16).toUpperCase().padStart(2, '0');

/** An A2B node's inventory bytes as two upper-case hex digits each, in the page's language. */
export const inventoryLine = (
  n: { vendor: number; product: number; version: number; capability: number },
  t: TFunction,
) =>
  t('app.qzService.debug.inventory', {
    vendor: hex2(n.vendor),
    product: hex2(n.product),
    version: hex2(n.version),
    capability: hex2(n.capability),
  });

export const STATE_POLL_CHOICES = [250, 500, 1000, 2000, 5000] as const;
export const STATE_POLL_DEFAULT = 500;

export const pollLabel = (ms: number): string => (ms < 1000 ? `${ms} ms` : `${ms / 1000} s`);

/** The power-supply rail: the status byte is the voltage in whole volts. */
export const psRailVolts = (raw: number): number => raw;

/** The colour band of a rail voltage: under 12 V, 12–18, 18–25, 25–35, from 35 V. */
export function railBand(volts: number): 'low' | 'normal' | 'high' | 'veryHigh' | 'over' {
  if (volts < 12) return 'low';
  if (volts < 18) return 'normal';
  if (volts < 25) return 'high';
  if (volts < 35) return 'veryHigh';
  return 'over';
}

export interface StateRow {
  key: string;
  value: string;
}

/** The words of the state rows in the user's language. */
export interface StateWords {
  yes: string;
  no: string;
  auto: string;
  forced: string;
  sentinel: string;
  locked: string;
  unlocked: string;
}

const ENGLISH_STATE: StateWords = {
  yes: 'YES',
  no: 'no',
  auto: 'auto',
  forced: 'forced',
  sentinel: 'sentinel',
  locked: 'LOCKED',
  unlocked: 'unlocked',
};

/** The rows of the FOCUSED STATE section. */
export function debugStateRows(r: DebugStateRecord, w: StateWords = ENGLISH_STATE): StateRow[] {
  const yesNo = (v: number | undefined) => (v ? w.yes : w.no);
  const rows: StateRow[] = [];
  if (r.psStatus !== undefined) {
    const volts = psRailVolts(r.psStatus);
    rows.push({ key: 'psRail', value: `${volts} V (0x${hex2(r.psStatus)})` });
  }
  if (r.psTest !== undefined)
    rows.push({ key: 'psTest', value: r.psTest === 0 ? `0 (${w.auto})` : `${r.psTest} (${w.forced})` });
  if (r.psThreshold !== undefined)
    rows.push({ key: 'threshold', value: `0x${hex2(r.psThreshold)} (${r.psThreshold})` });
  if (r.psPrevThreshold !== undefined)
    rows.push({
      key: 'prevThreshold',
      value: r.psPrevThreshold === 255 ? `0xFF (${w.sentinel})` : `0x${hex2(r.psPrevThreshold)} (${r.psPrevThreshold})`,
    });
  if (r.psHoldVoltage !== undefined) rows.push({ key: 'holdVoltage', value: `${psRailVolts(r.psHoldVoltage)} V` });
  if (r.volTemp !== undefined) rows.push({ key: 'volTemp', value: `${r.volTemp} (0x${hex2(r.volTemp)})` });
  if (r.devicePoweredDown !== undefined) rows.push({ key: 'poweredDown', value: yesNo(r.devicePoweredDown) });
  if (r.gpFlashPending !== undefined) rows.push({ key: 'flashPending', value: yesNo(r.gpFlashPending) });
  if (r.a2bAsrcLock !== undefined) rows.push({ key: 'asrcLock', value: r.a2bAsrcLock ? w.locked : w.unlocked });
  rows.push({ key: 'raw', value: hexBytes(r.raw) });
  return rows;
}

// ── Manufacturing data ───────────────────────────────────────────────────

export const MFG_DEVICE_IDS = [0, 1, 2] as const;
export const SERIAL_MAX = 65535;

/** The serial field's text as a number (digits only, 0 … 65535), or null. */
export function parseSerial(text: string): number | null {
  if (!/^\d+$/.test(text.trim())) return null;
  const n = Number(text.trim());
  return n <= SERIAL_MAX ? n : null;
}

export const serialDisplay = (n: number): string => String(n).padStart(5, '0');

export interface MfgForm {
  deviceId: number;
  hwRev: number;
  prodYear: number;
  prodMonth: number;
  serial: string;
}

/** The values to write, or the first field that is out of range. */
export function mfgValues(
  form: MfgForm,
): { ok: true; values: [number, number, number, number, number] } | { ok: false; field: keyof MfgForm } {
  const int = (v: number, lo: number, hi: number) => Number.isInteger(v) && v >= lo && v <= hi;
  if (!(MFG_DEVICE_IDS as readonly number[]).includes(form.deviceId)) return { ok: false, field: 'deviceId' };
  if (!int(form.hwRev, 0, 255)) return { ok: false, field: 'hwRev' };
  if (!int(form.prodYear, 0, 99)) return { ok: false, field: 'prodYear' };
  if (!int(form.prodMonth, 1, 12)) return { ok: false, field: 'prodMonth' };
  const serial = parseSerial(form.serial);
  if (serial === null) return { ok: false, field: 'serial' };
  return { ok: true, values: [form.deviceId, form.hwRev, form.prodYear, form.prodMonth, serial] };
}

// ── RTA source ───────────────────────────────────────────────────────────

export { RTA_SOURCE_KEY, rtaSourceOf, type RtaSourcePreference as RtaSourceChoice } from '@/measurement';

/** Which explanation applies to the chosen source and the link kind. */
export function rtaExplanation(choice: RtaSourceChoice, ble: boolean): 'auto' | 'usbOverBle' | 'serial' | 'usb' {
  if (choice === 'auto') return 'auto';
  if (choice === 'serial') return 'serial';
  return ble ? 'usbOverBle' : 'usb';
}

/** The firmware spectrum's bars: per band the louder side, clamped to −90 … 0 dB. */
export function rtaBars(left: readonly number[], right: readonly number[]): number[] {
  const n = Math.max(left.length, right.length);
  return Array.from({ length: n }, (_, i) => Math.min(0, Math.max(-90, Math.max(left[i] ?? -90, right[i] ?? -90))));
}

export const barColour = (db: number): string => (db >= -3 ? '#fbbf24' : db >= -20 ? '#4ade80' : '#51b4ff');

// ── Sizes ────────────────────────────────────────────────────────────────

/** Bytes as "B", "KiB" with one decimal or "MiB" with two, in `language`. */
export function sizeText(bytes: number, language: string): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${formatFixed(bytes / 1024, 1, language)} KiB`;
  return `${formatFixed(bytes / (1024 * 1024), 2, language)} MiB`;
}

export const crcText = (crc: number): string => `0x${(crc & 0xffff).toString(16).toUpperCase().padStart(4, '0')}`;

/** The upload's progress bar: 0 % erasing, written/total × 98 % writing, 99 % verifying. */
export function uploadPercent(p: {
  phase: 'erasing' | 'writing' | 'verifying';
  bytesWritten: number;
  totalBytes: number;
}) {
  if (p.phase === 'erasing') return 0;
  if (p.phase === 'verifying') return 99;
  return p.totalBytes > 0 ? Math.round((p.bytesWritten / p.totalBytes) * 98) : 0;
}

// ── Bluetooth ────────────────────────────────────────────────────────────

const A2DP_NAMES: Readonly<Record<number, string>> = {
  1: 'STANDBY',
  2: 'CONNECTING',
  3: 'CONNECTED',
  4: 'ACTIVE',
  5: 'PAUSED',
};

export const a2dpText = (state: number): string =>
  A2DP_NAMES[state] ? `${A2DP_NAMES[state]} (${state})` : `OFF (${state})`;

/** The BT tab is offered while the A2DP link is at least connected. */
export const btTabOffered = (a2dp: number | null): boolean => a2dp !== null && a2dp >= 3 && a2dp <= 5;

const PLAY_NAMES = ['STOP', 'PLAY', 'PAUSE', 'FWD', 'REW'];
export const playStateText = (state: number): string => `${PLAY_NAMES[state] ?? '?'} (${state})`;

export const minSec = (seconds: number): string => `${Math.floor(seconds / 60)}:${pad(Math.floor(seconds % 60))}`;
