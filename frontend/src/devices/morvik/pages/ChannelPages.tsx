/** Output, input and routing pages of a Morvik amplifier, on the family models of the current endpoint. */
import { useEffect, useMemo, useReducer, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { channelColor, ChannelEditor } from '@/editors';
import type { EqChainModel } from '@/models';
import { DelayTable } from '@/pages/DelayTable';
import { useSemanticModel } from '@/sessions';
import type { MorvikController } from '../engine/controller';
import type { MorvikDSP } from '../engine/morvikDsp';
import { couplablePairs, isRcaOutput, variantInfo } from '../engine/state';
import { createRoutingModel } from '../plugin/semantics';
import { RewPaste } from './RewPaste';
import { useMorvikController } from './useMorvik';
import { useNumberFormat } from '@/ui';

function useModelTick(subscribe: ((listener: () => void) => () => void) | null): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => (subscribe ? subscribe(bump) : undefined), [subscribe]);
}

const CURVE_FREQS = Array.from({ length: 96 }, (_, i) => 20 * Math.pow(1000, i / 95));

/** EQ plus crossover response of one output. */
function outputCurve(eq: EqChainModel, channel: number): number[] {
  return eq.getCurve({ kind: 'per-output', channel }, CURVE_FREQS).magnitudeDb;
}

/** The response of the chosen outputs, −24..+12 dB, over a logarithmic or linear frequency axis. */
export function ResponsePlot({
  curves,
  logAxis = true,
}: {
  curves: Array<{ channel: number; magnitudeDb: number[] }>;
  logAxis?: boolean;
}) {
  const y = (db: number): number => ((12 - Math.max(-24, Math.min(12, db))) / 36) * 100;
  const x = (i: number): number =>
    logAxis ? (i / (CURVE_FREQS.length - 1)) * 300 : ((CURVE_FREQS[i] - 20) / (20000 - 20)) * 300;
  return (
    <svg className="zuno-morvik-response" viewBox="0 0 300 100" role="img">
      <line x1={0} x2={300} y1={y(0)} y2={y(0)} className="zuno-morvik-response-zero" />
      {curves.map(({ channel, magnitudeDb }, k) => (
        <polyline
          key={channel}
          points={magnitudeDb.map((db, i) => `${x(i)},${y(db)}`).join(' ')}
          fill="none"
          stroke={channelColor(channel)}
          strokeWidth={k === 0 ? 1.5 : 0.8}
        />
      ))}
    </svg>
  );
}

type OutputTab = 'parameter' | 'level' | 'delay';

function Tabs<T extends string>({
  tabs,
  current,
  onChange,
}: {
  tabs: readonly T[];
  current: T;
  onChange(tab: T): void;
}) {
  const { t } = useTranslation();
  return (
    <div className="zuno-morvik-tabs" role="tablist">
      {tabs.map((tab) => (
        <button key={tab} type="button" role="tab" aria-selected={tab === current} onClick={() => onChange(tab)}>
          {t(`app.morvik.tab.${tab}`)}
        </button>
      ))}
    </div>
  );
}

