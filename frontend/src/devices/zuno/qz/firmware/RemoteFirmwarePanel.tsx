/**
 * The remote firmware panel of the desktop update page (operator mode): the
 * QZ releases of one channel for the amplifier's model, downloaded into the
 * firmware cache and handed back to the page; nothing is flashed here.
 */
import { useTranslation } from 'react-i18next';
import { getModelSpec, DeviceModel } from '@/catalog';
import { Modal, useFormatFixed } from '@/ui';
import './remoteFirmwarePanel.css';
import {
  CHANNELS,
  firmwareGuiCompatibility,
  formatBytes,
  isCachedVersionUsable,
  type FirmwareManifestEntry,
  type RemoteFirmwareManifest,
} from '@/firmware';
import { hostRemotePanelSource, useRemoteCatalogue, type RemotePanelSource } from './remoteCatalogue';

export { hostRemotePanelSource, panelModel, type RemotePanelSource } from './remoteCatalogue';

export interface RemoteSelection {
  firmware: Uint8Array;
  bootloader: Uint8Array | null;
  label: string;
  model: string;
  channel: string;
  version: string;
  meta: { source: 'remote-cache' };
}

/** An entry's size: its bundle's, else firmware plus bootloader. */
export const entrySize = (e: FirmwareManifestEntry): number =>
  e.bundle?.size ?? (e.firmware?.size ?? 0) + (e.bootloader?.size ?? 0);

/** The model's name as the panel shows it. */
export function modelName(manifest: RemoteFirmwareManifest | null, key: string): string {
  const display = manifest?.models?.[key]?.displayName;
  if (display) return display;
  const spaced = key.replace(/_/g, ' ');
  const known = Object.values(DeviceModel).some(
    (m) => typeof m === 'number' && getModelSpec(m).name.toLowerCase() === spaced.toLowerCase(),
  );
  return known ? spaced : key;
}

interface Props {
  open: boolean;
  onClose(): void;
  onSelected(selection: RemoteSelection): void;
  isFlashing: boolean;
  deviceName: string | null;
  source?: RemotePanelSource;
}

