/** Shown when a family's firmware gate refuses the device, at connect or later. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { useNavigate } from 'react-router-dom';
import { modelFirmwareKey } from '@/firmware';
import { getFamilyPlugins, useFamilyPluginsVersion } from '@/sessions';
import {
  connectionController,
  FIRMWARE_INCOMPATIBLE_EVENT,
  type FirmwareIncompatibleDetail,
} from '@/desktop/connection/controller';
import { isWindowed, openToolWindow, updateRoute } from '@/desktop/windowFamilies';
import { refusalText, updaterHelps } from './refusalText';
import { returnToLauncher } from './returnToLauncher';

export function FirmwareRefusalDialog() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const [detail, setDetail] = useState<FirmwareIncompatibleDetail | null>(null);
  const [error, setError] = useState<string | null>(null);
  const families = useFamilyPluginsVersion();

  useEffect(() => {
    const onEvent = (event: Event) => {
      setError(null);
      setDetail((event as CustomEvent<FirmwareIncompatibleDetail>).detail);
    };
    window.addEventListener(FIRMWARE_INCOMPATIBLE_EVENT, onEvent);
    const stopLate = getFamilyPlugins().map((p) =>
      p.firmware?.refusals?.subscribeLate((refusal) => void connectionController.handleLateFirmwareRefusal(refusal)),
    );
    return () => {
      window.removeEventListener(FIRMWARE_INCOMPATIBLE_EVENT, onEvent);
      stopLate.forEach((stop) => stop?.());
    };
  }, [families]);

  if (!detail) return null;
  const { refusal, link } = detail;
  const serial = link === 'serial';
  const text = refusal ? refusalText(refusal, !serial, (k, p) => t(k, p ?? {})) : detail.message;
  const openUpdater = async () => {
    const route = updateRoute(modelFirmwareKey((refusal as { model?: number } | null)?.model) ?? undefined);
    try {
      if (isWindowed()) await openToolWindow('update', route);
      else navigate(route);
    } catch (e) {
      setError(failureText('app.failure.openWindow', e, {}, i18n));
    }
  };
  return (
    <div
      className="zuno-overlay zuno-refusal"
      role="alertdialog"
      aria-modal="true"
      aria-label={t('firmware.incompatible')}
    >
      <div className="zuno-overlay__card zuno-refusal__card">
        <h2>{t('firmware.incompatible')}</h2>
        <p className="zuno-refusal__text">{text}</p>
        {error && (
          <p className="zuno-error" role="alert">
            {error}
          </p>
        )}
        <div className="zuno-refusal__actions">
          {updaterHelps(refusal, serial) && (
            <button type="button" className="zuno-btn zuno-btn--primary" onClick={() => void openUpdater()}>
              {t('session.openUpdater')}
            </button>
          )}
          <button
            type="button"
            className="zuno-btn"
            onClick={() => {
              setDetail(null);
              void returnToLauncher(navigate);
            }}
          >
            {t('overlay.backToStart')}
          </button>
        </div>
      </div>
    </div>
  );
}
