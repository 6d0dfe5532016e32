/**
 * The workspace tools that open over the page: measuring (a sweep or a
 * spatial average through the capture runner), listening (unmuting outputs
 * and picking a source, as the pipeline's listen block does), using and
 * averaging measurements (the pipeline's source blocks), and the active
 * workflow's stages, each opening its tool here.
 */
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import {
  SIGNAL_LEVEL_STEPS_DBFS,
  SPEAKER_FILTER_PRESETS,
  SWEEP_LENGTHS,
  lookupStage,
  speakerPasses,
  type SpeakerFilter,
} from '@/measurement/spine/catalogue';
import { sourceNodesOf, WEDELN_DURATIONS_S, stageLabelKey, type GraphNode } from '@/measurement';
import type { ListenSpeaker, MeasurementDevicePort, WorkspaceStore, WorkflowLibrary } from '@/measurement';
import type { SimSpeaker } from '@/measurement/workspace/simulatedCar';
import { Modal, formatNumber } from '@/ui';
import { ListenPanel, MeasurementSourcePanel } from '../hub/StagePanels';
import { toolForStage, type StageToolOpen, type WorkspaceToolId } from './workspaceTools';

const SWEEP_LENGTH_LABELS = ['lenShort', 'lenMedium', 'lenLong', 'lenVeryLong'] as const;
const AVERAGES = [1, 2, 3, 4] as const;
/** The sweep's own sample rate: its length in seconds. */
const SWEEP_RATE = 48000;

const numberOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export interface CaptureToolProps {
  kind: 'sweep' | 'wedeln';
  store: WorkspaceStore;
  speakers: readonly SimSpeaker[];
  /** A stage's speaker filter: only its outputs are offered. */
  speakerFilter?: unknown;
  deviceBusy: boolean;
  /** Starts the measurement, or null when nothing can measure it (with the reason shown). */
  measure: ((channelIndex: number, kind: 'sweep' | 'wedeln') => void) | null;
  onKind(kind: 'sweep' | 'wedeln'): void;
  onClose(): void;
}

