/**
 * Edits of a vehicle profile in the vehicle editor. A profile keeps the same
 * speaker settings a run's draft does (driver sizes by output, mounting by
 * role, grouped subwoofer types, workshop), so the run's draft editor makes
 * each edit and the profile takes its fields back.
 */
import {
  createDraftEditor,
  mirroredGroups,
  preferredFrequency,
  setMirroredEntry,
  type DraftEditor,
  type DraftSpeaker,
  type Guidance,
  type ProfileSpeaker,
  type Transition,
  type VehicleProfile,
} from '@/measurement';
import { isSubwooferType, parseSpeakerType } from '@/measurement/spine/catalogue';

type Obj = Record<string, unknown>;
type EditorContext = Parameters<typeof createDraftEditor>[0];
type Run = ReturnType<EditorContext['run']>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The profile's speakers as the draft editor reads them: one entry per speaker, labelled "OUT <n>" when unnamed. */
export function draftSpeakersOf(speakers: readonly ProfileSpeaker[]): DraftSpeaker[] {
  return speakers
    .filter((s) => s.outputIndexes.length > 0)
    .map((s) => ({
      channelIndex: s.outputIndexes[0],
      channelIndexes: [...s.outputIndexes],
      label: s.label || `OUT ${s.outputIndexes[0] + 1}`,
      speakerType: s.speakerType,
    }));
}

/** The profile after one edit of the draft editor (sizes, mounting, sub grouping or workshop). */
export function editVehicleProfile(
  profile: VehicleProfile,
  speakers: readonly DraftSpeaker[],
  edit: (editor: DraftEditor) => void,
): VehicleProfile {
  let fields: Obj = {
    driverSizesByChannel: profile.driverSizesByChannel,
    mountingByRole: profile.mountingByRole,
    groupedSubTypes: profile.groupedSubTypes,
    workshop: profile.workshop,
  };
  const run = () => ({ draft: fields }) as unknown as Run;
  const editor = createDraftEditor({
    run,
    send: (type, payload) => {
      fields = type === 'draft-updated' && isObj(payload.draft) ? payload.draft : { ...fields, ...payload };
      return run();
    },
    speakers: () => speakers,
    setError: () => undefined,
  });
  edit(editor);
  return {
    ...profile,
    driverSizesByChannel: { ...(fields.driverSizesByChannel as VehicleProfile['driverSizesByChannel']) },
    mountingByRole: { ...(fields.mountingByRole as VehicleProfile['mountingByRole']) },
    groupedSubTypes: [...(fields.groupedSubTypes as string[])],
    workshop: { ...profile.workshop, ...(fields.workshop as Partial<VehicleProfile['workshop']>) },
  };
}

/** Whether the car has both a front and a rear subwoofer, so the two can play as one mono sub. */
export function hasFrontAndRearSub(speakers: readonly DraftSpeaker[]): boolean {
  const bases = new Set(
    speakers
      .filter((s) => isSubwooferType(s.speakerType))
      .map((s) => parseSpeakerType(s.speakerType).base.toLowerCase()),
  );
  return bases.has('subfront') && bases.has('subrear');
}

/** The profile's preferred crossover guidance per transition key. */
export const preferredGuidanceOf = (profile: VehicleProfile): Guidance =>
  isObj(profile.preferredCrossovers.transitionGuidance)
    ? (profile.preferredCrossovers.transitionGuidance as Guidance)
    : {};

/** The workshop's preferred frequency of a transition on this car, or null. */
export const preferredHzOf = (profile: VehicleProfile, key: string): number | null =>
  preferredFrequency(preferredGuidanceOf(profile)[key]);

/**
 * The profile with a preferred crossover set on a transition and its mirror
 * (null removes it). The entry keeps its window and strategy; the frequency
 * becomes the operator's preference, so a run starts its search there.
 */
export function withPreferredCrossover(
  profile: VehicleProfile,
  transitions: readonly Transition[],
  key: string,
  hz: number | null,
): VehicleProfile {
  const guidance = preferredGuidanceOf(profile);
  let next: Guidance;
  if (hz === null) {
    const keys = mirroredGroups(transitions).find((g) => g.keys.includes(key))?.keys ?? [key];
    next = Object.fromEntries(Object.entries(guidance).filter(([k]) => !keys.includes(k)));
  } else {
    next = setMirroredEntry(guidance, transitions, key, {
      ...guidance[key],
      source: 'operator',
      preferredHz: hz,
      preferredLpHz: hz,
      preferredHpHz: hz,
    });
  }
  return { ...profile, preferredCrossovers: { ...profile.preferredCrossovers, transitionGuidance: next } };
}
