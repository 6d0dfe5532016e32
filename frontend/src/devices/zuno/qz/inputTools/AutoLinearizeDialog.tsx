/**
 * AUTO-LINEARIZE INPUT: the dialog over an input auto-linearisation session,
 * and the Auto EQ entry of the input page that opens it for an analog input.
 */
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { DeviceRole, InputType } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { useCriticalOperationWhile } from '@/firmware';
import { stopHostAudioMonitor } from '@/tuning';
import { HostAudioService } from '@/platform';
import { getHostBridge } from '@/platform/host/current';
import type { CaptureAudio } from '@/measurement';
import { analysisIssuesText, inputMeasureErrorText } from '@/measurement';
import { Modal, useFormatFixed, svgNumber } from '@/ui';
import {
  DEFAULT_AUTO_LIN_SETTINGS,
  InputAutoLinearize,
  AUTO_LIN_STEP_KEYS,
  type AutoLinPreview,
  type AutoLinSettings,
  type AutoLinText,
} from './autoLinearize';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function autoLinText(text: AutoLinText, t: Translate, fixed: (v: number, d: number) => string): string {
  if (text.cause !== undefined) return inputMeasureErrorText(text.cause, t);
  if (text.issues) return analysisIssuesText(text.issues, t, fixed);
  const phase = text.phase
    ? t(`autoLinearize.phase.${text.phase.when}`, { step: t(AUTO_LIN_STEP_KEYS[text.phase.step]) })
    : '';
  return t(text.key, { ...text.values, phase });
}

const LOG_MIN = Math.log10(20);
const LOG_SPAN = Math.log10(20000) - LOG_MIN;
const GRID = [50, 100, 500, 1000, 5000, 10000];

/** Measured (solid), corrected (accent) and the dashed target over 20 Hz … 20 kHz, target ± 18 dB. */
export function AutoLinChart({ preview }: { preview: AutoLinPreview }) {
  const { t } = useTranslation();
  const W = 580;
  const H = 140;
  const x = (f: number) => ((Math.log10(f) - LOG_MIN) / LOG_SPAN) * W;
  const y = (db: number) => H / 2 - ((db - preview.target) / 18) * (H / 2);
  const path = (values: number[]) =>
    preview.frequencies
      .map((f, i) => [f, values[i]] as const)
      .filter(([f, v]) => f >= 20 && f <= 20000 && Number.isFinite(v))
      .map(([f, v], i) => `${i ? 'L' : 'M'}${svgNumber(x(f))},${svgNumber(Math.max(0, Math.min(H, y(v))))}`)
      .join('');
  return (
    <figure className="zuno-autolin__figure">
      <svg width={W} height={H} viewBox={`0 0 ${W} ${H}`} data-testid="autolin-chart" role="img">
        {GRID.map((f) => (
          <g key={f}>
            <line x1={x(f)} x2={x(f)} y1={0} y2={H} stroke="currentColor" strokeOpacity={0.15} />
            <text x={x(f) + 2} y={H - 3} fontSize={9} fill="currentColor">
              {f >= 1000 ? `${f / 1000}k` : f}
            </text>
          </g>
        ))}
        <line x1={0} x2={W} y1={y(preview.target)} y2={y(preview.target)} stroke="currentColor" strokeDasharray="4 3" />
        <path d={path(preview.measured)} fill="none" stroke="currentColor" strokeOpacity={0.6} />
        <path d={path(preview.corrected)} fill="none" stroke="var(--zuno-accent, #2a8)" strokeWidth={1.5} />
      </svg>
      <figcaption className="zuno-autolin__legend">
        <span data-curve="measured">{t('autoLinearize.legendMeasured')}</span>{' '}
        <span data-curve="corrected">{t('autoLinearize.legendCorrected')}</span>{' '}
        <span data-curve="target">{t('autoLinearize.legendTarget')}</span>
      </figcaption>
    </figure>
  );
}

const CHOICES = {
  bands: [3, 5, 7],
  seconds: [3, 5, 8, 12],
  maxBoostDb: [3, 6, 9, 12],
  maxCutDb: [-6, -9, -12, -18],
} as const;

