/** The BT tab of the debug panel: A2DP and module status, track info, media and module controls, events. */
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { BtStatusRecord, BtTrackInfo } from '@/devices/zuno/qz/protocol/commands';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { useEngineEvents } from '@/sessions';
import { ConfirmBox } from './ConfirmBox';
import { a2dpText, clockText, hexBytes, minSec, playStateText } from './debugLogic';

export const BT_EVENT_LOG_SIZE = 20;

export interface BtEvent {
  time: number;
  kind: 'BTA2DP' | 'BTTrack';
  payload: number[];
  fields: string;
}

export interface BtFeed {
  a2dp: number | null;
  a2dpEvents: number;
  trackEvents: number;
  lastInfoSeq: number | null;
  events: BtEvent[];
  clear(): void;
  seed(a2dp: number): void;
}

/** Follows the amplifier's A2DP and track notifications while the panel is open. */
export function useBtFeed(engine: DSP): BtFeed {
  useEngineEvents(engine, ['connected']);
  const controller = engine.getController() as QzEngineController | null;
  const [state, setState] = useState({
    a2dp: null as number | null,
    a2dpEvents: 0,
    trackEvents: 0,
    lastInfoSeq: null as number | null,
    events: [] as BtEvent[],
  });
  useEffect(() => {
    if (!controller) return undefined;
    const push = (event: BtEvent) => (events: BtEvent[]) => [event, ...events].slice(0, BT_EVENT_LOG_SIZE);
    const stops = [
      controller.onBTA2DPState((a2dp) =>
        setState((s) => ({
          ...s,
          a2dp,
          a2dpEvents: s.a2dpEvents + 1,
          events: push({ time: Date.now(), kind: 'BTA2DP', payload: [a2dp], fields: `state=${a2dp}` })(s.events),
        })),
      ),
      controller.onBTTrack((track) =>
        setState((s) => ({
          ...s,
          trackEvents: s.trackEvents + 1,
          lastInfoSeq: track.infoSeq,
          events: push({
            time: Date.now(),
            kind: 'BTTrack',
            payload: [
              track.infoSeq,
              track.state,
              track.position >> 8,
              track.position & 0xff,
              track.length >> 8,
              track.length & 0xff,
            ],
            fields: `seq=${track.infoSeq} state=${track.state} pos=${track.position} len=${track.length}`,
          })(s.events),
        })),
      ),
    ];
    return () => stops.forEach((stop) => stop());
  }, [controller]);
  // The first A2DP reading, before any notification arrives.
  const connected = engine.connected;
  useEffect(() => {
    if (!connected) return undefined;
    let live = true;
    engine
      .runCommandAsync('getBTStatus', (c) => c.getBTStatus(), true)
      .then(
        (s) => live && setState((old) => (old.a2dp === null ? { ...old, a2dp: s.a2dpState } : old)),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [engine, connected]);
  return {
    ...state,
    clear: () => setState((s) => ({ ...s, events: [] })),
    seed: (a2dp) => setState((s) => (s.a2dp === null ? { ...s, a2dp } : s)),
  };
}

type Confirm = { text: string; run(): Promise<void> } | null;

export function BtDebugTab({ engine, feed }: { engine: DSP; feed: BtFeed }) {
  const { t } = useTranslation();
  const [status, setStatus] = useState<BtStatusRecord | null>(null);
  const [track, setTrack] = useState<BtTrackInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<Confirm>(null);

  const run = useCallback(async (label: string, work: () => Promise<void>) => {
    try {
      await work();
      setError(null);
    } catch (e) {
      setError(`${label}: ${e instanceof Error ? e.message : String(e)}`);
    }
  }, []);
  const readStatus = useCallback(
    () =>
      run('getBTStatus', async () =>
        setStatus(await engine.runCommandAsync('getBTStatus', (c) => c.getBTStatus(), true)),
      ),
    [engine, run],
  );
  const readTrack = useCallback(
    () =>
      run('getBTTrackInfo', async () =>
        setTrack(await engine.runCommandAsync('getBTTrackInfo', (c) => c.getBTTrackInfo(), true)),
      ),
    [engine, run],
  );
  useEffect(() => {
    void readStatus();
    void readTrack();
  }, [readStatus, readTrack]);

  /** A control command, followed by a status read. */
  const control = (label: string, op: (c: QzEngineController) => Promise<void>) =>
    run(label, async () => {
      await engine.runCommandAsync(label, op);
      await readStatus();
    });
  const ask = (text: string, label: string, op: (c: QzEngineController) => Promise<void>) =>
    setConfirm({ text, run: () => control(label, op) });

  const a2dp = feed.a2dp ?? status?.a2dpState ?? 0;
  const connected = a2dp >= 3;
  const pairing = status
    ? status.pairingMode
      ? t('app.serviceConsole.bt.on')
      : t('app.serviceConsole.bt.off')
    : t('app.serviceConsole.bt.unknown');
  const position = track ?? status;

  return (
    <div className="zuno-qzdebug__tab zuno-qzdebug__list zuno-qzdebug__tools">
      <dl className="zuno-qzdebug__rows">
        <div>
          <dt>{t('app.serviceConsole.bt.a2dpState')}</dt>
          {/* eslint-disable-next-line zuno/no-literal-text -- the Bluetooth module's raw state fields, as the firmware names them */}
          <dd data-testid="qz-debug-a2dp">{`${a2dpText(a2dp)} · raw ${a2dp} · ${feed.a2dpEvents} ${t('app.qzService.debug.bt.events')}`}</dd>
        </div>
        <div>
          <dt>{t('app.serviceConsole.bt.module')}</dt>
          <dd>
            {status
              ? status.modulePresent
                ? t('app.serviceConsole.bt.present')
                : t('app.serviceConsole.bt.absent')
              : '…'}{' '}
            <button type="button" onClick={() => void readStatus()}>
              {t('app.qzService.debug.refresh')}
            </button>
          </dd>
        </div>
        <div>
          <dt>{t('app.serviceConsole.bt.pairing')}</dt>
          <dd>{`${pairing}${status ? ` · dev 0x${status.devState.toString(16).padStart(2, '0')}` : ''}`}</dd>
        </div>
        {status && (
          <div>
            <dt>{t('app.serviceConsole.bt.profiles')}</dt>
            <dd>
              {/* eslint-disable-next-line zuno/no-literal-text -- the Bluetooth module's raw state fields, as the firmware names them */}
              {`radio=${status.radioEnabled ? 1 : 0} br=${status.brEdrDiscoverable ? 1 : 0} ble=${status.bleAdvertising ? 1 : 0} spp=${status.sppState} hfp=${status.hfpState} avrcp=${status.avrcpState} gatt=${status.gattState}`}
            </dd>
          </div>
        )}
        <div>
          <dt>{t('app.serviceConsole.bt.trackEvents')}</dt>
          <dd>
            {t('app.serviceConsole.bt.trackEventsLine', {
              events: feed.trackEvents,
              seq: feed.lastInfoSeq ?? track?.infoSeq ?? '—',
            })}{' '}
            <button type="button" onClick={() => void readTrack()}>
              {t('app.qzService.debug.bt.refetch')}
            </button>
          </dd>
        </div>
        <div>
          <dt>{t('app.serviceConsole.bt.title')}</dt>
          <dd>{track?.title || '—'}</dd>
        </div>
        <div>
          <dt>{t('app.serviceConsole.bt.artist')}</dt>
          <dd>{track?.artist || '—'}</dd>
        </div>
        <div>
          <dt>{t('app.serviceConsole.bt.album')}</dt>
          <dd>{track?.album || '—'}</dd>
        </div>
        <div>
          <dt>{t('app.serviceConsole.bt.playState')}</dt>
          <dd>{position ? playStateText(track ? track.state : (status?.playState ?? 0)) : '—'}</dd>
        </div>
        <div>
          <dt>{t('app.serviceConsole.bt.position')}</dt>
          <dd>
            {position
              ? t('app.serviceConsole.bt.positionLine', {
                  time: `${minSec(position.position)} / ${minSec(position.length)}`,
                  position: position.position,
                  length: position.length,
                })
              : '—'}
          </dd>
        </div>
      </dl>
      <div className="zuno-qzdebug__row">
        <button type="button" disabled={!connected} onClick={() => void control('btPrev', (c) => c.btPrev())}>
          {'|<'}
        </button>
        <button type="button" disabled={!connected} onClick={() => void control('btPlayPause', (c) => c.btPlayPause())}>
          {t('app.serviceConsole.bt.playPause')}
        </button>
        <button type="button" disabled={!connected} onClick={() => void control('btStop', (c) => c.btStop())}>
          {t('app.serviceConsole.bt.stop')}
        </button>
        <button type="button" disabled={!connected} onClick={() => void control('btNext', (c) => c.btNext())}>
          {'>|'}
        </button>
      </div>
      <div className="zuno-qzdebug__row">
        <span>{t('app.serviceConsole.bt.control')}</span>
        {/* eslint-disable-next-line zuno/no-literal-text -- the Bluetooth module's command names */}
        <button type="button" onClick={() => void control('btDisconnectAll', (c) => c.btDisconnectAll())}>
          DSCA
        </button>
        {/* eslint-disable-next-line zuno/no-literal-text -- the Bluetooth module's command names */}
        <button type="button" onClick={() => void control('btDisconnectA2DP', (c) => c.btDisconnectA2DP())}>
          A2DP DISC
        </button>
        {/* eslint-disable-next-line zuno/no-literal-text -- the Bluetooth module's command names */}
        <button type="button" onClick={() => void control('btDisconnectGATT', (c) => c.btDisconnectGATT())}>
          GATT DISC
        </button>
        {/* eslint-disable-next-line zuno/no-literal-text -- the Bluetooth module's command names */}
        <button type="button" onClick={() => void control('btDisconnectSPP', (c) => c.btDisconnectSPP())}>
          SPP DISC
        </button>
        {/* eslint-disable-next-line zuno/no-literal-text -- the Bluetooth module's command names */}
        <button type="button" onClick={() => void control('btDisconnectHFP', (c) => c.btDisconnectHFP())}>
          HFP DISC
        </button>
        <button
          type="button"
          onClick={() => ask(t('app.qzService.debug.bt.clearAsk'), 'btClearPairings', (c) => c.btClearPairings())}
        >
          {t('app.serviceConsole.bt.clearPairings')}
        </button>
        <button type="button" onClick={() => void control('btPairOn', (c) => c.btSetPairingMode(true))}>
          {t('app.serviceConsole.bt.pairOn')}
        </button>
        <button type="button" onClick={() => void control('btPairOff', (c) => c.btSetPairingMode(false))}>
          {t('app.serviceConsole.bt.pairOff')}
        </button>
      </div>
      <div className="zuno-qzdebug__row">
        <span>{t('app.serviceConsole.bt.moduleRow')}</span>
        <button type="button" onClick={() => void control('btRadioOn', (c) => c.btSetRadioEnabled(true))}>
          {t('app.serviceConsole.bt.radioOn')}
        </button>
        <button
          type="button"
          onClick={() => ask(t('app.qzService.debug.bt.radioOffAsk'), 'btRadioOff', (c) => c.btSetRadioEnabled(false))}
        >
          {t('app.serviceConsole.bt.radioOff')}
        </button>
        <button
          type="button"
          onClick={() => ask(t('app.qzService.debug.bt.rebootAsk'), 'btRebootModule', (c) => c.btRebootModule())}
        >
          {t('app.serviceConsole.bt.reboot')}
        </button>
        <button
          type="button"
          onClick={() =>
            ask(t('app.qzService.debug.bt.restoreAsk'), 'btRestoreModuleDefaults', (c) => c.btRestoreModuleDefaults())
          }
        >
          {t('app.serviceConsole.bt.restore')}
        </button>
      </div>
      {error && <p className="zuno-qzdebug__error">{error}</p>}
      {confirm && (
        <ConfirmBox
          text={confirm.text}
          confirm={t('app.qzService.debug.yes')}
          cancel={t('app.qzService.debug.cancel')}
          onCancel={() => setConfirm(null)}
          onConfirm={() => {
            const c = confirm;
            setConfirm(null);
            void c.run();
          }}
        />
      )}
      <div className="zuno-qzdebug__row">
        <strong>{t('app.serviceConsole.bt.eventLog')}</strong>
        <button type="button" onClick={feed.clear}>
          {t('app.qzService.debug.clear')}
        </button>
      </div>
      {feed.events.length === 0 ? (
        <p className="zuno-qzdebug__empty">{t('app.qzService.debug.bt.waiting')}</p>
      ) : (
        feed.events.map((e, i) => (
          <div key={`${e.time}-${i}`} className="zuno-qzdebug__line">
            {`${clockText(e.time)} ${e.kind} ${hexBytes(e.payload)} · ${e.fields}`}
          </div>
        ))
      )}
    </div>
  );
}