export function RemoteFirmwarePanel({ open, onClose, onSelected, isFlashing, deviceName, source }: Props) {
  const { t, i18n } = useTranslation();
  const fixed = useFormatFixed();
  const catalogue = useRemoteCatalogue({
    open,
    ops: source ?? hostRemotePanelSource,
    deviceName,
    isFlashing,
    onSelected,
  });
  const { manifest, origin, fetchedAt, manifestError, loading, cached, channel, setChannel, working, phase } =
    catalogue;
  const { actionError, locked, model, listed, versions, isCached, refresh, takeCached, download, remove } = catalogue;
  if (!open) return null;

  const channelLabel = (c: string) =>
    c === 'dev' ? t('app.firmware.remote.channelLegacy') : c.charAt(0).toUpperCase() + c.slice(1);

  const when = (epochMs: number, withDate: boolean) =>
    new Intl.DateTimeFormat(
      i18n.language,
      withDate ? { dateStyle: 'short', timeStyle: 'short' } : { timeStyle: 'short' },
    ).format(new Date(epochMs));
  const downloadingLabel =
    phase === 'bundle'
      ? t('firmware.remoteDownloadingZip')
      : phase === 'bootloader'
        ? t('firmware.remoteDownloadingBl')
        : t('firmware.remoteDownloading');

  const close = () => {
    if (!locked) onClose();
  };

  return (
    <Modal
      title={t('firmware.remoteTitle')}
      closeLabel={t('app.firmware.remote.close')}
      onClose={close}
      className="zuno-fw-remote"
    >
      {origin && (
        <span className={`zuno-fw-remote__badge is-${origin}`}>
          {origin === 'cache' ? t('firmware.remoteOffline') : t('firmware.remoteOnline')}
        </span>
      )}
      <div className="zuno-fw-remote__bar">
        <select value={channel} disabled={locked} onChange={(e) => setChannel(e.target.value)}>
          {CHANNELS.map((c) => (
            <option key={c} value={c}>
              {channelLabel(c)}
            </option>
          ))}
        </select>
        <button
          type="button"
          disabled={locked || loading}
          title={t('firmware.remoteRefreshHint')}
          onClick={() => void refresh()}
        >
          {loading ? t('firmware.refreshing') : t('firmware.refresh')}
        </button>
      </div>
      {manifestError && (
        <p role="alert" className="zuno-text-danger">
          {t('firmware.remoteManifestError')}: {manifestError}
        </p>
      )}
      {actionError && (
        <p role="alert" className="zuno-text-danger">
          {actionError}
        </p>
      )}

      <h3>
        {t('firmware.remoteAvailable')}{' '}
        <small>
          {origin === 'remote' && fetchedAt !== null
            ? t('firmware.remoteFetchedAt', { when: when(fetchedAt, false) })
            : origin === 'cache'
              ? t('app.firmware.remote.cachedCopy')
              : ''}
        </small>
      </h3>
      {!manifest && !manifestError && <p>{t('firmware.remoteLoading')}</p>}
      {manifest && versions.length === 0 && <p>{t('firmware.remoteEmptyPp', { channel: channelLabel(listed) })}</p>}
      <ul className="zuno-fw-remote__list">
        {versions.map((entry) => {
          const compat = firmwareGuiCompatibility(entry);
          const inCache = isCached(entry.version);
          const off = locked || !compat.compatible;
          return (
            <li key={entry.version} data-version={entry.version}>
              <strong>v{entry.version}</strong> {entry.releasedAt && <span>{entry.releasedAt}</span>}{' '}
              <span>{formatBytes(entrySize(entry), fixed)}</span>
              {entry.bundle && <span className="zuno-chip">{t('firmware.remoteIsBundle')}</span>}
              {!entry.bundle && entry.bootloader && (
                <span className="zuno-chip">{t('firmware.remoteHasBootloader')}</span>
              )}
              {inCache && <span className="zuno-chip">{t('firmware.remoteCached')}</span>}
              {!compat.compatible && (
                <span className="zuno-chip zuno-text-warning">{t('firmware.remoteGuiUpdateRequired')}</span>
              )}
              {entry.notes && <p>{entry.notes}</p>}
              {!compat.compatible && <p className="zuno-text-warning">{compat.message}</p>}
              {inCache ? (
                <>
                  <button type="button" disabled={off} onClick={() => void takeCached(model, listed, entry.version)}>
                    {t('firmware.remoteUse')}
                  </button>
                  <button
                    type="button"
                    disabled={off}
                    title={t('firmware.remoteReDownload')}
                    aria-label={t('firmware.remoteReDownload')}
                    onClick={() => void download(entry, true)}
                  >
                    ↻
                  </button>
                </>
              ) : (
                <button type="button" disabled={off} onClick={() => void download(entry, false)}>
                  {working === entry.version ? downloadingLabel : t('firmware.remoteDownload')}
                </button>
              )}
            </li>
          );
        })}
      </ul>

      <h3>
        {t('firmware.remoteCachedTitle')} <small>{t('app.firmware.remote.availableOffline')}</small>
      </h3>
      {cached.length === 0 ? (
        <p>{t('firmware.remoteNoCache')}</p>
      ) : (
        <ul className="zuno-fw-remote__list">
          {cached.map((g) => (
            <li key={`${g.model}/${g.channel}/${g.version}`}>
              <strong>v{g.version}</strong> <span>{modelName(manifest, g.model)}</span>{' '}
              <span>{channelLabel(g.channel)}</span> <span>{formatBytes(g.totalSize, fixed)}</span>
              {g.hasBundle ? (
                <span className="zuno-chip">{t('firmware.remoteIsBundle')}</span>
              ) : (
                g.hasBootloader && <span className="zuno-chip">{t('firmware.remoteHasBootloader')}</span>
              )}
              <span>
                {t('firmware.remoteCachedAt', {
                  when: g.cachedAtEpochSecs > 0 ? when(g.cachedAtEpochSecs * 1000, true) : '—',
                })}
              </span>
              {isCachedVersionUsable(g) && (
                <button type="button" disabled={locked} onClick={() => void takeCached(g.model, g.channel, g.version)}>
                  {t('firmware.remoteUse')}
                </button>
              )}
              <button
                type="button"
                disabled={locked}
                title={t('firmware.remoteDelete')}
                aria-label={t('firmware.remoteDelete')}
                onClick={() => void remove(g)}
              >
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      <footer className="zuno-fw-remote__foot">
        <p>{t('firmware.remoteFooterHint')}</p>
        <button type="button" disabled={locked} onClick={close}>
          {t('app.firmware.remote.closeButton')}
        </button>
      </footer>
    </Modal>
  );
}
