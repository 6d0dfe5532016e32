/** The generic EQ page: scope tabs, channel selector, the chain's response curve and the band editors. */
import './pages.css';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { FailureNotice, clamp } from '@/ui';
import { useScopedModelChanges, useSemanticModel } from '@/sessions';
import type { EqChainBand, EqChainModel, EqFilterType, EqScope, EqScopeKind } from '@/models';
import { eqLayoutFor, ResponsePlot, useTypeLabel } from '@/editors';

const SCOPE_LABEL_KEYS: Readonly<Record<EqScopeKind, string>> = {
  'per-input': 'eq.scope.perInput',
  'per-output': 'eq.scope.perOutput',
  'global-pre': 'eq.scope.globalPre',
  'global-post': 'eq.scope.globalPost',
};
const CHANNELS = 16;

const FIELD = {
  freq: { min: 20, max: 24000, step: 1 },
  gain: { min: -24, max: 24, step: 0.1 },
  q: { min: 0.1, max: 15, step: 0.01 },
  slope: { min: 1, max: 8, step: 1 },
} as const;

type Field = keyof typeof FIELD;

/** The typed number of a band field: empty counts as 0, the result stays inside the field's range. */
export function bandFieldValue(field: Field, text: string): number {
  const value = text.trim() === '' ? 0 : Number(text.replace(',', '.'));
  const { min, max } = FIELD[field];
  return clamp(Number.isFinite(value) ? value : 0, min, max);
}

/** The band a "Reset" writes: the first type (else ""), 1000 Hz, 0 dB, Q 0.707, slope 0. */
export function resetBandOf(types: readonly EqFilterType[]): EqChainBand {
  return { filterType: types[0]?.id ?? '', freq: 1000, gainDb: 0, q: 0.707, slope: 0 };
}

function NumberField({
  field,
  value,
  disabled,
  label,
  onValue,
}: {
  field: Field;
  value: number;
  disabled?: boolean;
  label: string;
  onValue(v: number): void;
}) {
  const { min, max, step } = FIELD[field];
  const shown = field === 'freq' ? Math.round(value) : value;
  return (
    <input
      type="number"
      className="zuno-eqpage__field"
      aria-label={label}
      min={min}
      max={max}
      step={step}
      value={Number.isFinite(shown) ? shown : 0}
      disabled={disabled}
      onChange={(e) => onValue(bandFieldValue(field, e.target.value))}
    />
  );
}

function BandEditor({
  chain,
  scope,
  index,
  layout,
  onFailure,
}: {
  chain: EqChainModel;
  scope: EqScope;
  index: number;
  layout: 'slider' | 'table';
  /** A write of this band failed, with the text to show. */
  onFailure(text: string): void;
}) {
  const { t, i18n } = useTranslation();
  const typeLabel = useTypeLabel();
  const types = chain.filterTypes(scope);
  const band = chain.getBand(scope, index) ?? chain.defaultBand(scope, index);
  const type = types.find((tp) => tp.id === band.filterType);
  const failed = (key: string) => (error: unknown) => {
    console.warn(`[EqPage] band ${index + 1}:`, error);
    onFailure(failureText(key, error, { band: index + 1 }, i18n));
  };
  const write = (change: Partial<EqChainBand>) => {
    void chain.setBand(scope, index, { ...band, ...change }).catch(failed('app.failure.eqWrite'));
  };
  const cells = [
    <select
      key="type"
      aria-label={`${t('app.eqPage.colType')} ${index + 1}`}
      value={band.filterType}
      onChange={(e) => write({ filterType: e.target.value })}
    >
      {!type && <option value={band.filterType}>{band.filterType || '—'}</option>}
      {types.map((tp) => (
        <option key={tp.id} value={tp.id}>
          {typeLabel(tp.label)}
        </option>
      ))}
    </select>,
    <NumberField
      key="freq"
      field="freq"
      label={`${t('app.eqPage.colFreq')} ${index + 1}`}
      value={band.freq}
      onValue={(freq) => write({ freq })}
    />,
    <NumberField
      key="gain"
      field="gain"
      label={`${t('app.eqPage.colGain')} ${index + 1}`}
      value={band.gainDb}
      disabled={!(type?.hasGain ?? true)}
      onValue={(gainDb) => write({ gainDb })}
    />,
    <NumberField
      key="q"
      field="q"
      label={`${t('app.eqPage.colQ')} ${index + 1}`}
      value={band.q}
      disabled={!(type?.hasQ ?? true)}
      onValue={(q) => write({ q })}
    />,
    <NumberField
      key="slope"
      field="slope"
      label={`${t('app.eqPage.colSlope')} ${index + 1}`}
      value={band.slope}
      disabled={!(type?.hasSlope ?? false)}
      onValue={(slope) => write({ slope })}
    />,
    <button
      key="reset"
      type="button"
      className="zuno-eqpage__reset"
      onClick={() => void chain.setBand(scope, index, resetBandOf(types)).catch(failed('app.failure.eqReset'))}
    >
      {t('app.eqPage.reset')}
    </button>,
  ];
  if (layout === 'table') {
    return (
      <tr data-band={index}>
        <td>{index + 1}</td>
        {cells.map((cell, i) => (
          <td key={i}>{cell}</td>
        ))}
      </tr>
    );
  }
  return (
    <div className="zuno-eqpage__column" data-band={index}>
      <span className="zuno-eqpage__number">{index + 1}</span>
      {cells}
    </div>
  );
}

