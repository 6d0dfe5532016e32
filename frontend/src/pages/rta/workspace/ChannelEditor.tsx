/**
 * The workspace's channel editor: real edits of one output on the amplifier
 * (not a trial) — its level, delay, polarity and mute, and every EQ slot —
 * each written at once through the amplifier's write port when a field is
 * committed (blur or Enter; Escape restores). The crossover is shown for
 * reference only. Nothing is written while a measurement holds the device.
 */
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { EqBand } from '@/dsp';
import { describeError, makeError } from '@/i18n/errors';
import { currentMeasurementOwner } from '@/measurement';
import { SHARED_AUDIO_MONITOR_OWNER, type TuningWritePort } from '@/tuning';
import { Modal, formatFixed } from '@/ui';
import {
  activeSlots,
  CHANNEL_EQ_MODES,
  CHANNEL_TIMING,
  clampDelaySamples,
  clampLevel,
  clearedBand,
  crossoverText,
  delayMsOf,
  delaySamplesFromMs,
  editedBand,
  hasGain,
  hasQ,
  LEVEL_STEP_DB,
  maxDelayMs,
  parseTyped,
  type BandField,
} from './channelEdits';
import './channelEditor.css';

export interface ChannelEditorSpeaker {
  outputIndex: number;
  label: string;
}

export interface ChannelEditorProps {
  /** The amplifier's write port; null without a connected amplifier. */
  port: TuningWritePort | null;
  speakers: readonly ChannelEditorSpeaker[];
  channel: number;
  onChannel(channel: number): void;
  /** Outputs on which a trial of the workspace is live now. */
  trialChannels: readonly number[];
  /** A measurement of this page holds the amplifier. */
  deviceBusy: boolean;
  onClose(): void;
}

/** Whether another measurement (not the live analyser) holds the measurement resources now. */
function measurementRunning(): boolean {
  const owner = currentMeasurementOwner();
  return owner !== null && owner !== SHARED_AUDIO_MONITOR_OWNER;
}

/** A text field for a number in the page's language: commits on blur or Enter, restores on Escape. */
function NumberField(props: {
  value: number;
  digits: number;
  label: string;
  testId: string;
  disabled?: boolean;
  title?: string;
  lang: string;
  onCommit(v: number): void;
}) {
  const shown = formatFixed(props.value, props.digits, props.lang);
  return (
    <input
      key={shown}
      type="text"
      inputMode="decimal"
      className="zuno-ws-channel__number"
      aria-label={props.label}
      title={props.title}
      disabled={props.disabled}
      data-testid={props.testId}
      defaultValue={shown}
      onBlur={(e) => {
        const v = parseTyped(e.target.value);
        const typed = e.target.value.trim();
        // the field shows what the output holds: the new value once it is written, else the old one
        e.target.value = shown;
        if (v !== null && typed !== shown) props.onCommit(v);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.currentTarget.blur();
        if (e.key === 'Escape') {
          // the field's value comes back; the dialog stays open
          e.stopPropagation();
          e.currentTarget.value = shown;
          e.currentTarget.blur();
        }
      }}
    />
  );
}

