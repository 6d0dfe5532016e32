/** The BT tab: connection status, pairing, disconnect, forgetting phones and the BLE PIN. */
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { BtStatusRecord } from '@/devices/zuno/qz/protocol/commands';
import type { DeviceSettingsModel } from '@/models/semantics';
import { useModelChanges, useSemanticModel } from '@/sessions/modelHooks';
import { Modal } from '@/ui/Modal';

const PLAY_STATES = ['PAUSED', 'STREAMING', 'PAUSED', 'FFWD', 'REW'];
/** What the STATUS line shows for an A2DP state and play state. */
export function btStatusText(status: BtStatusRecord): string {
  if (status.a2dpState < 3) return status.a2dpState === 2 ? 'CONNECTING…' : status.a2dpState === 1 ? 'WAITING' : 'OFF';
  return PLAY_STATES[status.playState] ?? 'PAIRED';
}

/** The failure text of each Bluetooth command of the tab. */
const BT_FAILURES = {
  getBTStatus: 'failure.btStatus',
  btSetPairingMode: 'failure.btPairing',
  btDisconnectAll: 'failure.btDisconnect',
  setPinLock: 'failure.btPinLock',
  btClearPairings: 'failure.btClear',
} as const;
type BtAction = keyof typeof BT_FAILURES;

export function BtTab({ engine }: { engine: DSP }) {
  const { t, i18n } = useTranslation();
  const settings = useSemanticModel('createDeviceSettings') as DeviceSettingsModel | null;
  useModelChanges(settings);
  const [status, setStatus] = useState<BtStatusRecord | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [forget, setForget] = useState(false);
  const [pin, setPin] = useState<string | null>(null);
  const run = useCallback(
    async (action: BtAction, work: () => Promise<unknown>) => {
      try {
        await work();
        setError(null);
      } catch (e) {
        setError(failureText(BT_FAILURES[action], e, {}, i18n));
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
  if (status && !status.modulePresent) return <p>{t('qzPages.bt.noModule')}</p>;
  const lock = settings?.getPinLock() ?? null;
  return (
    <div className="qz-cards">
      <article className="qz-card" data-card="bt-connection">
        <h3>{t('qzPages.bt.connection')}</h3>
        <p>
          {t('qzPages.bt.status')}: {status ? btStatusText(status) : '…'}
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
          {t('qzPages.bt.pairing')}
        </label>
        <button
          type="button"
          onClick={() =>
            void run('btDisconnectAll', () =>
              engine.runCommandAsync('btDisconnectAll', (c) => c.btDisconnectAll()),
            ).then(read)
          }
        >
          DISCONNECT
        </button>
        <button type="button" onClick={() => setForget(true)}>
          {t('qzPages.bt.forget')}
        </button>
      </article>
      {lock && (
        <article className="qz-card" data-card="bt-pin">
          <h3>PIN</h3>
          <p className="qz-hint">{t('qzPages.bt.pinHint')}</p>
          {pin === null ? (
            <>
              <button type="button" onClick={() => setPin('')}>
                {t('qzPages.bt.setPin')}
              </button>
              {lock.enabled && (
                <button type="button" onClick={() => void run('setPinLock', () => settings!.setPinLock(false))}>
                  {t('qzPages.bt.disablePin')}
                </button>
              )}
            </>
          ) : (
            <span>
              <input
                autoFocus
                inputMode="numeric"
                value={pin}
                aria-label="PIN"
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
      {error && <p role="alert">{error}</p>}
      {forget && (
        <Modal
          title={t('qzPages.bt.forgetConfirm')}
          closeLabel={t('qzPages.cancel')}
          onClose={() => setForget(false)}
          role="alertdialog"
        >
          <footer>
            <button type="button" onClick={() => setForget(false)}>
              {t('qzPages.cancel')}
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
              {t('qzPages.bt.forgetButton')}
            </button>
          </footer>
        </Modal>
      )}
    </div>
  );
}
