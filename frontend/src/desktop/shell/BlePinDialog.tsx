/** Answers the connect flow's Bluetooth PIN requests. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BLE_PIN_FAILED_EVENT, BLE_PIN_REQUEST_EVENT, submitBlePin } from '@/desktop/deviceSession/blePin';
import { Modal } from '@/ui/Modal';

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
  const answer = (value: string) => {
    setOpen(false);
    if (value !== '') setFailed(false);
    submitBlePin(value);
  };
  return (
    <Modal
      title={t('overlay.blePinTitle')}
      closeLabel={t('overlay.close')}
      onClose={() => answer('')}
      footer={
        <>
          <button type="button" className="zuno-btn" onClick={() => answer('')}>
            {t('button.cancel')}
          </button>
          <button type="button" className="zuno-btn zuno-btn--primary" disabled={pin === ''} onClick={() => answer(pin)}>
            {t('button.ok')}
          </button>
        </>
      }
    >
      <p>{t('overlay.blePinMsg')}</p>
      <input
        className="zuno-pin-input"
        inputMode="numeric"
        autoFocus
        value={pin}
        onChange={(e) => setPin(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && pin !== '') answer(pin);
        }}
      />
      {failed && (
        <p className="zuno-error" role="alert">
          {t('overlay.blePinError')} — {t('overlay.blePinErrorMsg')}
        </p>
      )}
    </Modal>
  );
}
