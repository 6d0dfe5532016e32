/**
 * Comparing a restored backup with what the amplifier holds afterwards: the
 * report (what matches, what differs, what differs for a known reason), the
 * adjustment of parallel output pairs to what the target supports, the plain
 * diff of two backups and the one-line texts shown to the user.
 */
import type { BackupFile } from './backupFile';
import { canonicalizeBackupForIntegrity } from './backupFile';

export const BACKUP_VERIFY_MAX_DIFFS = 200;

export type DiffSeverity = 'mismatch' | 'info';

export interface BackupDiffEntry {
  path: string;
  expected?: unknown;
  actual?: unknown;
  severity: DiffSeverity;
  note?: string;
}

export interface BackupVerifyReport {
  ok: boolean;
  mismatches: BackupDiffEntry[];
  info: BackupDiffEntry[];
  mismatchCount: number;
  infoCount: number;
  truncated: boolean;
  summary: {
    presetsChecked: number;
    presetsMatched: number;
    globalsMatched: boolean;
    slotsWithMismatch: number[];
    otherDevice: { backupSerial: string; deviceSerial: string } | null;
  };
  verifiedAt: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const join = (path: string, key: string): string => (path === '' ? key : `${path}.${key}`);
const shown = (path: string): string => (path === '' ? '$' : path);

export const genericBackupPath = (path: string): string => path.replace(/\[\d+\]/g, '[]');

/** Differences of two documents' canonical forms, at most `limit` (at least 1). */
export function diffBackupsForIntegrity(
  a: unknown,
  b: unknown,
  limit = 20,
): Array<{ path: string; expected?: unknown; actual?: unknown }> {
  const max = Math.max(1, Math.floor(limit));
  const out: Array<{ path: string; expected?: unknown; actual?: unknown }> = [];
  const walk = (x: unknown, y: unknown, path: string): void => {
    if (out.length >= max || Object.is(x, y)) return;
    if (Array.isArray(x) || Array.isArray(y)) {
      if (!Array.isArray(x) || !Array.isArray(y)) {
        out.push({ path: shown(path), expected: x, actual: y });
        return;
      }
      if (x.length !== y.length) out.push({ path: `${shown(path)}.length`, expected: x.length, actual: y.length });
      for (let i = 0; i < Math.min(x.length, y.length); i++) walk(x[i], y[i], `${path}[${i}]`);
      return;
    }
    if (isObject(x) && isObject(y)) {
      const keys = [...new Set([...Object.keys(x), ...Object.keys(y)])].sort();
      for (const key of keys) {
        if (out.length >= max) return;
        const p = join(path, key);
        if (!(key in y)) out.push({ path: p, expected: x[key] });
        else if (!(key in x)) out.push({ path: p, actual: y[key] });
        else walk(x[key], y[key], p);
      }
      return;
    }
    out.push({ path: shown(path), expected: x, actual: y });
  };
  walk(canonicalizeBackupForIntegrity(a), canonicalizeBackupForIntegrity(b), '');
  return out.slice(0, max);
}

export interface OutputsSpec {
  bridgeable: boolean;
  bridgePairs: readonly number[];
}

/** The backup as the target amplifier will hold it: parallel pairs it cannot run are split. */
export function backupAsRestoredOn(backup: BackupFile, spec: OutputsSpec): BackupFile {
  let changed = false;
  const presets = backup.presets.map((slot) => {
    const outputs = slot.preset?.outputs;
    if (!slot.preset || !Array.isArray(outputs)) return slot;
    let copy: typeof outputs | null = null;
    for (let a = 0; a + 1 < outputs.length; a += 2) {
      const d = outputs[a].bridged;
      const p = outputs[a + 1].bridged;
      if (d === 0 && p === 0) continue;
      const valid = d <= 2 && p <= 2 && !(d === p) && d !== 0 && p !== 0;
      const allowed = spec.bridgeable && spec.bridgePairs.includes(a);
      if (valid && allowed) continue;
      copy ??= outputs.map((o) => ({ ...o }));
      for (const ch of [a, a + 1]) {
        const wasSecond = copy[ch].bridged === 2;
        copy[ch].bridged = 0;
        if (wasSecond) {
          copy[ch].speakerType = 0;
          copy[ch].delayGroup = 0;
        }
      }
    }
    if (!copy) return slot;
    changed = true;
    return { ...slot, preset: { ...slot.preset, outputs: copy } };
  });
  return changed ? { ...backup, presets } : backup;
}

const IGNORED = new Set([
  'exportedAt',
  'integrity',
  'presets[].preset.outputs[].delayGroup',
  'presets[].preset.outputs[].delayBypass',
  'presets[].preset.inputs[].delayGroup',
  'presets[].preset.inputs[].hpf',
  'presets[].preset.inputs[].lpf',
]);

const RUNTIME_VOLUME = 'runtime master volume — the volume mode decides the value after reboot';
const RUNTIME_MUTE = 'runtime mute state — not persisted across a reboot';
const INFO_NOTES: Record<string, string> = {
  serialNumber: 'device identity — the backup was made on another amp',
  firmwareVersion: 'firmware identity — changes with every firmware update',
  'global.masterVolume': RUNTIME_VOLUME,
  'global.subVolume': 'runtime sub level — mirrors the SUB speaker group after reboot',
  'global.generalMuting': RUNTIME_MUTE,
  'global.subMuting': RUNTIME_MUTE,
  'global.bleName': 'Bluetooth advertisement ID — runtime-only in the firmware, reset by the reboot',
  'presets[].preset.presetVolume': RUNTIME_VOLUME,
};

const CLIPPED = new Set([
  'presets[].preset.outputs',
  'presets[].preset.inputs',
  'presets[].preset.routing',
  'presets[].preset.routing[]',
  'presets[].preset.outputDistance',
  'presets[].preset.speakerGroupLevel',
  'presets[].preset.speakerGroupMute',
  'presets[].preset.speakerGroupConfig',
  'presets[].preset.speakerGroupColor',
]);
export const CLIPPING_NOTE =
  'the connected amp has fewer channels / groups than the backup carries — surplus entries are clipped on restore';
export const A2B_NOTE = 'A2B role is only restored onto the amp the backup came from (serial number differs)';

export function compareBackupAgainstDevice(
  backup: BackupFile,
  device: BackupFile,
  options: { bridgePairs?: OutputsSpec; now?: () => Date } = {},
): BackupVerifyReport {
  const expectedDoc = options.bridgePairs ? backupAsRestoredOn(backup, options.bridgePairs) : backup;
  const crossDevice = backup.serialNumber !== device.serialNumber;
  const mismatches: BackupDiffEntry[] = [];
  const info: BackupDiffEntry[] = [];
  let mismatchCount = 0;
  let infoCount = 0;
  const mismatchPaths: string[] = [];

  const add = (
    path: string,
    expected: unknown,
    actual: unknown,
    hasActual: boolean,
    lengthOf?: { expected: number; actual: number },
  ): void => {
    const generic = genericBackupPath(path);
    let note: string | undefined;
    if (lengthOf) {
      const list = generic.slice(0, -'.length'.length);
      if (CLIPPED.has(list) && lengthOf.actual < lengthOf.expected) note = CLIPPING_NOTE;
    } else if (generic === 'global.a2bRole' && crossDevice) note = A2B_NOTE;
    else note = INFO_NOTES[generic];
    const entry: BackupDiffEntry = { path, expected, severity: note ? 'info' : 'mismatch' };
    if (hasActual) entry.actual = actual;
    if (note) entry.note = note;
    const stored = mismatches.length + info.length < BACKUP_VERIFY_MAX_DIFFS;
    if (note) {
      infoCount++;
      if (stored) info.push(entry);
    } else {
      mismatchCount++;
      mismatchPaths.push(path);
      if (stored) mismatches.push(entry);
    }
  };

  const walk = (x: unknown, y: unknown, path: string, hasY: boolean): void => {
    if (IGNORED.has(genericBackupPath(path)) || x === undefined) return;
    if (hasY && Object.is(x, y)) return;
    if (!hasY) {
      add(path, x, undefined, false);
      return;
    }
    if (Array.isArray(x)) {
      if (!Array.isArray(y)) {
        add(shown(path), x, y, true);
        return;
      }
      if (x.length !== y.length)
        add(`${shown(path)}.length`, x.length, y.length, true, { expected: x.length, actual: y.length });
      for (let i = 0; i < Math.min(x.length, y.length); i++) walk(x[i], y[i], `${path}[${i}]`, true);
      return;
    }
    if (isObject(x)) {
      if (!isObject(y)) {
        add(shown(path), x, y, true);
        return;
      }
      for (const key of Object.keys(x).sort()) walk(x[key], y[key], join(path, key), key in y);
      return;
    }
    add(shown(path), x, y, true);
  };
  walk(canonicalizeBackupForIntegrity(expectedDoc), canonicalizeBackupForIntegrity(device), '', true);

  const slotOf = (path: string): number | null => {
    const m = /^presets\[(\d+)\]/.exec(path);
    return m ? Number(m[1]) : null;
  };
  const slotsWithMismatch = [...new Set(mismatchPaths.map(slotOf).filter((s): s is number => s !== null))].sort(
    (a, b) => a - b,
  );
  const checked = expectedDoc.presets.map((s, i) => (s?.occupied && s.preset ? i : -1)).filter((i) => i >= 0);
  return {
    ok: mismatchCount === 0,
    mismatches,
    info,
    mismatchCount,
    infoCount,
    truncated: mismatchCount + infoCount > mismatches.length + info.length,
    summary: {
      presetsChecked: checked.length,
      presetsMatched: checked.filter((i) => !slotsWithMismatch.includes(i)).length,
      globalsMatched: mismatchPaths.every((p) => slotOf(p) !== null),
      slotsWithMismatch,
      otherDevice: crossDevice ? { backupSerial: backup.serialNumber, deviceSerial: device.serialNumber } : null,
    },
    verifiedAt: (options.now?.() ?? new Date()).toISOString(),
  };
}

function valueText(value: unknown, present: boolean): string {
  if (!present) return '(absent)';
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  return text.length > 48 ? `${text.slice(0, 45)}…` : text;
}

export function describeBackupVerifyDiff(entry: BackupDiffEntry): string {
  const line = `${entry.path}: backup ${valueText(entry.expected, 'expected' in entry)} → device ${valueText(entry.actual, 'actual' in entry)}`;
  return entry.note ? `${line} (${entry.note})` : line;
}

/** Info entries that are runtime values (identity and A2B-role notes are not). */
function runtimeInfoCount(report: BackupVerifyReport): number {
  const identity = report.info.filter(
    (e) =>
      genericBackupPath(e.path) === 'serialNumber' ||
      genericBackupPath(e.path) === 'firmwareVersion' ||
      e.note === A2B_NOTE,
  ).length;
  return report.truncated
    ? Math.max(0, report.infoCount - (report.summary.otherDevice ? 1 : 0))
    : report.infoCount - identity;
}

export function summarizeBackupVerifyReport(report: BackupVerifyReport): string {
  if (report.ok) {
    const n = report.summary.presetsChecked;
    const extras: string[] = [];
    const other = report.summary.otherDevice;
    if (other) extras.push(`backup from another amp (serial ${other.backupSerial} → ${other.deviceSerial})`);
    const runtime = runtimeInfoCount(report);
    if (runtime > 0) extras.push(`${runtime} runtime value(s) differ (expected)`);
    const head = `verified: ${n === 1 ? '1 preset' : `${n} presets`} + global settings match the backup`;
    return extras.length > 0 ? `${head}; ${extras.join('; ')}` : head;
  }
  const parts: string[] = [];
  if (report.summary.slotsWithMismatch.length > 0)
    parts.push(`preset ${report.summary.slotsWithMismatch.map((s) => s + 1).join(', ')}`);
  if (!report.summary.globalsMatched) parts.push('global settings');
  return `${report.mismatchCount} mismatch(es) in ${parts.length > 0 ? parts.join(' and ') : 'backup'}`;
}
