/**
 * The Morvik MCU update page: export the settings first, take the newest
 * released image or a file, confirm, and send it in 128-byte chunks with
 * progress and an abort; the LED colours and the remote-control switch the
 * update clears are written back once the amplifier answers again.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBackToDevicePages } from '@/desktop';
import { hostFirmwareCache, isDesktopShell, mcuVersionToDotted, type RemoteFirmwareManifest } from '@/firmware';
import { releaseListText } from '@/firmware/imageIdentity';
import { onCloseRefused } from '@/platform';
import { Modal } from '@/ui';
import type { MorvikDSP } from '@/devices/morvik/engine/morvikDsp';
import { MORVIK_CHUNK_BYTES, morvikChunkCount } from './mcuFlash';
import { useMorvikMcuUpdate } from './useMorvikMcuUpdate';
import '@/firmware/firmwareUpdate.css';

export { MORVIK_MAX_IMAGE_BYTES } from './useMorvikMcuUpdate';

export interface MorvikMcuUpdatePageProps {
  engine?: MorvikDSP;
  /** The release list images are checked against (the cached one in the desktop shell). */
  releaseList?: () => Promise<RemoteFirmwareManifest | null>;
  /** The pause before the first handshake of the transfer (tests shorten it). */
  settleMs?: number;
}

