/**
 * The EQ target of a guided run: the built-in targets and the stored custom
 * curves as chips with a small plot (and the same list as a select), an
 * import of a curve file, bass and treble voicing of a built-in target, the
 * large plot of the chosen curve and the EQ method.
 */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FilePickButton } from '../FilePickButton';
import { createTargetCurveStore, parseTargetCurveText, type TargetCurveStore } from '@/measurement';
import { parseVoicedTargetId, targetCurveById, voicedTargetId } from '@/tuning';
import { BUILT_IN_TARGET_IDS, targetName, targetPoints, voicingValue, type CustomTarget } from './targetDisplay';
import { TargetCurvePlot } from './TargetCurvePlot';
import { formatNumber } from '@/ui';

export interface EqTargetChange {
  targetCurveId: string;
  targetCurveName: string;
  targetCurvePoints: { freq: number; db: number }[];
}

export interface EqTargetPanelProps {
  targetId: string;
  /** A target of an older release that this run replaced with the default. */
  replacedLegacy?: string | null;
  eqMethod: 'driver' | 'flank';
  onTarget(change: EqTargetChange): void;
  onEqMethod(method: 'driver' | 'flank'): void;
  curves?: TargetCurveStore;
}

/** The text of a picked file (through FileReader where the file has no text()). */
function fileText(f: File): Promise<string> {
  if (typeof f.text === 'function') return f.text();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error ?? new Error('unreadable file'));
    reader.readAsText(f);
  });
}

const VOICING_LIMIT = 6;
const VOICING_STEP = 0.5;
const DEFAULT_TARGET = 'zuno';

