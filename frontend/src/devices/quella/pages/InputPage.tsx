/** The input page: EQ stage selector, input parameters, input trims and the loudness EQ. */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChannelEditor, CURVE_POINTS, FREQ_GRID, PLOT_HEIGHT, PLOT_WIDTH, curveFrequencies, plotX } from '@/editors';
import { QUELLA_OUTPUT_ALIASES, QUELLA_RANGES } from '@/devices/quella/model/catalogue';
import { QuellaCommands as C } from '@/devices/quella/protocol/commands';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import type { QuellaLoudness } from '@/devices/quella/session/state';
import { curveOf } from '@/devices/quella/semantics/eqChain';
import { currentNamespace, type NamespaceInfo } from '@/devices/quella/semantics/namespaces';
import { availableNamespaces, effectiveNamespace } from '@/devices/quella/semantics/viewState';
import { sendLogged, useQuella, useViewState } from './hooks';
import {
  LOUDNESS_LEVELS,
  LOUDNESS_TYPES,
  LOUDNESS_TYPE_LABEL,
  checkedValue,
  isShelfType,
  levelForVolume,
  levelLabel,
  loudnessBands,
  loudnessDspBands,
  loudnessEditCommands,
  loudnessResetCommands,
  stepToDb,
} from './loudness';
import { LevelList } from './OutputPage';
import { chartPath } from './ResponseChart';
import { Choice, Tabs } from './Tabs';

const TAG = '[Quella loudness]';
const COLORS = [
  '#4fc3f7',
  '#ffb74d',
  '#81c784',
  '#e57373',
  '#ba68c8',
  '#fff176',
  '#4db6ac',
  '#f06292',
  '#a1887f',
  '#90a4ae',
];

async function sendAll(engine: QuellaDSP, commands: readonly string[]): Promise<void> {
  for (const c of commands) if (!(await sendLogged(engine, TAG, c))) return;
}

function loudnessOf(engine: QuellaDSP, ns: NamespaceInfo, index: number): QuellaLoudness | null {
  const state = engine.deviceState();
  const c = ns.channels[index];
  if (!state || !c) return null;
  if (ns.loudness === 'expert') return state.expertS1[c.index]?.loudness ?? null;
  return (
    (c.kind === 'analog' ? state.analogInputs[c.source]?.loudness : state.digitalInputs[c.source]?.loudness) ?? null
  );
}

/** A number field that writes a valid committed value and otherwise falls back to the stored one. */
function Cell({
  value,
  min,
  max,
  decimals,
  label,
  onCommit,
}: {
  value: number;
  min: number;
  max: number;
  decimals: number;
  label: string;
  onCommit(v: number): void;
}) {
  const [text, setText] = useState<string | null>(null);
  const commit = (raw: string) => {
    setText(null);
    const v = checkedValue(raw, min, max, decimals);
    if (v === null) console.warn(`${TAG} ${label}: "${raw}" is not a value of ${min}…${max}`);
    else if (v !== value) onCommit(v);
  };
  return (
    <input
      className="zuno-quella__cell"
      aria-label={label}
      inputMode="decimal"
      value={text ?? String(value)}
      onChange={(e) => setText(e.target.value)}
      onBlur={(e) => commit(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit((e.target as HTMLInputElement).value);
        if (e.key === 'Escape') setText(null);
      }}
    />
  );
}

