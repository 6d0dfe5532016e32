/** The compact RTA page: the amplifier's 31 third-octave bands at a chosen measuring point. */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { useFlashLockHeld } from '@/compact/frame/flashLock';
import { Button, PillGroup, Section } from '@/compact/controls/buttons';
import { useCompactUi } from '@/compact/state/uiStore';
import { useEndpoint, listEndpoints, setActiveEndpoint } from '@/sessions';
import { useFormatFixed } from '@/ui';
import {
  AVERAGING_CHOICES,
  DEFAULT_AVERAGING,
  RTA_BANDS_HZ,
  averagingSeconds,
  rtaTaps,
  type RtaSource,
  type RtaTap,
} from '../logic/rta';
import { useChannels, useLiveModel } from '../shared/hooks';
import { RtaBandChart } from './RtaBandChart';
import { hasBandStream, runFirmwareRtaTap, type TapView } from './firmwareRtaTap';

export function RtaPage() {
  const { t } = useTranslation();
  const { connection } = useCompactUi();
  const connected = connection === 'connected';
  const endpoint = useEndpoint();
  const rta = useLiveModel('createRtaModel');
  const flashLocked = useFlashLockHeld();
  const inputs = useChannels('in');
  const outputs = useChannels('out');
  const [source, setSource] = useState<RtaSource>('in');
  const [chosen, setChosen] = useState<Record<RtaSource, number | null>>({ in: null, out: null });
  const [running, setRunning] = useState(true);
  const [averaging, setAveraging] = useState(DEFAULT_AVERAGING);
  const [peakHold, setPeakHold] = useState(false);
  const [peakEpoch, setPeakEpoch] = useState(0);
  const [view, setView] = useState<TapView | null>(null);
  const taps = rtaTaps(source, source === 'in' ? inputs : outputs);
  const tap: RtaTap | null = taps.find((x) => x.channel === chosen[source]) ?? taps[0] ?? null;
  const sourceChannels = (source === 'in' ? inputs : outputs).map((c) => c.index);
  const live = useRef({ connected });
  live.current = { connected };
  const available = !!rta && rta.available() && hasBandStream(endpoint.engine);
  const slave = endpoint.role === 'slave';
  const master = listEndpoints().find((e) => e.sessionId === endpoint.sessionId && e.role === 'master');

  useEffect(() => {
    setView(null);
    if (!running || !connected || !available || slave || !tap || !rta) return undefined;
    return runFirmwareRtaTap({
      model: rta,
      engine: endpoint.engine,
      tap,
      sourceChannels,
      averaging,
      connected: () => live.current.connected,
      onView: setView,
    });
    // The tap is named by its source and channel; a new list of the same channels keeps it running.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [running, connected, available, slave, rta, endpoint.engine, tap?.source, tap?.channel, averaging, peakEpoch]);

  const status = !tap || !connected ? 'off' : !running ? 'stopped' : (view?.status ?? 'routing');
  const frame = view?.frame ?? null;
  const hasData = !!frame;
  const tapName = tap ? `${tap.name}${tap.label ? ` ${tap.label}` : ''}` : '';
  const note = statusNote(status, hasData, tapName, t);
  const dimmed = !running || status === 'routing' || status === 'settling';
  const seconds = useFormatFixed();

  let body;
  if (!connected) body = <p className="empty-note">{t('mobile.rta.notConnected')}</p>;
  else if (slave)
    body = (
      <Section title={t('mobile.rta.title')}>
        <p className="note">{t('mobile.rta.chainSlave')}</p>
        <Button disabled={flashLocked || !master} onClick={() => master && setActiveEndpoint(master.endpointId)}>
          {t('mobile.rta.toMaster')}
        </Button>
        <p className="note">{t('mobile.rta.chainSlaveDirect')}</p>
      </Section>
    );
  else if (!available) body = <p className="empty-note">{t('mobile.rta.unsupported')}</p>;
  else
    body = (
      <>
        <Section title={t('mobile.rta.tap')}>
          <PillGroup<RtaSource>
            label={t('mobile.rta.tap')}
            value={source}
            onChange={setSource}
            options={[
              { value: 'in', label: t('mobile.rta.sourceInput') },
              { value: 'out', label: t('mobile.rta.sourceOutput') },
            ]}
          />
          {taps.length === 0 ? (
            <p className="note">{t(source === 'in' ? 'mobile.rta.noInputTaps' : 'mobile.rta.noOutputTaps')}</p>
          ) : (
            <div className="pills tap-pills" role="group" aria-label={t('mobile.rta.channel')}>
              {taps.map((x) => (
                <Button
                  key={x.channel}
                  size="small"
                  selected={x.channel === tap?.channel}
                  onClick={() => setChosen((c) => ({ ...c, [source]: x.channel }))}
                >
                  {x.name}
                  {x.label ? <small> {x.label}</small> : null}
                </Button>
              ))}
            </div>
          )}
        </Section>
        <Section title={t('mobile.rta.spectrum', { count: RTA_BANDS_HZ.length })}>
          <RtaBandChart frame={frame} peaks={peakHold ? (view?.peaks ?? null) : null} dimmed={dimmed} />
          <div className="rta-caption">
            {hasData && (status === 'live' || status === 'idle' || status === 'settling') && (
              <span className="badge is-live">{t('mobile.rta.live')}</span>
            )}
            {hasData && status === 'stopped' && <span className="badge">{t('mobile.rta.frozen')}</span>}
            <span>{hasData ? tapName : t('mobile.rta.tapCaption', { tap: tapName })}</span>
          </div>
          <p className="note">{t('mobile.rta.bandsCaption')}</p>
          {note && (
            <p className={`note status-${status}`} role="status">
              {note}
            </p>
          )}
          <Button
            variant={running ? 'default' : 'primary'}
            disabled={!running && !tap}
            onClick={() => setRunning((r) => !r)}
          >
            {running ? t('mobile.rta.stop') : t('mobile.rta.start')}
          </Button>
        </Section>
        <Section title={t('mobile.rta.displayTitle')}>
          <PillGroup<number>
            label={t('mobile.rta.avg')}
            value={averaging}
            onChange={setAveraging}
            options={AVERAGING_CHOICES.map((n) => ({
              value: n,
              label:
                n === 1
                  ? t('mobile.rta.avgOff')
                  : t('mobile.rta.avgSeconds', { seconds: seconds(averagingSeconds(n), 1) }),
            }))}
          />
          <div className="button-row">
            <Button
              selected={peakHold}
              onClick={() => {
                if (!peakHold) setPeakEpoch((e) => e + 1);
                setPeakHold(!peakHold);
              }}
            >
              {t('mobile.rta.hold')}
            </Button>
            {peakHold && <Button onClick={() => setPeakEpoch((e) => e + 1)}>{t('mobile.rta.holdReset')}</Button>}
          </div>
        </Section>
      </>
    );
  return (
    <PageFrame nav={<NavBar title={t('mobile.rta.title')} />} className="page-rta">
      {body}
    </PageFrame>
  );
}

function statusNote(
  status: string,
  hasData: boolean,
  tap: string,
  t: (k: string, o?: Record<string, unknown>) => string,
): string | null {
  switch (status) {
    case 'routing':
    case 'settling':
      return hasData
        ? status === 'settling'
          ? t('mobile.rta.statusSettling')
          : null
        : t('mobile.rta.statusRouting', { tap });
    case 'route-failed':
      return t('mobile.rta.statusRouteFailed', { tap });
    case 'waiting':
      return t('mobile.rta.statusWaiting');
    case 'no-frames':
      return t('mobile.rta.statusNoFrames');
    case 'idle':
      return t('mobile.rta.statusIdle');
    case 'stopped':
      return hasData ? null : t('mobile.rta.statusStoppedEmpty');
    default:
      return null;
  }
}