function ScopeEditor({
  chain,
  scope,
  forcedLayout,
}: {
  chain: EqChainModel;
  scope: EqScope;
  forcedLayout?: 'slider' | 'table';
}) {
  const { t, i18n } = useTranslation();
  const [failure, setFailure] = useState<string | null>(null);
  useScopedModelChanges(chain, scope);
  useEffect(() => {
    void chain.ensureLoaded(scope).catch((error: unknown) => {
      console.warn('[EqPage] EQ could not be read:', error);
      setFailure(failureText('app.failure.eqRead', error, {}, i18n));
    });
  }, [chain, scope, i18n]);
  const count = chain.getBandCount(scope);
  const notice = <FailureNotice text={failure} onDismiss={() => setFailure(null)} />;
  if (count === 0)
    return (
      <>
        {notice}
        <p className="zuno-eqpage__empty">{t('app.eqPage.noBands')}</p>
      </>
    );
  const layout = eqLayoutFor(count, forcedLayout);
  const bands = Array.from({ length: count }, (_, i) => i);
  return (
    <>
      {notice}
      <ResponsePlot chain={chain} scope={scope} className="zuno-eqpage__plot" />
      {layout === 'slider' ? (
        <div className="zuno-eqpage__columns" data-layout="slider">
          {bands.map((i) => (
            <BandEditor key={i} chain={chain} scope={scope} index={i} layout="slider" onFailure={setFailure} />
          ))}
        </div>
      ) : (
        <table className="zuno-eqpage__table" data-layout="table">
          <thead>
            <tr>
              {[
                '#',
                t('app.eqPage.colType'),
                t('app.eqPage.colFreq'),
                t('app.eqPage.colGain'),
                t('app.eqPage.colQ'),
                t('app.eqPage.colSlope'),
                '—',
              ].map((h, i) => (
                <th key={i}>{h}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {bands.map((i) => (
              <BandEditor key={i} chain={chain} scope={scope} index={i} layout="table" onFailure={setFailure} />
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

export interface EqPageProps {
  /** A page may force the band editors' layout. */
  layout?: 'slider' | 'table';
}

export function EqPage({ layout }: EqPageProps = {}) {
  const { t } = useTranslation();
  const chain = useSemanticModel('createEqChain');
  const scopes = chain?.availableScopes ?? [];
  const [kind, setKind] = useState<EqScopeKind>(scopes[0] ?? 'per-output');
  const [channel, setChannel] = useState(0);
  const active = scopes.includes(kind) ? kind : (scopes[0] ?? 'per-output');
  useEffect(() => {
    if (active !== kind) {
      setKind(active);
      setChannel(0);
    }
  }, [active, kind]);
  const scope = useMemo<EqScope>(() => ({ kind: active, channel }), [active, channel]);

  if (!chain || scopes.length === 0) {
    return (
      <div className="zuno-eqpage">
        <p className="zuno-eqpage__empty">{t('eq.noneAvailable')}</p>
      </div>
    );
  }
  const perChannel = active === 'per-input' || active === 'per-output';
  return (
    <div className="zuno-eqpage">
      <div className="zuno-eqpage__tabs" role="tablist" aria-label={t('eq.scopeSelector')}>
        {scopes.map((s) => (
          <button
            key={s}
            type="button"
            role="tab"
            aria-selected={s === active}
            className={`zuno-eqpage__tab${s === active ? ' is-active' : ''}`}
            onClick={() => {
              setKind(s);
              setChannel(0);
            }}
          >
            {t(SCOPE_LABEL_KEYS[s])}
          </button>
        ))}
        {perChannel && (
          <label className="zuno-eqpage__channel">
            <span>{t('app.eqPage.channel')}</span>
            <select
              value={channel}
              aria-label={t('app.eqPage.channel')}
              onChange={(e) => setChannel(Number(e.target.value))}
            >
              {Array.from({ length: CHANNELS }, (_, i) => (
                <option key={i} value={i}>
                  {i + 1}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <ScopeEditor chain={chain} scope={scope} forcedLayout={layout} />
    </div>
  );
}

export default EqPage;
