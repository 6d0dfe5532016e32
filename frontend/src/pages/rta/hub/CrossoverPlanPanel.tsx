/**
 * The crossover plan panel: every transition of the measured system in a
 * row (mirrored pairs share one), each driver's sparkline with its usable
 * edge, a decision learned on this car before, the guidance (automatic, a
 * search range or fixed frequencies, or the workshop's proposal), the outer
 * filters of each chain and the plan's settings; then the workshop guidance,
 * the acceptance and a new survey as the host offers them.
 */
import { useTranslation } from 'react-i18next';
import {
  mirroredGroups,
  type Guidance,
  type GuidanceEntry,
  type Transition,
  MIN_QUALITY_CHOICES,
  minQualityShown,
  OUTER_TYPES,
  hzField,
  learnedDecision,
  modeOf,
  outerFilterSides,
  outerModeOf,
  recordKeyOf,
  sparklinePath,
  withMode,
} from '@/measurement';
import { formatGrouped } from '@/ui';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);

const QUALITY_KEYS: Record<number, string> = {
  45: 'rtaSuite.guided.xo.qBaseline',
  55: 'rtaSuite.guided.xo.qFlexible',
  65: 'rtaSuite.guided.xo.qBalanced',
  75: 'rtaSuite.guided.xo.qStrict',
  85: 'rtaSuite.guided.xo.qVeryStrict',
};

/** The text key of each outer-filter mode. */
const OUTER_MODE_KEYS: Record<OuterChange['mode'], string> = {
  measured: 'rtaSuite.guided.outer.keepProtect',
  open: 'rtaSuite.guided.outer.open',
  fixed: 'rtaSuite.guided.outer.fixed',
};

/** The text key of each filter-family choice; a further stored family is shown under its inspector name. */
const FAMILY_KEYS: Record<string, string> = {
  auto: 'rtaSuite.guided.xo.familyAuto',
  LinkwitzRiley: 'rtaSuite.guided.xo.lrOnly',
  Butterworth: 'rtaSuite.guided.xo.bwOnly',
};

export interface OuterChange {
  mode: 'measured' | 'open' | 'fixed';
  freq?: number;
  slope?: number;
  filterType?: string;
}

export interface CrossoverPlanPanelProps {
  transitions: readonly Transition[];
  guidance: Guidance;
  /** The workshop's proposal per transition (from the car's drivers and mounting). */
  workshop: Guidance;
  notes: readonly string[];
  /** Decisions learned on this car before, per transition key. */
  learned: Readonly<Record<string, unknown>>;
  recordsById: Readonly<Record<string, Obj | null | undefined>>;
  usableOf(record: Obj, speakerType: string): { lowHz: number; highHz: number } | null;
  accepted: boolean;
  crossover: Obj;
  eqStrategy: 'driver' | 'flank';
  subTimingLast: boolean;
  channels: readonly number[];
  outputLabel(channelIndex: number): string;
  onGuidance(keys: readonly string[], entry: GuidanceEntry): void;
  onApplyWorkshop(): void;
  onAccept?: () => void;
  onRerunSurvey?: () => void;
  onViewCurves(): void;
  onSettings(patch: Obj): void;
  onEqStrategy(strategy: 'driver' | 'flank'): void;
  onSubTimingLast(on: boolean): void;
  onOuterFilter(channelIndex: number, side: 'hpf' | 'lpf', change: OuterChange): void;
  busy?: boolean;
}

function Sparkline({ record, label, empty }: { record: Obj | null | undefined; label: string; empty: string }) {
  const path = sparklinePath(record, 120, 32);
  return (
    <svg className="zuno-xo-spark" viewBox="0 0 120 32" role="img" aria-label={path ? label : `${label}: ${empty}`}>
      {path ? (
        <path d={path} fill="none" />
      ) : (
        <text x={60} y={20} textAnchor="middle" className="zuno-xo-spark__empty">
          {empty}
        </text>
      )}
    </svg>
  );
}

