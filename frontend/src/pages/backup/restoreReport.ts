/** What a restore verification shows: its state, the counts of its report, the first mismatch lines. */
import type { RestoreVerification } from '@/models';

/** One mismatch line, "<path>: <backup value> → <device value>", with the report's note for it. */
export interface MismatchLine {
  text: string;
  note?: string;
}

export interface VerifyReportView {
  presetsChecked: number;
  presetsMatched: number;
  mismatchCount: number;
  /** Runtime values that differ as expected, without the serial-number note of a backup from another amp. */
  infoCount: number;
  /** Both serial numbers when the backup was made on another amp. */
  otherDevice: { from: string; to: string } | null;
  lines: MismatchLine[];
  more: number;
}

export const MISMATCH_LINES = 8;
const ABSENT = '—';

/** A value as compact JSON, longer than 40 characters cut to 37 and "…"; an absent value is "—". */
export function shortJson(value: unknown): string {
  if (value === undefined) return ABSENT;
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  return text.length > 40 ? `${text.slice(0, 37)}…` : text;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const serial = (v: unknown): string => (typeof v === 'string' || typeof v === 'number' ? String(v) : '');

/** The shown parts of a report: at most 8 mismatch lines and how many more there are. */
export function verifyReportView(report: unknown, maxLines = MISMATCH_LINES): VerifyReportView {
  const r = (report ?? {}) as {
    mismatches?: Array<{ path?: string; expected?: unknown; actual?: unknown; note?: string }>;
    mismatchCount?: number;
    infoCount?: number;
    summary?: {
      presetsChecked?: number;
      presetsMatched?: number;
      otherDevice?: { backupSerial?: unknown; deviceSerial?: unknown } | null;
    };
  };
  const mismatches = Array.isArray(r.mismatches) ? r.mismatches : [];
  const count = Math.max(num(r.mismatchCount), mismatches.length);
  const lines = mismatches.slice(0, maxLines).map((m) => ({
    text: `${m.path ?? '$'}: ${shortJson(m.expected)} → ${shortJson(m.actual)}`,
    ...(m.note ? { note: m.note } : {}),
  }));
  const other = r.summary?.otherDevice;
  const otherDevice = other ? { from: serial(other.backupSerial), to: serial(other.deviceSerial) } : null;
  return {
    presetsChecked: num(r.summary?.presetsChecked),
    presetsMatched: num(r.summary?.presetsMatched),
    mismatchCount: count,
    // The serial number of a backup from another amp is one of the info entries; it has its own line.
    infoCount: Math.max(0, num(r.infoCount) - (otherDevice ? 1 : 0)),
    otherDevice,
    lines,
    more: Math.max(0, count - lines.length),
  };
}

/** The running check's progress: "<step> (<current>/<total>)", or nothing before the first step. */
export function verificationProgress(v: RestoreVerification): string {
  const p = v.progress;
  if (!p) return '';
  const name = p.label ?? p.step;
  return p.total ? `${name} (${p.current}/${p.total})` : name;
}
