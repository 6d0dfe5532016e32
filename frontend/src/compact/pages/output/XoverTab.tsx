/** The X·OVER tab: filter mode, the response of both legs, and one panel per leg. */
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { Button, PillGroup, Section } from '@/compact/controls/buttons';
import { xoverTypeLabel } from '@/editors';
import type { ChannelDescriptor, XoverFilter, XoverFilterTypeInfo, XoverModel } from '@/models';
import { useScopedModelChanges, useWriteRefusals, type WriteRefusals } from '@/sessions';
import { useFormatFixed } from '@/ui';
import { outputTag } from '../logic/channels';
import { freqWithUnit } from '../logic/eq';
import { XOVER_Q, legOn, modeWrites, typeChangeWrite, xoverMode, type XoverMode } from '../logic/outputs';
import { Slider } from '../shared/controls';
import { NumericEntry } from '../shared/NumericEntry';
import { useLiveModel } from '../shared/hooks';
import { outScope } from './OutputPage';
import { XoverGraph } from './XoverGraph';

export interface XoverTabProps {
  outputs: ChannelDescriptor[];
  current: ChannelDescriptor;
  /** Whether an off leg's remembered values name its filter type (amplifiers with one type leave it out). */
  rememberType?: boolean;
}

export function XoverTab({ outputs, current, rememberType = true }: XoverTabProps) {
  const { t } = useTranslation();
  const xover = useLiveModel('createXoverModel');
  const refusals = useWriteRefusals();
  const scope = outScope(current.index);
  useScopedModelChanges(xover, scope);
  if (!xover || !xover.supports(scope)) return <p className="empty-note">{t('mobile.xover.unsupported')}</p>;
  const hp = xover.getHpf(scope);
  const lp = xover.getLpf(scope);
  const types = xover.availableFilterTypes(scope);
  const mode = xoverMode(hp, lp);
  const setMode = (next: XoverMode) => {
    const writes = modeWrites(next, hp, lp, types);
    if (writes.hp) refusals.track('hp', xover.setHpf(scope, writes.hp));
    if (writes.lp) refusals.track('lp', xover.setLpf(scope, writes.lp));
  };
  return (
    <div className="tab-body">
      <Section title={`${t('mobile.xover.filter')} · ${outputTag(current)}`}>
        <PillGroup<XoverMode>
          label={t('mobile.xover.filter')}
          value={mode}
          onChange={setMode}
          options={[
            { value: 'off', label: t('mobile.xover.mode.off') },
            { value: 'hp', label: t('mobile.xover.mode.hp') },
            { value: 'lp', label: t('mobile.xover.mode.lp') },
            { value: 'bp', label: t('mobile.xover.mode.bp') },
          ]}
        />
      </Section>
      <Section title={t('mobile.xover.response')}>
        <XoverGraph xover={xover} current={current} outputs={outputs} />
      </Section>
      {(['hp', 'lp'] as const).map((kind) => (
        <LegPanel
          key={kind}
          kind={kind}
          leg={kind === 'hp' ? hp : lp}
          types={types}
          xover={xover}
          scope={scope}
          refusals={refusals}
          rememberType={rememberType}
        />
      ))}
    </div>
  );
}