/** The measure tool: output, method, length or duration, level, averages and solo; then the measurement. */
export function CaptureTool({
  kind,
  store,
  speakers,
  speakerFilter,
  deviceBusy,
  measure,
  onKind,
  onClose,
}: CaptureToolProps) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const c = useSyncExternalStore(store.subscribe, store.getState).workspace.capture;
  const offered = speakers.filter((s) => speakerPasses(speakerFilter as SpeakerFilter | undefined, s.speakerType));
  const chosen = offered.find((s) => s.outputIndex === c.channelIndex) ?? offered[0] ?? null;
  const set = (fields: Record<string, unknown>) => store.mergeCapture(fields);
  const length = numberOr(c.lengthSamples, 524288);
  const level = numberOr(c.levelDbfs, -12);
  const reason = deviceBusy
    ? t('rtaWorkspace.capture.deviceBusy')
    : !measure
      ? t('rtaWorkspace.capture.notConnected')
      : !chosen
        ? t('rtaWorkspace.capture.noSpeakers')
        : null;
  const seconds = (samples: number) => formatNumber(samples / SWEEP_RATE, lang, { decimals: 1, trim: true });
  return (
    <Modal
      title={t('rtaWorkspace.capture.title')}
      closeLabel={t('app.rtaSuite.hub.close')}
      onClose={onClose}
      className="zuno-ws-tool"
    >
      <div className="zuno-ws-tool__body" data-testid="ws-capture-tool" data-kind={kind}>
        <fieldset className="zuno-ws__row">
          <legend>{t('rtaWorkspace.capture.method')}</legend>
          {(['wedeln', 'sweep'] as const).map((k) => (
            <label key={k}>
              <input
                type="radio"
                name="ws-capture-method"
                data-testid={`ws-capture-method-${k}`}
                checked={kind === k}
                onChange={() => {
                  set({ kind: k });
                  onKind(k);
                }}
              />
              {t(k === 'sweep' ? 'rtaWorkspace.capture.sweep' : 'rtaWorkspace.capture.wedeln')}
            </label>
          ))}
        </fieldset>
        <p className="zuno-rta-status">
          {t(kind === 'sweep' ? 'rtaWorkspace.capture.sweepHint' : 'rtaWorkspace.capture.wedelnHint')}
        </p>
        <label>
          {t('rtaWorkspace.capture.speaker')}
          <select
            data-testid="ws-capture-speaker"
            value={chosen?.outputIndex ?? ''}
            disabled={!offered.length}
            onChange={(e) => set({ channelIndex: Number(e.target.value) })}
          >
            {offered.map((s) => (
              <option key={s.outputIndex} value={s.outputIndex}>
                {`OUT ${s.outputIndex + 1} · ${s.label}`}
              </option>
            ))}
          </select>
        </label>
        {!offered.length && <p className="zuno-hub-warning">{t('rtaWorkspace.capture.noSpeakers')}</p>}
        {kind === 'sweep' ? (
          <>
            <label>
              {t('rtaWorkspace.capture.length')}
              <select
                data-testid="ws-capture-length"
                value={length}
                onChange={(e) => set({ lengthSamples: Number(e.target.value) })}
              >
                {SWEEP_LENGTHS.map((n, i) => (
                  <option key={n} value={n}>
                    {`${t(`rtaWorkspace.capture.${SWEEP_LENGTH_LABELS[i]}`)} · ${seconds(n)} s`}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {t('rtaWorkspace.capture.averages')}
              <select
                data-testid="ws-capture-averages"
                value={numberOr(c.averages, 1)}
                onChange={(e) => set({ averages: Number(e.target.value) })}
              >
                {AVERAGES.map((n) => (
                  <option key={n} value={n}>
                    {formatNumber(n, lang, { decimals: 0 })}×
                  </option>
                ))}
              </select>
            </label>
            <span>
              {t('rtaWorkspace.capture.range')}:{' '}
              {t('rtaWorkspace.capture.rangeStart', {
                hz: formatNumber(numberOr(c.startFreq, 20), lang, { decimals: 0 }),
              })}{' '}
              ·{' '}
              {t('rtaWorkspace.capture.rangeEnd', {
                hz: formatNumber(numberOr(c.endFreq, 20000), lang, { decimals: 0 }),
              })}
            </span>
          </>
        ) : (
          <label>
            {t('rtaWorkspace.capture.duration')}
            <select
              data-testid="ws-capture-duration"
              value={numberOr(c.wedelnDurationS, 25)}
              onChange={(e) => set({ wedelnDurationS: Number(e.target.value) })}
            >
              {WEDELN_DURATIONS_S.map((s) => (
                <option key={s} value={s}>
                  {formatNumber(s, lang, { decimals: 0 })} s
                </option>
              ))}
            </select>
          </label>
        )}
        <label>
          {t('rtaWorkspace.capture.level')}
          <select
            data-testid="ws-capture-level"
            value={level}
            onChange={(e) => set({ levelDbfs: Number(e.target.value) })}
          >
            {SIGNAL_LEVEL_STEPS_DBFS.map((db) => (
              <option key={db} value={db}>
                {formatNumber(db, lang, { decimals: 0, signed: db > 0 })} dBFS
              </option>
            ))}
          </select>
        </label>
        <label
          title={t(c.soloTarget !== false ? 'rtaWorkspace.capture.soloOnHint' : 'rtaWorkspace.capture.soloOffHint')}
        >
          <input
            type="checkbox"
            data-testid="ws-capture-solo"
            checked={c.soloTarget !== false}
            onChange={(e) => set({ soloTarget: e.target.checked })}
          />
          {t('rtaWorkspace.capture.solo')}
        </label>
        {reason && (
          <p className="zuno-hub-muted" data-testid="ws-capture-reason">
            {reason}
          </p>
        )}
        <button
          type="button"
          className="is-primary"
          data-testid="ws-capture-run"
          disabled={reason !== null}
          title={reason ?? undefined}
          onClick={() => {
            if (!chosen || !measure) return;
            set({ channelIndex: chosen.outputIndex, kind });
            measure(chosen.outputIndex, kind);
          }}
        >
          {t('rtaWorkspace.capture.run')}
        </button>
      </div>
    </Modal>
  );
}

export interface ListenToolProps {
  settings: Record<string, unknown>;
  speakers: readonly SimSpeaker[];
  device: MeasurementDevicePort | null;
  deviceBusy: boolean;
  onClose(): void;
}

/** The listen tool: the pipeline's listen panel over the page; ending the session closes it. */
export function ListenTool({ settings, speakers, device, deviceBusy, onClose }: ListenToolProps) {
  const { t } = useTranslation();
  const listeners: ListenSpeaker[] = speakers.map((s) => ({
    channelIndex: s.outputIndex,
    speakerType: s.speakerType ?? undefined,
  }));
  return (
    <Modal title={t('rtaWorkspace.tools.listen')} closeLabel={t('app.rtaSuite.hub.close')} onClose={onClose}>
      <div data-testid="ws-listen-tool">
        <ListenPanel
          settings={settings}
          speakers={listeners}
          device={device}
          refusal={deviceBusy ? t('rtaWorkspace.capture.deviceBusy') : null}
          onContinue={onClose}
        />
      </div>
    </Modal>
  );
}

export interface SourceToolProps {
  mode: 'use' | 'average';
  store: WorkspaceStore;
  nodeId?: string | null;
  graph?: Parameters<typeof sourceNodesOf>[0];
  onClose(): void;
}

/** The use and average tools: the pipeline's source panel over the page, on every record or a node's sources. */
export function SourceTool({ mode, store, nodeId = null, graph = null, onClose }: SourceToolProps) {
  const { t } = useTranslation();
  const ws = useSyncExternalStore(store.subscribe, store.getState).workspace;
  return (
    <Modal
      title={t(
        mode === 'use' ? 'rtaSuite.pipeline.stage.use-measurement' : 'rtaSuite.pipeline.stage.average-measurement',
      )}
      closeLabel={t('app.rtaSuite.hub.close')}
      onClose={onClose}
    >
      <div data-testid={`ws-${mode}-tool`}>
        <p className="zuno-hub-muted">
          {t(mode === 'use' ? 'rtaWorkspace.wiring.useHint' : 'rtaWorkspace.wiring.averageHint')}
        </p>
        <MeasurementSourcePanel
          mode={mode}
          nodeId={nodeId}
          sourceNodes={nodeId && graph ? sourceNodesOf(graph, nodeId) : []}
          store={store}
          records={ws.records}
        />
      </div>
    </Modal>
  );
}

/** The button text of a tool a stage opens. */
const OPEN_LABEL: Readonly<Partial<Record<WorkspaceToolId, string>>> = Object.freeze({
  spatial: 'rtaWorkspace.recipe.openCapture',
  sweep: 'rtaWorkspace.recipe.openCapture',
  eq: 'rtaWorkspace.recipe.openEq',
  'crossover-plan': 'rtaWorkspace.recipe.openCrossoverPlan',
  impulse: 'rtaWorkspace.recipe.openAlign',
  phase: 'rtaWorkspace.recipe.openPhase',
  'find-crossover': 'rtaWorkspace.recipe.openCrossover',
  'manual-phase': 'rtaWorkspace.recipe.openPhase',
  listen: 'rtaWorkspace.tools.listen',
  'use-measurement': 'rtaWorkspace.recipe.openUse',
  'average-measurement': 'rtaWorkspace.recipe.openAverage',
  filters: 'rtaWorkspace.recipe.openFilters',
  inspect: 'rtaWorkspace.tools.inspect',
});

/** The text of the button that opens a tool for a stage. */
export const openLabelKey = (tool: WorkspaceToolId): string => OPEN_LABEL[tool] ?? 'rtaWorkspace.recipe.show';

const nodeOfRecord = (r: Record<string, unknown>): string | null => {
  const capture = r.capture as { recipeNodeId?: unknown } | null | undefined;
  const node = capture?.recipeNodeId ?? r.recipeNodeId;
  return typeof node === 'string' ? node : null;
};

const sameFilter = (a: unknown, b: object) => JSON.stringify(a ?? {}) === JSON.stringify(b);

export interface RecipeToolProps {
  store: WorkspaceStore;
  library: WorkflowLibrary;
  /** The tools this page can open. */
  available: readonly string[];
  deviceBusy: boolean;
  onOpen(open: StageToolOpen): void;
  onClose(): void;
}

/** The active workflow's stages, each with the tool it opens here and the measurements it made or was given. */
export function RecipeTool({ store, library, available, deviceBusy, onOpen, onClose }: RecipeToolProps) {
  const { t, i18n } = useTranslation();
  const [view, setView] = useState(() => library.view());
  useEffect(() => library.subscribe(setView), [library]);
  const ws = useSyncExternalStore(store.subscribe, store.getState).workspace;
  const workflow = view.active;
  const recipe = workflow.recipe;
  const nodes: GraphNode[] =
    recipe.graph?.nodes ?? recipe.stages.map((stageId, i) => ({ id: `stage-${i + 1}`, stageId, x: 0, y: 0 }));
  const name = workflow.nameKey ? t(workflow.nameKey, { defaultValue: workflow.name }) : workflow.name;
  const recordsOf = (nodeId: string) => {
    const bound = ws.recipeBindings[nodeId] ?? [];
    const made = ws.records.filter((r) => nodeOfRecord(r) === nodeId).map((r) => r.id);
    return [...new Set([...bound, ...made])];
  };
  return (
    <Modal
      kicker={t('rtaWorkspace.recipe.subtitle')}
      title={t('rtaWorkspace.recipe.title')}
      closeLabel={t('app.rtaSuite.hub.close')}
      onClose={onClose}
      className="zuno-ws-tool"
    >
      <div data-testid="ws-recipe-tool">
        <p className="zuno-hub-muted">{t('rtaWorkspace.recipe.hint')}</p>
        <p data-testid="ws-recipe-current">{t('rtaWorkspace.recipe.current', { name })}</p>
        <h4>{t('rtaWorkspace.recipe.nodes')}</h4>
        {deviceBusy && <p className="zuno-hub-muted">{t('rtaWorkspace.capture.deviceBusy')}</p>}
        <ol className="zuno-ws-recipe">
          {nodes.map((node, i) => {
            const stage = lookupStage(node.stageId);
            const tool = toolForStage(node.stageId, available);
            const ids = recordsOf(node.id);
            const config = (node.config ?? {}) as Record<string, unknown>;
            const preset = SPEAKER_FILTER_PRESETS.find((p) => sameFilter(config.speakerFilter, p.filter));
            const needs = stage?.needsKinds ?? [];
            return (
              <li key={node.id} data-testid={`ws-recipe-node-${node.id}`}>
                <strong>
                  #{formatNumber(i + 1, i18n.language, { decimals: 0 })} ·{' '}
                  {t(stageLabelKey(node.stageId), { defaultValue: stage?.label ?? node.stageId })}
                </strong>
                {needs.length > 0 && (
                  <span>
                    {' · '}
                    {t('rtaWorkspace.recipe.needs', {
                      kinds: needs.map((k) => t(`rtaSuite.pipeline.inspector.kind.${k}`)).join(', '),
                    })}
                  </span>
                )}
                <span>
                  {' · '}
                  {t('rtaWorkspace.recipe.scope')}:{' '}
                  {preset ? t(`rtaWorkspace.recipe.preset.${preset.id}`) : t('rtaWorkspace.recipe.selectPick')}
                </span>
                <span>
                  {' · '}
                  {ids.length
                    ? t('rtaWorkspace.recipe.measurements', { count: ids.length })
                    : t('rtaWorkspace.recipe.noMeasurements')}
                </span>
                {tool && (
                  <button
                    type="button"
                    data-testid={`ws-recipe-open-${node.id}`}
                    disabled={deviceBusy}
                    title={deviceBusy ? t('rtaWorkspace.capture.deviceBusy') : undefined}
                    onClick={() =>
                      onOpen({
                        stageId: node.stageId,
                        config,
                        recordIds: ids,
                        speakerFilter: config.speakerFilter ?? null,
                        nodeId: node.id,
                      })
                    }
                  >
                    {t(openLabelKey(tool))}
                  </button>
                )}
              </li>
            );
          })}
        </ol>
      </div>
    </Modal>
  );
}
