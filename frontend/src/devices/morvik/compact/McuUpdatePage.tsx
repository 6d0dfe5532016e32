/**
 * The MCU update of the compact Morvik app: the family's update page (image
 * choice, release check, confirmation, 128-byte transfer and the LED and
 * remote-control restore) inside the compact frame, its confirmation asking
 * for the update password first.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BackButton, NavBar, PageFrame, useFlashLock } from '@/compact';
import { DeviceFamily } from '@/catalog';
import { useFamilyEngine } from '@/sessions';
import MorvikMcuUpdatePage from '../firmware/MorvikMcuUpdatePage';
import type { MorvikDSP } from '../engine/morvikDsp';
import { MORVIK_UPDATE_PASSWORD } from '../settings';
import { passwordCheck } from './compactLogic';

/** The password field of the confirmation: OK only for the right entry, "Wrong password." once it is long enough. */
export function UpdatePasswordGate({ onChange }: { onChange(unlocked: boolean): void }) {
  const { t } = useTranslation();
  const [entry, setEntry] = useState('');
  const check = passwordCheck(entry, MORVIK_UPDATE_PASSWORD);
  return (
    <div className="morvik-password">
      <label>
        {t('mobile.morvik.mcu.passwordPrompt')}
        <input
          type="password"
          inputMode="numeric"
          autoComplete="off"
          value={entry}
          onChange={(e) => {
            const next = e.target.value.replace(/\D/g, '');
            setEntry(next);
            onChange(passwordCheck(next, MORVIK_UPDATE_PASSWORD).ok);
          }}
        />
      </label>
      {check.wrong && (
        <p className="error-text" role="alert">
          {t('mobile.morvik.mcu.passwordWrong')}
        </p>
      )}
    </div>
  );
}

export default function McuUpdatePage() {
  const { t } = useTranslation();
  const engine = useFamilyEngine(DeviceFamily.Morvik) as MorvikDSP | null;
  const [flashing, setFlashing] = useState(false);
  // While the image goes over, the flash lock keeps the other pages and the screen's sleep away; no way back.
  useFlashLock(flashing);
  return (
    <PageFrame
      nav={
        <NavBar title={t('mobile.morvik.mcu.title')} left={flashing ? <span /> : <BackButton to="/preferences" />} />
      }
      hideMaster
    >
      {engine ? (
        <MorvikMcuUpdatePage engine={engine} unlock={UpdatePasswordGate} onFlashing={setFlashing} />
      ) : (
        <p className="empty-note">{t('mobile.morvik.notConnected')}</p>
      )}
    </PageFrame>
  );
}
