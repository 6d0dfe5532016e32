/** Output page of the Dravo shell: EQ chain with templates and crossover builder, level and delay. */
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormatFixed } from '@/ui';
import { ChannelBar, LevelDelayPhasePanel, useLevelDelayPhaseBinding } from '@/editors';
import { useSemanticModel, useSubscriptionVersion } from '@/sessions';
import type { DravoDSP } from '../engine/engine';
import { dravoChannelGain, dravoChannels, dravoEqChain } from '../adapters';
import type { EqBand } from '../adapters/eqChain';
import {
  ALIGNMENTS,
  arrowKeyStaysWithFocus,
  buildCrossoverCascade,
  looksLikeRewExport,
  nextEnabledOutput,
  EQ_TEMPLATES,
  slopeAfterSwitch,
  slopesOf,
  templateSlots,
  type Alignment,
} from './logic';
import { EqChainEditor, NumberField } from './EqChainEditor';
import { RewEqImportDialog } from '@/measurement/inputTools/RewEqImportDialog';
import { parseRewEqTable, type RewEqTable } from '@/measurement';
import { DelayPage } from './DelayPage';
import { errorText, useDravoState, useSubscription } from './hooks';

type Tab = 'parameter' | 'level' | 'delay';

export function OutputPage({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>('parameter');
  return (
    <div className="zuno-dravo-page">
      <nav className="zuno-dravo-tabs">
        {(['parameter', 'level', 'delay'] as const).map((id) => (
          <button key={id} type="button" aria-pressed={tab === id} onClick={() => setTab(id)}>
            {t(`app.dravo.tab.${id}`)}
          </button>
        ))}
      </nav>
      {tab === 'parameter' && <OutputParameter engine={engine} />}
      {tab === 'level' && <LevelTable engine={engine} />}
      {tab === 'delay' && <DelayPage engine={engine} />}
    </div>
  );
}

/** Writes bands one by one under the busy overlay. */
async function writeBands(
  engine: DravoDSP,
  channel: number,
  slots: Array<{ slot: number; band: EqBand }>,
): Promise<void> {
  const chain = dravoEqChain(engine);
  engine.setHydrating(true, 0, 'hydration.applyingFilters');
  try {
    for (let i = 0; i < slots.length; i++) {
      engine.setHydrating(true, Math.round((i / slots.length) * 100), 'hydration.applyingFilterN', {
        n: i + 1,
        total: slots.length,
      });
      await chain.setBand({ kind: 'per-output', channel }, slots[i].slot, slots[i].band);
    }
  } finally {
    engine.setHydrating(false, 100, '');
  }
}

function OutputParameter({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const state = useDravoState(engine);
  const channels = dravoChannels(engine);
  useSubscription(useCallback((l: () => void) => channels.subscribe(l), [channels]));
  const outputs = channels.getChannels('out');
  const [selected, setSelected] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [band, setBand] = useState<'hp' | 'lp'>('hp');
  const [alignment, setAlignment] = useState<Alignment>('linkwitzRiley');
  const [slope, setSlope] = useState(24);
  const [freq, setFreq] = useState(80);
  const [fromSlot, setFromSlot] = useState(0);

  useEffect(() => {
    const onSelect = (e: Event) => {
      const index = (e as CustomEvent<number>).detail;
      if (typeof index === 'number') setSelected(index);
    };
    window.addEventListener('zuno-select-channel', onSelect);
    return () => window.removeEventListener('zuno-select-channel', onSelect);
  }, []);
  // The selection starts at the first enabled output.
  const firstEnabled = outputs.find((o) => o.enabled)?.index;
  const [started, setStarted] = useState(false);
  useEffect(() => {
    if (started || firstEnabled === undefined) return;
    setStarted(true);
    setSelected(firstEnabled);
  }, [started, firstEnabled]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.altKey || e.metaKey || (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft')) return;
      if (arrowKeyStaysWithFocus(e.target)) return;
      setSelected((s) => nextEnabledOutput(outputs, s, e.key === 'ArrowRight' ? 1 : -1));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [outputs]);

  // Pasted EQ table of the measurement tool: the import dialog for the output shown.
  const eqModel = useSemanticModel('createEqChain');
  const [rewTable, setRewTable] = useState<RewEqTable | null>(null);
  useEffect(() => {
    if (!eqModel?.availableScopes.includes('per-output')) return undefined;
    const onPaste = (e: ClipboardEvent) => {
      if ((e.target as Element | null)?.closest?.('input, textarea, [contenteditable="true"]')) return;
      const text = e.clipboardData?.getData('text/plain') ?? '';
      if (!looksLikeRewExport(text)) return;
      const table = parseRewEqTable(text);
      if (!table || table.target !== 'output' || table.bands.length === 0) return;
      e.preventDefault();
      setRewTable(table);
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, [eqModel]);

  const choices = useMemo(
    () => outputs.map((o) => ({ scope: { kind: 'per-output', channel: o.index }, label: `CH ${o.index + 1}` })),
    [outputs],
  );
  const channel = Math.min(selected, Math.max(0, outputs.length - 1));
  const scope = useMemo(() => ({ kind: 'per-output' as const, channel }), [channel]);
  const gain = useSemanticModel('createChannelGainModel');
  // The channel bar shows every output's mute.
  useSubscriptionVersion(useMemo(() => (gain ? (l: () => void) => gain.subscribeAny(l) : null), [gain]));
  const levelDelayPhase = useLevelDelayPhaseBinding(
    gain,
    useSemanticModel('createDelayModel'),
    useSemanticModel('createPhaseModel'),
    scope,
  );
  if (!state.connected || outputs.length === 0) return <p>{t('app.dravo.notConnected')}</p>;
  const current = choices[Math.min(selected, choices.length - 1)];
  const name = outputs[current.scope.channel].label;
  const n = current.scope.channel + 1;
  const title = `${t('app.dravo.eq.title')} — CH ${n}${name === `OUT ${n}` ? '' : ` ${name}`}`;
  const count = dravoEqChain(engine).getBandCount(current.scope);

  const run = async (slots: Array<{ slot: number; band: EqBand }>) => {
    setBusy(true);
    setError(null);
    try {
      await writeBands(engine, current.scope.channel, slots);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const applyCascade = () => {
    try {
      const bands = buildCrossoverCascade(alignment, slope, freq, band === 'hp');
      void run(bands.map((b, i) => ({ slot: fromSlot + i, band: b })).filter((s) => s.slot < count));
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div>
      <ChannelBar
        labels={outputs.map((o) => o.label)}
        selected={current.scope.channel}
        onSelect={setSelected}
        disabled={new Set(outputs.filter((o) => !o.enabled).map((o) => o.index))}
        muted={
          new Set(outputs.filter((o) => gain?.getMute({ kind: 'per-output', channel: o.index })).map((o) => o.index))
        }
        onMuteToggle={gain ? (ch, muted) => void gain.setMute({ kind: 'per-output', channel: ch }, muted) : undefined}
      />
      <div className="zuno-dravo-toolbar">
        <label title={t('app.dravo.templates.hint')}>
          {t('app.dravo.templates.title')}
          <select
            disabled={busy}
            value=""
            onChange={(e) => e.target.value && void run(templateSlots(e.target.value, count))}
          >
            <option value="">—</option>
            {EQ_TEMPLATES.map((tpl) => (
              <option key={tpl.id} value={tpl.id}>
                {tpl.name}
              </option>
            ))}
          </select>
        </label>
        <fieldset title={t('app.dravo.xover.hint')}>
          <legend>{t('app.dravo.xover.title')}</legend>
          <select
            aria-label={t('app.dravo.xover.band')}
            value={band}
            onChange={(e) => setBand(e.target.value as 'hp' | 'lp')}
          >
            <option value="hp">{t('app.dravo.xover.highPass')}</option>
            <option value="lp">{t('app.dravo.xover.lowPass')}</option>
          </select>
          <select
            aria-label={t('app.dravo.xover.alignment')}
            value={alignment}
            onChange={(e) => {
              const a = e.target.value as Alignment;
              setAlignment(a);
              setSlope(slopeAfterSwitch(a, slope));
            }}
          >
            {(Object.keys(ALIGNMENTS) as Alignment[]).map((a) => (
              <option key={a} value={a}>
                {ALIGNMENTS[a].label}
              </option>
            ))}
          </select>
          <select
            aria-label={t('app.dravo.xover.slope')}
            value={slope}
            onChange={(e) => setSlope(Number(e.target.value))}
          >
            {slopesOf(alignment).map((s) => (
              <option key={s} value={s}>
                {t('xover.slopeValue', { slope: s })}
              </option>
            ))}
          </select>
          <NumberField
            label={t('app.dravo.xover.freq')}
            value={freq}
            min={10}
            max={24000}
            step={1}
            onCommit={setFreq}
          />
          <NumberField
            label={t('app.dravo.xover.fromSlot')}
            value={fromSlot}
            min={0}
            max={Math.max(0, count - 1)}
            step={1}
            onCommit={(v) => setFromSlot(Math.round(v))}
          />
          <button type="button" disabled={busy} onClick={applyCascade}>
            {busy ? t('app.dravo.xover.applying') : t('app.dravo.xover.apply')}
          </button>
        </fieldset>
      </div>
      {error && (
        <p className="zuno-dravo-error" role="alert">
          {error}
        </p>
      )}
      <EqChainEditor engine={engine} choice={current} overlays={choices} title={title} />
      {rewTable && eqModel && (
        <RewEqImportDialog
          table={rewTable}
          model={eqModel}
          channels={outputs}
          initialChannel={current.scope.channel}
          onClose={() => setRewTable(null)}
        />
      )}
      {levelDelayPhase && <LevelDelayPhasePanel {...levelDelayPhase} />}
    </div>
  );
}

function LevelTable({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const gains = dravoChannelGain(engine);
  useSubscription(useCallback((l: () => void) => gains.subscribeAny(l), [gains]));
  const outputs = dravoChannels(engine).getChannels('out');
  if (outputs.length === 0) return <p>{t('app.dravo.notConnected')}</p>;
  return (
    <table className="zuno-dravo-levels">
      <tbody>
        {outputs.map((o) => {
          const scope = { kind: 'per-output' as const, channel: o.index };
          const range = gains.getRange(scope);
          const db = gains.getDb(scope);
          return (
            <tr key={o.index}>
              <th>
                CH {o.index + 1} {o.label}
              </th>
              <td>
                <input
                  aria-label={`CH ${o.index + 1}`}
                  type="range"
                  min={range.minDb}
                  max={range.maxDb}
                  step={range.stepDb || 0.5}
                  value={db}
                  onChange={(e) => void gains.setDb(scope, Number(e.target.value))}
                />
              </td>
              <td>{`${fmt(db, 1)} dB`}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

export function MasterEqPage({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const choices = useMemo(
    () => [
      // eslint-disable-next-line zuno/no-literal-text -- the amplifier's own names of its master channels
      { scope: { kind: 'per-master', channel: 0 }, label: 'MASTER L' },
      // eslint-disable-next-line zuno/no-literal-text -- the amplifier's own names of its master channels
      { scope: { kind: 'per-master', channel: 1 }, label: 'MASTER R' },
    ],
    [],
  );
  const [side, setSide] = useState(0);
  return (
    <div className="zuno-dravo-page">
      <nav className="zuno-dravo-tabs">
        {choices.map((c, i) => (
          <button key={c.label} type="button" aria-pressed={side === i} onClick={() => setSide(i)}>
            {c.label}
          </button>
        ))}
      </nav>
      <EqChainEditor
        engine={engine}
        choice={choices[side]}
        overlays={choices}
        title={`${t('app.dravo.eq.masterTitle')} — ${side === 0 ? 'L' : 'R'}`}
      />
    </div>
  );
}
