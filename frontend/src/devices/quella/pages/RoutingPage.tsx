/** The routing page: operation mode, stage and source, the digital route switch and the matrix of the routing family shown. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSemanticModel } from '@/sessions';
import { QuellaCommands as C, QuellaOperationMode } from '@/devices/quella/protocol/commands';
import type { QuellaRoutingModel } from '@/devices/quella/semantics/routing';
import { availableStages, effectiveStage } from '@/devices/quella/semantics/viewState';
import { sendLogged, useQuella, useViewState } from './hooks';
import { Choice } from './Tabs';

const TAG = '[Quella routing]';

function RateCell({ value, label, onCommit }: { value: number; label: string; onCommit(v: number): void }) {
  const [text, setText] = useState<string | null>(null);
  const commit = (raw: string) => {
    setText(null);
    const v = Number(raw);
    if (raw.trim() !== '' && Number.isFinite(v) && Math.round(Math.min(100, Math.max(0, v))) !== value) onCommit(v);
  };
  return (
    <input
      className="zuno-mixer__cell"
      type="number"
      min={0}
      max={100}
      step={1}
      aria-label={label}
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

export function RoutingPage() {
  const { t } = useTranslation();
  const engine = useQuella();
  const [view, viewState] = useViewState(engine);
  const routing = useSemanticModel('createRoutingModel') as QuellaRoutingModel | null;
  const [refusal, setRefusal] = useState<string | null>(null);
  const caps = engine.caps();
  const state = engine.deviceState();
  const family = routing?.family();
  if (!caps || !state || !routing || !family) return null;
  const expert = state.operationMode === QuellaOperationMode.Expert;
  const stages = availableStages(caps, state.operationMode);
  const stage = effectiveStage(view.routeStage, stages);
  const digitalOnly = view.digitalOnly && caps.hasSplitRouting;

  const setWeight = async (row: number, col: number, weight: number) => {
    const before = family.matrix[row]?.filter((r) => r > 0).length ?? 0;
    const ok = await routing.setWeightAsync(row, col, weight);
    setRefusal(
      ok
        ? null
        : family.maxSources !== null && before >= family.maxSources
          ? t('app.jwxQuella.routing.refused', { row: family.rows[row], n: before })
          : t('app.jwxQuella.routing.writeFailed'),
    );
  };

  return (
    <div className="zuno-quella__page" data-page="quella-routing">
      <div className="zuno-quella__row">
        <Choice
          label={t('jwxQuella.settings.operationMode')}
          options={[
            { value: QuellaOperationMode.Standard, label: t('jwxQuella.mode.standard') },
            { value: QuellaOperationMode.Expert, label: t('jwxQuella.mode.expert') },
          ]}
          value={state.operationMode}
          onChange={(mode) => void sendLogged(engine, TAG, C.setOperationMode(mode))}
        />
        {stages.length > 1 && (
          <Choice
            label={t('jwxQuella.routing.stage')}
            options={stages.map((s) => ({
              value: s,
              label: t(s === 'staging' ? 'jwxQuella.routing.stagingStage' : 'app.jwxQuella.routing.stageOutput'),
            }))}
            value={stage}
            onChange={(s) => viewState.set({ routeStage: s })}
          />
        )}
        {caps.hasSplitRouting && (
          <Choice
            label={t('app.jwxQuella.routing.source')}
            options={[
              { value: 'main', label: t('jwxQuella.routing.main') },
              { value: 'digital', label: t('jwxQuella.routing.digitalOnly') },
            ]}
            value={digitalOnly ? 'digital' : 'main'}
            onChange={(v) => viewState.set({ digitalOnly: v === 'digital' })}
          />
        )}
        {digitalOnly && caps.hasDigitalRoute && (
          <label className="zuno-switch">
            <input
              type="checkbox"
              checked={state.digitalRouteEnable}
              onChange={(e) => void sendLogged(engine, TAG, C.setDigitalRouteEnable(e.target.checked))}
            />
            <span>{t('jwxQuella.settings.digitalOnlyRouting')}</span>
          </label>
        )}
      </div>
      {digitalOnly && caps.hasDigitalRoute && !state.digitalRouteEnable && (
        <p className="zuno-hint">{t('jwxQuella.storedMix')}</p>
      )}
      {stage === 'output' && expert && caps.hasExpertS2 && <p className="zuno-hint">{t('jwxQuella.expertAssign')}</p>}
      <p className="zuno-hint">
        {t(family.hintKey)}
        {family.maxSources !== null && ` ${t('routing.stagingMaxSources', { count: family.maxSources })}`}
      </p>
      {refusal && (
        <p className="zuno-error" role="alert">
          {refusal}
        </p>
      )}
      <table className="zuno-mixer__grid" data-route={family.route}>
        <thead>
          <tr>
            <th />
            {family.cols.map((c) => (
              <th key={c}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {family.rows.map((row, r) => (
            <tr key={row}>
              <th>
                {row}
                {family.rowCodes[r] && <small> {family.rowCodes[r]}</small>}
              </th>
              {family.cols.map((col, c) => (
                <td key={col}>
                  <RateCell
                    value={family.matrix[r]?.[c] ?? 0}
                    label={`${row} / ${col}`}
                    onCommit={(v) => void setWeight(r, c, v)}
                  />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