function LoudnessTab({ engine, ns }: { engine: QuellaDSP; ns: NamespaceInfo }) {
  const { t } = useTranslation();
  const [view, viewState] = useViewState(engine);
  const [selected, setSelected] = useState(0);
  const [drawn, setDrawn] = useState<ReadonlySet<number>>(new Set());
  const [confirmReset, setConfirmReset] = useState(false);
  const caps = engine.caps();
  const state = engine.deviceState();
  if (!caps?.flags.loudnessEqExist) return <p className="zuno-hint">{t('jwxQuella.loudness.noModule')}</p>;
  if (!ns.loudness) return <p className="zuno-hint">{t('jwxQuella.loudness.noStaging')}</p>;
  const expert = ns.loudness === 'expert';
  const channel = ns.channels[selected] ? selected : 0;
  const data = loudnessOf(engine, ns, channel);
  if (!state || !data || (data.freqHz.length === 0 && data.gain.length === 0))
    return <p className="zuno-hint">{t('jwxQuella.loudness.noData')}</p>;
  const bands = loudnessBands(data);
  const follow = levelForVolume(state.mainVolumeDb);
  const level = view.loudnessLevel ?? follow.level;
  const name = ns.channels[channel].label;
  const wire = ns.channels[channel].index;
  const edit = (index: number, field: 'type' | 'freq' | 'width' | 'on', value: number) =>
    void sendAll(engine, loudnessEditCommands(expert, wire, bands, index, field, value));
  const setGain = (lvl: number, index: number, gain: number) => {
    const gains = bands.map((_, i) => data.gain[lvl]?.[i] ?? 0);
    gains[index] = gain;
    void sendAll(engine, [C.setLoudnessStepGain(expert, wire, lvl, gains)]);
  };
  const freqs = curveFrequencies(CURVE_POINTS);
  const curveFor = (i: number) => {
    const l = loudnessOf(engine, ns, i);
    return l ? curveOf(loudnessDspBands(l, level), null, null, freqs) : null;
  };
  const yOf = (db: number) => PLOT_HEIGHT * (1 - (Math.max(-12, Math.min(12, db)) + 12) / 24);

  return (
    <div
      className="zuno-quella__loudness"
      data-testid="quella-loudness"
      role="group"
      aria-label={t('jwxQuella.loudness.panel', { channel: name })}
    >
      <div className="zuno-quella__strip">
        {ns.channels.map((c, i) => {
          const l = loudnessOf(engine, ns, i);
          return (
            <div key={c.index} className={`zuno-quella__strip-item${i === channel ? ' is-active' : ''}`}>
              <button type="button" className="zuno-chip" onClick={() => setSelected(i)} aria-pressed={i === channel}>
                {c.label}
              </button>
              <input
                type="checkbox"
                aria-label={t('jwxQuella.loudness.dlaOn', { channel: c.label })}
                checked={l?.channelEnable ?? false}
                onChange={(e) => void sendAll(engine, [C.setLoudnessChannelEnable(expert, c.index, e.target.checked)])}
              />
              <span className="zuno-quella__swatch" style={{ background: COLORS[i % COLORS.length] }} />
              {c.kind === 'analog' && (
                <select
                  aria-label={t('jwxQuella.loudness.aliasOf', { channel: c.label })}
                  value={state.analogInputs[c.source]?.alias ?? 0}
                  onChange={(e) => void sendAll(engine, [C.setInputAlias(c.source, Number(e.target.value))])}
                >
                  {QUELLA_OUTPUT_ALIASES.map((a, k) => (
                    <option key={k} value={k}>
                      {a.code}
                    </option>
                  ))}
                </select>
              )}
              {i !== channel && (
                <button
                  type="button"
                  className={`zuno-chip${drawn.has(i) ? ' is-active' : ''}`}
                  title={t('jwxQuella.loudness.drawOverlay', { channel: c.label })}
                  onClick={() =>
                    setDrawn((d) => (d.has(i) ? new Set([...d].filter((x) => x !== i)) : new Set([...d, i])))
                  }
                >
                  {t('jwxQuella.loudness.draw')}
                </button>
              )}
            </div>
          );
        })}
      </div>
      <svg
        className="zuno-eqpage__plot"
        viewBox={`0 0 ${PLOT_WIDTH} ${PLOT_HEIGHT}`}
        preserveAspectRatio="none"
        role="img"
        aria-label={t('jwxQuella.loudness.graph', { channel: name, level: levelLabel(level) })}
      >
        {FREQ_GRID.map((g) => (
          <line
            key={g.freq}
            className="zuno-eqpage__grid"
            x1={plotX(g.freq)}
            x2={plotX(g.freq)}
            y1={0}
            y2={PLOT_HEIGHT}
          />
        ))}
        <line className="zuno-eqpage__grid is-zero" x1={0} x2={PLOT_WIDTH} y1={yOf(0)} y2={yOf(0)} />
        {[...drawn, channel].map((i) => {
          const c = curveFor(i);
          const on = loudnessOf(engine, ns, i)?.channelEnable ?? false;
          if (!c) return null;
          return (
            <path
              key={i}
              d={chartPath(
                c.freqs,
                c.magnitudeDb.map((db) => db * 2),
                false,
              )}
              style={{ stroke: COLORS[i % COLORS.length], opacity: on ? 1 : 0.35, fill: 'none' }}
            />
          );
        })}
      </svg>
      <table className="zuno-quella__table">
        <thead>
          <tr>
            <th />
            {bands.map((_, i) => (
              <th key={i}>{t('jwxQuella.loudness.band', { n: i + 1 })}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          <tr>
            <th>{t('jwxQuella.loudness.type')}</th>
            {bands.map((b, i) => (
              <td key={i}>
                <select
                  aria-label={`${t('jwxQuella.loudness.type')} ${i + 1}`}
                  value={b.type}
                  onChange={(e) => edit(i, 'type', Number(e.target.value))}
                >
                  {LOUDNESS_TYPES.map((ty) => (
                    <option key={ty} value={ty}>
                      {LOUDNESS_TYPE_LABEL[ty]}
                    </option>
                  ))}
                </select>
              </td>
            ))}
          </tr>
          <tr>
            <th>{t('jwxQuella.loudness.freq')}</th>
            {bands.map((b, i) => (
              <td key={i}>
                <Cell
                  value={b.freq}
                  min={20}
                  max={20000}
                  decimals={0}
                  label={`${t('jwxQuella.loudness.freq')} ${i + 1}`}
                  onCommit={(v) => edit(i, 'freq', v)}
                />
              </td>
            ))}
          </tr>
          <tr>
            <th>{t('jwxQuella.loudness.qs')}</th>
            {bands.map((b, i) => (
              <td key={i}>
                {isShelfType(b.type) ? (
                  <Cell
                    value={b.s}
                    min={QUELLA_RANGES.shelfS.min}
                    max={QUELLA_RANGES.shelfS.max}
                    decimals={1}
                    label={`S ${i + 1}`}
                    onCommit={(v) => edit(i, 'width', v)}
                  />
                ) : (
                  <Cell
                    value={b.q}
                    min={QUELLA_RANGES.q.min}
                    max={QUELLA_RANGES.q.max}
                    decimals={1}
                    label={`Q ${i + 1}`}
                    onCommit={(v) => edit(i, 'width', v)}
                  />
                )}
              </td>
            ))}
          </tr>
          <tr>
            <th>{t('jwxQuella.loudness.bandEnable')}</th>
            {bands.map((b, i) => (
              <td key={i}>
                <input
                  type="checkbox"
                  aria-label={`${t('jwxQuella.loudness.bandEnable')} ${i + 1}`}
                  checked={b.on}
                  onChange={(e) => edit(i, 'on', e.target.checked ? 1 : 0)}
                />
              </td>
            ))}
          </tr>
          {Array.from({ length: LOUDNESS_LEVELS }, (_, lvl) => (
            <tr key={lvl} className={lvl === level ? 'is-current' : undefined}>
              <th>
                <button
                  type="button"
                  className="zuno-chip"
                  title={t('jwxQuella.loudness.pinLevel')}
                  aria-pressed={view.loudnessLevel === lvl}
                  onClick={() => viewState.set({ loudnessLevel: lvl })}
                >
                  {levelLabel(lvl)}
                </button>
              </th>
              {bands.map((_, i) => (
                <td key={i}>
                  <Cell
                    value={data.gain[lvl]?.[i] ?? 0}
                    min={QUELLA_RANGES.eqGainDb.min}
                    max={QUELLA_RANGES.eqGainDb.max}
                    decimals={1}
                    label={`${levelLabel(lvl)} ${i + 1}`}
                    onCommit={(v) => setGain(lvl, i, v)}
                  />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <footer className="zuno-quella__row">
        <label>
          {t('jwxQuella.loudness.mainVolume')}
          <input
            type="range"
            min={0}
            max={60}
            step={1}
            aria-label={t('jwxQuella.loudness.mainVolumeAria')}
            value={follow.step}
            onChange={(e) => void sendAll(engine, [C.setMainVolume(stepToDb(Number(e.target.value)))])}
          />
        </label>
        <button
          type="button"
          className="zuno-btn"
          disabled={view.loudnessLevel === null}
          title={t('jwxQuella.loudness.followHint')}
          onClick={() => viewState.set({ loudnessLevel: null })}
        >
          {t('jwxQuella.loudness.follow')}
        </button>
        <span>
          {t('jwxQuella.loudness.level', { level: levelLabel(level), step: follow.step })}
          {view.loudnessLevel !== null && ` · ${t('jwxQuella.loudness.pinned')}`}
        </span>
        <button type="button" className="zuno-btn" onClick={() => setConfirmReset(true)}>
          {t('jwxQuella.loudness.reset')}
        </button>
      </footer>
      {confirmReset && (
        <div role="alertdialog" className="zuno-quella__confirm">
          <p>{t('jwxQuella.loudness.resetTitle', { channel: name, bands: bands.length })}</p>
          <p className="zuno-quella__confirm-body">{t('jwxQuella.loudness.resetBody')}</p>
          <button type="button" className="zuno-btn" onClick={() => setConfirmReset(false)}>
            {t('app.jwxQuella.tools.cancel')}
          </button>
          <button
            type="button"
            className="zuno-btn zuno-btn--primary"
            onClick={() => {
              setConfirmReset(false);
              void sendAll(engine, loudnessResetCommands(expert, wire, bands.length));
            }}
          >
            {t('jwxQuella.tools.confirm')}
          </button>
        </div>
      )}
    </div>
  );
}

const TABS_ALL = ['parameter', 'level', 'loudness'] as const;
type Tab = (typeof TABS_ALL)[number];

export function InputPage() {
  const { t } = useTranslation();
  const engine = useQuella();
  const [view, viewState] = useViewState(engine);
  const [tab, setTab] = useState<Tab>('parameter');
  const caps = engine.caps();
  const state = engine.deviceState();
  const available = useMemo(() => availableNamespaces(caps, state?.operationMode ?? 0), [caps, state?.operationMode]);
  const nsId = effectiveNamespace(view.inputNamespace, available);
  const ns = currentNamespace(engine);
  if (!nsId || !ns || ns.channels.length === 0) return <p className="zuno-hint">{t('jwxQuella.inputs.none')}</p>;
  const tabs: Tab[] = caps?.flags.loudnessEqExist && ns.loudness ? [...TABS_ALL] : ['parameter', 'level'];
  const shown = tabs.includes(tab) ? tab : 'parameter';
  return (
    <div className="zuno-quella__page" data-page="quella-input">
      {available.length > 1 && (
        <div className="zuno-quella__row">
          <Choice
            label={t('jwxQuella.inputs.namespace')}
            options={available.map((id) => ({
              value: id,
              label: t(
                `jwxQuella.namespace.${id === 'standard' ? 'standard' : id === 'expertS1' ? 'base' : 'staging'}`,
              ),
            }))}
            value={nsId}
            onChange={(id) => viewState.set({ inputNamespace: id })}
          />
          <span className="zuno-hint">
            {t(nsId === 'expertS2' ? 'jwxQuella.inputs.stagingHint' : 'jwxQuella.inputs.standardHint')}
          </span>
        </div>
      )}
      <Tabs<Tab> tabs={tabs} value={shown} onChange={setTab} label={t('app.jwxQuella.menu.input')} />
      {shown === 'parameter' && <ChannelEditor key={nsId} direction="in" />}
      {shown === 'level' && <LevelList direction="in" title={t('jwxQuella.input.trim')} />}
      {shown === 'loudness' && <LoudnessTab engine={engine} ns={ns} />}
    </div>
  );
}