/** Levels and mutes of the eight outputs (a line-level output says so). */
function OutputLevels({ controller }: { controller: MorvikController }) {
  const num = useNumberFormat();
  const { t } = useTranslation();
  const gain = useSemanticModel('createChannelGainModel');
  useModelTick(gain ? gain.subscribeAny : null);
  if (!gain) return null;
  const info = variantInfo(controller.state.spdifVariant);
  return (
    <table className="zuno-morvik-outputs">
      <tbody>
        {Array.from({ length: 8 }, (_, c) => {
          const scope = { kind: 'per-output' as const, channel: c };
          const rca = isRcaOutput(info, c);
          return (
            <tr key={c}>
              <th>
                {`OUT ${c + 1}`}
                {info.amplifiedOutputs < 8 && <small>{t(rca ? 'morvikOutput.kindRca' : 'morvikOutput.kindAmp')}</small>}
              </th>
              <td>
                <label title={rca ? t('morvikOutput.rcaLevelHint') : undefined}>
                  {t('app.morvikOutput.level')}
                  <input
                    type="range"
                    min={-60}
                    max={0}
                    step={0.5}
                    value={gain.getDb(scope)}
                    onChange={(e) => gain.setDb(scope, Number(e.target.value))}
                  />
                  <output>{num.db(gain.getDb(scope))}</output>
                </label>
              </td>
              <td>
                <label>
                  <input
                    type="checkbox"
                    checked={gain.getMute(scope)}
                    onChange={(e) => gain.setMute(scope, e.target.checked)}
                  />
                  {t('app.morvikOutput.mute')}
                </label>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

export function OutputPage({ engine }: { engine: MorvikDSP }) {
  const { t } = useTranslation();
  const controller = useMorvikController(engine);
  const [tab, setTab] = useState<OutputTab>('parameter');
  const eq = useSemanticModel('createEqChain');
  const xover = useSemanticModel('createXoverModel');
  const [selected, setSelected] = useState(0);
  const [view, setView] = useState<ReadonlySet<number>>(new Set());
  const [logAxis, setLogAxis] = useState(true);
  if (!controller) return <p>{t('app.morvik.notConnected')}</p>;
  const info = variantInfo(controller.state.spdifVariant);
  const pairs = couplablePairs(controller.state.spdifVariant).map((first) => `CH${first + 1}+CH${first + 2}`);
  const rca = isRcaOutput(info, selected);
  const shown = [selected, ...[...view].filter((c) => c !== selected)];
  return (
    <div className="zuno-morvik-output-page">
      <Tabs<OutputTab> tabs={['parameter', 'level', 'delay']} current={tab} onChange={setTab} />
      {tab === 'parameter' && (
        <>
          <p className="zuno-hint">{t('morvik.pairLink.hint')}</p>
          <ChannelEditor
            direction="out"
            onChannelChange={setSelected}
            linkDialogTitle={t('morvik.pairLink.dialogTitle')}
            linkNotes={pairs.length ? t('app.morvik.pairLink.fullPairs', { pairs: pairs.join(', ') }) : undefined}
          />
          {rca && <p className="zuno-hint">{t('morvikOutput.rcaLevelHint')}</p>}
          <RewPaste eq={eq} channel={selected} />
          {eq && xover && (
            <div className="zuno-morvik-chview">
              <ResponsePlot
                curves={shown.map((c) => ({ channel: c, magnitudeDb: outputCurve(eq, c) }))}
                logAxis={logAxis}
              />
              <fieldset>
                <legend>{t('app.morvik.chView')}</legend>
                {Array.from({ length: 8 }, (_, c) => (
                  <label key={c}>
                    <input
                      type="checkbox"
                      checked={c === selected || view.has(c)}
                      disabled={c === selected}
                      onChange={(e) =>
                        setView((v) => (e.target.checked ? new Set([...v, c]) : new Set([...v].filter((x) => x !== c))))
                      }
                    />
                    {`OUT ${c + 1}`}
                  </label>
                ))}
                <label>
                  {/* eslint-disable-next-line zuno/no-literal-text -- the notation of a logarithmic frequency axis */}
                  <input type="checkbox" checked={logAxis} onChange={(e) => setLogAxis(e.target.checked)} />
                  log f
                </label>
              </fieldset>
            </div>
          )}
        </>
      )}
      {tab === 'level' && <OutputLevels controller={controller} />}
      {tab === 'delay' && (
        <DelayTable
          channels={Array.from({ length: 8 }, (_, c) => ({ index: c, label: `OUT ${c + 1}` }))}
          direction="out"
          title={t('app.morvik.delay.title')}
          channelTag={(c) => `OUT ${c.index + 1}`}
          allowDistanceMode={false}
          showGroups={false}
          showDistance={false}
        />
      )}
    </div>
  );
}

type InputTab = 'parameter' | 'level';

function InputLevels({ controller }: { controller: MorvikController }) {
  const num = useNumberFormat();
  const { t } = useTranslation();
  const gain = useSemanticModel('createChannelGainModel');
  useModelTick(gain ? gain.subscribeAny : null);
  const [touched, setTouched] = useState(false);
  if (!gain) return null;
  const analogPairs = Math.floor(variantInfo(controller.state.spdifVariant).analogInputs / 2);
  const inputs = [
    ...Array.from({ length: analogPairs }, (_, i) => ({ index: i, label: `IN ${2 * i + 1}-${2 * i + 2}` })),
    { index: 3, label: 'S/PDIF L/R' },
  ];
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
            <output>{num.db(gain.getDb(scope))}</output>
          </label>
        );
      })}
    </div>
  );
}

export function InputPage({ engine }: { engine: MorvikDSP }) {
  const { t } = useTranslation();
  const controller = useMorvikController(engine);
  const channels = useSemanticModel('createChannelModel');
  const [tab, setTab] = useState<InputTab>('parameter');
  if (!controller) return <p>{t('app.morvik.notConnected')}</p>;
  if (!channels || channels.getChannels('in').length === 0) return <p>{t('app.morvik.input.none')}</p>;
  return (
    <div className="zuno-morvik-input-page">
      <Tabs<InputTab> tabs={['parameter', 'level']} current={tab} onChange={setTab} />
      {tab === 'parameter' && (
        <ChannelEditor
          direction="in"
          linkDialogTitle={t('morvik.pairLink.dialogTitle')}
          linkNotes={t('app.morvik.pairLink.eqOnly')}
        />
      )}
      {tab === 'level' && <InputLevels controller={controller} />}
    </div>
  );
}

export function RoutingPage({ engine }: { engine: MorvikDSP }) {
  const { t } = useTranslation();
  const controller = useMorvikController(engine);
  const routing = useMemo(() => createRoutingModel(engine), [engine]);
  if (!controller) return <p>{t('app.morvik.notConnected')}</p>;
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
                <input
                  type="number"
                  min={0}
                  max={100}
                  value={weight}
                  aria-label={`${routing.rowLabels?.[o]} ${routing.colLabels?.[i]}`}
                  onChange={(e) => routing.setWeight(o, i, Number(e.target.value))}
                />
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
