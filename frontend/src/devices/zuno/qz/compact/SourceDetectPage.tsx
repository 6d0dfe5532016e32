/**
 * The compact Source Detect page: per digital source (Bluetooth, USB,
 * S/PDIF, A2B) how loud a signal must be to count as playing and how long
 * the amplifier waits before it switches. Released sliders queue their
 * source; the queue applies one source at a time.
 */
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BackButton, Button, NavBar, PageFrame, Section } from '@/compact';
import { DeviceFamily } from '@/catalog';
import { isGuiDevMode } from '@/firmware';
import { useFeatureSupport } from '@/pages';
import { useFamilyEngine } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { SourceApplyQueue } from '@/devices/zuno/qz/sourceDetect/applyQueue';
import {
  DECAY_MAX,
  DECAY_MIN,
  HOLD_MAX_MS,
  SOURCE_KEYS,
  THRESHOLD_MIN_DB,
  defaultSourceDetectValues,
  holdOfSwitchDelay,
  sensitivityLevel,
  sensitivityPctOf,
  switchDelayPctOf,
  thresholdOfSensitivity,
} from '@/devices/zuno/qz/sourceDetect/codec';
import { useSourceDetect } from '@/devices/zuno/qz/sourceDetect/useSourceDetect';
import { useFormatFixed } from '@/ui';
import './sourceDetect.css';
import { SENSITIVITY_TEXT_KEYS, SOURCE_TEXT_KEYS } from '@/devices/zuno/qz/sourceDetect/texts';
import { SourceDetectIntro } from '@/devices/zuno/qz/sourceDetect/SourceDetectIntro';

