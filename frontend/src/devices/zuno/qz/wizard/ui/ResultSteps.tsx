/** The last wizard steps: routing with the wizard's defaults, and the summary with keep or reset per changed channel. */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BridgeMode, SpeakerType, inputSourceLabel, speakerCategory } from '@/catalog';
import { outputLabelFor } from '@/dsp';
import { RoutingMatrixEditor, type MatrixInput } from '@/pages';
import type { RoutingMap } from '../catalogues';
import { defaultWizardRouting, routingInputs, routingOutputs, startRouting } from '../routing';
import type { StepProps } from './stepContext';
import { formatNumber } from '@/ui';

const mapToMatrix = (m: RoutingMap, rows: number, columns: number): number[][] =>
  Array.from({ length: rows }, (_, o) => Array.from({ length: columns }, (_, i) => m[o]?.[i] ?? 0));

/** Outputs whose speaker changed since the configuration was loaded, or that have no routing yet. */
export function outputsNeedingDefaults(p: Pick<StepProps, 'config' | 'initialSpeakerTypes'>): Set<number> {
  const out = new Set<number>();
  (p.config.speakerConfig?.channels ?? []).forEach((c, i) => {
    if (c.speakerType === SpeakerType.NotConnected) return;
    const row = p.config.routingMatrix?.[i];
    if (!row || Object.keys(row).length === 0 || p.initialSpeakerTypes[i] !== c.speakerType) out.add(i);
  });
  return out;
}

