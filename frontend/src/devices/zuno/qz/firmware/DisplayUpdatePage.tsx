/**
 * The display firmware update of the QZ remote-control panel: pick an image
 * (or take the cached release), confirm, and flash it through the amplifier
 * while the amplifier's link is held exclusively and the window stays open.
 * Every way it ends says in what state it left the display.
 */
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { formatBytes, normalizeRcFirmwareVersion } from '@/firmware';
import { useEngineEvents } from '@/sessions';
import { Modal, useFormatFixed } from '@/ui';
import { DisplayOTAError } from '@/devices/zuno/qz/remote/displayOta';
import { OtaStatus } from '@/devices/zuno/qz/protocol/constants';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import {
  useDisplayUpdate,
  type DisplayRunEnd,
  type DisplayUpdateEngine,
  type LoadCachedDisplayImage,
} from './useDisplayUpdate';
import '@/firmware/firmwareUpdate.css';

export {
  DISPLAY_BULK_LABEL,
  type DisplayRunEnd,
  type DisplayUpdateEngine,
  type DisplayUpdatePhase,
} from './useDisplayUpdate';

const BOOTLOADER_CAP = 0x80000000;
const REFUSALS = new Set<number>([OtaStatus.CrcMismatch, OtaStatus.VerifyFail, OtaStatus.InvalidSize]);

const isAbort = (e: unknown) => (e as Error)?.name === 'AbortError';
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The panel's firmware version, dotted: six digits as three pairs, or the engine's dotted form as it stands. */
export function panelFirmwareVersion(text: string): string | null {
  return normalizeRcFirmwareVersion(text) ?? (/^\d+\.\d+\.\d+$/.test(text) ? text : null);
}

/**
 * The end of a failed or cancelled run: `inBootloader` once the display
 * answered from its bootloader, `written` once the image transfer began (the
 * application slot may be erased from then on).
 */
export function runEnd(error: unknown, progress: { inBootloader: boolean; written: boolean }): DisplayRunEnd {
  const message = isAbort(error) ? null : messageOf(error);
  const status = error instanceof DisplayOTAError ? error.status : undefined;
  let stateKey: string;
  if (progress.written) {
    stateKey = isAbort(error)
      ? 'app.displayUpdate.state.cancelledInBootloader'
      : status !== undefined && REFUSALS.has(status)
        ? 'app.displayUpdate.state.refused'
        : 'app.displayUpdate.state.interrupted';
  } else if (progress.inBootloader) {
    stateKey = 'app.displayUpdate.state.unchangedInBootloader';
  } else {
    stateKey =
      message && /timeout/.test(message) ? 'app.displayUpdate.state.noAnswer' : 'app.displayUpdate.state.unchanged';
  }
  return { kind: isAbort(error) ? 'cancelled' : 'failed', message, stateKey };
}

export interface DisplayUpdatePageProps {
  /** Tests pass an engine over a simulated amplifier. */
  engine?: DisplayUpdateEngine | null;
  /** Where the cached release comes from. */
  loadCached?: LoadCachedDisplayImage;
}

