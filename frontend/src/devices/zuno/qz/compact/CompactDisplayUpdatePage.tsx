/**
 * The compact display update page: the remote panel's display firmware,
 * flashed through the amplifier. The image is a picked file or the newest
 * release of the build channel (already cached, or fetched with GET LATEST);
 * the flash holds the amplifier's link, the flash lock and the window open,
 * shows its phase and progress, and can be cancelled.
 */
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { BackButton, Button, CompactModal, KeyValueList, NavBar, PageFrame, Section, useFlashLock } from '@/compact';
import { DeviceFamily } from '@/catalog';
import { formatBytes, type LoadedImage } from '@/firmware';
import { useEngineEvents, useFamilyEngine } from '@/sessions';
import { useFormatFixed } from '@/ui';
import { panelFirmwareVersion, runEnd } from '@/devices/zuno/qz/firmware/DisplayUpdatePage';
import { useDisplayUpdate, type DisplayUpdateEngine } from '@/devices/zuno/qz/firmware/useDisplayUpdate';
import {
  DISPLAY_CHANNEL_NAME,
  displayFirmwareLine,
  isPanelBootloader,
  useDisplayFirmwareCheck,
} from '@/devices/zuno/qz/pages/remote/panelHooks';
import { checkDisplayFirmwareHere, fetchLatestDisplayRelease, loadCachedDisplayRelease } from './displayReleases';
import './rcPanel.css';

