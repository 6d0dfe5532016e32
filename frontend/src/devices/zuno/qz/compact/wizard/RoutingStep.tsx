/** The compact wizard's ROUTING step: a card per used output with its route mode, pair and custom mix. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BridgeMode } from '@/catalog';
import { Button, CompactModal, Section } from '@/compact';
import {
  fixRow,
  inputPairs,
  ROUTE_MODES,
  routingRow,
  rowSums,
  setRouteMode,
  setWeight,
  silentOutput,
  usedOutput,
  visibleInputs,
  type RouteMode,
  type WizardDraft,
  type DraftContext,
} from './draft';
import { speakerLabel, type StepViewProps } from './SetupSteps';

const MODE_KEYS: Record<RouteMode, string | null> = {
  auto: 'mobile.wizard.modeAuto',
  off: 'mobile.common.off',
  L: null,
  R: null,
  'L+R': null,
  sum: 'mobile.wizard.modeSum',
  custom: 'mobile.wizard.modeCustom',
};

/** The input-mode word of the routing title ("analog inputs", on a slave "A2B inputs"). */
export function modeWordKey(draft: WizardDraft, ctx: DraftContext): string {
  const slave = ctx.role === 'slave';
  if (draft.inputMode === 'digital') return slave ? 'mobile.wizard.inputA2b' : 'mobile.wizard.inputDigital';
  if (draft.inputMode === 'both') return slave ? 'mobile.wizard.inputAnalogA2b' : 'app.mobile.wizard.inputsAll';
  return 'mobile.wizard.inputAnalog';
}

export const silentOutputs = (draft: WizardDraft, ctx: DraftContext): number[] =>
  draft.outputSpeakerTypes.flatMap((_, o) => (silentOutput(draft, ctx, o) ? [o] : []));

