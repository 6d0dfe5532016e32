/**
 * The settings of the block selected on the tuning-flow board: what it needs
 * and produces, its check errors, and the sections that apply to its stage
 * (speaker filter and wait, capture length and level, loop, crossover plan,
 * EQ, preset save and finish). Every change goes through the block's config.
 */
import { useTranslation } from 'react-i18next';
import {
  captureKindOf,
  lookupStage,
  SIGNAL_LEVEL_STEPS_DBFS,
  SPEAKER_FILTER_PRESETS,
  SWEEP_LENGTHS,
  type StageSettings,
} from '@/measurement/spine/catalogue';
import {
  measurementBlocksBefore,
  type GraphNode,
  type PipelineRecipe,
  type RecipeGraph,
  createTargetCurveStore,
} from '@/measurement';
import { HelpButton } from '@/measurement/blockHelp';
import { BUILT_IN_TARGET_IDS, targetName } from '../hub/targetDisplay';
import { formatNumber } from '@/ui';

export interface NodeInspectorProps {
  node: GraphNode;
  graph: RecipeGraph;
  displayId: string;
  errors: string[];
  operatorStop: boolean;
  captureLike: boolean;
  disabled: boolean;
  /** The display id ("#n") of any node, for the source picker. */
  displayIdOf?(nodeId: string): string;
  onConfig(patch: StageSettings): void;
  onDelete(): void;
  onDuplicate(): void;
  onDisconnect(): void;
  onStart(): void;
}

const NO_FILTER = new Set([
  'use-measurement',
  'average-measurement',
  'listen',
  'loop',
  'speakers',
  'eq-target',
  'mic-check',
  'safety',
  'preset-save',
  'preset-finish',
  'write-crossover',
  'write-eq',
  'write-timing',
]);
const LAYERS = ['eq', 'delay', 'polarity', 'crossover', 'gain'] as const;
const QUALITY = [
  [45, 'baseline'],
  [55, 'flexible'],
  [65, 'balanced'],
  [75, 'strict'],
  [85, 'veryStrict'],
] as const;