export default function MorvikMcuUpdatePage({ engine: injected, settleMs, releaseList }: MorvikMcuUpdatePageProps) {
  const { t } = useTranslation();
  const back = useBackToDevicePages();
  const {
    controller,
    mcu,
    phase,
    setPhase,
    image,
    progress,
    error,
    release,
    loadingRelease,
    exportState,
    lights,
    takeRelease,
    pick,
    exportSettings,
    flash,
  } = useMorvikMcuUpdate({
    engine: injected,
    releaseList,
    settleMs,
    releaseCache: isDesktopShell() ? hostFirmwareCache : null,
  });
  const [closeRefused, setCloseRefused] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  // While flashing: no unload without a question, and no window close (the transfer holds a
  // critical operation, which the frame's close guard refuses to cut; the page says why).
  useEffect(() => {
    if (phase !== 'flashing') return;
    const onUnload = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = t('app.firmware.leaveWarning');
    };
    window.addEventListener('beforeunload', onUnload);
    const stopRefusals = onCloseRefused(() => setCloseRefused(true));
    return () => {
      window.removeEventListener('beforeunload', onUnload);
      stopRefusals();
      setCloseRefused(false);
    };
  }, [phase, t]);

  const chunks = image ? morvikChunkCount(image.bytes.length) : 0;
  const showNotes = phase !== 'flashing' && phase !== 'done';
  return (
    <div className="zuno-fw-page">
      <header className="zuno-fw-page__head">
        <span className="zuno-fw-page__kicker">{t('firmware.title')}</span>
        <h1>{t('morvikUpdate.title')}</h1>
      </header>
      {showNotes && (
        <section>
          <p>{t('morvikUpdate.backupWarning')}</p>
          <button
            type="button"
            disabled={!controller || exportState.state === 'exporting'}
            onClick={() => void exportSettings()}
          >
            {exportState.state === 'exporting' ? t('morvikUpdate.backupExporting') : t('morvikUpdate.backupExport')}
          </button>
          {exportState.state === 'done' && <p role="status">{t('morvikUpdate.backupDone')}</p>}
          {exportState.state === 'failed' && (
            <p role="alert" className="zuno-text-danger">
              {t('morvikUpdate.backupFailed', { error: exportState.error })}
            </p>
          )}
          <p>
            <small>{t('morvikUpdate.manualHint')}</small>
          </p>
        </section>
      )}
      <dl className="zuno-fw-page__versions">
        <dt>{t('morvikUpdate.device')}</dt>
        <dd className={controller ? '' : 'zuno-text-warning'}>
          {!controller
            ? t('morvikUpdate.disconnected')
            : mcu !== null
              ? t('app.morvikFw.connectedMcu', { v: `${mcu} (${mcuVersionToDotted(mcu) ?? '?'})` })
              : t('morvikUpdate.connected')}
        </dd>
        {release.state !== 'idle' && (
          <>
            <dt>{t('morvikUpdate.release')}</dt>
            <dd>
              {release.state === 'checking' && t('morvikUpdate.checking')}
              {release.state === 'available' && (
                <>
                  {t('morvikUpdate.updateAvailable', { v: release.version })}{' '}
                  <button
                    type="button"
                    disabled={loadingRelease || phase === 'flashing'}
                    onClick={() => void takeRelease()}
                  >
                    {loadingRelease ? t('morvikUpdate.loading') : t('morvikFw.takeRelease', { v: release.version })}
                  </button>
                </>
              )}
              {release.state === 'error' && t('morvikUpdate.checkFailed')}
              {release.state === 'none' && t('morvikUpdate.upToDate')}
            </dd>
          </>
        )}
        <dt>{t('morvikUpdate.image')}</dt>
        <dd className={image ? '' : 'zuno-text-warning'}>
          {image
            ? `${image.name} · ${image.bytes.length} B · ${chunks} × ${MORVIK_CHUNK_BYTES} B`
            : t('morvikUpdate.noImage')}
        </dd>
        {image && (
          <dd>
            <code data-testid="morvik-fw-sha256">{t('app.firmware.image.sha256', { hash: image.sha256 })}</code>
            <br />
            <span className={image.release.kind === 'listed' ? '' : 'zuno-text-warning'}>
              {t(releaseListText(image.release).key, releaseListText(image.release).params)}
            </span>
          </dd>
        )}
        {phase === 'flashing' && (
          <>
            <dt>{t('morvikUpdate.progress')}</dt>
            <dd>
              <progress max={1} value={progress} /> {Math.round(progress * 100)}%
            </dd>
          </>
        )}
      </dl>
      {phase === 'flashing' && <p>{t('morvikUpdate.inFlight')}</p>}
      {phase === 'flashing' && closeRefused && <p role="alert">{t('app.firmware.closeRefused')}</p>}
      {phase === 'done' && (
        <section role="status">
          <p>{t('morvikUpdate.done')}</p>
          {lights.pendingRestore && <p>{t('morvikUpdate.restorePending')}</p>}
          {lights.restored && lights.restored.written.length > 0 && (
            <p>{t('morvikUpdate.restoreDone', { list: lights.restored.written.join(', ') })}</p>
          )}
          {lights.restored && lights.restored.failed.length > 0 && (
            <p className="zuno-text-warning">
              {t('morvikUpdate.restoreFailed', { list: lights.restored.failed.map((f) => f.item).join(', ') })}
            </p>
          )}
        </section>
      )}
      {phase === 'error' && error && (
        <p role="alert" className="zuno-text-danger">
          {error}
        </p>
      )}
      <input
        ref={fileInput}
        type="file"
        accept=".bin,.rom,.zip"
        hidden
        data-testid="morvik-fw-file"
        onChange={(e) => {
          void pick(e.target.files?.[0]);
          e.target.value = '';
        }}
      />
      <footer className="zuno-fw-page__actions">
        {phase === 'flashing' ? (
          <button type="button" onClick={() => controller?.abortBootloaderUpdate()}>
            {t('morvikUpdate.abort')}
          </button>
        ) : (
          <>
            <button type="button" onClick={back}>
              {t('firmware.back')}
            </button>
            <button type="button" onClick={() => fileInput.current?.click()}>
              {t('morvikUpdate.pick')}
            </button>
            <button
              type="button"
              disabled={!controller || !image || phase !== 'idle'}
              onClick={() => setPhase('confirm')}
            >
              {t('morvikUpdate.flash')}
            </button>
          </>
        )}
      </footer>
      {phase === 'confirm' && image && (
        <Modal
          title={t('morvikUpdate.confirmTitle')}
          closeLabel={t('app.firmware.cancel')}
          onClose={() => setPhase('idle')}
        >
          <p>
            {t('morvikUpdate.confirmBody', {
              file: image.name || '—',
              bytes: image.bytes.length,
              chunks,
              current: mcu ?? t('morvikUpdate.unknown'),
            })}
          </p>
          <p>
            <code>{t('app.firmware.image.sha256', { hash: image.sha256 })}</code>
          </p>
          {image.release.kind !== 'listed' && <p className="zuno-text-danger">{t('app.morvikFw.unlistedWarning')}</p>}
          <p className="zuno-text-warning">{t('morvikUpdate.confirmWarning')}</p>
          <div className="zuno-modal__foot">
            <button type="button" onClick={() => setPhase('idle')}>
              {t('app.firmware.cancel')}
            </button>
            <button type="button" onClick={() => void flash()}>
              {t('morvikUpdate.confirmGo')}
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}