export default function DisplayUpdatePage({ engine: injected, loadCached }: DisplayUpdatePageProps) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const navigate = useNavigate();
  const shared = useQzEngine() as unknown as DisplayUpdateEngine | null;
  const engine = injected === undefined ? shared : injected;
  useEngineEvents(engine, ['connected', 'rcState']);
  const state = engine?.getState() ?? null;
  const ampConnected = !!state?.connected;
  const rc = state?.rc ?? null;
  const panelBootloader = !!rc?.connected && (rc.fwVersion.startsWith('BL') || (rc.caps & BOOTLOADER_CAP) !== 0);
  const version = rc?.connected && !panelBootloader ? panelFirmwareVersion(rc.fwVersion) : null;
  const run = useDisplayUpdate(engine, { currentVersion: version, loadCached, runEnd });
  const { phase, image, fileError, progress, end, busy, cancelling, closeRefused } = run;
  const [confirming, setConfirming] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const flash = () => {
    setConfirming(false);
    void run.flash();
  };
  const pickFile = run.pickFile;

  const canFlash = !!image && ampConnected && !busy;
  const percent = Math.floor(progress * 100);

  return (
    <div className="zuno-fw-page zuno-display-update">
      <header className="zuno-fw-page__head">
        <span className="zuno-fw-page__kicker">{t('displayFirmware.title')}</span>
        <h1>{t('app.displayUpdate.heading')}</h1>
      </header>

      <section className="zuno-fw-page__device" aria-label={t('displayFirmware.title')}>
        <strong className={ampConnected ? '' : 'zuno-text-warning'} data-testid="display-amp">
          {ampConnected ? t('displayFirmware.dspConnected') : t('displayFirmware.dspNotConnected')}
        </strong>
        {ampConnected && (
          <p data-testid="display-panel">
            {!rc?.connected
              ? t('app.displayUpdate.panelMissing')
              : panelBootloader
                ? t('app.displayUpdate.panelBootloader')
                : version
                  ? t('app.displayUpdate.panelVersion', { version })
                  : null}
          </p>
        )}
      </section>

      <section className="zuno-fw-page__image" aria-label={t('displayFirmware.file')}>
        <h2 className="zuno-fw-page__kicker">{t('displayFirmware.file')}</h2>
        <input
          ref={fileInput}
          type="file"
          accept=".bin,.zip"
          hidden
          data-testid="display-file"
          onChange={(e) => {
            void pickFile(e.target.files?.[0]);
            e.target.value = '';
          }}
        />
        <button type="button" disabled={busy} onClick={() => fileInput.current?.click()}>
          {t('displayFirmware.selectFile')}
        </button>
        {image && (
          <span className="zuno-fw-page__label" data-testid="display-image">
            {image.archive && image.archive !== image.name
              ? t('app.displayUpdate.fileInner', {
                  name: image.name,
                  archive: image.archive,
                  size: formatBytes(image.bytes.length, fixed),
                })
              : t('app.displayUpdate.fileLine', { name: image.name, size: formatBytes(image.bytes.length, fixed) })}
          </span>
        )}
        {image?.cached && (
          <p>
            {t('displayFirmware.cachedStableReady', {
              channel: image.cached.channel === 'stable' ? 'Stable' : image.cached.channel,
              version: image.cached.version,
            })}
          </p>
        )}
        {fileError && (
          <p role="alert" className="zuno-text-danger">
            {fileError}
          </p>
        )}
      </section>

      {busy && (
        <section className="zuno-fw-page__progress" aria-live="polite">
          <p>{phase === 'entering_bl' ? t('displayFirmware.enteringBootloader') : t('displayFirmware.flashing')}</p>
          {phase === 'flashing' ? (
            <>
              <progress max={100} value={percent} />
              <span data-testid="display-percent">{t('app.displayUpdate.percent', { percent })}</span>
            </>
          ) : (
            <span className="zuno-fw-page__spinner" role="progressbar" aria-busy="true" />
          )}
          <button type="button" disabled={cancelling} onClick={run.cancel}>
            {cancelling ? t('app.displayUpdate.cancelling') : t('app.displayUpdate.cancel')}
          </button>
          {closeRefused && <p role="alert">{t('app.displayUpdate.closeRefused')}</p>}
        </section>
      )}

      {!busy && end && (
        <section
          className={`zuno-fw-page__result${end.kind === 'success' ? '' : ' zuno-fw-page__result--error'}`}
          role={end.kind === 'success' ? 'status' : 'alert'}
        >
          <strong>
            {end.kind === 'success'
              ? t('displayFirmware.success')
              : end.kind === 'cancelled'
                ? t('app.displayUpdate.cancelled')
                : t('app.displayUpdate.failed')}
          </strong>
          {end.message && <pre>{end.message}</pre>}
          {end.stateKey && <p>{t(end.stateKey)}</p>}
        </section>
      )}

      <footer className="zuno-fw-page__actions">
        <button type="button" disabled={busy} onClick={() => navigate('/app')}>
          {t('displayFirmware.back')}
        </button>
        <button
          type="button"
          className="zuno-fw-page__flash"
          disabled={!canFlash}
          title={
            !image ? t('app.displayUpdate.noImage') : !ampConnected ? t('displayFirmware.dspNotConnected') : undefined
          }
          onClick={() => setConfirming(true)}
        >
          {t('displayFirmware.flash')}
        </button>
      </footer>

      {confirming && (
        <Modal
          title={t('displayFirmware.confirmTitle')}
          closeLabel={t('app.displayUpdate.cancel')}
          onClose={() => setConfirming(false)}
        >
          <p>{t('displayFirmware.confirmMsg')}</p>
          <div className="zuno-modal__foot">
            <button type="button" autoFocus onClick={() => setConfirming(false)}>
              {t('app.displayUpdate.cancel')}
            </button>
            <button type="button" className="zuno-danger" onClick={() => void flash()}>
              {t('displayFirmware.confirmYes')}
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}
