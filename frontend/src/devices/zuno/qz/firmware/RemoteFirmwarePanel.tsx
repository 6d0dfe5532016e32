/**
 * The remote firmware panel of the desktop update page (operator mode): the
 * QZ releases of one channel for the amplifier's model, downloaded into the
 * firmware cache and handed back to the page; nothing is flashed here.
 */
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getModelSpec, DeviceModel } from '@/catalog';
import { Modal } from '@/ui';
import './remoteFirmwarePanel.css';
import {
  CHANNELS,
  compareDottedVersion,
  deleteCachedVersion,
  downloadVersion,
  firmwareGuiCompatibility,
  formatBytes,
  groupCachedByVersion,
  isCachedVersionUsable,
  listCachedFirmwares,
  loadCachedRemoteFirmwareManifest,
  loadRemoteFirmwareManifest,
  resolveManifestChannel,
  versionsForChannel,
  type CachedFirmwareEntry,
  type CachedVersionGroup,
  type DownloadProgress,
  type FirmwareManifestEntry,
  type ManifestLoadResult,
  type RemoteFirmwareManifest,
} from '@/firmware';
import {
  QZ_MANIFEST_MODELS,
  loadCachedVersion,
  qzFirmwareLabel,
  qzFirmwareModelFromDeviceName,
  type LoadedQzFirmware,
} from './releases';

/** The cache and catalogue operations the panel uses; tests pass fakes. */
export interface RemotePanelSource {
  loadCachedManifest(): Promise<RemoteFirmwareManifest | null>;
  loadRemoteManifest(): Promise<ManifestLoadResult>;
  listCached(): Promise<CachedFirmwareEntry[]>;
  download(
    manifest: RemoteFirmwareManifest,
    model: string,
    channel: string,
    entry: FirmwareManifestEntry,
    onProgress: DownloadProgress,
  ): Promise<unknown>;
  loadCached(model: string, channel: string, version: string): Promise<LoadedQzFirmware>;
  deleteCached(model: string, channel: string, version: string): Promise<void>;
}

export const hostRemotePanelSource: RemotePanelSource = {
  loadCachedManifest: loadCachedRemoteFirmwareManifest,
  loadRemoteManifest: loadRemoteFirmwareManifest,
  listCached: listCachedFirmwares,
  download: downloadVersion,
  loadCached: (model, channel, version) => loadCachedVersion(model, channel, version),
  deleteCached: deleteCachedVersion,
};

export interface RemoteSelection {
  firmware: Uint8Array;
  bootloader: Uint8Array | null;
  label: string;
  model: string;
  channel: string;
  version: string;
  meta: { source: 'remote-cache' };
}

/** The manifest model the panel lists for a device name. */
export function panelModel(manifest: RemoteFirmwareManifest | null, deviceName: string | null): string {
  const own = qzFirmwareModelFromDeviceName(deviceName);
  const models = manifest?.models ?? {};
  if (Object.keys(models).length === 0) return own ?? 'QZ_GRAND';
  if (own && models[own]) return own;
  return QZ_MANIFEST_MODELS.find((m) => models[m]) ?? own ?? 'QZ_GRAND';
}

/** An entry's size: its bundle's, else firmware plus bootloader. */
const entrySize = (e: FirmwareManifestEntry): number =>
  e.bundle?.size ?? (e.firmware?.size ?? 0) + (e.bootloader?.size ?? 0);