export function RoutingStep({ draft, ctx, change, inputName }: StepViewProps & { inputName(i: number): string }) {
  const { t } = useTranslation();
  const [custom, setCustom] = useState<number | null>(null);
  const shown = visibleInputs(draft, ctx);
  const pairs = inputPairs(draft, ctx);
  const mode = t(modeWordKey(draft, ctx));
  const used = draft.outputSpeakerTypes.flatMap((_, o) => (usedOutput(draft, ctx, o) ? [o] : []));
  const silent = silentOutputs(draft, ctx);
  const sumWarning = (o: number) => {
    const sums = rowSums(draft, ctx, o);
    if (sums.analog <= 100 && sums.digital <= 100) return null;
    return (
      <p className="note is-warn" role="alert">
        {t('mobile.wizard.sumWarning', { ...sums })}{' '}
        <Button size="small" variant="warn" onClick={() => change((d) => fixRow(d, ctx, o))}>
          {t('mobile.wizard.fix')}
        </Button>
      </p>
    );
  };
  const cards = draft.outputSpeakerTypes.flatMap((type, o) => {
    if (ctx.reserved.has(o))
      return [
        <div key={o} className="wiz-output is-reserved" data-output={o}>
          <strong>CH {o + 1}</strong> <span className="badge">{t('mobile.wizard.a2bOut')}</span>
          <p className="note">{t('mobile.wizard.a2bOutRouting')}</p>
        </div>,
      ];
    if (!usedOutput(draft, ctx, o)) return [];
    const route = draft.routeConfigs[o];
    const row = routingRow(draft, ctx, o);
    const sources = shown.filter((i) => row[i.index] > 0).map((i) => `${inputName(i.index)} ${row[i.index]}%`);
    const pair = draft.bridged[o] === BridgeMode.First;
    const partner = o % 2 === 0 ? o + 1 : o - 1;
    return [
      <div key={o} className="wiz-output" data-output={o}>
        <div className="wiz-output-head">
          <strong>{pair ? `CH ${Math.min(o, partner) + 1}+${Math.max(o, partner) + 1}` : `CH ${o + 1}`}</strong>
          <span>{speakerLabel(t, type)}</span>
          {pair && <span className="badge">{t('app.wizard.speakers.parallel')}</span>}
          {silent.includes(o) && <span className="badge is-warn">{t('mobile.wizard.silentOutputs.card')}</span>}
        </div>
        <p className="wiz-sources" data-testid="wizard-sources">
          {route.mode === 'off'
            ? t('mobile.wizard.modeOffHint')
            : sources.length
              ? `← ${sources.join(' · ')}`
              : t('app.mobile.wizard.noSourceWarning')}
        </p>
        <div className="wiz-chips">
          {ROUTE_MODES.map((m) => (
            <Button
              key={m}
              size="small"
              selected={route.mode === m}
              aria-pressed={route.mode === m}
              onClick={() => {
                change((d) => setRouteMode(d, ctx, o, m));
                if (m === 'custom') setCustom(o);
              }}
            >
              {MODE_KEYS[m] ? t(MODE_KEYS[m]) : m}
            </Button>
          ))}
        </div>
        {(route.mode === 'L' || route.mode === 'R' || route.mode === 'L+R') && (
          <div className="wiz-chips">
            {pairs.map((p, idx) => (
              <Button
                key={p.label + idx}
                size="small"
                selected={route.pairIdx === idx}
                onClick={() => change((d) => setRouteMode(d, ctx, o, route.mode, idx))}
              >
                {p.label}
              </Button>
            ))}
          </div>
        )}
        {route.mode === 'sum' && (
          <p className="note">
            {t('mobile.wizard.modeSumHint', {
              count: shown.filter((i) => row[i.index] > 0).length,
              mode,
            })}
          </p>
        )}
        {route.mode === 'custom' && <p className="note">{t('mobile.wizard.modeCustomHint')}</p>}
        {route.mode === 'L+R' && <p className="note">{t('mobile.wizard.monoMix')}</p>}
        {sumWarning(o)}
      </div>,
    ];
  });
  const customRow = custom !== null ? routingRow(draft, ctx, custom) : [];
  const customSums = custom !== null ? rowSums(draft, ctx, custom) : { analog: 0, digital: 0 };
  return (
    <Section
      title={t('mobile.wizard.routingTitle', {
        outs: used.length,
        ins: shown.length,
        mode,
      })}
    >
      <p className="note">{t('mobile.wizard.routingHint')}</p>
      {silent.length > 0 && (
        <p className="note is-warn" role="status">
          {t('mobile.wizard.silentOutputs.state', { outputs: silent.map((o) => `CH ${o + 1}`).join(', ') })}
        </p>
      )}
      {shown.length === 0 ? <p className="note is-warn">{t('mobile.wizard.noVisibleInputs', { mode })}</p> : cards}
      {custom !== null && (
        <CompactModal
          title={t('mobile.wizard.customAssignTitle', { n: custom + 1 })}
          onClose={() => setCustom(null)}
          actions={
            <>
              <Button variant="warn" onClick={() => change((d) => fixRow(d, ctx, custom))}>
                {t('mobile.wizard.fix')}
              </Button>
              <Button variant="primary" onClick={() => setCustom(null)}>
                {t('mobile.common.ok')}
              </Button>
            </>
          }
        >
          <div className="wiz-custom">
            {shown.map((i) => (
              <label key={i.index} className="wiz-level-row">
                <span className="wiz-level-name">{inputName(i.index)}</span>
                <input
                  type="range"
                  min={0}
                  max={100}
                  step={1}
                  value={customRow[i.index] ?? 0}
                  onChange={(e) => change((d) => setWeight(d, ctx, custom, i.index, Number(e.target.value)))}
                />
                <span className="wiz-level-value">{customRow[i.index] ?? 0} %</span>
              </label>
            ))}
            <p className={`note${customSums.analog > 100 || customSums.digital > 100 ? ' is-warn' : ''}`}>
              {t('mobile.wizard.sumTotals', { ...customSums })}
            </p>
          </div>
        </CompactModal>
      )}
    </Section>
  );
}
