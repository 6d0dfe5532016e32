/** Texts of a restore verification report: mismatch lines and counts. */

export interface VerifyReportView {
  presetsChecked: number;
  presetsMatched: number;
  mismatchCount: number;
  infoCount: number;
  otherDevice: boolean;
  lines: string[];
  more: number;
}

/** A value as JSON text, longer than 40 characters cut to 37 and "…". */
export function shortJson(value: unknown): string {
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  return text.length > 40 ? `${text.slice(0, 37)}…` : text;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The shown parts of a report: at most 8 "path: expected → actual" lines and how many more there are. */
export function verifyReportView(report: unknown, maxLines = 8): VerifyReportView {
  const r = (report ?? {}) as {
    mismatches?: Array<{ path?: string; expected?: unknown; actual?: unknown }>;
    mismatchCount?: number;
    infoCount?: number;
    summary?: { presetsChecked?: number; presetsMatched?: number; otherDevice?: unknown };
  };
  const mismatches = Array.isArray(r.mismatches) ? r.mismatches : [];
  const count = Math.max(num(r.mismatchCount), mismatches.length);
  const lines = mismatches
    .slice(0, maxLines)
    .map((m) => `${m.path ?? '$'}: ${shortJson(m.expected)} → ${shortJson(m.actual)}`);
  return {
    presetsChecked: num(r.summary?.presetsChecked),
    presetsMatched: num(r.summary?.presetsMatched),
    mismatchCount: count,
    infoCount: num(r.infoCount),
    otherDevice: !!r.summary?.otherDevice,
    lines,
    more: Math.max(0, count - lines.length),
  };
}