export function ChannelEditor({
  port,
  speakers,
  channel,
  onChannel,
  trialChannels,
  deviceBusy,
  onClose,
}: ChannelEditorProps) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  // every write re-reads the output from the engine's model
  const [, setVersion] = useState(0);
  const [notice, setNotice] = useState<{ kind: 'error' | 'info'; text: string } | null>(null);
  const [level, setLevel] = useState<number | null>(null);
  const connected = !!port?.deviceState()?.connected;
  const snapshot = connected ? port!.getOutputChannel(channel) : null;
  const unavailable = !snapshot ? t('rtaWorkspace.channel.unavailable') : null;
  const busy = deviceBusy || measurementRunning();
  const reason = unavailable ?? (busy ? t('rtaWorkspace.capture.deviceBusy') : null);
  const out = channel + 1;

  /** Writes one edit as a confirmed group; refused while a measurement holds the device. */
  const write = async (label: string, build: (p: TuningWritePort) => void) => {
    setNotice(null);
    if (deviceBusy || measurementRunning()) {
      setNotice({ kind: 'error', text: t('rtaWorkspace.capture.deviceBusy') });
      setVersion((v) => v + 1);
      return;
    }
    try {
      if (!port || !port.deviceState()?.connected) throw makeError('rtaSuite.errors.dspNotConnected');
      await port.runWriteGroup(`Channel editor OUT ${out}: ${label}`, () => build(port));
    } catch (e) {
      setNotice({ kind: 'error', text: t('app.rtaWorkspace.channel.writeFailed', { error: describeError(e) }) });
    } finally {
      setVersion((v) => v + 1);
    }
  };

  const commitLevel = (db: number) => {
    setLevel(null);
    const next = clampLevel(db);
    if (!snapshot || next === snapshot.outputLevel) return setVersion((v) => v + 1);
    void write('level', (p) => p.setOutputLevel!(channel, next));
  };
  const commitDelay = (samples: number) => {
    const next = clampDelaySamples(samples);
    if (!snapshot || next === snapshot.delay) return setVersion((v) => v + 1);
    void write('delay', (p) => p.setOutputDelay(channel, next));
  };
  const commitBand = (slot: number, band: EqBand) => {
    void write(`EQ slot ${slot + 1}`, (p) => p.setOutputEQBand(channel, slot, band));
  };

  const section = (title: string, body: ReactNode, testId: string) => (
    <fieldset className="zuno-ws-channel__section" disabled={reason !== null} data-testid={testId}>
      <legend>{title}</legend>
      {body}
    </fieldset>
  );
  const shownLevel = level ?? snapshot?.outputLevel ?? 0;
  const delay = snapshot?.delay ?? 0;
  const slots = snapshot ? activeSlots(snapshot) : { active: 0, total: 0 };
  const xover = snapshot ? crossoverText(snapshot, lang) : null;
  const levelWritable = typeof port?.setOutputLevel === 'function';

  return (
    <Modal
      title={t('rtaWorkspace.channel.title', { channel: formatFixed(out, 0, lang) })}
      closeLabel={t('rtaWorkspace.modal.close')}
      onClose={onClose}
      className="zuno-ws-channel"
    >
      <div data-testid="ws-channel">
        <p className="zuno-ws-channel__subtitle">{t('rtaWorkspace.channel.subtitle')}</p>
        <div className="zuno-ws-channel__chips" role="group" aria-label={t('app.rtaLive.analyzer.output')}>
          {speakers.map((s) => (
            <button
              key={s.outputIndex}
              type="button"
              className="zuno-ws-channel__chip"
              aria-pressed={s.outputIndex === channel}
              data-testid={`ws-channel-chip-${s.outputIndex}`}
              onClick={() => {
                setNotice(null);
                setLevel(null);
                onChannel(s.outputIndex);
              }}
            >
              {s.label} · OUT {formatFixed(s.outputIndex + 1, 0, lang)}
            </button>
          ))}
        </div>
        {trialChannels.includes(channel) && (
          <p className="zuno-hub-warning" role="status" data-testid="ws-channel-trial">
            {t('rtaWorkspace.channel.trialWarning')}
          </p>
        )}
        {reason && (
          <p className="zuno-rta-status" data-testid="ws-channel-reason">
            {reason}
          </p>
        )}
        {notice && (
          <p
            role={notice.kind === 'error' ? 'alert' : 'status'}
            className={notice.kind === 'error' ? 'zuno-rta-alert' : 'zuno-rta-status'}
            data-testid="ws-channel-notice"
          >
            {notice.text}
          </p>
        )}
        {section(
          t('rtaWorkspace.channel.basics'),
          <>
            <label
              className="zuno-ws-channel__row"
              title={levelWritable ? undefined : t('app.rtaWorkspace.channel.noLevel')}
            >
              <span>{t('rtaWorkspace.channel.level')}</span>
              <input
                type="range"
                min={-60}
                max={12}
                step={LEVEL_STEP_DB}
                value={shownLevel}
                disabled={!levelWritable}
                aria-label={t('rtaWorkspace.channel.level')}
                data-testid="ws-channel-level-slider"
                onChange={(e) => setLevel(Number(e.target.value))}
                onPointerUp={(e) => commitLevel(Number(e.currentTarget.value))}
                onKeyUp={(e) => commitLevel(Number(e.currentTarget.value))}
                onBlur={() => level !== null && commitLevel(level)}
              />
              <NumberField
                value={shownLevel}
                digits={1}
                label={t('rtaWorkspace.channel.level')}
                testId="ws-channel-level"
                disabled={!levelWritable}
                lang={lang}
                onCommit={commitLevel}
              />
              <span>dB</span>
            </label>
            <div className="zuno-ws-channel__row">
              <span>{t('rtaWorkspace.channel.delay')}</span>
              <NumberField
                value={delayMsOf(delay)}
                digits={2}
                label={`${t('rtaWorkspace.channel.delay')} (ms)`}
                testId="ws-channel-delay-ms"
                title={`0 … ${formatFixed(maxDelayMs(), 2, lang)} ms`}
                lang={lang}
                onCommit={(ms) => commitDelay(delaySamplesFromMs(Math.max(0, ms)))}
              />
              <span>ms</span>
              <NumberField
                value={delay}
                digits={0}
                label={`${t('rtaWorkspace.channel.delay')} (${t('app.rtaWorkspace.channel.samplesUnit')})`}
                testId="ws-channel-delay-samples"
                lang={lang}
                onCommit={commitDelay}
              />
              <span className="zuno-rta-hint" data-testid="ws-channel-delay-hint">
                {t('rtaWorkspace.channel.delayHint', {
                  samples: formatFixed(delay, 0, lang),
                  max: formatFixed(CHANNEL_TIMING.maxDelaySamples, 0, lang),
                })}
              </span>
            </div>
            <div className="zuno-ws-channel__row" role="group" aria-label={t('rtaWorkspace.channel.polarity')}>
              <span>{t('rtaWorkspace.channel.polarity')}</span>
              {([0, 180] as const).map((deg) => (
                <button
                  key={deg}
                  type="button"
                  aria-pressed={snapshot?.phase === deg}
                  data-testid={`ws-channel-phase-${deg}`}
                  onClick={() =>
                    snapshot?.phase !== deg && void write('polarity', (p) => p.setOutputPhase(channel, deg))
                  }
                >
                  {formatFixed(deg, 0, lang)}°
                </button>
              ))}
            </div>
            <div className="zuno-ws-channel__row">
              <span>{t('rtaWorkspace.channel.mute')}</span>
              <button
                type="button"
                aria-pressed={snapshot?.muted === true}
                data-testid="ws-channel-mute"
                onClick={() => snapshot && void write('mute', (p) => p.setOutputMute(channel, !snapshot.muted))}
              >
                {snapshot?.muted ? t('rtaWorkspace.channel.muted') : t('rtaWorkspace.channel.unmuted')}
              </button>
            </div>
            <div className="zuno-ws-channel__row" title={t('rtaWorkspace.channel.xoverHint')}>
              <span>{t('app.rtaWorkspace.channel.crossover')}</span>
              <output data-testid="ws-channel-xover">{xover ?? t('rtaWorkspace.inspector.noXover')}</output>
              <span className="zuno-rta-hint">{t('rtaWorkspace.channel.xoverHint')}</span>
            </div>
          </>,
          'ws-channel-basics',
        )}
        {section(
          t('rtaWorkspace.channel.eq', {
            active: formatFixed(slots.active, 0, lang),
            total: formatFixed(slots.total, 0, lang),
          }),
          <>
            <p className="zuno-rta-hint">{t('rtaWorkspace.channel.eqHint')}</p>
            <table className="zuno-ws-channel__eq" data-testid="ws-channel-eq">
              <thead>
                <tr>
                  <th>#</th>
                  <th>{t('rtaWorkspace.filters.mode')}</th>
                  <th>Hz</th>
                  <th>dB</th>
                  <th>Q</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {(snapshot?.eqBands ?? []).map((band, slot) => {
                  const mode = String(band.mode);
                  const set = (field: BandField, value: number | string) => {
                    const next = editedBand(band, field, value);
                    if (JSON.stringify(next) === JSON.stringify(band)) return setVersion((v) => v + 1);
                    commitBand(slot, next);
                  };
                  return (
                    <tr key={slot} data-testid={`ws-channel-band-${slot}`}>
                      <td>{formatFixed(slot + 1, 0, lang)}</td>
                      <td>
                        <select
                          aria-label={t('rtaWorkspace.filters.mode')}
                          data-testid={`ws-channel-band-${slot}-mode`}
                          value={mode}
                          onChange={(e) => set('mode', e.target.value)}
                        >
                          {(CHANNEL_EQ_MODES.includes(mode as never)
                            ? CHANNEL_EQ_MODES
                            : [...CHANNEL_EQ_MODES, mode]
                          ).map((m) => (
                            <option key={m} value={m}>
                              {CHANNEL_EQ_MODES.includes(m as never)
                                ? t(`rtaWorkspace.filterMode.${m}`)
                                : t('app.rtaWorkspace.channel.otherMode')}
                            </option>
                          ))}
                        </select>
                      </td>
                      <td>
                        <NumberField
                          value={band.freq}
                          digits={0}
                          label="Hz"
                          testId={`ws-channel-band-${slot}-freq`}
                          lang={lang}
                          onCommit={(v) => set('freq', v)}
                        />
                      </td>
                      <td>
                        <NumberField
                          value={hasGain(mode) ? band.gain : 0}
                          digits={1}
                          label="dB"
                          testId={`ws-channel-band-${slot}-gain`}
                          disabled={!hasGain(mode)}
                          title={hasGain(mode) ? undefined : t('rtaWorkspace.filters.noGainHint')}
                          lang={lang}
                          onCommit={(v) => set('gain', v)}
                        />
                      </td>
                      <td>
                        <NumberField
                          value={band.q}
                          digits={2}
                          label="Q"
                          testId={`ws-channel-band-${slot}-q`}
                          disabled={!hasQ(mode)}
                          lang={lang}
                          onCommit={(v) => set('q', v)}
                        />
                      </td>
                      <td>
                        <button
                          type="button"
                          data-testid={`ws-channel-band-${slot}-clear`}
                          onClick={() => {
                            const next = clearedBand(band);
                            if (JSON.stringify(next) !== JSON.stringify(band)) commitBand(slot, next);
                          }}
                        >
                          {t('rtaWorkspace.channel.clearBand')}
                        </button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </>,
          'ws-channel-eq-section',
        )}
      </div>
    </Modal>
  );
}
