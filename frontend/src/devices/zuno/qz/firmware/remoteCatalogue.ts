/**
 * The remote firmware catalogue as the update pages browse it (the desktop
 * panel and the compact sheet): the manifest (the cached copy at once, then
 * the live one), the releases of one channel for the amplifier's model, the
 * cached versions, and downloading, using and deleting a release. A load
 * that a newer opening or refresh has overtaken is dropped.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  compareDottedVersion,
  downloadRelease,
  groupCachedByVersion,
  hostFirmwareCache,
  isCachedVersionUsable,
  loadCachedManifest,
  loadFullManifest,
  resolveManifestChannel,
  versionsForChannel,
  type CachedArtifactKind,
  type CachedFirmwareEntry,
  type CachedVersionGroup,
  type DownloadProgress,
  type FirmwareCacheStorage,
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
import type { RemoteSelection } from './RemoteFirmwarePanel';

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

/** The catalogue operations over one firmware cache. */
export const remotePanelSourceFor = (cache: FirmwareCacheStorage): RemotePanelSource => ({
  loadCachedManifest: () => loadCachedManifest(cache),
  loadRemoteManifest: () => loadFullManifest(cache),
  listCached: () => cache.list(),
  download: (manifest, model, channel, entry, onProgress) =>
    downloadRelease(cache, manifest, model, channel, entry, onProgress),
  loadCached: (model, channel, version) => loadCachedVersion(model, channel, version, cache),
  deleteCached: (model, channel, version) => cache.deleteVersion(model, channel, version),
});

export const hostRemotePanelSource: RemotePanelSource = remotePanelSourceFor(hostFirmwareCache);

/** The manifest model the panel lists for a device name. */
export function panelModel(manifest: RemoteFirmwareManifest | null, deviceName: string | null): string {
  const own = qzFirmwareModelFromDeviceName(deviceName);
  const models = manifest?.models ?? {};
  if (Object.keys(models).length === 0) return own ?? 'QZ_GRAND';
  if (own && models[own]) return own;
  return QZ_MANIFEST_MODELS.find((m) => models[m]) ?? own ?? 'QZ_GRAND';
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useRemoteCatalogue({
  open,
  ops,
  deviceName,
  isFlashing,
  onSelected,
}: {
  open: boolean;
  ops: RemotePanelSource;
  deviceName: string | null;
  isFlashing: boolean;
  onSelected(selection: RemoteSelection): void;
}) {
  const [manifest, setManifest] = useState<RemoteFirmwareManifest | null>(null);
  const [origin, setOrigin] = useState<'remote' | 'cache' | null>(null);
  const [fetchedAt, setFetchedAt] = useState<number | null>(null);
  const [manifestError, setManifestError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [cached, setCached] = useState<CachedVersionGroup[]>([]);
  const [channel, setChannel] = useState<string>('stable');
  const [working, setWorking] = useState<string | null>(null);
  const [phase, setPhase] = useState<CachedArtifactKind | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  /** Counts openings and refreshes; a load answers only while it is the newest. */
  const generation = useRef(0);
  const locked = isFlashing || working !== null;

  const reloadCached = useCallback(
    async (gen: number) => {
      let groups: CachedVersionGroup[] = [];
      try {
        groups = groupCachedByVersion(await ops.listCached());
      } catch {
        groups = [];
      }
      if (gen === generation.current) setCached(groups);
    },
    [ops],
  );

  const fetchRemote = useCallback(
    async (gen: number, fallback: RemoteFirmwareManifest | null, showError: boolean) => {
      try {
        const result = await ops.loadRemoteManifest();
        if (gen !== generation.current) return;
        setManifest(result.manifest);
        setOrigin(result.source);
        setFetchedAt(result.fetchedAt);
        setManifestError(null);
      } catch (error) {
        if (gen !== generation.current) return;
        if (fallback && !showError) setOrigin('cache');
        else setManifestError(messageOf(error));
      }
    },
    [ops],
  );

  useEffect(() => {
    if (!open) return undefined;
    const gen = ++generation.current;
    setActionError(null);
    setWorking(null);
    setLoading(true);
    void (async () => {
      const cachedManifest = await ops.loadCachedManifest().catch(() => null);
      if (gen !== generation.current) return;
      if (cachedManifest) {
        setManifest(cachedManifest);
        setOrigin('cache');
      }
      await fetchRemote(gen, cachedManifest, false);
      await reloadCached(gen);
      if (gen === generation.current) setLoading(false);
    })();
    const counter = generation;
    return () => {
      counter.current++;
    };
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps -- one load per opening

  const model = panelModel(manifest, deviceName);
  const record = manifest?.models?.[model];
  const listed = resolveManifestChannel(record, channel);
  const versions = [...versionsForChannel(record, channel)].sort((a, b) => compareDottedVersion(b.version, a.version));
  const isCached = (version: string) =>
    cached.some((g) => g.model === model && g.channel === listed && g.version === version && isCachedVersionUsable(g));

  const refresh = async () => {
    const gen = ++generation.current;
    setLoading(true);
    setManifestError(null);
    await fetchRemote(gen, manifest, true);
    await reloadCached(gen);
    if (gen === generation.current) setLoading(false);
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
      return true;
    } catch (error) {
      setActionError(messageOf(error));
      setWorking(null);
      return false;
    }
  };

  const download = async (entry: FirmwareManifestEntry, thenUse: boolean) => {
    if (!manifest) return;
    setWorking(entry.version);
    setActionError(null);
    try {
      await ops.download(manifest, model, listed, entry, (kind, done) => setPhase(done ? null : kind));
      await reloadCached(generation.current);
      setPhase(null);
      if (thenUse) return void (await takeCached(model, listed, entry.version));
    } catch (error) {
      setActionError(messageOf(error));
    }
    setPhase(null);
    setWorking(null);
  };

  const remove = async (g: CachedVersionGroup) => {
    try {
      await ops.deleteCached(g.model, g.channel, g.version);
    } catch (error) {
      setActionError(messageOf(error));
    }
    await reloadCached(generation.current);
  };

  return {
    manifest,
    origin,
    fetchedAt,
    manifestError,
    loading,
    cached,
    channel,
    setChannel,
    working,
    phase,
    actionError,
    locked,
    model,
    listed,
    versions,
    isCached,
    refresh,
    takeCached,
    download,
    remove,
  };
}
