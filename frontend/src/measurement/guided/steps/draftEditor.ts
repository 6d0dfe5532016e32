/**
 * The draft editor of a guided run: every edit of the setup screens reads
 * the current run and ends in a run event. `updateDraft` recomputes the
 * required channels from the selected speakers; live fields (workshop,
 * crossover) go out as field updates that keep the run where it is.
 */
import { parseSpeakerType } from '@/measurement/spine/catalogue';
import {
  type DraftSpeaker,
  outputIndexesOf,
  requiredChannelOf,
  selectedSpeakerGroups,
  speakerGroupKey,
  speakersOfGroup,
  updateSpeakerSelection as nextSelection,
  defaultRunDraft,
} from '@/measurement/guided/rules/runDraft';
import type { MeasurementRun } from '@/measurement/spine/runTypes';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const MONO = 'subfront+subrear';

export interface DraftEditorContext {
  run(): MeasurementRun;
  send(type: string, payload: Obj): MeasurementRun;
  speakers(): readonly DraftSpeaker[];
  /** Shows an error text key of the flow, or clears it with null. */
  setError(key: string | null): void;
}

/** The draft editor of one flow. */
export function createDraftEditor(ctx: DraftEditorContext) {
  const draft = () => ctx.run().draft as Obj;
  const workshopOf = (d: Obj): Obj => ({
    ...(defaultRunDraft().workshop as Obj),
    ...(isObj(d.workshop) ? d.workshop : {}),
  });
  const grouped = (d: Obj) => (Array.isArray(d.groupedSubTypes) ? (d.groupedSubTypes as string[]) : []);

  function updateDraft(fields: Obj): MeasurementRun {
    const next = { ...draft(), ...fields };
    const requiredChannels = selectedSpeakerGroups(ctx.speakers(), next).map(requiredChannelOf);
    return ctx.send('draft-updated', { draft: next, requiredChannels });
  }

  const updateLiveDraft = (fields: Obj) => ctx.send('draft-fields-updated', fields);

  function updateSpeakerSelection(speaker: DraftSpeaker, selected: boolean): MeasurementRun | null {
    const result = nextSelection(ctx.speakers(), draft(), speaker, selected);
    if ('error' in result) {
      ctx.setError(result.error);
      return null;
    }
    ctx.setError(null);
    return updateDraft({ selectedChannelIndexes: result.selectedChannelIndexes });
  }

  function updateSubGrouping(subType: string, on: boolean): MeasurementRun {
    const type = subType.toLowerCase();
    const list = grouped(draft()).filter((g) => g !== type);
    if (on) list.push(type);
    return updateDraft({
      groupedSubTypes: list,
      workshop: { ...workshopOf(draft()), monoSubFrontRear: list.includes(MONO) },
    });
  }

  function updateGroupDriverSize(speaker: DraftSpeaker, sizeId: string): MeasurementRun {
    const d = draft();
    const mono = workshopOf(d).monoSubFrontRear === true || grouped(d).includes(MONO);
    const members = speakerGroupKey(speaker.speakerType, { monoSubFrontRear: mono }).startsWith('unknown:')
      ? [speaker]
      : speakersOfGroup(speaker, ctx.speakers(), { monoSubFrontRear: mono });
    const sizes: Obj = { ...(isObj(d.driverSizesByChannel) ? d.driverSizesByChannel : {}) };
    const mounting: Obj = { ...(isObj(d.mountingByRole) ? d.mountingByRole : {}) };
    for (const m of members) {
      for (const i of outputIndexesOf(m)) sizes[String(i)] = sizeId;
      const base = parseSpeakerType(m.speakerType).base.toLowerCase();
      if (sizeId === 'underseat-bmw-mb' && base && !(base in mounting) && !('woofer' in mounting))
        mounting[base] = 'underseat';
    }
    return updateDraft({ driverSizesByChannel: sizes, mountingByRole: mounting });
  }

  function updateGroupMounting(speaker: DraftSpeaker, mounting: string): MeasurementRun {
    const d = draft();
    const key = parseSpeakerType(speaker.speakerType).base.toLowerCase() || speaker.speakerType;
    return updateDraft({ mountingByRole: { ...(isObj(d.mountingByRole) ? d.mountingByRole : {}), [key]: mounting } });
  }

  function updateWorkshop(fields: Obj): MeasurementRun {
    const d = draft();
    const workshop = { ...workshopOf(d), ...fields };
    if (!('monoSubFrontRear' in fields)) return updateLiveDraft({ workshop });
    const list = grouped(d).filter((g) => g !== MONO);
    if (workshop.monoSubFrontRear === true) list.push(MONO);
    return updateDraft({ workshop, groupedSubTypes: list });
  }

  const updateCrossover = (fields: Obj) =>
    updateLiveDraft({ crossover: { ...(isObj(draft().crossover) ? (draft().crossover as Obj) : {}), ...fields } });

  return {
    updateDraft,
    updateLiveDraft,
    updateSpeakerSelection,
    updateSubGrouping,
    updateGroupDriverSize,
    updateGroupMounting,
    updateWorkshop,
    updateCrossover,
  };
}

export type DraftEditor = ReturnType<typeof createDraftEditor>;
