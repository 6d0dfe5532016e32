/**
 * The workspace form of the pipeline's crossover-plan stage, inside the
 * phase tools: a draft of the plan (workshop settings and the crossover
 * search settings), the transitions of the assigned speakers, the stage's
 * validation issues, and the crossover plan panel that edits the draft.
 * Accepting builds the crossover guidance and keeps it in the workspace,
 * where the phase calc hands it to its solve.
 */
import { useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import {
  buildCrossoverGuidance,
  crossoverPlanBlock,
  createBlockContext,
  speakerTopology,
  workshopGuidance,
  updateOuterFilter,
  type Guidance,
  type WorkspaceStore,
} from '@/measurement';
import { analyzeSpeakerResponse, xoPlanOf, type WorkspaceXoPlan } from '@/tuning';
import { CrossoverPlanPanel, guidanceOfDraft } from '../hub/CrossoverPlanPanel';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

const CROSSOVER_FIELDS = [
  'filterTypes',
  'lpSlopes',
  'hpSlopes',
  'minimumScore',
  'bestEffortEnabled',
  'includePhaseEq',
  'maxPhaseEqBands',
  'transitionGuidance',
] as const;

/** The draft of a stage config: workshop defaults and the config's crossover search settings. */
export function planDraft(config: Obj = {}): { workshop: Obj; crossover: Obj } {
  const crossover: Obj = {};
  for (const k of CROSSOVER_FIELDS) if (config[k] !== undefined) crossover[k] = config[k];
  return {
    workshop: { subTimingLast: true, eqStrategy: config.eqStrategy === 'flank' ? 'flank' : 'driver' },
    crossover,
  };
}

/** The newest frequency response of each output, keyed as the plan panel reads them. */
function recordsByOutput(records: readonly Obj[]): Record<string, Obj> {
  const out: Record<string, Obj> = {};
  const stamp = (r: Obj) => (typeof r.capturedAt === 'string' ? r.capturedAt : '');
  for (const r of records) {
    if (typeof r.channelIndex !== 'number' || !Array.isArray(r.freq) || !Array.isArray(r.magnitude)) continue;
    const key = `out-${r.channelIndex + 1}`;
    if (!out[key] || stamp(r) >= stamp(out[key])) out[key] = r;
  }
  return out;
}

export interface WorkspaceCrossoverPlanProps {
  store: WorkspaceStore;
  speakers: readonly { channelIndex: number; speakerType: string; label?: string }[];
  /** The stage's config (settings of the pipeline node), when a stage shows the panel. */
  config?: Obj;
}

export function WorkspaceCrossoverPlan({ store, speakers, config }: WorkspaceCrossoverPlanProps) {
  const { t } = useTranslation();
  const ws = useSyncExternalStore(store.subscribe, store.getState).workspace;
  const [draft, setDraft] = useState(() => planDraft(config));
  const accepted = xoPlanOf(ws.phaseAlign);
  const guidanceSpeakers = useMemo(
    () => speakers.map((s) => ({ channelIndex: s.channelIndex, speakerType: s.speakerType, label: s.label })),
    [speakers],
  );
  const { transitions } = useMemo(() => speakerTopology(guidanceSpeakers), [guidanceSpeakers]);
  const workshopArgs = { transitions, speakers: guidanceSpeakers, mountingByRole: {}, preferDeepMidrange: true };
  const workshop = workshopGuidance(workshopArgs);
  const records = ws.records as unknown as Obj[];
  const block = useMemo(() => crossoverPlanBlock(), []);
  const issues = block
    .validate(
      { speakers: guidanceSpeakers, measurements: records, settings: draft.crossover },
      createBlockContext({ mode: 'workspace', speakers: guidanceSpeakers }),
    )
    .filter((i) => !(i.code === 'invalid-speaker-topology' && transitions.length > 0));
  const setCrossover = (patch: Obj) => setDraft((d) => ({ ...d, crossover: { ...d.crossover, ...patch } }));
  const setWorkshop = (patch: Obj) => setDraft((d) => ({ ...d, workshop: { ...d.workshop, ...patch } }));
  /** Builds the guidance (the operator's entries over the workshop's, or the workshop's alone) and keeps it. */
  const accept = (operatorGuidance: Guidance | null) => {
    const plan = buildCrossoverGuidance({ ...workshopArgs, operatorGuidance });
    const next: WorkspaceXoPlan = {
      transitionGuidance: plan.transitionGuidance,
      notes: plan.notes,
      outerFilters: isObj(draft.crossover.outerFilters) ? draft.crossover.outerFilters : {},
      acceptedAt: new Date().toISOString(),
    };
    store.mergePhaseAlign({ xoPlan: next });
    setCrossover({ transitionGuidance: plan.transitionGuidance });
  };

  return (
    <div className="phase-tools__plan" data-testid="phase-plan">
      {issues.length > 0 && (
        <p className="phase-tools__warning" role="alert" data-testid="phase-plan-issues">
          {issues.map((i) => t(`rtaWorkspace.crossover.issue.${i.code}`, { defaultValue: i.message })).join(' · ')}
        </p>
      )}
      {accepted && (
        <p className="phase-tools__status" data-testid="phase-plan-accepted">
          {t('app.rtaWorkspace.crossover.accepted')}
        </p>
      )}
      <CrossoverPlanPanel
        transitions={transitions}
        guidance={guidanceOfDraft(draft.crossover)}
        workshop={workshop.transitionGuidance}
        notes={workshop.notes}
        learned={{}}
        recordsById={recordsByOutput(records)}
        usableOf={(record, type) => {
          const freq = record.freq as number[];
          const mag = record.magnitude as number[];
          return analyzeSpeakerResponse(mag, freq, type)?.usableRange ?? null;
        }}
        accepted={accepted !== null}
        crossover={draft.crossover}
        eqStrategy={draft.workshop.eqStrategy === 'flank' ? 'flank' : 'driver'}
        subTimingLast={draft.workshop.subTimingLast !== false}
        channels={speakers.map((s) => s.channelIndex)}
        outputLabel={(ch) => speakers.find((s) => s.channelIndex === ch)?.label || `OUT ${ch + 1}`}
        onGuidance={(keys, entry) =>
          setCrossover({
            transitionGuidance: {
              ...guidanceOfDraft(draft.crossover),
              ...Object.fromEntries(keys.map((k) => [k, { ...entry }])),
            },
          })
        }
        onApplyWorkshop={() =>
          issues.length === 0
            ? accept(null)
            : setCrossover({ transitionGuidance: buildCrossoverGuidance(workshopArgs).transitionGuidance })
        }
        onAccept={issues.length === 0 ? () => accept(guidanceOfDraft(draft.crossover)) : undefined}
        onViewCurves={() => store.mergePhaseAlign({ mode: 'crossover' })}
        onSettings={setCrossover}
        onEqStrategy={(eqStrategy) => setWorkshop({ eqStrategy })}
        onSubTimingLast={(on) => setWorkshop({ subTimingLast: on })}
        onOuterFilter={(ch, side, change) => {
          const speaker = speakers.find((s) => s.channelIndex === ch);
          if (speaker)
            setCrossover({
              outerFilters: updateOuterFilter(
                draft.crossover.outerFilters as Record<string, Obj> | undefined,
                speaker,
                side,
                change,
              ),
            });
        }}
      />
    </div>
  );
}