export function CrossoverPlanPanel(props: CrossoverPlanPanelProps) {
  const { t, i18n } = useTranslation();
  const hz = (value: number) => formatGrouped(value, 0, i18n.language);
  const groups = mirroredGroups(props.transitions);
  const c = props.crossover;
  const families = Array.isArray(c.filterTypes) && c.filterTypes.length === 1 ? String(c.filterTypes[0]) : 'auto';
  const familyChoices = [
    'auto',
    'LinkwitzRiley',
    'Butterworth',
    ...(['auto', 'LinkwitzRiley', 'Butterworth'].includes(families) ? [] : [families]),
  ];
  const slopes = Array.isArray(c.lpSlopes) && c.lpSlopes.length === 1 ? String(c.lpSlopes[0]) : 'both';
  const phaseEq = c.includePhaseEq === false ? 'off' : 'auto';
  const busy = !!props.busy;

  const edge = (t0: Transition, which: 'low' | 'high') => {
    const ch = which === 'low' ? t0.lowChannelIndex : t0.highChannelIndex;
    const type = which === 'low' ? t0.lowSpeakerType : t0.highSpeakerType;
    const record = props.recordsById[recordKeyOf(ch)] ?? null;
    const usable = record ? props.usableOf(record, type) : null;
    if (!usable) return t('rtaSuite.crossoverPlan.noSurvey');
    return which === 'low'
      ? t('rtaSuite.crossoverPlan.usableTo', { hz: hz(usable.highHz) })
      : t('rtaSuite.crossoverPlan.usableFrom', { hz: hz(usable.lowHz) });
  };

  return (
    <section className="zuno-hub-card zuno-xo" data-testid="crossover-plan-panel">
      <h3>{t('rtaSuite.crossoverPlan.title')}</h3>
      <p className="zuno-hub-muted">{t('app.rtaSuite.crossoverPlan.hint')}</p>
      {props.notes.length > 0 && (
        <ul className="zuno-hub-muted" data-testid="crossover-plan-notes">
          {props.notes.map((n) => (
            <li key={n}>{n}</li>
          ))}
        </ul>
      )}
      {groups.length === 0 && <p className="zuno-hub-muted">{t('app.rtaSuite.crossoverPlan.noTransitions')}</p>}
      {groups.map((g) => {
        const entry = props.guidance[g.keys[0]];
        const mode = modeOf(entry);
        const proposal = props.workshop[g.keys[0]];
        const learned = learnedDecision(props.learned[g.keys[0]]);
        const set = (patch: Partial<GuidanceEntry>) =>
          props.onGuidance(g.keys, { ...withMode(entry, mode), ...patch, source: 'operator' });
        const field = (name: keyof GuidanceEntry, label: string, testId: string) => (
          <label>
            {label}
            <input
              type="number"
              min={10}
              max={20000}
              data-testid={testId}
              disabled={busy}
              value={typeof entry?.[name] === 'number' ? String(entry[name]) : ''}
              onChange={(e) => set({ [name]: hzField(e.target.value) } as Partial<GuidanceEntry>)}
            />
          </label>
        );
        return (
          <div key={g.key} className="zuno-xo__row" data-testid={`crossover-row-${g.key}`}>
            <div className="zuno-xo__title">
              <strong>{g.label}</strong>
              {g.keys.length === 2 && <span className="zuno-hub-badge">{t('rtaSuite.crossoverPlan.sameLr')}</span>}
              {entry?.source === 'workshop-guidance' && (
                <span className="zuno-hub-badge" data-testid={`crossover-workshop-${g.key}`}>
                  {t('rtaSuite.crossoverPlan.workshopHere')}
                </span>
              )}
            </div>
            {g.members.map((m) => (
              <div key={m.key} className="zuno-xo__drivers">
                <span>
                  <Sparkline
                    record={props.recordsById[recordKeyOf(m.lowChannelIndex)]}
                    label={m.lowLabel}
                    empty={t('rtaSuite.crossoverPlan.noCurve')}
                  />
                  <small>
                    {m.lowLabel} · {edge(m, 'low')}
                  </small>
                </span>
                <span>
                  <Sparkline
                    record={props.recordsById[recordKeyOf(m.highChannelIndex)]}
                    label={m.highLabel}
                    empty={t('rtaSuite.crossoverPlan.noCurve')}
                  />
                  <small>
                    {m.highLabel} · {edge(m, 'high')}
                  </small>
                </span>
              </div>
            ))}
            {learned && (
              <p className="zuno-hub-muted" data-testid="crossover-learned">
                {learned.kind === 'fixed'
                  ? t('rtaSuite.crossoverPlan.lastFixed', { lp: hz(learned.lpHz), hp: hz(learned.hpHz) })
                  : learned.kind === 'range'
                    ? t('app.rtaSuite.crossoverPlan.learnedRange', { from: hz(learned.fromHz), to: hz(learned.toHz) })
                    : t('rtaSuite.crossoverPlan.lastOnCar', {
                        value: t(`rtaSuite.guided.xo.${learned.name}`, { defaultValue: learned.name }),
                      })}
              </p>
            )}
            <div className="zuno-hub-row">
              <label>
                {t('rtaSuite.crossoverPlan.mode')}
                <select
                  data-testid={`crossover-mode-${g.key}`}
                  value={mode}
                  disabled={busy}
                  onChange={(e) =>
                    props.onGuidance(g.keys, withMode(entry, e.target.value as 'auto' | 'range' | 'fixed'))
                  }
                >
                  {(['auto', 'range', 'fixed'] as const).map((m) => (
                    <option key={m} value={m}>
                      {t(`rtaSuite.guided.xo.${m}`)}
                    </option>
                  ))}
                </select>
              </label>
              {mode === 'range' && (
                <>
                  {field('minHz', t('rtaSuite.guided.xo.from'), `crossover-from-${g.key}`)}
                  {field('maxHz', t('rtaSuite.guided.xo.to'), `crossover-to-${g.key}`)}
                </>
              )}
              {mode === 'fixed' && (
                <>
                  {field('preferredLpHz', t('app.rtaSuite.crossoverPlan.lp'), `crossover-lp-${g.key}`)}
                  {field('preferredHpHz', t('app.rtaSuite.crossoverPlan.hp'), `crossover-hp-${g.key}`)}
                </>
              )}
              {proposal && (
                <button type="button" disabled={busy} onClick={() => props.onGuidance(g.keys, { ...proposal })}>
                  {t('app.rtaSuite.crossoverPlan.useWorkshop')}
                </button>
              )}
            </div>
          </div>
        );
      })}
      <h4>{t('rtaSuite.guided.outer.title')}</h4>
      <div className="zuno-xo__outer">
        {outerFilterSides(props.transitions, props.channels).map(({ channelIndex, side }) => {
          const o = outerModeOf(c.outerFilters, channelIndex, side);
          const change = (patch: Partial<OuterChange>) =>
            props.onOuterFilter(channelIndex, side, {
              mode: o.mode,
              freq: o.freq ?? undefined,
              slope: o.slope,
              filterType: o.filterType,
              ...patch,
            });
          return (
            <div key={`${channelIndex}-${side}`} className="zuno-hub-row" data-testid={`outer-${channelIndex}-${side}`}>
              <span>
                {props.outputLabel(channelIndex)} · {t(`rtaSuite.guided.outer.${side}`)}
              </span>
              <select
                aria-label={t('rtaSuite.guided.outer.behaviour')}
                value={o.mode}
                disabled={busy}
                onChange={(e) => change({ mode: e.target.value as OuterChange['mode'] })}
              >
                {(['measured', 'open', 'fixed'] as const).map((m) => (
                  <option key={m} value={m}>
                    {t(OUTER_MODE_KEYS[m])}
                  </option>
                ))}
              </select>
              {o.mode === 'fixed' && (
                <>
                  <input
                    type="number"
                    min={10}
                    max={20000}
                    aria-label={t('rtaSuite.guided.outer.freq')}
                    value={o.freq ?? ''}
                    disabled={busy}
                    onChange={(e) => {
                      const v = hzField(e.target.value);
                      if (v !== null) change({ freq: v });
                    }}
                  />
                  <select
                    aria-label={t('rtaSuite.guided.outer.slope')}
                    value={o.slope}
                    disabled={busy}
                    onChange={(e) => change({ slope: Number(e.target.value) })}
                  >
                    {[12, 24].map((s) => (
                      <option key={s} value={s}>
                        {s} dB
                      </option>
                    ))}
                  </select>
                  <select
                    aria-label={t('rtaSuite.guided.outer.type')}
                    value={o.filterType}
                    disabled={busy}
                    onChange={(e) => change({ filterType: e.target.value })}
                  >
                    {OUTER_TYPES.map((f) => (
                      <option key={f} value={f}>
                        {t(`app.rtaSuite.crossoverPlan.type.${f}`)}
                      </option>
                    ))}
                  </select>
                </>
              )}
            </div>
          );
        })}
      </div>
      <h4>{t('app.rtaSuite.crossoverPlan.settings')}</h4>
      <div className="zuno-hub-row zuno-xo__settings">
        <label>
          {t('rtaSuite.guided.xo.filterFamilies')}
          <select
            data-testid="xo-families"
            value={families}
            disabled={busy}
            onChange={(e) =>
              props.onSettings({ filterTypes: e.target.value === 'auto' ? undefined : [e.target.value] })
            }
          >
            {familyChoices.map((f) => (
              <option key={f} value={f}>
                {t(FAMILY_KEYS[f] ?? `app.rtaSuite.pipeline.inspector.family.${f}`, { defaultValue: f })}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('rtaSuite.guided.xo.lpSlopes')}
          <select
            value={slopes}
            disabled={busy}
            onChange={(e) =>
              props.onSettings({ lpSlopes: e.target.value === 'both' ? [12, 24] : [Number(e.target.value)] })
            }
          >
            <option value="both">{t('rtaSuite.guided.xo.slopes12_24')}</option>
            <option value="12">{t('rtaSuite.guided.xo.only12')}</option>
            <option value="24">{t('rtaSuite.guided.xo.only24')}</option>
          </select>
        </label>
        <span className="zuno-hub-muted">{t('app.rtaSuite.crossoverPlan.hpProtection')}</span>
        <label>
          {t('rtaSuite.guided.xo.minQuality')}
          <select
            data-testid="xo-min-quality"
            value={minQualityShown(c.minimumScore)}
            disabled={busy}
            onChange={(e) => props.onSettings({ minimumScore: Number(e.target.value) })}
          >
            {MIN_QUALITY_CHOICES.map((q) => (
              <option key={q} value={q}>
                {q} · {t(QUALITY_KEYS[q])}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('rtaSuite.guided.xo.fallback')}
          <select
            value={c.bestEffortEnabled === false ? 'strict' : 'best'}
            disabled={busy}
            onChange={(e) => props.onSettings({ bestEffortEnabled: e.target.value !== 'strict' })}
          >
            <option value="best">{t('rtaSuite.guided.xo.bestEffort')}</option>
            <option value="strict">{t('rtaSuite.guided.xo.strictAlways')}</option>
          </select>
        </label>
        <label>
          {t('rtaSuite.guided.xo.phaseEq')}
          <select
            value={phaseEq}
            disabled={busy}
            onChange={(e) => props.onSettings({ includePhaseEq: e.target.value !== 'off' })}
          >
            <option value="auto">{t('rtaSuite.guided.xo.phaseEqAuto')}</option>
            <option value="off">{t('rtaSuite.guided.xo.off')}</option>
          </select>
        </label>
        {phaseEq === 'auto' && (
          <label>
            {t('rtaSuite.guided.xo.maxAllpass')}
            <select
              value={typeof c.maxPhaseEqBands === 'number' ? c.maxPhaseEqBands : 4}
              disabled={busy}
              onChange={(e) => props.onSettings({ maxPhaseEqBands: Number(e.target.value) })}
            >
              {[1, 2, 3, 4].map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </select>
          </label>
        )}
        <label className="zuno-hub-check">
          <input
            type="checkbox"
            checked={props.subTimingLast}
            disabled={busy}
            onChange={(e) => props.onSubTimingLast(e.target.checked)}
          />
          {t('rtaSuite.guided.xo.subAfterFront')}
        </label>
        <label>
          {t('app.rtaSuite.hub.target.methodLabel')}
          <select
            value={props.eqStrategy}
            disabled={busy}
            onChange={(e) => props.onEqStrategy(e.target.value === 'flank' ? 'flank' : 'driver')}
          >
            <option value="driver">{t('app.rtaSuite.hub.target.methodDriver')}</option>
            <option value="flank">{t('app.rtaSuite.hub.target.methodFlank')}</option>
          </select>
        </label>
        <span className="zuno-hub-muted" data-testid="xo-eq-strategy-hint">
          {t(props.eqStrategy === 'flank' ? 'rtaSuite.crossoverPlan.flankHint' : 'rtaSuite.crossoverPlan.driverHint')}
        </span>
      </div>
      <div className="zuno-hub-row">
        <button
          type="button"
          data-testid="xo-apply-workshop"
          disabled={busy}
          title={t('rtaSuite.crossoverPlan.workshopNote')}
          onClick={props.onApplyWorkshop}
        >
          {t('rtaSuite.guided.xo.applyWorkshop')}
        </button>
        <button
          type="button"
          className="is-primary"
          data-testid="xo-accept"
          disabled={busy || !props.onAccept}
          title={props.onAccept ? undefined : t('app.rtaSuite.hub.nav.notYet')}
          onClick={() => props.onAccept?.()}
        >
          {t(props.accepted ? 'rtaSuite.crossoverPlan.update' : 'rtaSuite.crossoverPlan.accept')}
        </button>
        {props.onRerunSurvey && (
          <button type="button" disabled={busy} onClick={props.onRerunSurvey}>
            {t('rtaSuite.crossoverPlan.rerunSurvey')}
          </button>
        )}
        <button
          type="button"
          data-testid="xo-view-curves"
          title={t('rtaSuite.crossoverPlan.viewCurvesTitle')}
          onClick={props.onViewCurves}
        >
          {t('rtaSuite.crossoverPlan.viewCurves')}
        </button>
      </div>
      {!props.onAccept && <p className="zuno-hub-muted">{t('app.rtaSuite.hub.nav.notYet')}</p>}
    </section>
  );
}

export const guidanceOfDraft = (crossover: unknown): Guidance =>
  isObj(crossover) && isObj(crossover.transitionGuidance) ? (crossover.transitionGuidance as Guidance) : {};