/** The model's name as the panel shows it. */
function modelName(manifest: RemoteFirmwareManifest | null, key: string): string {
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

type Phase = 'bundle' | 'firmware' | 'bootloader' | null;

export function RemoteFirmwarePanel({ open, onClose, onSelected, isFlashing, deviceName, source }: Props) {
  const { t, i18n } = useTranslation();
  const ops = source ?? hostRemotePanelSource;
  const [manifest, setManifest] = useState<RemoteFirmwareManifest | null>(null);
  const [origin, setOrigin] = useState<'remote' | 'cache' | null>(null);
  const [fetchedAt, setFetchedAt] = useState<number | null>(null);
  const [manifestError, setManifestError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [cached, setCached] = useState<CachedVersionGroup[]>([]);
  const [channel, setChannel] = useState<string>('stable');
  const [working, setWorking] = useState<string | null>(null);
  const [phase, setPhase] = useState<Phase>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const locked = isFlashing || working !== null;

  const reloadCached = useCallback(async () => {
    try {
      setCached(groupCachedByVersion(await ops.listCached()));
    } catch {
      setCached([]);
    }
  }, [ops]);

  const fetchRemote = useCallback(
    async (fallback: RemoteFirmwareManifest | null) => {
      try {
        const result = await ops.loadRemoteManifest();
        setManifest(result.manifest);
        setOrigin(result.source);
        setFetchedAt(result.fetchedAt);
        setManifestError(null);
      } catch (error) {
        if (fallback) setOrigin('cache');
        else setManifestError(error instanceof Error ? error.message : String(error));
      }
    },
    [ops],
  );

  useEffect(() => {
    if (!open) return;
    let alive = true;
    setActionError(null);
    setWorking(null);
    setLoading(true);
    void (async () => {
      const cachedManifest = await ops.loadCachedManifest().catch(() => null);
      if (!alive) return;
      if (cachedManifest) {
        setManifest(cachedManifest);
        setOrigin('cache');
      }
      await fetchRemote(cachedManifest);
      if (alive) await reloadCached();
      if (alive) setLoading(false);
    })();
    return () => {
      alive = false;
    };
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!open) return null;

  const model = panelModel(manifest, deviceName);
  const record = manifest?.models?.[model];
  const listed = resolveManifestChannel(record, channel);
  const versions = [...versionsForChannel(record, channel)].sort((a, b) => compareDottedVersion(b.version, a.version));
  const channelLabel = (c: string) =>
    c === 'dev' ? t('firmware.remote.channelLegacy') : c.charAt(0).toUpperCase() + c.slice(1);
  const isCached = (version: string) =>
    cached.some((g) => g.model === model && g.channel === listed && g.version === version && isCachedVersionUsable(g));

  const refresh = async () => {
    setLoading(true);
    setManifestError(null);
    try {
      const result = await ops.loadRemoteManifest();
      setManifest(result.manifest);
      setOrigin(result.source);
      setFetchedAt(result.fetchedAt);
    } catch (error) {
      setManifestError(error instanceof Error ? error.message : String(error));
    }
    await reloadCached();
    setLoading(false);
  };

  const takeCached = async (m: string, c: string, version: string) => {
    setWorking(version);
    try {
      const loaded = await ops.loadCached(m, c, version);
      setWorking(null);
      onSelected({
        firmware: loaded.firmware,
        bootloader: loaded.bootloader,
        label: qzFirmwareLabel(m, version),
        model: m,
        channel: c,
        version,
        meta: { source: 'remote-cache' },
      });
    } catch (error) {
      setActionError(error instanceof Error ? error.message : String(error));
      setWorking(null);
    }
  };

  const download = async (entry: FirmwareManifestEntry, thenUse: boolean) => {
    if (!manifest) return;
    setWorking(entry.version);
    setActionError(null);
    try {
      await ops.download(manifest, model, listed, entry, (kind, done) => setPhase(done ? null : kind));
      await reloadCached();
      setPhase(null);
      if (thenUse) return void (await takeCached(model, listed, entry.version));
    } catch (error) {
      setActionError(error instanceof Error ? error.message : String(error));
    }
    setPhase(null);
    setWorking(null);
  };

  const remove = async (g: CachedVersionGroup) => {
    try {
      await ops.deleteCached(g.model, g.channel, g.version);
    } catch (error) {
      setActionError(error instanceof Error ? error.message : String(error));
    }
    await reloadCached();
  };

  const when = (epochMs: number, withDate: boolean) =>
    new Intl.DateTimeFormat(
      i18n.language,
      withDate ? { dateStyle: 'short', timeStyle: 'short' } : { timeStyle: 'short' },
    ).format(new Date(epochMs));
  const downloadingLabel =
    phase === 'bundle'
      ? t('firmware.remote.downloadingBundle')
      : phase === 'bootloader'
        ? t('firmware.remote.downloadingBootloader')
        : t('firmware.remote.downloading');

  const close = () => {
    if (!locked) onClose();
  };

  return (
    <Modal
      title={t('firmware.remote.title')}
      closeLabel={t('firmware.remote.close')}
      onClose={close}
      className="zuno-fw-remote"
    >
      {origin && (
        <span className={`zuno-fw-remote__badge is-${origin}`}>
          {origin === 'cache' ? t('firmware.remote.offline') : t('firmware.remote.online')}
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
          title={t('firmware.remote.refreshTip')}
          onClick={() => void refresh()}
        >
          {loading ? t('firmware.remote.refreshing') : t('firmware.remote.refresh')}
        </button>
      </div>
      {manifestError && (
        <p role="alert" className="zuno-text-danger">
          {t('firmware.remote.manifestError')}: {manifestError}
        </p>
      )}
      {actionError && (
        <p role="alert" className="zuno-text-danger">
          {actionError}
        </p>
      )}

      <h3>
        {t('firmware.remote.available')}{' '}
        <small>
          {origin === 'remote' && fetchedAt !== null
            ? t('firmware.remote.fetched', { when: when(fetchedAt, false) })
            : origin === 'cache'
              ? t('firmware.remote.cachedCopy')
              : ''}
        </small>
      </h3>
      {!manifest && !manifestError && <p>{t('firmware.remote.loadingManifest')}</p>}
      {manifest && versions.length === 0 && (
        <p>{t('firmware.remote.noneOnChannel', { channel: channelLabel(listed) })}</p>
      )}
      <ul className="zuno-fw-remote__list">
        {versions.map((entry) => {
          const compat = firmwareGuiCompatibility(entry);
          const inCache = isCached(entry.version);
          const off = locked || !compat.compatible;
          return (
            <li key={entry.version} data-version={entry.version}>
              <strong>v{entry.version}</strong> {entry.releasedAt && <span>{entry.releasedAt}</span>}{' '}
              <span>{formatBytes(entrySize(entry))}</span>
              {entry.bundle && <span className="zuno-chip">{t('firmware.remote.zipBundle')}</span>}
              {!entry.bundle && entry.bootloader && (
                <span className="zuno-chip">{t('firmware.remote.plusBootloader')}</span>
              )}
              {inCache && <span className="zuno-chip">{t('firmware.remote.cached')}</span>}
              {!compat.compatible && (
                <span className="zuno-chip zuno-text-warning">{t('firmware.remote.guiUpdateRequired')}</span>
              )}
              {entry.notes && <p>{entry.notes}</p>}
              {!compat.compatible && <p className="zuno-text-warning">{compat.message}</p>}
              {inCache ? (
                <>
                  <button type="button" disabled={off} onClick={() => void takeCached(model, listed, entry.version)}>
                    {t('firmware.remote.use')}
                  </button>
                  <button
                    type="button"
                    disabled={off}
                    title={t('firmware.remote.redownload')}
                    aria-label={t('firmware.remote.redownload')}
                    onClick={() => void download(entry, true)}
                  >
                    ↻
                  </button>
                </>
              ) : (
                <button type="button" disabled={off} onClick={() => void download(entry, false)}>
                  {working === entry.version ? downloadingLabel : t('firmware.remote.download')}
                </button>
              )}
            </li>
          );
        })}
      </ul>

      <h3>
        {t('firmware.remote.cachedTitle')} <small>{t('firmware.remote.availableOffline')}</small>
      </h3>
      {cached.length === 0 ? (
        <p>{t('firmware.remote.noneCached')}</p>
      ) : (
        <ul className="zuno-fw-remote__list">
          {cached.map((g) => (
            <li key={`${g.model}/${g.channel}/${g.version}`}>
              <strong>v{g.version}</strong> <span>{modelName(manifest, g.model)}</span>{' '}
              <span>{channelLabel(g.channel)}</span> <span>{formatBytes(g.totalSize)}</span>
              {g.hasBundle ? (
                <span className="zuno-chip">{t('firmware.remote.zipBundle')}</span>
              ) : (
                g.hasBootloader && <span className="zuno-chip">{t('firmware.remote.plusBootloader')}</span>
              )}
              <span>
                {t('firmware.remote.cachedAt', {
                  when: g.cachedAtEpochSecs > 0 ? when(g.cachedAtEpochSecs * 1000, true) : '—',
                })}
              </span>
              {isCachedVersionUsable(g) && (
                <button type="button" disabled={locked} onClick={() => void takeCached(g.model, g.channel, g.version)}>
                  {t('firmware.remote.use')}
                </button>
              )}
              <button
                type="button"
                disabled={locked}
                title={t('firmware.remote.delete')}
                aria-label={t('firmware.remote.delete')}
                onClick={() => void remove(g)}
              >
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      <footer className="zuno-fw-remote__foot">
        <p>{t('firmware.remote.footer')}</p>
        <button type="button" disabled={locked} onClick={close}>
          {t('firmware.remote.closeButton')}
        </button>
      </footer>
    </Modal>
  );
}
