/** Speaker roles and zones of the Morvik speaker assignment, and the pair rules built on them. */
import { SpeakerType } from '@/catalog';

export enum MorvikRole {
  None = 0,
  Woofer = 1,
  Mid = 2,
  Tweeter = 3,
  Coax = 4,
  TwoWay = 5,
  Subwoofer = 6,
}

export enum MorvikZone {
  Rureri = 1,
  FL = 2,
  FR = 3,
  RL = 4,
  RR = 5,
  SubBottom = 6,
  SubLeft = 7,
  SubRight = 8,
}

const MAIN_ZONES = [MorvikZone.Rureri, MorvikZone.FL, MorvikZone.FR, MorvikZone.RL, MorvikZone.RR];

/** Zones offered for a role. */
export function zonesForRole(role: number): MorvikZone[] {
  switch (role) {
    case MorvikRole.Woofer:
      return [MorvikZone.FL, MorvikZone.FR, MorvikZone.RL, MorvikZone.RR];
    case MorvikRole.Mid:
    case MorvikRole.Tweeter:
    case MorvikRole.Coax:
    case MorvikRole.TwoWay:
      return [...MAIN_ZONES];
    case MorvikRole.Subwoofer:
      return [MorvikZone.SubBottom, MorvikZone.SubLeft, MorvikZone.SubRight];
    default:
      return [];
  }
}

const ROLE_PREFIX: Partial<Record<number, string>> = {
  [MorvikRole.Woofer]: 'Woofer',
  [MorvikRole.Mid]: 'Midrange',
  [MorvikRole.Tweeter]: 'Tweeter',
  [MorvikRole.Coax]: 'Coaxial',
  [MorvikRole.TwoWay]: 'Component',
};

const isMainZone = (zone: number): boolean => zone >= MorvikZone.Rureri && zone <= MorvikZone.RR;

/** What an output drives, as a catalogue speaker type. */
export function speakerTypeOf(role: number, zone: number): SpeakerType {
  const suffix = isMainZone(zone) ? MorvikZone[zone] : null;
  if (role === MorvikRole.Subwoofer) {
    return suffix
      ? ((SpeakerType as Record<string, string>)[`FullRange${suffix}`] as SpeakerType)
      : SpeakerType.SubMono;
  }
  const prefix = ROLE_PREFIX[role];
  if (!prefix || !suffix) return SpeakerType.NotConnected;
  return (
    ((SpeakerType as Record<string, string>)[`${prefix}${suffix}`] as SpeakerType | undefined) ??
    SpeakerType.NotConnected
  );
}

/** A sub slot: a subwoofer whose zone is unset or one of the sub zones. */
export function isSubSlot(role: number, zone: number): boolean {
  return role === MorvikRole.Subwoofer && (zone === 0 || zone >= MorvikZone.SubBottom);
}

/** Pair p (outputs 2p+1, 2p+2) conflicts when both outputs have a role and exactly one is a sub slot. */
export function pairConflicts(assign: ReadonlyArray<readonly [number, number]>, pair: number): boolean {
  const a = assign[2 * pair];
  const b = assign[2 * pair + 1];
  if (!a || !b || a[0] === 0 || b[0] === 0) return false;
  return isSubSlot(a[0], a[1]) !== isSubSlot(b[0], b[1]);
}
