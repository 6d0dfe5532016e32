/** The hardware test center's choices: family and profile from the query, and the safety badges. */
import type { FamilyHardwareTests, HardwareTestProfileInfo } from '@/sessions';

/** The start command of the headless test runner. */
export const RUNNER_COMMAND = 'hw-test';

/** The entry named by the `family` query value, else the first entry (null without entries). */
export function chooseEntry(
  entries: readonly FamilyHardwareTests[],
  family: string | null,
): FamilyHardwareTests | null {
  return entries.find((e) => e.id === family) ?? entries[0] ?? null;
}

/** The profile named by the query, else the first that is not the runner's self-test, else the first. */
export function chooseProfile(entry: FamilyHardwareTests, profile: string | null): HardwareTestProfileInfo | null {
  return (
    entry.profiles.find((p) => p.id === profile) ??
    entry.profiles.find((p) => p.id !== 'self-test') ??
    entry.profiles[0] ??
    null
  );
}

const GREEN = '#22c55e';
const AMBER = '#fbbf24';
const RED = '#ef4444';

/** A safety value's badge: a text key (or the value itself upper-cased) and its colour. */
export function safetyBadge(safety: string): { key: string | null; text: string; color: string } {
  switch (safety) {
    case 'read-only':
      return { key: 'app.serviceTools.hwTest.badge.readOnly', text: 'READ ONLY', color: GREEN };
    case 'runtime-only':
      return { key: 'app.serviceTools.hwTest.badge.runtime', text: 'RUNTIME', color: AMBER };
    case 'restored':
      return { key: 'app.serviceTools.hwTest.badge.restored', text: 'RESTORE', color: AMBER };
    case 'destructive':
      return { key: 'app.serviceTools.hwTest.badge.destructive', text: 'DESTRUCTIVE', color: RED };
    default:
      return { key: null, text: safety.toUpperCase(), color: AMBER };
  }
}

/** The command line of a profile: its own, else the runner with family and profile. */
export const profileCli = (entry: FamilyHardwareTests, profile: HardwareTestProfileInfo): string =>
  profile.defaultCli ?? `${RUNNER_COMMAND} --family ${entry.id} --profile ${profile.id}`;

/** The transports the test center names in the user's language. */
const TRANSPORTS = new Set(['offline', 'serial', 'ble', 'tcp', 'wifi', 'hid']);

/** The text key of a transport's name, or null for one the center does not know (shown upper-cased). */
export const transportKey = (transport: string): string | null =>
  TRANSPORTS.has(transport) ? `app.serviceConsole.hwTest.transport.${transport}` : null;
