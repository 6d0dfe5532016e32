/** Firmware and protocol version texts ("26.4.10"). */

function versionPart(text: string | undefined): number {
  if (text === undefined) return 0;
  const match = /^\d+/.exec(text);
  return match ? Number.parseInt(match[0], 10) : 0;
}

/**
 * Compares two dotted versions part by part (missing parts count as 0, a part
 * that does not start with digits counts as 0). Negative when `a` is older.
 */
export function compareVersions(a: string, b: string): number {
  const pa = String(a).split('.');
  const pb = String(b).split('.');
  const length = Math.max(pa.length, pb.length);
  for (let i = 0; i < length; i += 1) {
    const diff = versionPart(pa[i]) - versionPart(pb[i]);
    if (diff !== 0) return diff;
  }
  return 0;
}

/** True for digit groups separated by single dots, and nothing else. */
export function isDottedVersion(text: string): boolean {
  return /^\d+(?:\.\d+)*$/.test(text);
}

export function isVersionBefore(a: string, b: string): boolean {
  return compareVersions(a, b) < 0;
}
