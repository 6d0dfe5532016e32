/**
 * The compact Bluetooth page: the amplifier's Bluetooth receiver with its
 * link state (kept live by the A2DP events), pairing, radio, disconnect and
 * forgetting phones, the track now playing, and the transport controls.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BackButton, Button, CompactModal, KeyValueList, NavBar, PageFrame, Section } from '@/compact';
import { DeviceFamily } from '@/catalog';
import { describeError } from '@/i18n/errors';
import { useEngineEvents, useFamilyEngine } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import type { BtStatusRecord, BtTrackInfo } from '@/devices/zuno/qz/protocol/commands';
import { A2DP_CONNECTED, btStatusWord, minSec, trackStateWord } from './btStatus';
import './bluetooth.css';

type Command = Parameters<DSP['runCommandAsync']>[1];

export default function BluetoothPage() {
  const { t } = useTranslation();
  const engine = useFamilyEngine(DeviceFamily.QZ) as DSP | null;
  useEngineEvents(engine, ['connected', 'stateLoaded']);
  const controller = (engine?.getController() ?? null) as QzEngineController | null;
  const [status, setStatus] = useState<BtStatusRecord | null>(null);
  const [link, setLink] = useState(1);
  const [track, setTrack] = useState<BtTrackInfo | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [askClear, setAskClear] = useState(false);
  const fetchedSeq = useRef<number | null>(null);

  const readStatus = useCallback(async () => {
    if (!engine) return;
    try {
      const s = await engine.runCommandAsync('getBTStatus', (c) => c.getBTStatus(), true);
      setStatus(s);
      setLink(s.a2dpState);
    } catch (error) {
      console.warn('[BT] getBTStatus failed; falling back to events', error);
    }
  }, [engine]);
  const readTrack = useCallback(async () => {
    if (!engine) return;
    try {
      const info = await engine.runCommandAsync('getBTTrackInfo', (c) => c.getBTTrackInfo(), true);
      fetchedSeq.current = info.infoSeq;
      setTrack(info);
    } catch (error) {
      setFailure(describeError(error));
    }
  }, [engine]);

  useEffect(() => {
    void readStatus();
  }, [readStatus]);
  useEffect(() => {
    if (!controller) return undefined;
    const stops = [
      controller.onBTA2DPState((state) => setLink(state)),
      controller.onBTTrack((event) => {
        setTrack((old) => (old ? { ...old, state: event.state, position: event.position, length: event.length } : old));
        if (event.infoSeq !== fetchedSeq.current) void readTrack();
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [controller, readTrack]);
  const connected = link >= A2DP_CONNECTED;
  useEffect(() => {
    if (connected) void readTrack();
    else setTrack(null);
  }, [connected, readTrack]);

  const run = (label: string, work: Command, reread = true) => {
    if (!engine) return;
    setFailure(null);
    engine.runCommandAsync(label, work).then(
      () => (reread ? readStatus() : undefined),
      (error: unknown) => setFailure(describeError(error)),
    );
  };

  const present = engine?.getState().btModulePresent ?? false;
  let body;
  if (!engine?.connected) body = <p className="note">{t('mobile.bt.notConnected')}</p>;
  else if (!present) body = <p className="note">{t('app.mobile.bt.noModule')}</p>;
  else
    body = (
      <>
        <Section title={t('mobile.bt.connection')}>
          <KeyValueList
            rows={[
              {
                key: 'status',
                label: t('mobile.bt.status'),
                value: t(btStatusWord(link, status?.playState ?? null)),
              },
              {
                key: 'radio',
                label: t('mobile.bt.radio'),
                value: status
                  ? status.radioEnabled
                    ? t('mobile.common.on')
                    : t('mobile.common.off')
                  : t('mobile.bt.unknown'),
              },
            ]}
          />
          <div className="bt-row">
            <span>{t('mobile.bt.pairing')}</span>
            {status ? (
              <Button
                size="small"
                selected={status.pairingMode}
                onClick={() => run('btSetPairingMode', (c) => c.btSetPairingMode(!status.pairingMode))}
              >
                {status.pairingMode ? t('mobile.common.on') : t('mobile.common.off')}
              </Button>
            ) : (
              <>
                <Button size="small" onClick={() => run('btSetPairingMode', (c) => c.btSetPairingMode(true))}>
                  {t('mobile.common.on')}
                </Button>
                <Button size="small" onClick={() => run('btSetPairingMode', (c) => c.btSetPairingMode(false))}>
                  {t('mobile.common.off')}
                </Button>
              </>
            )}
          </div>
          <Button fullWidth onClick={() => run('btDisconnectAll', (c) => c.btDisconnectAll())}>
            {t('mobile.bt.disconnect')}
          </Button>
          <Button fullWidth variant="danger" onClick={() => setAskClear(true)}>
            {t('app.mobile.bt.clearPairings')}
          </Button>
        </Section>
        <Section title={t('mobile.bt.nowPlaying')}>
          {connected && track ? (
            <KeyValueList
              rows={[
                { key: 'trackTitle', label: t('app.mobile.bt.trackTitle'), value: track.title || '—' },
                { key: 'artist', label: t('mobile.bt.artist'), value: track.artist || '—' },
                { key: 'album', label: t('mobile.bt.album'), value: track.album || '—' },
                { key: 'state', label: t('mobile.bt.state'), value: t(trackStateWord(track.state)) },
                {
                  key: 'time',
                  label: t('mobile.bt.time'),
                  value: `${minSec(track.position)} / ${minSec(track.length)}`,
                },
              ]}
            />
          ) : (
            <p className="note">{t('mobile.bt.pairHint')}</p>
          )}
        </Section>
        <Section title={t('mobile.bt.controls')}>
          <div className="bt-controls">
            {(
              [
                ['⏮', 'mobile.bt.prev', (c) => c.btPrev()],
                [
                  track?.state === 1 ? '⏸' : '▶',
                  track?.state === 1 ? 'mobile.bt.pause' : 'mobile.bt.play',
                  (c) => c.btPlayPause(),
                ],
                ['⏹', 'mobile.bt.stop', (c) => c.btStop()],
                ['⏭', 'mobile.bt.next', (c) => c.btNext()],
              ] as Array<[string, string, Command]>
            ).map(([label, key, work]) => (
              <Button
                key={key}
                size="large"
                aria-label={t(key)}
                disabled={!controller || !connected}
                onClick={() => run(key, work)}
              >
                {label}
              </Button>
            ))}
          </div>
        </Section>
      </>
    );
  return (
    <PageFrame
      nav={<NavBar title={t('mobile.bt.title')} left={<BackButton to="/preferences" />} />}
      className="page-bluetooth"
    >
      <div className="tab-body">
        {body}
        {failure && (
          <p className="write-failure" role="alert">
            {failure}
          </p>
        )}
      </div>
      {askClear && (
        <CompactModal
          role="alertdialog"
          className="is-danger"
          title={t('app.mobile.bt.clearTitle')}
          body={t('app.mobile.bt.clearBody')}
          onClose={() => setAskClear(false)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setAskClear(false)}>
                {t('mobile.common.cancel')}
              </Button>
              <Button
                variant="danger"
                onClick={() => {
                  setAskClear(false);
                  run('btClearPairings', (c) => c.btClearPairings());
                }}
              >
                {t('app.mobile.bt.clearPairings')}
              </Button>
            </>
          }
        />
      )}
    </PageFrame>
  );
}