export default function SourceDetectPage() {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const engine = useFamilyEngine(DeviceFamily.QZ) as DSP | null;
  const feature = useFeatureSupport('qz.sourceDetect');
  const sd = useSourceDetect(engine, { skipRead: !feature.supported });
  const [raw, setRaw] = useState(false);
  // The queue reads the latest state when a source's turn comes.
  const latest = useRef(sd);
  latest.current = sd;
  const queue = useMemo(
    () =>
      new SourceApplyQueue({
        dirty: (s) => latest.current.dirty[s] ?? false,
        apply: (s) => latest.current.apply(s),
      }),
    [],
  );
  const defaults = defaultSourceDetectValues();
  const locked = !feature.supported;
  const slot = (engine?.getState().selectedPreset ?? 0) + 1;
  const resetAll = async () => {
    for (let s = 0; s < SOURCE_KEYS.length; s++) await sd.resetToDefault(s);
  };

  let body;
  if (sd.unsupported) body = <p className="note">{t('mobile.sourceDetect.unsupported')}</p>;
  else
    body = (
      <>
        {locked && (
          <p className="note fw-note">
            {t('mobile.fwFloor.controlOff', { features: t('mobile.fwFloor.feature.sourceDetect') })}
          </p>
        )}
        <SourceDetectIntro className="note" />
        <p className="note">{t('app.mobile.sourceDetect.slot', { slot })}</p>
        {sd.loading && <p className="note">{t('mobile.sourceDetect.reading')}</p>}
        {sd.error && (
          <p className="write-failure" role="alert">
            {sd.error}{' '}
            <Button size="small" onClick={() => void sd.refresh()}>
              {t('app.mobile.sourceDetect.retry')}
            </Button>
          </p>
        )}
        {isGuiDevMode() && (
          <Button size="small" selected={raw} onClick={() => setRaw(!raw)}>
            {t('mobile.sourceDetect.rawValues')}
          </Button>
        )}
        {SOURCE_KEYS.map((key, source) => {
          const v = sd.values[source];
          const state = sd.applying[source]
            ? t('app.mobile.sourceDetect.applying')
            : sd.dirty[source]
              ? t('sourceDetect.dirty')
              : null;
          const release = () => void queue.push(source);
          return (
            <Section
              key={key}
              title={
                <>
                  {t(SOURCE_TEXT_KEYS[key])}
                  {state && <span className="badge">{state}</span>}
                </>
              }
            >
              <div className="sd-card" data-source={key}>
                {raw ? (
                  <>
                    <RangeField
                      text={`${t('mobile.sourceDetect.threshold')} · ${fixed(v.thresholdDbfs, 1)} dBFS`}
                      label={t('mobile.sourceDetect.threshold')}
                      range={[THRESHOLD_MIN_DB, 0, 1]}
                      value={v.thresholdDbfs}
                      disabled={locked}
                      onChange={(x) => sd.edit(source, { thresholdDbfs: x })}
                    />
                    <RangeField
                      text={`${t('mobile.sourceDetect.hold')} · ${v.holdMs} ms`}
                      label={t('mobile.sourceDetect.hold')}
                      range={[0, HOLD_MAX_MS, 50]}
                      value={v.holdMs}
                      disabled={locked}
                      onChange={(x) => sd.edit(source, { holdMs: x })}
                    />
                    <RangeField
                      text={`${t('mobile.sourceDetect.decay')} · ${v.decayValue}`}
                      label={t('mobile.sourceDetect.decay')}
                      range={[DECAY_MIN, DECAY_MAX, 10]}
                      value={v.decayValue}
                      disabled={locked}
                      onChange={(x) => sd.edit(source, { decayValue: x })}
                    />
                    <div className="sd-actions">
                      <Button size="small" disabled={locked || !sd.dirty[source]} onClick={() => void sd.apply(source)}>
                        {t('app.mobile.sourceDetect.apply')}
                      </Button>
                      <Button size="small" disabled={locked || !sd.dirty[source]} onClick={() => sd.revert(source)}>
                        {t('app.mobile.sourceDetect.revert')}
                      </Button>
                      <Button size="small" disabled={locked} onClick={() => void sd.resetToDefault(source)}>
                        {t('sourceDetect.reset')}
                      </Button>
                    </div>
                  </>
                ) : (
                  <>
                    <RangeField
                      text={`${t('sourceDetect.sensitivity')}: ${t(SENSITIVITY_TEXT_KEYS[sensitivityLevel(v.thresholdDbfs)])} · ${Math.round(v.thresholdDbfs)} dB`}
                      label={`${t(SOURCE_TEXT_KEYS[key])} ${t('sourceDetect.sensitivity')}`}
                      hint={`${t('sourceDetect.sensLowHint')} / ${t('sourceDetect.sensHighHint')}`}
                      range={[0, 100, 1]}
                      value={sensitivityPctOf(v.thresholdDbfs)}
                      disabled={locked}
                      onChange={(x) => sd.edit(source, { thresholdDbfs: thresholdOfSensitivity(x) })}
                      onRelease={release}
                    />
                    <RangeField
                      text={`${t('sourceDetect.holdLabel')}: ${fixed(v.holdMs / 1000, 1)} s`}
                      label={`${t(SOURCE_TEXT_KEYS[key])} ${t('sourceDetect.holdLabel')}`}
                      hint={`${t('sourceDetect.holdShortHint')} / ${t('sourceDetect.holdLongHint')}`}
                      range={[0, 100, 1]}
                      value={switchDelayPctOf(v.holdMs)}
                      disabled={locked}
                      onChange={(x) => sd.edit(source, { holdMs: holdOfSwitchDelay(x) })}
                      onRelease={release}
                    />
                    <Button
                      size="small"
                      disabled={locked || sd.applying[source]}
                      onClick={() => void sd.resetToDefault(source)}
                    >
                      {t('sourceDetect.reset')}
                    </Button>
                  </>
                )}
              </div>
            </Section>
          );
        })}
        <Button fullWidth disabled={locked} onClick={() => void resetAll()}>
          {t('sourceDetect.resetAll', {
            db: Math.round(defaults.thresholdDbfs),
            seconds: Math.round(defaults.holdMs / 1000),
          })}
        </Button>
      </>
    );
  return (
    <PageFrame
      nav={<NavBar title={t('mobile.sourceDetect.title')} left={<BackButton to="/preferences" />} />}
      className="page-source-detect"
    >
      <div className="tab-body">{body}</div>
    </PageFrame>
  );
}

/** A labelled slider; `onRelease` fires when the finger or key lets go. */
function RangeField({
  text,
  label,
  hint,
  range: [min, max, step],
  value,
  disabled,
  onChange,
  onRelease,
}: {
  text: string;
  label: string;
  hint?: string;
  range: readonly [number, number, number];
  value: number;
  disabled: boolean;
  onChange(value: number): void;
  onRelease?(): void;
}) {
  return (
    <label className="sd-field">
      <span>{text}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-label={label}
        onChange={(e) => onChange(Number(e.target.value))}
        onPointerUp={onRelease}
        onKeyUp={onRelease}
        onTouchEnd={onRelease}
      />
      {hint && <small>{hint}</small>}
    </label>
  );
}
