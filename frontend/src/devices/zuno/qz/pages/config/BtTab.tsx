/** The BT tab: connection status, pairing, disconnect, forgetting phones and the BLE PIN. */
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { BtStatusRecord, BtTrackInfo } from '@/devices/zuno/qz/protocol/commands';
import type { DeviceSettingsModel } from '@/models';
import { useModelChanges, useSemanticModel } from '@/sessions';
import { Modal } from '@/ui';

const PLAY_STATES = ['paused', 'streaming', 'paused', 'ffwd', 'rew'];
/** The text key of what the STATUS line shows for an A2DP state and play state. */
export function btStatusKey(status: BtStatusRecord): string {
  if (status.a2dpState < 3)
    return `app.pageWords.bt.status.${status.a2dpState === 2 ? 'connecting' : status.a2dpState === 1 ? 'waiting' : 'off'}`;
  return `app.pageWords.bt.status.${PLAY_STATES[status.playState] ?? 'paired'}`;
}

/** The failure text of each Bluetooth command of the tab. */
const BT_FAILURES = {
  getBTStatus: 'app.failure.btStatus',
  btSetPairingMode: 'app.failure.btPairing',
  btDisconnectAll: 'app.failure.btDisconnect',
  setPinLock: 'app.failure.btPinLock',
  btClearPairings: 'app.failure.btClear',
  getBTTrackInfo: 'app.failure.btTrack',
  btControl: 'app.failure.btControl',
} as const;

const TRACK_STATES = ['stopped', 'playing', 'paused', 'seekFwd', 'seekRew'];
const minSec = (seconds: number): string =>
  `${Math.floor(seconds / 60)}:${String(Math.floor(seconds % 60)).padStart(2, '0')}`;
/** The A2DP link is connected (or streaming): playback controls and track info apply. */
export const a2dpConnected = (status: BtStatusRecord | null): boolean => !!status && status.a2dpState >= 3;
type BtAction = keyof typeof BT_FAILURES;

