/**
 * The amplifier's own RTA: 20 bands read every 120 ms while it runs, the
 * measuring point (an input before or after its EQ, the digital inputs or
 * the microphone), FAST/SLOW, marking a band, and three snapshot slots.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { BackButton, Button, CompactModal, KeyValueList, NavBar, PageFrame, Section } from '@/compact';
import { useFormatFixed, useLocalizeDecimals } from '@/ui';
import type { MorvikController } from '../engine/controller';
import {
  MIC_TAP,
  RTA_AXIS,
  RTA_BANDS,
  RTA_POLL_MS,
  RTA_SLOTS,
  parseRtaSnapshot,
  rtaBarShare,
  rtaTap,
  rtaTapLabel,
  type RtaSnapshot,
} from './compactLogic';
import { useMorvikCompact } from './useMorvikCompact';

export const rtaSnapshotKey = (slot: number) => `morvik.rta.snapshot.${slot}`;

async function writeTap(c: MorvikController, code: number): Promise<void> {
  const tap = rtaTap(code);
  if (tap.source === null) await c.cmds.setMicData(0);
  else await c.cmds.setRtaType(tap.mask, tap.flag);
}

export default function RtaPage() {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const local = useLocalizeDecimals();
  const navigate = useNavigate();
  const { controller, variant } = useMorvikCompact();
  const [running, setRunning] = useState(true);
  const [tap, setTap] = useState(MIC_TAP);
  const [bins, setBins] = useState<number[]>(() => new Array<number>(RTA_BANDS).fill(-60));
  const [marked, setMarked] = useState<number | null>(null);
  const [armed, setArmed] = useState<number | null>(null);
  const [picking, setPicking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [, setStored] = useState(0);
  const ctl = useRef(controller);
  ctl.current = controller;
  const words = {
    before: (source: string) => t('mobile.morvik.rta.beforeEq', { source }),
    after: (source: string) => t('mobile.morvik.rta.afterEq', { source }),
  };
  const labelOf = (code: number) => rtaTapLabel(rtaTap(code), words);
  const allLabels = (code: number) => [
    labelOf(code),
    rtaTapLabel(rtaTap(code), {
      before: (s) => `${s} Before In EQ`,
      after: (s) => `${s} After In EQ`,
    }),
  ];
  const snapshot = (slot: number): RtaSnapshot | null =>
    parseRtaSnapshot(localStorage.getItem(rtaSnapshotKey(slot)), allLabels);
  const fail = (error: unknown) => setFailure(error instanceof Error ? error.message : String(error));

  // Start on opening, stop (confirmed) on leaving.
  useEffect(() => {
    const c = controller;
    if (!c) return undefined;
    void (async () => {
      await c.cmds.setCurrentRtaId(1);
      await writeTap(c, MIC_TAP);
      await c.cmds.setRtaRun(true);
    })().catch(fail);
    return () => {
      void c.cmds.stopRtaConfirmed().catch((error: unknown) => {
        console.warn('[Morvik RTA] the analyser did not confirm it stopped:', error);
      });
    };
  }, [controller]);

  useEffect(() => {
    if (!running) return undefined;
    const timer = setInterval(() => {
      const latest = ctl.current?.getLatestRtaBins() ?? [];
      if (latest.length > 0) setBins(latest.slice(0, RTA_BANDS));
    }, RTA_POLL_MS);
    return () => clearInterval(timer);
  }, [running]);

  const toggleRun = () => {
    const next = !running;
    setRunning(next);
    void controller?.cmds.setRtaRun(next).catch(fail);
  };
  const pick = (code: number) => {
    setPicking(false);
    setTap(code);
    if (controller) void writeTap(controller, code).catch(fail);
  };
  const save = () => {
    if (armed === null) return;
    localStorage.setItem(rtaSnapshotKey(armed), JSON.stringify({ tapCode: tap, bins }));
    setStored((n) => n + 1);
  };
  const shown = armed !== null ? snapshot(armed) : null;
  const bandFreq = (band: number) => {
    const b = controller?.state.eqIn[0]?.[band];
    return b ? Math.round(b.freqHz) : 0;
  };
  const markedValue = marked !== null ? (shown ? shown.bins[marked] : bins[marked]) : null;
  const analogs = Array.from({ length: Math.min(6, variant.analogInputs) }, (_, i) => i + 1);

  return (
    <PageFrame nav={<NavBar title={t('app.mobile.morvik.hub.rta')} left={<BackButton to="/home" />} />}>
      <Section title={labelOf(tap)}>
        <div className="morvik-rta-bars" role="img" aria-label={t('app.mobile.morvik.hub.rta')}>
          {Array.from({ length: RTA_BANDS }, (_, band) => (
            <button
              key={band}
              type="button"
              className={`morvik-rta-bar${marked === band ? ' is-marked' : ''}`}
              aria-label={t('mobile.morvik.rta.markBand', { n: band + 1 })}
              onClick={() => setMarked(marked === band ? null : band)}
            >
              {shown && (
                <span className="is-snapshot" style={{ height: `${rtaBarShare(shown.bins[band] ?? -60) * 100}%` }} />
              )}
              <span style={{ height: `${rtaBarShare(bins[band] ?? -60) * 100}%` }} />
            </button>
          ))}
        </div>
        <div className="morvik-rta-axis">
          {RTA_AXIS.map((f) => (
            <span key={f}>{local(f)}</span>
          ))}
        </div>
        {marked !== null && markedValue !== null && (
          <KeyValueList
            rows={[
              {
                key: 'source',
                label: t('mobile.morvik.rta.markSource'),
                value: shown
                  ? `${labelOf(shown.tapCode)} (${t('mobile.morvik.rta.slot', { n: armed })})`
                  : labelOf(tap),
              },
              { key: 'band', label: t('app.mobile.morvik.rta.band'), value: String(marked + 1) },
              { key: 'freq', label: t('mobile.morvik.rta.markFreq'), value: `${bandFreq(marked)} Hz` },
              { key: 'rms', label: t('mobile.morvik.rta.markRms'), value: `${fmt(markedValue, 1)} dB` },
            ]}
          />
        )}
      </Section>
      {failure && (
        <p className="error-text" role="alert">
          {failure}
        </p>
      )}
      <div className="pills">
        <Button variant="primary" disabled={!controller} onClick={toggleRun}>
          {running ? t('app.mobile.morvik.rta.pause') : t('app.mobile.morvik.rta.play')}
        </Button>
        <Button disabled={!controller} onClick={() => setPicking(true)}>
          {t('mobile.morvik.rta.input')}
        </Button>
        <Button disabled={!controller} onClick={() => void controller?.cmds.setRtaSpeed(true).catch(fail)}>
          {t('app.rta.fast')}
        </Button>
        <Button disabled={!controller} onClick={() => void controller?.cmds.setRtaSpeed(false).catch(fail)}>
          {t('app.rta.slow')}
        </Button>
      </div>
      <Section title={t('app.mobile.morvik.rta.slots')}>
        <div className="pills">
          {RTA_SLOTS.map((slot) => (
            <Button key={slot} selected={armed === slot} onClick={() => setArmed(armed === slot ? null : slot)}>
              {t('mobile.morvik.rta.slot', { n: slot })}
              {snapshot(slot) ? ' •' : ''}
            </Button>
          ))}
          <Button disabled={armed === null} onClick={save}>
            {t('mobile.morvik.rta.save')}
          </Button>
          <Button onClick={() => navigate('/advance-tuning')}>{t('mobile.morvik.rta.tune')}</Button>
        </div>
      </Section>
      {picking && (
        <CompactModal title={t('mobile.morvik.rta.input')} onClose={() => setPicking(false)}>
          <div className="morvik-tap-columns">
            <div className="pills">
              {analogs
                .flatMap((ch) => [2 * ch - 1, 2 * ch])
                .map((code) => (
                  <Button key={code} size="small" selected={tap === code} onClick={() => pick(code)}>
                    {labelOf(code)}
                  </Button>
                ))}
            </div>
            <div className="pills">
              {[13, 14, 15, 16, MIC_TAP].map((code) => (
                <Button key={code} size="small" selected={tap === code} onClick={() => pick(code)}>
                  {code === MIC_TAP ? t('mobile.morvik.rta.micIn') : labelOf(code)}
                </Button>
              ))}
            </div>
          </div>
        </CompactModal>
      )}
    </PageFrame>
  );
}