export default function CompactDisplayUpdatePage({ engine: injected }: { engine?: DisplayUpdateEngine | null }) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const navigate = useNavigate();
  const shared = useFamilyEngine(DeviceFamily.QZ) as unknown as DisplayUpdateEngine | null;
  const engine = injected === undefined ? shared : injected;
  useEngineEvents(engine, ['connected', 'rcState']);
  const state = engine?.getState() ?? null;
  const ampConnected = !!state?.connected;
  const rc = state?.rc ?? null;
  const bootloader = !!rc?.connected && isPanelBootloader(rc);
  const version = rc?.connected && !bootloader ? panelFirmwareVersion(rc.fwVersion) : null;
  const [announce, setAnnounce] = useState<string | null>(null);
  const onCachedChosen = useCallback(
    (image: LoadedImage) =>
      setAnnounce(t('displayFirmware.cachedStableReady', { channel: DISPLAY_CHANNEL_NAME, version: image.version })),
    [t],
  );
  const run = useDisplayUpdate(engine, {
    currentVersion: version,
    loadCached: loadCachedDisplayRelease,
    runEnd,
    onCachedChosen,
  });
  const { phase, image, busy, end } = run;
  useFlashLock(busy);
  const fw = useDisplayFirmwareCheck(version, !!rc?.connected && !bootloader, checkDisplayFirmwareHere);
  const fwLine = displayFirmwareLine(t, fw, {
    connected: !!rc?.connected,
    bootloader,
    version: version ?? '',
  });
  const [confirming, setConfirming] = useState(false);
  const [download, setDownload] = useState<{ loading: boolean; error: string | null }>({
    loading: false,
    error: null,
  });
  const fileInput = useRef<HTMLInputElement>(null);

  const getLatest = async () => {
    setDownload({ loading: true, error: null });
    setAnnounce(null);
    try {
      const loaded = await fetchLatestDisplayRelease();
      if (!loaded) setDownload({ loading: false, error: t('app.mobile.displayUpdate.nonePublished') });
      else {
        // A flash started meanwhile keeps its image.
        run.takeRelease(loaded);
        setDownload({ loading: false, error: null });
      }
    } catch (error) {
      setDownload({
        loading: false,
        error: t('app.mobile.displayUpdate.downloadFailed', {
          msg: error instanceof Error ? error.message : String(error),
        }),
      });
    }
  };

  const panelLine = !rc?.connected
    ? t('mobile.display.rcMissing')
    : bootloader
      ? t('mobile.display.statusBootloader')
      : version
        ? t('mobile.display.rcFirmware', { version })
        : '—';
  const lock = download.loading
    ? t('mobile.display.lockLoading')
    : !ampConnected
      ? t('mobile.display.lockNoAmp')
      : !image
        ? t('mobile.display.lockNoFile')
        : null;
  const percent = Math.floor(run.progress * 100);
  const phaseText = {
    idle: t('mobile.common.idle'),
    entering_bl: t('displayFirmware.enteringBootloader'),
    flashing: t('displayFirmware.flashing'),
    success: t('displayFirmware.success'),
    error: t('mobile.common.error'),
  }[phase];
  const fileName = image ? (image.archive ?? image.name) : null;

  return (
    <PageFrame
      nav={
        <NavBar
          title={t('displayFirmware.title')}
          left={busy ? <span className="nav-spacer" /> : <BackButton to="/rc" />}
        />
      }
      className="page-display-update"
    >
      <div className="tab-body" data-display-phase={phase}>
        <Section title={t('displayFirmware.file')}>
          <KeyValueList
            rows={[
              { key: 'file', label: t('app.mobile.displayUpdate.file'), value: fileName ?? '—' },
              ...(image && image.archive && image.archive !== image.name
                ? [{ key: 'image', label: t('app.mobile.displayUpdate.image'), value: image.name }]
                : []),
              {
                key: 'size',
                label: t('app.mobile.displayUpdate.firmware'),
                value: image ? formatBytes(image.bytes.length, (v, d) => fixed(v, d)) : '—',
              },
            ]}
          />
          <input
            ref={fileInput}
            type="file"
            accept=".bin,.zip"
            hidden
            data-display-file
            onChange={(e) => {
              setAnnounce(null);
              void run.pickFile(e.target.files?.[0]);
              e.target.value = '';
            }}
          />
          <div className="du-actions">
            <Button disabled={busy} onClick={() => fileInput.current?.click()}>
              {image ? t('app.mobile.displayUpdate.changeFile') : t('displayFirmware.selectFile')}
            </Button>
            <Button disabled={busy || download.loading} onClick={() => void getLatest()}>
              {download.loading ? t('app.mobile.displayUpdate.downloading') : t('app.mobile.displayUpdate.getLatest')}
            </Button>
          </div>
          {announce && image?.cached && <p className="note">{announce}</p>}
          {download.error && (
            <p className="write-failure" role="alert">
              {download.error}
            </p>
          )}
          {run.fileError && (
            <p className="write-failure" role="alert">
              {run.fileError}
            </p>
          )}
        </Section>

        <Section title={t('mobile.display.connection')}>
          <KeyValueList
            rows={[
              {
                key: 'amp',
                label: t('app.mobile.displayUpdate.amp'),
                value: ampConnected ? t('mobile.display.connected') : t('mobile.display.notConnected'),
              },
              { key: 'panel', label: t('mobile.display.rcPanel'), value: panelLine },
            ]}
          />
          {!ampConnected && <p className="note">{t('mobile.display.connectAmpFirst')}</p>}
          {fwLine && <p className="note">{fwLine}</p>}
        </Section>

        <Section title={t('app.mobile.displayUpdate.progress')}>
          <KeyValueList rows={[{ key: 'phase', label: t('app.mobile.displayUpdate.phase'), value: phaseText }]} />
          {(phase === 'flashing' || phase === 'success') && (
            <div className="du-progress">
              <progress max={100} value={percent} />
              <span data-display-percent>{t('app.displayUpdate.percent', { percent })}</span>
            </div>
          )}
          {busy && (
            <Button variant="danger" disabled={run.cancelling} onClick={run.cancel}>
              {run.cancelling ? t('app.displayUpdate.cancelling') : t('app.displayUpdate.cancel')}
            </Button>
          )}
          {busy && run.closeRefused && <p role="alert">{t('app.displayUpdate.closeRefused')}</p>}
          {!busy && end && end.kind !== 'success' && (
            <div className="write-failure" role="alert" data-display-end={end.kind}>
              <strong>
                {end.kind === 'cancelled' ? t('app.displayUpdate.cancelled') : t('app.displayUpdate.failed')}
              </strong>
              {end.message && <p>{end.message}</p>}
              {end.stateKey && <p>{t(end.stateKey)}</p>}
            </div>
          )}
        </Section>

        <div className="du-actions">
          <Button variant="ghost" disabled={busy} onClick={() => navigate('/rc')}>
            {t('mobile.common.back')}
          </Button>
          <Button variant="primary" disabled={busy || lock !== null} onClick={() => setConfirming(true)}>
            {t('displayFirmware.flash')}
          </Button>
        </div>
        {!busy && lock && <p className="note">{lock}</p>}
      </div>
      {confirming && (
        <CompactModal
          role="alertdialog"
          title={t('displayFirmware.confirmTitle')}
          body={t('displayFirmware.confirmMsg')}
          onClose={() => setConfirming(false)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setConfirming(false)}>
                {t('app.displayUpdate.cancel')}
              </Button>
              <Button
                variant="danger"
                onClick={() => {
                  setConfirming(false);
                  void run.flash();
                }}
              >
                {t('displayFirmware.confirmYes')}
              </Button>
            </>
          }
        />
      )}
    </PageFrame>
  );
}
