/** Output and input level pages, the routing matrix, built on the Morvik family models. */
import { useEffect, useMemo, useReducer, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MorvikDSP } from '../engine/morvikDsp';
import { variantInfo } from '../engine/state';
import { createChannelGainModel, createDelayModel, createEqChain, createPhaseModel, createRoutingModel, OUTPUT_SAMPLE_RATE } from '../plugin/semantics';
import { useMorvikController } from './useMorvik';

function useModelTick(subscribe: (listener: () => void) => () => void): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => subscribe(bump), [subscribe]);
}

const CURVE_FREQS = Array.from({ length: 64 }, (_, i) => 20 * Math.pow(1000, i / 63));

/** The EQ response of one output as a small plot, −24..+12 dB over a logarithmic frequency axis. */
export function ResponsePlot({ magnitudeDb }: { magnitudeDb: number[] }) {
  const y = (db: number): number => ((12 - Math.max(-24, Math.min(12, db))) / 36) * 100;
  const points = magnitudeDb.map((db, i) => `${(i / (magnitudeDb.length - 1)) * 300},${y(db)}`).join(' ');
  return (
    <svg className="zuno-morvik-response" viewBox="0 0 300 100" role="img">
      <line x1={0} x2={300} y1={y(0)} y2={y(0)} className="zuno-morvik-response-zero" />
      <polyline points={points} fill="none" stroke="currentColor" />
    </svg>
  );
}

export function OutputPage({ engine }: { engine: MorvikDSP }) {
  const { t } = useTranslation();
  const controller = useMorvikController(engine);
  const gain = useMemo(() => createChannelGainModel(engine), [engine]);
  const delay = useMemo(() => createDelayModel(engine), [engine]);
  const phase = useMemo(() => createPhaseModel(engine), [engine]);
  const eq = useMemo(() => createEqChain(engine), [engine]);
  useModelTick(gain.subscribeAny);
  const [selected, setSelected] = useState(0);
  useEffect(() => {
    const onSelect = (e: Event): void => {
      const index = (e as CustomEvent<number>).detail;
      if (Number.isInteger(index) && index >= 0 && index < 8) setSelected(index);
    };
    window.addEventListener('zuno-select-channel', onSelect);
    return () => window.removeEventListener('zuno-select-channel', onSelect);
  }, []);
  if (!controller) return <p>{t('morvik.notConnected')}</p>;
  const info = variantInfo(controller.state.spdifVariant);
  const curve = eq.getCurve({ kind: 'per-output', channel: selected }, CURVE_FREQS).magnitudeDb;
  return (
    <div className="zuno-morvik-outputs">
      <table>
        <tbody>
          {Array.from({ length: 8 }, (_, c) => {
            const scope = { kind: 'per-output' as const, channel: c };
            const rca = info.amplifiedOutputs < 8 && c >= info.amplifiedOutputs;
            return (
              <tr key={c} aria-selected={c === selected} onClick={() => setSelected(c)}>
                <th>
                  {`OUT ${c + 1}`}
                  {info.amplifiedOutputs < 8 && <small>{t(rca ? 'morvikOutput.kindRca' : 'morvikOutput.kindAmp')}</small>}
                </th>
                <td>
                  <label title={rca ? t('morvikOutput.rcaLevelHint') : undefined}>
                    {t('morvikOutput.level')}
                    <input type="range" min={-60} max={0} step={0.5} value={gain.getDb(scope)} onChange={(e) => gain.setDb(scope, Number(e.target.value))} />
                    <output>{gain.getDb(scope).toFixed(1)} dB</output>
                  </label>
                </td>
                <td>
                  <label>
                    <input type="checkbox" checked={gain.getMute(scope)} onChange={(e) => gain.setMute(scope, e.target.checked)} />
                    {t('morvikOutput.mute')}
                  </label>
                </td>
                <td>
                  <label>
                    <input type="checkbox" checked={phase.isInverted(scope)} onChange={(e) => phase.setInverted(scope, e.target.checked)} />
                    {t('morvikOutput.phase')}
                  </label>
                </td>
                <td>
                  <label>
                    {t('morvikOutput.delay')}
                    <input
                      type="number"
                      min={0}
                      max={20}
                      step={0.01}
                      value={((delay.getSamples(scope) / OUTPUT_SAMPLE_RATE) * 1000).toFixed(2)}
                      onChange={(e) => delay.setSamples(scope, (Number(e.target.value) / 1000) * OUTPUT_SAMPLE_RATE)}
                    />
                    ms
                  </label>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <ResponsePlot magnitudeDb={curve} />
    </div>
  );
}

export function InputPage({ engine }: { engine: MorvikDSP }) {
  const { t } = useTranslation();
  const controller = useMorvikController(engine);
  const gain = useMemo(() => createChannelGainModel(engine), [engine]);
  useModelTick(gain.subscribeAny);
  const [touched, setTouched] = useState(false);
  if (!controller) return <p>{t('morvik.notConnected')}</p>;
  const analogPairs = Math.floor(variantInfo(controller.state.spdifVariant).analogInputs / 2);
  const inputs = [...Array.from({ length: analogPairs }, (_, i) => ({ index: i, label: `IN ${2 * i + 1}-${2 * i + 2}` })), { index: 3, label: 'S/PDIF L/R' }];
  const unreported = controller.state.inputLevels.every((v) => v === null) && !touched;
  return (
    <div className="zuno-morvik-inputs">
      {unreported && <p>{t('mobile.morvik.input.unreported')}</p>}
      {inputs.map(({ index, label }) => {
        const scope = { kind: 'per-input' as const, channel: index };
        const range = gain.getRange(scope);
        return (
          <label key={index}>
            {label}
            <input
              type="range"
              min={range.minDb}
              max={range.maxDb}
              step={range.stepDb}
              value={gain.getDb(scope)}
              onChange={(e) => {
                setTouched(true);
                gain.setDb(scope, Number(e.target.value));
              }}
            />
            <output>{gain.getDb(scope).toFixed(1)} dB</output>
          </label>
        );
      })}
    </div>
  );
}

export function RoutingPage({ engine }: { engine: MorvikDSP }) {
  const { t } = useTranslation();
  const controller = useMorvikController(engine);
  const routing = useMemo(() => createRoutingModel(engine), [engine]);
  if (!controller) return <p>{t('morvik.notConnected')}</p>;
  const matrix = routing.getMatrix();
  return (
    <table className="zuno-morvik-matrix">
      <thead>
        <tr>
          <th />
          {routing.colLabels?.map((label) => (
            <th key={label}>{label}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {matrix.map((row, o) => (
          <tr key={o}>
            <th>{routing.rowLabels?.[o]}</th>
            {row.map((weight, i) => (
              <td key={i}>
                <input type="number" min={0} max={100} value={weight} aria-label={`${routing.rowLabels?.[o]} ${routing.colLabels?.[i]}`} onChange={(e) => routing.setWeight(o, i, Number(e.target.value))} />
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