function Select<T extends string | number>({
  label,
  value,
  options,
  onChange,
  disabled,
  testId,
}: {
  label: string;
  value: T;
  options: readonly (readonly [T, string])[];
  onChange(v: T): void;
  disabled: boolean;
  testId: string;
}) {
  return (
    <label className="pipe-field">
      <span>{label}</span>
      <select
        data-testid={testId}
        value={String(value)}
        disabled={disabled}
        onChange={(e) => {
          const found = options.find(([v]) => String(v) === e.target.value);
          if (found) onChange(found[0]);
        }}
      >
        {options.map(([v, text]) => (
          <option key={String(v)} value={String(v)}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

const sameFilter = (a: unknown, b: object) => JSON.stringify(a ?? {}) === JSON.stringify(b);

export function NodeInspector(props: NodeInspectorProps) {
  const { node, graph, displayId, errors, operatorStop, captureLike, disabled, onConfig } = props;
  const { t, i18n } = useTranslation();
  const stage = lookupStage(node.stageId);
  const c = (node.config ?? {}) as Record<string, unknown>;
  const id = node.stageId;
  const kinds = (list: readonly string[], none: string) =>
    list.length ? list.map((k) => t(`rtaSuite.pipeline.inspector.kind.${k}`, { defaultValue: k })).join(', ') : t(none);
  const seconds = { format: (s: number) => formatNumber(s, i18n.language, { trim: true }) };
  const capture = captureKindOf(id);
  const hasWires = graph.edges.some((e) => e.from === node.id || e.to === node.id);
  const filterPreset = SPEAKER_FILTER_PRESETS.find((p) => sameFilter(c.speakerFilter, p.filter))?.id ?? 'all';
  const resetLayers = Array.isArray(c.presetResetLayers) ? (c.presetResetLayers as string[]) : [...LAYERS];
  const saveLayers = Array.isArray(c.presetSaveLayers) ? (c.presetSaveLayers as string[]) : [...LAYERS];
  const toggle = (list: string[], layer: string, on: boolean) =>
    on ? [...new Set([...list, layer])] : list.filter((l) => l !== layer);
  // The source picker: measurement blocks before this node that give what it needs.
  const wiring = id === 'use-measurement' || id === 'average-measurement';
  const needs = stage?.needsKinds ?? [];
  const candidates =
    wiring || needs.length
      ? measurementBlocksBefore({ graph } as PipelineRecipe, node.id, wiring ? [] : needs).map((nid) =>
          graph.nodes.find((n) => n.id === nid)!,
        )
      : [];
  const sources = Array.isArray(c.sources) ? (c.sources as string[]) : [];
  const tickSource = (nid: string, on: boolean) => {
    const next = id === 'use-measurement' ? (on ? [nid] : []) : toggle(sources, nid, on);
    onConfig({ sources: next.length ? next : undefined } as StageSettings);
  };
  const targetChoices = id === 'eq-target' ? targetList() : ['zuno', 'zuno_warm', 'harman', 'flat'];
  const targetLabel = (tid: string) => {
    const n = targetName(tid, customTargets());
    return n.key ? t(n.key, { defaultValue: n.fallback }) : n.fallback;
  };

  return (
    <div className="pipe-inspector__body" data-testid={`pipe-inspector-${node.id}`}>
      <span className="zuno-hub-muted">
        {t('rtaSuite.pipeline.inspector.block')} {displayId}
      </span>
      <div className="pipe-inspector__title">
        <h4>{t(`rtaSuite.pipeline.stage.${id}`, { defaultValue: stage?.label ?? id })}</h4>
        <HelpButton stageId={id} />
        <HelpButton catalog label={t('rtaSuite.pipeline.help.catalog')} testId="pipeline-help-open-inspector-catalog" />
      </div>
      <p className="zuno-hub-muted">
        {t(`rtaSuite.pipeline.stage.${id}Summary`, { defaultValue: stage?.summary ?? '' })}
      </p>
      <p>
        {t('rtaSuite.pipeline.inspector.needs', {
          kinds: kinds(stage?.needsKinds ?? [], 'rtaSuite.pipeline.inspector.needsNone'),
        })}
      </p>
      <p>
        {t('rtaSuite.pipeline.inspector.produces', {
          kinds: kinds(stage?.producesKinds ?? [], 'rtaSuite.pipeline.inspector.producesNone'),
        })}
      </p>
      {operatorStop && <p className="pipe-note">{t('rtaSuite.pipeline.inspector.pauses')}</p>}
      {errors.length > 0 && (
        <p role="alert" className="zuno-hub-error">
          {errors.join(' · ')}
        </p>
      )}
      {!NO_FILTER.has(id) && (
        <>
          <Select
            label={t('app.rtaSuite.pipeline.inspector.speakerFilter')}
            testId="pipe-filter"
            value={filterPreset}
            disabled={disabled}
            options={SPEAKER_FILTER_PRESETS.map((p) => [p.id, t(`app.rtaSuite.pipeline.filter.${p.id}`)] as const)}
            onChange={(v) =>
              onConfig({ speakerFilter: SPEAKER_FILTER_PRESETS.find((p) => p.id === v)!.filter } as StageSettings)
            }
          />
          {captureLike && (
            <label className="pipe-field">
              <input
                type="checkbox"
                checked={c.wait === true}
                disabled={disabled}
                data-testid="pipe-wait"
                onChange={(e) => onConfig({ wait: e.target.checked ? true : undefined } as StageSettings)}
              />
              {t('app.rtaSuite.pipeline.inspector.wait')}
            </label>
          )}
        </>
      )}
      {capture && (
        <h5 className="pipe-section" data-testid="pipe-section-capture">
          {t('rtaSuite.pipeline.inspector.capture')}
        </h5>
      )}
      {capture === 'wedeln' && (
        <Select
          label={t('rtaSuite.pipeline.inspector.duration')}
          testId="pipe-duration"
          value={typeof c.durationS === 'number' ? c.durationS : 25}
          disabled={disabled}
          options={[15, 25, 40].map((d) => [d, t('app.rtaSuite.hub.capture.seconds', { n: d })] as const)}
          onChange={(durationS) => onConfig({ durationS } as StageSettings)}
        />
      )}
      {capture === 'sweep' && (
        <Select
          label={t('rtaSuite.pipeline.inspector.sweepLen')}
          testId="pipe-sweep-length"
          value={typeof c.sweepLengthSamples === 'number' ? c.sweepLengthSamples : 524288}
          disabled={disabled}
          options={SWEEP_LENGTHS.map(
            (n) => [n, t('app.rtaSuite.hub.capture.seconds', { n: seconds.format(n / 48000) })] as const,
          )}
          onChange={(sweepLengthSamples) => onConfig({ sweepLengthSamples } as StageSettings)}
        />
      )}
      {capture && (
        <Select
          label={t('rtaSuite.pipeline.inspector.level')}
          testId="pipe-level"
          value={typeof c.levelDbfs === 'number' ? c.levelDbfs : -12}
          disabled={disabled}
          options={SIGNAL_LEVEL_STEPS_DBFS.map((l) => [l, `${l} dBFS`] as const)}
          onChange={(levelDbfs) => onConfig({ levelDbfs } as StageSettings)}
        />
      )}
      {id === 'loop' && (
        <>
          <h5 className="pipe-section">{t('rtaSuite.pipeline.loop.title')}</h5>
          <p className="zuno-hub-muted">{t('rtaSuite.pipeline.loop.hint')}</p>
          <Select
            label={t('rtaSuite.pipeline.inspector.repeats')}
            testId="pipe-loop-count"
            value={typeof c.loopCount === 'number' ? c.loopCount : 2}
            disabled={disabled}
            options={[1, 2, 3, 4, 5, 6, 7, 8].map(
              (n) => [n, t('rtaSuite.pipeline.loop.countN', { count: n })] as const,
            )}
            onChange={(loopCount) => onConfig({ loopCount } as StageSettings)}
          />
          <Select
            label={t('rtaSuite.pipeline.loop.advance')}
            testId="pipe-loop-advance"
            value={c.loopAdvance === 'manual' ? 'manual' : 'auto'}
            disabled={disabled}
            options={(['auto', 'manual'] as const).map((m) => [m, t(`rtaSuite.pipeline.loop.advance.${m}`)] as const)}
            onChange={(m) => onConfig({ loopAdvance: m === 'manual' ? 'manual' : undefined } as StageSettings)}
          />
          <label className="pipe-field">
            <input
              type="checkbox"
              checked={c.loopAllowExit !== false}
              disabled={disabled || c.loopAdvance !== 'manual'}
              data-testid="pipe-loop-exit"
              onChange={(e) => onConfig({ loopAllowExit: e.target.checked ? undefined : false } as StageSettings)}
            />
            {t('rtaSuite.pipeline.loop.allowExit')}
          </label>
          {c.loopAdvance === 'manual' && <p className="zuno-hub-muted">{t('rtaSuite.pipeline.loop.manualHint')}</p>}
        </>
      )}
      {(id === 'crossover-plan' || id === 'phase' || id === 'manual-phase') && (
        <h5 className="pipe-section" data-testid="pipe-section-xo">
          {t('rtaSuite.pipeline.inspector.xoPhase')}
        </h5>
      )}
      {id === 'crossover-plan' && (
        <>
          <Select
            label={t('rtaSuite.pipeline.inspector.filterFamilies')}
            testId="pipe-families"
            value={Array.isArray(c.filterTypes) && c.filterTypes.length === 1 ? (c.filterTypes[0] as string) : 'auto'}
            disabled={disabled}
            options={(['auto', 'LinkwitzRiley', 'Butterworth'] as const).map(
              (f) => [f, t(`app.rtaSuite.pipeline.inspector.family.${f}`)] as const,
            )}
            onChange={(f) => onConfig({ filterTypes: f === 'auto' ? undefined : [f] } as StageSettings)}
          />
          <Select
            label={t('rtaSuite.pipeline.inspector.lpSlopes')}
            testId="pipe-lp-slopes"
            value={Array.isArray(c.lpSlopes) && c.lpSlopes.length === 1 ? String(c.lpSlopes[0]) : 'both'}
            disabled={disabled}
            options={(['both', '12', '24'] as const).map(
              (s) =>
                [s, s === 'both' ? '12 + 24 dB' : t('app.rtaSuite.pipeline.inspector.only', { slope: s })] as const,
            )}
            onChange={(s) => onConfig({ lpSlopes: s === 'both' ? undefined : [Number(s)] } as StageSettings)}
          />
          <Select
            label={t('rtaSuite.pipeline.inspector.hpSlopes')}
            testId="pipe-hp-slopes"
            value="24"
            disabled={disabled}
            options={[['24', t('app.rtaSuite.pipeline.inspector.only', { slope: '24' })] as const]}
            onChange={() => onConfig({ hpSlopes: [24] } as StageSettings)}
          />
          <Select
            label={t('rtaSuite.pipeline.inspector.minQuality')}
            testId="pipe-min-quality"
            value={typeof c.minimumScore === 'number' ? c.minimumScore : 65}
            disabled={disabled}
            options={QUALITY.map(
              ([q, key]) => [q, `${q} · ${t(`app.rtaSuite.pipeline.inspector.quality.${key}`)}`] as const,
            )}
            onChange={(minimumScore) => onConfig({ minimumScore } as StageSettings)}
          />
        </>
      )}
      {(id === 'eq' || id === 'manual-eq' || id === 'match-lr') && (
        <>
          {id !== 'match-lr' && (
            <>
              <Select
                label={t('rtaSuite.pipeline.inspector.eqMethod')}
                testId="pipe-eq-method"
                value={c.eqStrategy === 'flank' ? 'flank' : 'driver'}
                disabled={disabled}
                options={[
                  ['driver', t('app.rtaSuite.hub.target.methodDriver')],
                  ['flank', t('app.rtaSuite.hub.target.methodFlank')],
                ]}
                onChange={(eqStrategy) => onConfig({ eqStrategy } as StageSettings)}
              />
              <Select
                label={t('rtaSuite.pipeline.inspector.eqSolveMax')}
                testId="pipe-max-bands"
                value={typeof c.eqSolveMaxBands === 'number' ? c.eqSolveMaxBands : 20}
                disabled={disabled}
                options={[10, 16, 20, 24, 30].map((n) => [n, String(n)] as const)}
                onChange={(eqSolveMaxBands) => onConfig({ eqSolveMaxBands } as StageSettings)}
              />
              <Select
                label={t('rtaSuite.pipeline.inspector.eqBoostStrategy')}
                testId="pipe-boost"
                value={typeof c.eqBoostStrategy === 'string' ? c.eqBoostStrategy : 'cut-priority'}
                disabled={disabled}
                options={(['balanced', 'cut-priority', 'cut-only'] as const).map(
                  (b) => [b, t(`rtaSuite.pipeline.inspector.eqBoostStrategyOption.${b}`)] as const,
                )}
                onChange={(eqBoostStrategy) => onConfig({ eqBoostStrategy } as StageSettings)}
              />
            </>
          )}
          <Select
            label={t('rtaSuite.pipeline.inspector.lrMatchReserve')}
            testId="pipe-lr-reserve"
            value={typeof c.lrMatchReserveBands === 'number' ? c.lrMatchReserveBands : 10}
            disabled={disabled}
            options={[0, 4, 6, 8, 10, 12].map((n) => [n, String(n)] as const)}
            onChange={(lrMatchReserveBands) => onConfig({ lrMatchReserveBands } as StageSettings)}
          />
          <p className="zuno-hub-muted">{t('rtaSuite.pipeline.inspector.eqBudgetHint')}</p>
        </>
      )}
      {id === 'preset-save' && (
        <h5 className="pipe-section" data-testid="pipe-section-preset">
          {t('rtaSuite.pipeline.preset.saveTitle')}
        </h5>
      )}
      {id === 'preset-save' && <p className="zuno-hub-muted">{t('rtaSuite.pipeline.preset.saveHint')}</p>}
      {id === 'preset-save' && (
        <table className="pipe-layers">
          <thead>
            <tr>
              <th />
              <th>{t('rtaSuite.pipeline.preset.saveLayers')}</th>
              <th>{t('rtaSuite.pipeline.preset.resetLayers')}</th>
            </tr>
          </thead>
          <tbody>
            {LAYERS.map((layer) => {
              const reset = resetLayers.includes(layer);
              return (
                <tr key={layer}>
                  <td>{t(`rtaSuite.pipeline.preset.layer.${layer}`)}</td>
                  <td>
                    <input
                      type="checkbox"
                      data-testid={`pipe-save-${layer}`}
                      checked={reset || saveLayers.includes(layer)}
                      disabled={disabled || reset}
                      onChange={(e) =>
                        onConfig({ presetSaveLayers: toggle(saveLayers, layer, e.target.checked) } as StageSettings)
                      }
                    />
                  </td>
                  <td>
                    <input
                      type="checkbox"
                      data-testid={`pipe-reset-${layer}`}
                      checked={reset}
                      disabled={disabled}
                      onChange={(e) =>
                        onConfig({
                          presetResetLayers: toggle(resetLayers, layer, e.target.checked),
                          presetSaveLayers: e.target.checked ? toggle(saveLayers, layer, true) : saveLayers,
                        } as StageSettings)
                      }
                    />
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {(id === 'eq-target' || id === 'eq' || id === 'manual-eq') && (
        <Select
          label={t('rtaSuite.pipeline.inspector.eqTarget')}
          testId="pipe-target-curve"
          value={
            typeof c.targetCurveId === 'string' && targetChoices.includes(c.targetCurveId) ? c.targetCurveId : 'zuno'
          }
          disabled={disabled}
          options={targetChoices.map((tid) => [tid, targetLabel(tid)] as const)}
          onChange={(targetCurveId) => onConfig({ targetCurveId } as StageSettings)}
        />
      )}
      {candidates.length > 0 && (
        <fieldset className="pipe-field pipe-sources" data-testid="pipe-sources">
          <legend>{t('rtaSuite.pipeline.inspector.sources')}</legend>
          {candidates.map((n) => (
            <label key={n.id}>
              <input
                type="checkbox"
                data-testid={`pipe-source-${n.id}`}
                checked={sources.includes(n.id)}
                disabled={disabled}
                onChange={(e) => tickSource(n.id, e.target.checked)}
              />
              {props.displayIdOf?.(n.id) ?? n.id} ·{' '}
              {t(`rtaSuite.pipeline.stage.${n.stageId}`, { defaultValue: n.stageId })}{' '}
              {kinds(lookupStage(n.stageId)?.producesKinds ?? [], 'rtaSuite.pipeline.inspector.producesNone')}
            </label>
          ))}
          <p className="zuno-hub-muted">
            {id === 'average-measurement'
              ? t('rtaSuite.pipeline.inspector.avgHint')
              : id === 'use-measurement'
                ? t('rtaSuite.pipeline.inspector.useHint')
                : candidates.length > 1
                  ? t('rtaSuite.pipeline.inspector.multiSrc')
                  : ''}
          </p>
        </fieldset>
      )}
      {wiring && candidates.length === 0 && (
        <p className="zuno-hub-muted">{t('rtaSuite.pipeline.inspector.noSources')}</p>
      )}
      {id === 'preset-finish' && (
        <Select
          label={t('rtaSuite.pipeline.preset.finishAction')}
          testId="pipe-finish"
          value={typeof c.presetFinishAction === 'string' ? c.presetFinishAction : 'ask'}
          disabled={disabled}
          options={(
            [
              ['ask', 'rtaSuite.pipeline.preset.finish.ask'],
              ['save', 'rtaSuite.pipeline.preset.finishSave'],
              ['restore', 'rtaSuite.pipeline.preset.finishRestore'],
            ] as const
          ).map(([a, key]) => [a, t(key)] as const)}
          onChange={(presetFinishAction) => onConfig({ presetFinishAction } as StageSettings)}
        />
      )}
      {id === 'preset-finish' && <p className="zuno-hub-muted">{t('rtaSuite.pipeline.preset.finishHint')}</p>}
      <div className="pipe-inspector__actions">
        <button type="button" disabled={disabled} onClick={props.onDuplicate} data-testid="pipe-node-duplicate">
          {t('rtaSuite.pipeline.menu.duplicate')}
        </button>
        {hasWires && (
          <button type="button" disabled={disabled} onClick={props.onDisconnect} data-testid="pipe-node-disconnect">
            {t('rtaSuite.pipeline.menu.disconnect')}
          </button>
        )}
        {graph.start !== node.id && (
          <button type="button" disabled={disabled} onClick={props.onStart} data-testid="pipe-node-start">
            {t('rtaSuite.pipeline.menu.setStart')}
          </button>
        )}
        <button type="button" disabled={disabled} onClick={props.onDelete} data-testid="pipe-node-delete">
          {t('rtaSuite.pipeline.menu.delete')}
        </button>
      </div>
    </div>
  );
}

/** The target curves stored on this computer (drawn or imported). */
const customTargets = () => {
  try {
    return createTargetCurveStore().list();
  } catch {
    return [];
  }
};

/** The built-in target curves and the stored ones. */
const targetList = (): string[] => [...BUILT_IN_TARGET_IDS, ...customTargets().map((c) => c.id)];
