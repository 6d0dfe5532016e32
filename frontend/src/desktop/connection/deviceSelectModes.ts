/** The modes of the device-select dialog and the target each pick makes. */
import { DeviceFamily, getAllFamilies } from '@/catalog';
import type { ConnectTarget } from '@/desktop/connectTarget';
import { DEFAULT_WIFI_PORT } from '@/platform';

export interface SelectMode {
  id: string;
  family: DeviceFamily;
  demo: boolean;
  label: string;
  subtitle: string;
  wifi: boolean;
}

/** Real modes of every family first, then the demo modes. */
export function deviceSelectModes(): SelectMode[] {
  const families = getAllFamilies();
  const real = families.map((d) => ({
    id: `${d.slug}-real`,
    family: d.id,
    demo: false,
    label: d.productName,
    subtitle: d.wire,
    wifi: d.link === 'wifi',
  }));
  const demo = families.map((d) => ({
    id: `${d.slug}-demo`,
    family: d.id,
    demo: true,
    label: `Demo ${d.name}`,
    subtitle: 'in-process simulator',
    wifi: false,
  }));
  return [...real, ...demo];
}

// The device-select dialog reads this constant as its first choice; it names
// its family until the dialog takes the choice from the family plugins.
export const DEFAULT_SELECT_MODE = 'dravo-real';

/** An unparsable port entry counts as the link layer's default network port. */
export function parsePortEntry(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isInteger(n) && n > 0 && n <= 65535 ? n : DEFAULT_WIFI_PORT;
}

/** A target, or the text key of what is missing. */
export type PickResult = { target: ConnectTarget } | { error: string };

export function targetOfPick(mode: SelectMode, port: string | null, host: string, portText: string): PickResult {
  if (mode.demo) return { target: { kind: 'demo', family: mode.family, options: {} } };
  if (mode.wifi) {
    if (!host.trim() || !portText.trim()) return { error: 'app.failure.needHostAndPort' };
    return { target: { kind: 'wifi', host: host.trim(), port: parsePortEntry(portText) } };
  }
  if (!port) return { error: 'app.failure.needPort' };
  return { target: { kind: 'manual', family: mode.family, port } };
}

/** One line per port: name, "vid:pid" (lower-case hex, only when both are known) and id. */
export function portOptionText(p: { id: string; name: string; vid: number | null; pid: number | null }): string {
  const ids =
    p.vid !== null && p.pid !== null
      ? `${p.vid.toString(16).padStart(4, '0')}:${p.pid.toString(16).padStart(4, '0')}`
      : null;
  return [p.name, ids, p.id].filter(Boolean).join('  ·  ');
}