function LegPanel({
  kind,
  leg,
  types,
  xover,
  scope,
  refusals,
  rememberType,
}: {
  kind: 'hp' | 'lp';
  leg: XoverFilter | null;
  types: XoverFilterTypeInfo[];
  xover: XoverModel;
  scope: ReturnType<typeof outScope>;
  refusals: WriteRefusals;
  rememberType: boolean;
}) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const title = t(kind === 'hp' ? 'mobile.xover.highPass' : 'mobile.xover.lowPass');
  const write = (patch: Partial<XoverFilter>) =>
    refusals.track(kind, kind === 'hp' ? xover.setHpf(scope, patch) : xover.setLpf(scope, patch));
  const failure = refusals.textOf(kind, title);
  if (!legOn(leg)) {
    return (
      <Section title={title}>
        <p className="note">
          {t('mobile.xover.legOff')}
          {leg &&
            ` · ${t('mobile.xover.legRemembered', {
              values: rememberedValues(leg, rememberType, fmt, t),
            })}`}
        </p>
        <p className="note" data-xover-on-via>
          {t('mobile.xover.legOnHint', {
            a: t(kind === 'hp' ? 'mobile.xover.mode.hp' : 'mobile.xover.mode.lp'),
            b: t('mobile.xover.mode.bp'),
          })}
        </p>
        {failure && (
          <p className="write-failure" role="alert">
            {failure}
          </p>
        )}
      </Section>
    );
  }
  const on = leg!;
  const type = types.find((x) => x.id === on.filterType);
  return (
    <Section title={title}>
      <div className="leg-panel">
        <div className="field-row">
          <span className="field-label">{t('app.eqPanel.freq')}</span>
          <Slider
            value={on.freq}
            min={20}
            max={20000}
            step={1}
            log
            label={`${title} ${t('app.eqPanel.freq')}`}
            onCommit={(freq) => write({ freq })}
          />
          <NumericEntry
            value={on.freq}
            min={20}
            max={20000}
            step={1}
            unit="Hz"
            nudges={[-100, -10, -1, 1, 10, 100]}
            multipliers={[
              { times: 0.5, label: `-1 ${t('mobile.freqInput.octave')}` },
              { times: 2, label: `+1 ${t('mobile.freqInput.octave')}` },
            ]}
            format={(v) => freqWithUnit(v, fmt)}
            title={`${title} · ${t('app.eqPanel.freq')}`}
            rangeText={t('mobile.freqInput.range', { min: fmt(20, 0), max: fmt(20000, 0) })}
            onCommit={(freq) => write({ freq })}
          />
        </div>
        {(types.length > 1 || !type) && (
          <div className="field-row">
            <span className="field-label">{t('mobile.param.type')}</span>
            <div className="pills">
              {types.map((x) => (
                <Button
                  key={x.id}
                  size="small"
                  selected={x.id === on.filterType}
                  onClick={() => write(typeChangeWrite(on, x))}
                >
                  {typeName(x, t)}
                </Button>
              ))}
              {!type && (
                <Button size="small" selected disabled title={t('mobile.xover.unknownType')}>
                  {on.filterType}
                </Button>
              )}
            </div>
          </div>
        )}
        <div className="field-row">
          <span className="field-label">{t('mobile.xover.slopeUnit')}</span>
          {type && type.slopes.length > 1 ? (
            <div className="pills">
              {type.slopes.map((s) => (
                <Button key={s} size="small" selected={s === on.slope} onClick={() => write({ slope: s })}>
                  {t('mobile.xover.slopeValue', { slope: s })}
                </Button>
              ))}
            </div>
          ) : (
            <span className="field-value">
              {type && type.slopes.length === 1
                ? t('mobile.xover.fixedSlope', { slope: type.slopes[0] })
                : t('mobile.xover.slopeValue', { slope: on.slope })}
            </span>
          )}
        </div>
        {type?.hasQ && (
          <div className="field-row">
            <span className="field-label">{t('app.eqPanel.q')}</span>
            <Slider
              value={on.q}
              min={XOVER_Q.min}
              max={XOVER_Q.max}
              step={XOVER_Q.step}
              label={`${title} Q`}
              onCommit={(q) => write({ q })}
            />
            <NumericEntry
              value={on.q}
              min={XOVER_Q.min}
              max={XOVER_Q.max}
              step={XOVER_Q.step}
              decimals={2}
              nudges={[-0.1, 0.1]}
              title={`${title} · Q`}
              onCommit={(q) => write({ q })}
            />
          </div>
        )}
        {failure && (
          <p className="write-failure" role="alert">
            {failure}
          </p>
        )}
      </div>
    </Section>
  );
}

/** A type's name: the text table's for the types it names (Self defined, All pass), else the family's label. */
function typeName(type: XoverFilterTypeInfo, t: TFunction): string {
  const named = xoverTypeLabel(type.id, t);
  return named === type.id ? type.label : named;
}

/** The remembered values of an off leg: frequency, optionally the type, and the slope when above 0. */
export function rememberedValues(
  leg: XoverFilter,
  withType: boolean,
  fmt: (value: number, decimals: number) => string,
  t: TFunction,
): string {
  return [
    freqWithUnit(leg.freq, fmt),
    ...(withType && leg.filterType ? [xoverTypeLabel(leg.filterType, t)] : []),
    ...(leg.slope > 0 ? [t('mobile.xover.slopeValue', { slope: leg.slope })] : []),
  ].join(' · ');
}
