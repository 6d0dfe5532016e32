/**
 * The MCU update of the compact Morvik app: seven steps from the connection
 * to the restart, the published release or a file, the confirmation behind
 * the update password, the transfer in 128-byte chunks under the flash lock
 * (no way back meanwhile), and the LED and remote-control restore after it.
 */
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { BackButton, Button, CompactModal, NavBar, PageFrame, Section, useFlashLock } from '@/compact';
import { DeviceFamily } from '@/catalog';
import { defaultFirmwareCache } from '@/firmware';
import { useFamilyEngine } from '@/sessions';
import type { MorvikDSP } from '../engine/morvikDsp';
import { MORVIK_CHUNK_BYTES, morvikChunkCount } from '../firmware/mcuFlash';
import { useMorvikMcuUpdate } from '../firmware/useMorvikMcuUpdate';
import { MORVIK_UPDATE_PASSWORD } from '../settings';
import { MCU_STEPS, mcuStep, passwordCheck } from './compactLogic';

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

/** The page on an engine (tests give the transfer's settle pause). */
export function McuUpdate({ engine, settleMs }: { engine: MorvikDSP; settleMs?: number }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const cache = useState(() => defaultFirmwareCache())[0];
  const mcu = useMorvikMcuUpdate({ engine, settleMs, releaseCache: cache, onlyWithDeviceVersion: true });
  const { controller, phase, image, release, lights } = mcu;
  const [unlocked, setUnlocked] = useState(false);
  const [wifiOff, setWifiOff] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const flashing = phase === 'flashing';
  const done = phase === 'done';
  // While the image goes over, the flash lock keeps the other pages and the screen's sleep away.
  useFlashLock(flashing);
  const step = mcuStep({
    connected: !!controller,
    imageFailed: phase === 'error' && !image,
    image: !!image,
    transferred: done,
  });
  const chunks = image ? morvikChunkCount(image.bytes.length) : 0;
  const confirm = () => {
    if (!controller) {
      setWifiOff(true);
      return;
    }
    setUnlocked(false);
    mcu.setPhase('confirm');
  };

  return (
    <PageFrame
      nav={
        <NavBar title={t('mobile.morvik.mcu.title')} left={flashing ? <span /> : <BackButton to="/preferences" />} />
      }
      hideMaster
    >
      <ol className="morvik-steps" aria-label={t('mobile.morvik.mcu.title')}>
        {MCU_STEPS.map((n) => {
          const label = t(`mobile.morvik.mcu.step${n}`);
          const state = n === step ? ' is-current' : n < step ? ' is-done' : '';
          const tappable = (n === 2 && step <= 3 && !flashing) || (n === 6 && step === 6 && !flashing);
          return (
            <li key={n} className={`morvik-step${state}`} aria-current={n === step ? 'step' : undefined}>
              {tappable ? (
                <button type="button" onClick={() => (n === 2 ? fileInput.current?.click() : confirm())}>
                  {n}. {label}
                </button>
              ) : (
                <span>
                  {n}. {label}
                </span>
              )}
            </li>
          );
        })}
      </ol>
      <input
        ref={fileInput}
        type="file"
        accept=".bin,.rom,.zip"
        hidden
        data-testid="morvik-mcu-file"
        onChange={(e) => {
          void mcu.pick(e.target.files?.[0]);
          e.target.value = '';
        }}
      />
      {!flashing && !done && (
        <Section title={t('app.mobile.morvik.mcu.before')}>
          <p className="note">{t('mobile.morvik.mcu.backupWarning')}</p>
          <Button size="small" onClick={() => navigate('/mp')}>
            {t('mobile.morvik.mcu.backupLink')}
          </Button>
          {release.state === 'checking' && <p className="note">{t('mobile.morvik.mcu.releaseLoading')}</p>}
          {release.state === 'available' && (
            <>
              <p className="note">{t('mobile.morvik.mcu.releaseAvailable', { version: release.version })}</p>
              <Button
                disabled={mcu.loadingRelease}
                onClick={() => void mcu.takeRelease(t('app.mobile.morvik.mcu.releaseGone'))}
              >
                {t('mobile.morvik.mcu.releaseUse')}
              </Button>
              <p className="note">{t('mobile.morvik.mcu.releaseVerified')}</p>
            </>
          )}
          {release.state === 'none' && <p className="note">{t('mobile.morvik.mcu.releaseNone')}</p>}
          {release.state === 'error' && <p className="note">{t('mobile.morvik.mcu.releaseFailed')}</p>}
        </Section>
      )}
      {image && (
        <p className="morvik-mcu-file">
          {t('mobile.morvik.mcu.fileInfo', {
            name: image.name,
            bytes: image.bytes.length,
            chunks,
            chunkSize: MORVIK_CHUNK_BYTES,
          })}
        </p>
      )}
      {phase === 'error' && mcu.error && (
        <p className="error-text" role="alert">
          {mcu.error}
        </p>
      )}
      {done && (
        <section role="status">
          <p>{t('mobile.morvik.mcu.restartNote')}</p>
          {lights.pendingRestore && <p>{t('mobile.morvik.mcu.restorePending')}</p>}
          {lights.restored && lights.restored.written.length > 0 && (
            <p>{t('mobile.morvik.mcu.restoreDone', { list: lights.restored.written.join(', ') })}</p>
          )}
          {lights.restored && lights.restored.failed.length > 0 && (
            <p className="error-text">
              {t('mobile.morvik.mcu.restoreFailed', { list: lights.restored.failed.map((f) => f.item).join(', ') })}
            </p>
          )}
        </section>
      )}
      {phase === 'confirm' && (
        <CompactModal
          role="alertdialog"
          title={t('mobile.morvik.mcu.confirmTitle')}
          onClose={() => mcu.setPhase('idle')}
          actions={
            <>
              <Button variant="ghost" onClick={() => mcu.setPhase('idle')}>
                {t('mobile.common.cancel')}
              </Button>
              <Button variant="danger" disabled={!unlocked} onClick={() => void mcu.flash()}>
                {t('mobile.common.ok')}
              </Button>
            </>
          }
        >
          <p>{t('mobile.morvik.mcu.confirmBody', { name: image?.name || t('mobile.morvik.mcu.thisImage') })}</p>
          <UpdatePasswordGate onChange={setUnlocked} />
        </CompactModal>
      )}
      {flashing && (
        <CompactModal title={t('mobile.morvik.mcu.transferTitle')} dismissable={false} onClose={() => undefined}>
          <p>{t('mobile.morvik.mcu.waitBody')}</p>
          <progress max={1} value={mcu.progress} />
          <p role="status">{t('mobile.morvik.mcu.progress', { percent: Math.round(mcu.progress * 100) })}</p>
        </CompactModal>
      )}
      {wifiOff && (
        <CompactModal
          role="alertdialog"
          title={t('mobile.morvik.mcu.wifiTitle')}
          onClose={() => setWifiOff(false)}
          body={<p>{t('mobile.morvik.mcu.wifiBody')}</p>}
          actions={
            <Button variant="primary" onClick={() => setWifiOff(false)}>
              {t('mobile.common.ok')}
            </Button>
          }
        />
      )}
    </PageFrame>
  );
}

export default function McuUpdatePage() {
  const { t } = useTranslation();
  const engine = useFamilyEngine(DeviceFamily.Morvik) as MorvikDSP | null;
  if (!engine)
    return (
      <PageFrame
        nav={<NavBar title={t('mobile.morvik.mcu.title')} left={<BackButton to="/preferences" />} />}
        hideMaster
      >
        <p className="empty-note">{t('app.mobile.morvik.notConnected')}</p>
      </PageFrame>
    );
  return <McuUpdate engine={engine} />;
}