export function EqTargetPanel({
  targetId,
  replacedLegacy,
  eqMethod,
  onTarget,
  onEqMethod,
  curves: givenCurves,
}: EqTargetPanelProps) {
  const { t, i18n } = useTranslation();
  const curves = useMemo(() => givenCurves ?? createTargetCurveStore(), [givenCurves]);
  const [customs, setCustoms] = useState<CustomTarget[]>(() => curves.list());
  const [importError, setImportError] = useState(false);
  const voiced = parseVoicedTargetId(targetId);
  const baseId = voiced?.baseId ?? targetId;
  const builtIn = BUILT_IN_TARGET_IDS.includes(baseId);
  const number = { format: (value: number) => formatNumber(value, i18n.language, { decimals: 1, trim: true }) };

  const nameOf = (id: string) => {
    const n = targetName(id, customs);
    const base = n.key ? t(n.key, { defaultValue: n.fallback }) : n.fallback;
    if (!n.voicing) return base;
    return `${base} · ${t('rtaSuite.pipeline.eqTarget.voicingSummary', {
      bass: voicingValue(n.voicing.bassDb, number.format),
      treble: voicingValue(n.voicing.trebleDb, number.format),
    })}`;
  };

  const choose = (id: string, list: readonly CustomTarget[] = customs) => {
    const custom = list.find((c) => c.id === id);
    const points = targetPoints(id, list);
    const known = targetCurveById(id);
    onTarget({
      targetCurveId: id,
      targetCurveName: custom && !known ? custom.name : nameOf(id),
      targetCurvePoints: points,
    });
  };

  const voice = (which: 'bassDb' | 'trebleDb', value: number) => {
    const current = { bassDb: voiced?.bassDb ?? 0, trebleDb: voiced?.trebleDb ?? 0, [which]: value };
    choose(voicedTargetId(baseId, current));
  };

  const importFile = async (f: File) => {
    setImportError(false);
    const points = parseTargetCurveText(await fileText(f).catch(() => ''));
    if (points.length < 2) {
      setImportError(true);
      return;
    }
    const name = f.name.replace(/\.[^.]+$/, '') || t('rtaSuite.pipeline.eqTarget.imported');
    const saved = curves.save({ name, points, source: 'rew' });
    const list = curves.list();
    setCustoms(list);
    choose(saved.id, list);
  };

  const ids = [...BUILT_IN_TARGET_IDS, ...customs.map((c) => c.id).filter((id) => !BUILT_IN_TARGET_IDS.includes(id))];
  const chosenPoints = targetPoints(targetId, customs);

  return (
    <section className="zuno-hub-card" data-testid="eq-target-panel">
      <h3>{t('rtaSuite.pipeline.stage.eq-target')}</h3>
      <p className="zuno-hub-muted">{t('rtaSuite.pipeline.eqTarget.pageHint')}</p>
      {replacedLegacy && baseId === DEFAULT_TARGET && (
        <p className="zuno-hub-muted" data-testid="eq-target-replaced">
          {t('rtaSuite.pipeline.eqTarget.replacedRemoved', { name: replacedLegacy })}
        </p>
      )}
      <div className="zuno-hub-chips" role="radiogroup" aria-label={t('rtaSuite.pipeline.stage.eq-target')}>
        {ids.map((id) => (
          <button
            key={id}
            type="button"
            role="radio"
            aria-checked={baseId === id}
            className={`zuno-hub-chip${baseId === id ? ' is-on' : ''}`}
            data-testid={`eq-target-chip-${id}`}
            onClick={() => choose(id)}
          >
            <TargetCurvePlot points={targetPoints(id, customs)} width={120} height={36} />
            <span>{nameOf(id)}</span>
          </button>
        ))}
        <FilePickButton
          label={t('rtaSuite.pipeline.eqTarget.import')}
          className="zuno-hub-chip"
          accept=".txt,.csv,.dat,text/plain"
          testId="eq-target-import"
          fileTestId="eq-target-file"
          onFile={(f) => void importFile(f)}
        />
      </div>
      {importError && (
        <p role="alert" className="zuno-hub-error" data-testid="eq-target-import-failed">
          {t('rtaSuite.pipeline.eqTarget.importFailed')}
        </p>
      )}
      <div className="zuno-hub-row">
        <label>
          {t('app.rtaSuite.hub.target.select')}
          <select value={baseId} data-testid="eq-target-select" onChange={(e) => choose(e.target.value)}>
            {ids.map((id) => (
              <option key={id} value={id}>
                {nameOf(id)}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="zuno-hub-target-large" data-testid="eq-target-plot">
        <TargetCurvePlot points={chosenPoints} width={720} height={168} axes fit label={nameOf(targetId)} />
        <p className="zuno-hub-strong" data-testid="eq-target-name">
          {nameOf(targetId)}
        </p>
      </div>
      {builtIn && (
        <p className="zuno-hub-muted" title={t('rtaSuite.pipeline.eqTarget.voicingHint')}>
          {t('rtaSuite.pipeline.eqTarget.voicingTitle')}
        </p>
      )}
      {builtIn && (
        <div className="zuno-hub-row" data-testid="eq-target-voicing">
          {(['bassDb', 'trebleDb'] as const).map((which) => {
            const value = (voiced?.[which] ?? 0) as number;
            return (
              <label key={which}>
                {t(
                  which === 'bassDb'
                    ? 'rtaSuite.pipeline.eqTarget.voicingBass'
                    : 'rtaSuite.pipeline.eqTarget.voicingTreble',
                )}
                <input
                  type="range"
                  min={-VOICING_LIMIT}
                  max={VOICING_LIMIT}
                  step={VOICING_STEP}
                  value={value}
                  data-testid={`eq-target-${which}`}
                  onChange={(e) => voice(which, Number(e.target.value))}
                />
                <output>{voicingValue(value, number.format)}</output>
              </label>
            );
          })}
          {voiced && (
            <button type="button" data-testid="eq-target-voicing-reset" onClick={() => choose(baseId)}>
              {t('rtaSuite.pipeline.eqTarget.voicingReset')}
            </button>
          )}
        </div>
      )}
      <fieldset className="zuno-hub-row">
        <legend>{t('app.rtaSuite.hub.target.methodLabel')}</legend>
        {(['driver', 'flank'] as const).map((m) => (
          <label
            key={m}
            title={t(m === 'driver' ? 'rtaSuite.pipeline.eqTarget.driverHint' : 'rtaSuite.pipeline.eqTarget.flankHint')}
          >
            <input
              type="radio"
              name="eq-method"
              checked={eqMethod === m}
              data-testid={`eq-method-${m}`}
              onChange={() => onEqMethod(m)}
            />
            {t(`app.rtaSuite.hub.target.method${m === 'driver' ? 'Driver' : 'Flank'}`)}
          </label>
        ))}
      </fieldset>
    </section>
  );
}