export function RoutingStep(p: StepProps) {
  const { t } = useTranslation();
  const channels = p.config.speakerConfig?.channels ?? [];
  const outputs = useMemo(() => routingOutputs(channels, p.device.visibleOutputs), []); // eslint-disable-line react-hooks/exhaustive-deps
  const inputs = useMemo(
    () =>
      routingInputs({
        inputs: p.device.inputs,
        inputMode: p.config.inputMode,
        analogType: p.config.analogType,
        modelAnalogInputs: p.device.modelAnalogInputs,
        inputLabels: p.config.inputLabels as Array<string | null> | null,
        slaveBusInputs: p.a2bMode === 'slave' ? p.device.a2bBusInputs : [],
      }),
    [], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const [matrix, setMatrix] = useState<RoutingMap>(() => {
    const defaults = defaultWizardRouting(
      outputs,
      inputs,
      p.config.inputMode,
      p.config.inputLabels as Array<string | null> | null,
    );
    const fromStart = p.editMode || p.config.usedCableTree;
    const needs = p.editMode && !p.config.usedCableTree ? outputsNeedingDefaults(p) : new Set<number>();
    return startRouting(defaults, fromStart ? p.config.routingMatrix : null, outputs, inputs, needs);
  });
  const latest = useRef(matrix);
  latest.current = matrix;
  useEffect(() => {
    p.setShowBack(true);
    p.setCanGoNext(true);
    return () => p.update({ routingMatrix: latest.current });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => p.update({ routingMatrix: matrix }), [matrix]); // eslint-disable-line react-hooks/exhaustive-deps

  const columns = Math.max(12, ...p.device.inputs.map((i) => i.index + 1));
  const matrixInputs: MatrixInput[] = inputs.map((i) => {
    const busAt = p.device.a2bBusInputs.indexOf(i.index);
    const labelled = p.config.inputLabels?.[i.index];
    const label =
      i.kind === 'a2b' && busAt >= 0
        ? t('app.wizard.routing.a2bIn', { side: busAt === 0 ? 'L' : 'R' })
        : (labelled && labelled !== '—' ? inputSourceLabel(labelled) : '') ||
          p.device.inputs.find((d) => d.index === i.index)?.label ||
          `IN ${i.index + 1}`;
    return { index: i.index, label, inputType: i.kind };
  });
  return (
    <RoutingMatrixEditor
      inputs={matrixInputs}
      outputs={outputs.map((o) => ({
        index: o.index,
        label: `CH ${o.index + 1}`,
        desc: outputLabelFor(o.speakerType, (k) => t(k)),
        active: o.active,
        bridged: channels[o.index]?.bridged === BridgeMode.First,
      }))}
      matrix={mapToMatrix(matrix, p.device.visibleOutputs, columns)}
      hint={t('wizard.routing.hint')}
      onSetWeight={(out, input, weight) =>
        setMatrix((m) => ({
          ...m,
          [out]: { ...(m[out] ?? {}), [input]: Math.max(0, Math.min(100, Math.round(weight))) },
        }))
      }
    />
  );
}

export function DoneStep(p: StepProps) {
  const { t, i18n } = useTranslation();
  const dB = { format: (v: number) => formatNumber(v, i18n.language, { trim: true, signed: v > 0 }) };
  const channels = p.config.speakerConfig?.channels ?? [];
  const changed = p.editMode
    ? channels
        .map((c, i) => ({ c, i }))
        .filter(
          ({ c, i }) =>
            c.bridged !== BridgeMode.Second &&
            speakerCategory(c.speakerType) !== speakerCategory(p.initialSpeakerTypes[i] ?? SpeakerType.NotConnected),
        )
    : [];
  const [kept, setKept] = useState<Set<number>>(new Set());
  useEffect(() => {
    p.setShowBack(false);
    p.setCanGoNext(true);
    p.setTitle(null);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const reset = new Set<number>();
    for (const { c, i } of changed) {
      if (kept.has(i)) continue;
      reset.add(i);
      if (c.bridged === BridgeMode.First) reset.add(i + 1);
    }
    p.update({ resetChannels: reset });
  }, [kept, changed.length]); // eslint-disable-line react-hooks/exhaustive-deps
  const base = (type: SpeakerType) => t(`app.wizard.base.${speakerCategory(type)}`);
  const attenuations = (p.config.inputConfig?.attenuations ?? [])
    .map((v, i) => ({ v, i }))
    .filter(({ v }) => typeof v === 'number' && v !== 0);
  return (
    <div className="zuno-wizard__done">
      <h3>{t(p.editMode ? 'wizard.done.titleEdit' : 'wizard.done.title')}</h3>
      {changed.length > 0 && (
        <section className="zuno-wizard__section">
          <p>{t('mobile.wizard.tuningHint')}</p>
          <div className="zuno-wizard__row">
            <button type="button" className="zuno-btn" onClick={() => setKept(new Set(changed.map((x) => x.i)))}>
              {t('app.wizard.done.keepAll')}
            </button>
            <button type="button" className="zuno-btn" onClick={() => setKept(new Set())}>
              {t('app.wizard.done.resetAll')}
            </button>
          </div>
          {changed.map(({ c, i }) => (
            <div key={i} className="zuno-wizard__row" data-changed={i}>
              <span className="zuno-wizard__tag">CH {i + 1}</span>
              <span>
                {base(p.initialSpeakerTypes[i] ?? SpeakerType.NotConnected)} → {base(c.speakerType)}
              </span>
              <button
                type="button"
                className={`zuno-btn${kept.has(i) ? ' zuno-btn--primary' : ''}`}
                aria-pressed={kept.has(i)}
                onClick={() => setKept((k) => new Set(k).add(i))}
              >
                {t('app.wizard.done.keep')}
              </button>
              <button
                type="button"
                className={`zuno-btn${!kept.has(i) ? ' zuno-btn--primary' : ''}`}
                aria-pressed={!kept.has(i)}
                onClick={() =>
                  setKept((k) => {
                    const next = new Set(k);
                    next.delete(i);
                    return next;
                  })
                }
              >
                {t('app.wizard.done.reset')}
              </button>
            </div>
          ))}
        </section>
      )}
      <section className="zuno-wizard__section">
        <h4>{t('app.wizard.done.speakers')}</h4>
        <ul className="zuno-wizard__summary" data-summary="speakers">
          {channels.map((c, i) =>
            c.speakerType === SpeakerType.NotConnected || c.bridged === BridgeMode.Second ? null : (
              <li key={i}>
                <span className="zuno-wizard__tag">
                  {c.bridged === BridgeMode.First ? `CH ${i + 1}+${i + 2}` : `CH ${i + 1}`}
                </span>{' '}
                {outputLabelFor(c.speakerType, (k) => t(k))}
                {c.bridged !== BridgeMode.None && ` ${t('app.wizard.done.parallel')}`}
              </li>
            ),
          )}
        </ul>
      </section>
      {attenuations.length > 0 && (
        <section className="zuno-wizard__section">
          <h4>{t('app.wizard.done.inputLevel')}</h4>
          <ul className="zuno-wizard__summary">
            {attenuations.map(({ v, i }) => (
              <li key={i}>
                <span className="zuno-wizard__tag">CH {i + 1}</span> {dB.format(v)} dB
              </li>
            ))}
          </ul>
        </section>
      )}
      <p className="zuno-wizard__hint">{t('wizard.done.safety')}</p>
      <p className="zuno-wizard__hint">{t(p.editMode ? 'wizard.done.finishEdit' : 'wizard.done.finishNew')}</p>
    </div>
  );
}