export function BtTab({ engine }: { engine: DSP }) {
  const { t, i18n } = useTranslation();
  const settings = useSemanticModel('createDeviceSettings') as DeviceSettingsModel | null;
  useModelChanges(settings);
  const [status, setStatus] = useState<BtStatusRecord | null>(null);
  // The last failure and the action it belongs to: only that action's success clears it (the status
  // read that follows every action would otherwise wipe the action's failure at once).
  const [error, setError] = useState<{ action: BtAction; text: string } | null>(null);
  const [forget, setForget] = useState(false);
  const [pin, setPin] = useState<string | null>(null);
  const [track, setTrack] = useState<BtTrackInfo | null>(null);
  const run = useCallback(
    async (action: BtAction, work: () => Promise<unknown>) => {
      try {
        await work();
        setError((shown) => (shown?.action === action ? null : shown));
      } catch (e) {
        setError({ action, text: failureText(BT_FAILURES[action], e, {}, i18n) });
      }
    },
    [i18n],
  );
  const read = useCallback(
    () =>
      run('getBTStatus', async () =>
        setStatus(await engine.runCommandAsync('getBTStatus', (c) => c.getBTStatus(), true)),
      ),
    [engine, run],
  );
  useEffect(() => {
    void read();
  }, [read]);
  const connected = a2dpConnected(status);
  const readTrack = useCallback(
    () =>
      run('getBTTrackInfo', async () =>
        setTrack(await engine.runCommandAsync('getBTTrackInfo', (c) => c.getBTTrackInfo(), true)),
      ),
    [engine, run],
  );
  useEffect(() => {
    if (connected) void readTrack();
    else setTrack(null);
  }, [connected, readTrack]);
  const control = (work: Parameters<DSP['runCommandAsync']>[1]) =>
    void run('btControl', () => engine.runCommandAsync('btControl', work)).then(async () => {
      await read();
      if (connected) await readTrack();
    });
  if (status && !status.modulePresent) return <p>{t('app.qzPages.bt.noModule')}</p>;
  const lock = settings?.getPinLock() ?? null;
  return (
    <div className="qz-cards">
      <article className="qz-card" data-card="bt-connection">
        <h3>{t('app.qzPages.bt.connection')}</h3>
        <p>
          {t('app.qzPages.bt.status')}: {status ? t(btStatusKey(status)) : '…'}
        </p>
        <label>
          <input
            type="checkbox"
            checked={status?.pairingMode ?? false}
            disabled={!status}
            onChange={(e) =>
              void run('btSetPairingMode', () =>
                engine.runCommandAsync('btSetPairingMode', (c) => c.btSetPairingMode(e.target.checked)),
              ).then(read)
            }
          />{' '}
          {t('app.qzPages.bt.pairing')}
        </label>
        <button
          type="button"
          onClick={() =>
            void run('btDisconnectAll', () =>
              engine.runCommandAsync('btDisconnectAll', (c) => c.btDisconnectAll()),
            ).then(read)
          }
        >
          {t('app.pageWords.bt.disconnect')}
        </button>
        <button type="button" onClick={() => setForget(true)}>
          {t('app.qzPages.bt.forget')}
        </button>
      </article>
      {lock && (
        <article className="qz-card" data-card="bt-pin">
          <h3>{t('settings.pin')}</h3>
          <p className="qz-hint">{t('app.qzPages.bt.pinHint')}</p>
          <h4>{t('settings.protection')}</h4>
          {pin === null ? (
            <>
              <button type="button" onClick={() => setPin('')}>
                {t('settings.setPin')}
              </button>
              {lock.enabled && (
                <button type="button" onClick={() => void run('setPinLock', () => settings!.setPinLock(false))}>
                  {t('settings.disablePin')}
                </button>
              )}
            </>
          ) : (
            <span>
              <input
                autoFocus
                inputMode="numeric"
                value={pin}
                aria-label={t('settings.pin')}
                onChange={(e) => setPin(e.target.value.replace(/\D/g, '').slice(0, 6))}
                onKeyDown={(e) => e.key === 'Escape' && setPin(null)}
              />
              <button
                type="button"
                disabled={pin.length < 4}
                onClick={() => {
                  const value = pin;
                  setPin(null);
                  void run('setPinLock', () => settings!.setPinLock(true, value));
                }}
              >
                OK
              </button>
              <button type="button" onClick={() => setPin(null)}>
                X
              </button>
            </span>
          )}
        </article>
      )}
      <article className="qz-card" data-card="bt-now-playing">
        <h3>{t('app.qzPages.bt.nowPlaying')}</h3>
        {connected && track ? (
          <dl className="qz-facts">
            <dt>{t('app.qzPages.bt.title')}</dt>
            <dd>{track.title || '—'}</dd>
            <dt>{t('app.qzPages.bt.artist')}</dt>
            <dd>{track.artist || '—'}</dd>
            <dt>{t('app.qzPages.bt.album')}</dt>
            <dd>{track.album || '—'}</dd>
            <dt>{t('app.qzPages.bt.state')}</dt>
            <dd>{t(`app.pageWords.bt.track.${TRACK_STATES[track.state] ?? 'stopped'}`)}</dd>
            <dt>{t('app.qzPages.bt.time')}</dt>
            <dd>
              {minSec(track.position)} / {minSec(track.length)}
            </dd>
          </dl>
        ) : (
          <p className="qz-hint">{t('app.qzPages.bt.idle')}</p>
        )}
      </article>
      <article className="qz-card" data-card="bt-controls">
        <h3>{t('app.qzPages.bt.controls')}</h3>
        {(
          [
            ['|<', 'app.qzPages.bt.prev', (c) => c.btPrev()],
            [t('app.qzPages.bt.playPauseButton'), 'app.qzPages.bt.playPause', (c) => c.btPlayPause()],
            ['STOP', 'app.qzPages.bt.stop', (c) => c.btStop()],
            ['>|', 'app.qzPages.bt.next', (c) => c.btNext()],
          ] as Array<[string, string, Parameters<DSP['runCommandAsync']>[1]]>
        ).map(([label, titleKey, work]) => (
          <button
            key={label}
            type="button"
            disabled={!connected}
            title={connected ? t(titleKey) : t('app.qzPages.bt.idle')}
            aria-label={t(titleKey)}
            onClick={() => control(work)}
          >
            {label}
          </button>
        ))}
      </article>
      {error && <p role="alert">{error.text}</p>}
      {forget && (
        <Modal
          title={t('app.qzPages.bt.forgetConfirm')}
          closeLabel={t('app.qzPages.cancel')}
          onClose={() => setForget(false)}
          role="alertdialog"
        >
          <footer>
            <button type="button" onClick={() => setForget(false)}>
              {t('app.qzPages.cancel')}
            </button>
            <button
              type="button"
              onClick={() => {
                setForget(false);
                void run('btClearPairings', () =>
                  engine.runCommandAsync('btClearPairings', (c) => c.btClearPairings()),
                ).then(read);
              }}
            >
              {t('app.qzPages.bt.forgetButton')}
            </button>
          </footer>
        </Modal>
      )}
    </div>
  );
}
