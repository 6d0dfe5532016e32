/** Answers the connect flow's Bluetooth PIN requests. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BLE_PIN_FAILED_EVENT, BLE_PIN_REQUEST_EVENT, submitBlePin } from '@/desktop/deviceSession/blePin';
import { Modal } from '@/ui';

export const BLE_PIN_MIN_DIGITS = 4;
export const BLE_PIN_MAX_DIGITS = 6;

/** What the PIN field keeps of a typed text: its digits, at most six. */
export function pinDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, BLE_PIN_MAX_DIGITS);
}

export function BlePinDialog() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [failed, setFailed] = useState(false);
  const [pin, setPin] = useState('');
  useEffect(() => {
    const onRequest = () => {
      setPin('');
      setOpen(true);
    };
    const onFailed = () => setFailed(true);
    window.addEventListener(BLE_PIN_REQUEST_EVENT, onRequest);
    window.addEventListener(BLE_PIN_FAILED_EVENT, onFailed);
    return () => {
      window.removeEventListener(BLE_PIN_REQUEST_EVENT, onRequest);
      window.removeEventListener(BLE_PIN_FAILED_EVENT, onFailed);
    };
  }, []);
  if (!open) return null;
  const complete = pin.length >= BLE_PIN_MIN_DIGITS;
  const answer = (value: string) => {
    setOpen(false);
    if (value !== '') setFailed(false);
    submitBlePin(value);
  };
  return (
    <Modal
      title={t(failed ? 'overlay.blePinError' : 'overlay.blePinTitle')}
      closeLabel={t('overlay.close')}
      onClose={() => answer('')}
      footer={
        <>
          <button type="button" className="zuno-btn" onClick={() => answer('')}>
            {t('button.cancel')}
          </button>
          <button type="button" className="zuno-btn zuno-btn--primary" disabled={!complete} onClick={() => answer(pin)}>
            {t('button.ok')}
          </button>
        </>
      }
    >
      <p role={failed ? 'alert' : undefined}>{t(failed ? 'overlay.blePinErrorMsg' : 'overlay.blePinMsg')}</p>
      <input
        className="zuno-pin-input"
        inputMode="numeric"
        autoComplete="off"
        maxLength={BLE_PIN_MAX_DIGITS}
        aria-label={t('overlay.blePinTitle')}
        autoFocus
        value={pin}
        onChange={(e) => setPin(pinDigits(e.target.value))}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && complete) answer(pin);
        }}
      />
    </Modal>
  );
}