export function AutoLinearizeDialog({
  engine,
  channel,
  audio,
  onClose,
}: {
  engine: DSP;
  channel: number;
  audio: CaptureAudio;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const session = useMemo(
    () => new InputAutoLinearize({ engine, channel, audio, releaseMonitor: () => stopHostAudioMonitor() }),
    [engine, channel, audio],
  );
  useEffect(() => () => void session.dispose(), [session]);
  const view = useSyncExternalStore(session.subscribe, session.getSnapshot);
  const [settings, setSettings] = useState<AutoLinSettings>({ ...DEFAULT_AUTO_LIN_SETTINGS });
  const busy = ['preparing', 'capturing', 'computing'].includes(view.state);
  const label = engine.getInputChannel(channel)?.label ?? `CH ${channel + 1}`;
  useEffect(() => {
    if (view.state === 'closed') onClose();
  }, [view.state, onClose]);
  // Closing the window would disconnect the amplifier in its temporary state: refused until restored.
  const closeRefused = useCriticalOperationWhile(
    view.state !== 'closed' && session.holdsTemporaryState,
    t('app.wizard.measurement.closeRefused'),
  );

  const close = () => {
    session.requestClose();
  };
  const select = (key: keyof typeof CHOICES) => (
    <select
      data-testid={`autolin-${key}`}
      value={settings[key]}
      disabled={busy || view.state === 'applying'}
      onChange={(e) => setSettings({ ...settings, [key]: Number(e.target.value) })}
    >
      {CHOICES[key].map((v) => (
        <option key={v} value={v}>
          {key === 'seconds' ? `${v} s` : key === 'bands' ? v : `${v > 0 ? '+' : ''}${v} dB`}
        </option>
      ))}
    </select>
  );
  const clampField = (key: 'lowHz' | 'highHz', min: number, max: number) => (
    <input
      type="number"
      data-testid={`autolin-${key}`}
      min={min}
      max={max}
      value={settings[key]}
      disabled={busy}
      onChange={(e) => {
        const v = Number(e.target.value);
        if (Number.isFinite(v)) setSettings({ ...settings, [key]: Math.max(min, Math.min(max, v)) });
      }}
    />
  );

  let footer;
  if (view.state === 'confirm-stop' || view.state === 'restoring') {
    footer = (
      <button
        type="button"
        className="zuno-btn zuno-btn--primary"
        data-testid="autolin-restore"
        disabled={view.state === 'restoring'}
        onClick={() => void session.restoreAndClose()}
      >
        {t('autoLinearize.fileStopped')}
      </button>
    );
  } else if (view.state === 'confirm-clear') {
    footer = (
      <>
        <button type="button" className="zuno-btn" onClick={() => session.cancelClear()}>
          {t('autoLinearize.back')}
        </button>
        <button
          type="button"
          className="zuno-btn zuno-btn--primary"
          data-testid="autolin-clear-apply"
          onClick={() => void session.apply(true)}
        >
          {t('autoLinearize.clearApply')}
        </button>
      </>
    );
  } else {
    footer = (
      <>
        <button type="button" className="zuno-btn" onClick={close} disabled={view.state === 'applying'}>
          {view.state === 'done' ? t('autoLinearize.close') : t('autoLinearize.cancel')}
        </button>
        {busy ? (
          <button type="button" className="zuno-btn" data-testid="autolin-stop" onClick={() => session.stop()}>
            {t('autoLinearize.stop')}
          </button>
        ) : (
          <button
            type="button"
            className="zuno-btn"
            data-testid="autolin-start"
            disabled={view.state === 'applying'}
            onClick={() => void session.start(settings)}
          >
            {view.preview ? t('autoLinearize.rerun') : t('autoLinearize.start')}
          </button>
        )}
        <button
          type="button"
          className="zuno-btn zuno-btn--primary"
          data-testid="autolin-apply"
          disabled={view.state !== 'preview' || (!view.preview?.bands.length && view.activeBands === 0)}
          onClick={() => void session.apply()}
        >
          {view.state === 'applying' ? t('app.inputTools.autoLin.applying') : t('autoLinearize.apply')}
        </button>
      </>
    );
  }

  return (
    <Modal
      kicker={label}
      title={t('autoLinearize.title')}
      closeLabel={t('button.close')}
      onClose={close}
      footer={footer}
      className="zuno-autolin"
    >
      <div data-testid="autolin" data-state={view.state}>
        {closeRefused && (
          <p className="zuno-notice" role="alert" data-testid="autolin-close-refused">
            {t('app.wizard.measurement.closeRefused')}
          </p>
        )}
        {view.state === 'confirm-stop' || view.state === 'restoring' ? (
          <p className="zuno-autolin__ask">{t('app.inputTools.autoLin.stopFirst')}</p>
        ) : view.state === 'confirm-clear' ? (
          <p className="zuno-autolin__ask">
            <strong>{t('autoLinearize.clearTitle')}</strong>{' '}
            <Trans
              i18nKey="autoLinearize.clearBody"
              count={view.activeBands}
              values={{ channel: label }}
              components={{ strong: <strong /> }}
            />
          </p>
        ) : (
          <div className="zuno-autolin__settings">
            <label>
              {t('autoLinearize.targetCurve')}{' '}
              <select disabled title={t('autoLinearize.moreTargets')}>
                <option>{t('autoLinearize.targetFlat')}</option>
              </select>
            </label>
            <label>
              {t('autoLinearize.bandsToWrite')} {select('bands')}
            </label>
            <label>
              {t('autoLinearize.captureDuration')} {select('seconds')}
            </label>
            <label>
              {t('autoLinearize.maxBoost')} {select('maxBoostDb')}
            </label>
            <label>
              {t('autoLinearize.maxCut')} {select('maxCutDb')}
            </label>
            <label>
              {t('autoLinearize.range')} {clampField('lowHz', 20, 2000)} – {clampField('highHz', 1000, 20000)} Hz
            </label>
            <p data-testid="autolin-summary">
              {t('autoLinearize.settingsSummary', {
                target: t('autoLinearize.targetFlat'),
                bands: settings.bands,
                seconds: settings.seconds,
              })}
            </p>
          </div>
        )}
        {view.message && (
          <p data-testid="autolin-message" role="status">
            {autoLinText(view.message, t, fixed)}
          </p>
        )}
        {view.state === 'capturing' && <progress max={1} value={view.progress} data-testid="autolin-progress" />}
        {view.error && (
          <div className="zuno-notice zuno-failure" role="alert" data-testid="autolin-error">
            {autoLinText(view.error, t, fixed)}
          </div>
        )}
        {view.preview && !['confirm-stop', 'restoring'].includes(view.state) && (
          <>
            <AutoLinChart preview={view.preview} />
            {view.preview.bands.length ? (
              <ol data-testid="autolin-bands">
                {view.preview.bands.map((b, i) => (
                  <li key={i}>
                    {fixed(b.freq, 0)} Hz {b.gain > 0 ? '+' : ''}
                    {fixed(b.gain, 1)} dB Q {fixed(b.q, 2)}
                  </li>
                ))}
              </ol>
            ) : (
              <p>{t('autoLinearize.noCorrection')}</p>
            )}
          </>
        )}
      </div>
    </Modal>
  );
}

/** Why Auto EQ cannot run on an input, or null when it can. */
export function autoEqUnavailableReason(engine: DSP | null, channel: number, hostAudio: boolean): string | null {
  const input = engine?.getInputChannel(channel);
  if (input && input.inputType !== InputType.Analog) return 'app.inputTools.autoLin.reason.digital';
  if (engine?.getState().role === DeviceRole.Slave) return 'app.inputTools.autoLin.reason.chainSlave';
  if (!engine || !engine.connected || engine.isBle || !hostAudio || !input)
    return 'app.inputTools.autoLin.reason.unavailable';
  return null;
}

/** The input page's Auto EQ entry: an analog input to choose and the button that opens the dialog. */
export function InputAutoEq() {
  const { t } = useTranslation();
  const engine = useQzEngine() as DSP | null;
  const inputs = engine ? Array.from({ length: engine.getState().inputChannels.length }, (_, i) => i) : [];
  const [channel, setChannel] = useState(0);
  const [open, setOpen] = useState(false);
  const audio = useMemo(() => {
    const bridge = getHostBridge();
    return bridge ? new HostAudioService(bridge) : null;
  }, []);
  if (!engine) return null;
  const reason = autoEqUnavailableReason(engine, channel, !!audio);
  return (
    <div className="zuno-autolin-entry" data-testid="input-auto-eq">
      <select data-testid="input-auto-eq-channel" value={channel} onChange={(e) => setChannel(Number(e.target.value))}>
        {inputs.map((i) => (
          <option key={i} value={i}>
            {engine.getInputChannel(i)?.label ?? `CH ${i + 1}`}
          </option>
        ))}
      </select>
      <button
        type="button"
        className="zuno-btn"
        data-testid="input-auto-eq-open"
        disabled={reason !== null}
        title={reason ? t(reason) : undefined}
        onClick={() => setOpen(true)}
      >
        {t('app.inputTools.autoLin.open')}
      </button>
      {reason && <span className="zuno-autolin-entry__reason">{t(reason)}</span>}
      {open && audio && (
        <AutoLinearizeDialog engine={engine} channel={channel} audio={audio} onClose={() => setOpen(false)} />
      )}
    </div>
  );
}
