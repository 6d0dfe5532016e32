/**
 * The remote firmware sheet of the compact update page (operator mode): the
 * QZ releases of one channel for the amplifier's model from the web view's
 * firmware cache, one USE per release (a cached one is loaded, any other is
 * downloaded first), handed back to the page, which then closes the sheet.
 */
import { useTranslation } from 'react-i18next';
import { Button, CompactModal } from '@/compact';
import {
  CHANNELS,
  firmwareGuiCompatibility,
  formatBytes,
  isCachedVersionUsable,
  webFirmwareCache,
  type FirmwareManifestEntry,
} from '@/firmware';
import { useFormatFixed } from '@/ui';
import { entrySize } from '@/devices/zuno/qz/firmware/RemoteFirmwarePanel';
import type { RemoteSelection } from '@/devices/zuno/qz/firmware/RemoteFirmwarePanel';
import { pickQzFirmwareManifestModel, qzFirmwareModelFromDeviceName } from '@/devices/zuno/qz/firmware/releases';
import {
  remotePanelSourceFor,
  useRemoteCatalogue,
  type RemotePanelSource,
} from '@/devices/zuno/qz/firmware/remoteCatalogue';

export const webRemotePanelSource: RemotePanelSource = remotePanelSourceFor(webFirmwareCache);

/** Channel names on the sheet: capitals, the legacy dev list named so. */
export const sheetChannelLabel = (channel: string, legacy: string): string =>
  channel === 'dev' ? legacy : channel.toUpperCase();

export function RemoteFirmwareSheet({
  open,
  onClose,
  onSelected,
  isFlashing,
  deviceName,
  source = webRemotePanelSource,
}: {
  open: boolean;
  onClose(): void;
  onSelected(selection: RemoteSelection): void;
  isFlashing: boolean;
  deviceName: string | null;
  source?: RemotePanelSource;
}) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const c = useRemoteCatalogue({
    open,
    ops: source,
    deviceName,
    isFlashing,
    onSelected: (selection) => {
      onSelected(selection);
      onClose();
    },
  });
  if (!open) return null;

  const legacy = t('mobile.remote.legacyDev');
  const bytes = (n: number) => formatBytes(n, (v, d) => fixed(v, d));
  const hasModel =
    !c.manifest ||
    Object.keys(c.manifest.models ?? {}).length === 0 ||
    pickQzFirmwareManifestModel(c.manifest, qzFirmwareModelFromDeviceName(deviceName)) !== null;
  const phaseLabel = c.working
    ? c.phase === 'bundle'
      ? t('app.mobile.remoteFw.phase.bundle')
      : c.phase === 'firmware'
        ? t('mobile.remote.downloadingFirmware')
        : c.phase === 'bootloader'
          ? t('app.mobile.remoteFw.phase.bootloader')
          : t('mobile.remote.loadingCached')
    : null;
  const use = (entry: FirmwareManifestEntry) =>
    c.isCached(entry.version) ? void c.takeCached(c.model, c.listed, entry.version) : void c.download(entry, true);
  const close = () => !c.locked && onClose();

  return (
    <CompactModal
      title={t('firmware.remoteTitle')}
      className="remote-fw-sheet"
      onClose={close}
      dismissable={!c.locked}
      actions={
        <>
          <Button variant="ghost" disabled={c.locked} onClick={close}>
            {t('mobile.common.close')}
          </Button>
          <Button disabled={c.locked || c.loading} onClick={() => void c.refresh()}>
            {t('firmware.refresh')}
          </Button>
        </>
      }
    >
      <p className="note" data-remote-source>
        {c.loading && !c.manifest
          ? t('firmware.remoteLoading')
          : c.origin === 'cache'
            ? t('firmware.remoteOffline')
            : c.origin === 'remote'
              ? t('firmware.remoteOnline')
              : ''}
      </p>
      {phaseLabel && <p className="note">{phaseLabel}</p>}
      {c.manifestError && (
        <p className="write-failure" role="alert">
          {t('firmware.remoteManifestError')}: {c.manifestError}
        </p>
      )}
      {c.actionError && (
        <p className="write-failure" role="alert">
          {c.actionError}
        </p>
      )}
      <div className="pills" role="group" aria-label={t('app.mobile.remoteFw.channel')}>
        {CHANNELS.map((ch) => (
          <Button
            key={ch}
            size="small"
            selected={c.channel === ch}
            disabled={c.locked}
            onClick={() => c.setChannel(ch)}
          >
            {sheetChannelLabel(ch, legacy)}
          </Button>
        ))}
      </div>
      {c.listed !== c.channel && <p className="note">{t('mobile.remote.showingLegacyDev')}</p>}
      {!hasModel ? (
        <p className="note">{t('mobile.remote.noModel')}</p>
      ) : (
        <>
          <h3>{t('mobile.remote.versions', { count: c.versions.length })}</h3>
          {c.versions.map((entry) => {
            const compat = firmwareGuiCompatibility(entry);
            const line = [
              entry.releasedAt,
              bytes(entrySize(entry)),
              entry.protocolVersion !== undefined ? `proto ${entry.protocolVersion}` : null,
              c.isCached(entry.version) ? t('firmware.remoteCached') : null,
            ]
              .filter(Boolean)
              .join(' · ');
            return (
              <div key={entry.version} className="panel remote-fw-card" data-version={entry.version}>
                <strong>v{entry.version}</strong>
                <small>{line}</small>
                {!compat.compatible && <p className="write-failure">{compat.message}</p>}
                {entry.notes && <p className="note">{entry.notes}</p>}
                <Button size="small" disabled={c.locked || !compat.compatible} onClick={() => use(entry)}>
                  {c.working === entry.version ? '…' : t('firmware.remoteUse')}
                </Button>
              </div>
            );
          })}
        </>
      )}
      <h3>
        {t('firmware.remoteCachedTitle')} · <small>{t('app.firmware.remote.availableOffline')}</small>
      </h3>
      {c.cached
        .filter((g) => g.model.startsWith('QZ_'))
        .map((g) => (
          <div key={`${g.model}/${g.channel}/${g.version}`} className="panel remote-fw-card" data-cached={g.version}>
            <strong>v{g.version}</strong>
            <small>
              {[g.model.replace(/_/g, ' '), sheetChannelLabel(g.channel, legacy), bytes(g.totalSize)].join(' · ')}
            </small>
            {isCachedVersionUsable(g) && (
              <Button size="small" disabled={c.locked} onClick={() => void c.takeCached(g.model, g.channel, g.version)}>
                {t('firmware.remoteUse')}
              </Button>
            )}
            <Button
              size="small"
              variant="danger"
              disabled={c.locked}
              aria-label={t('firmware.remoteDelete')}
              onClick={() => void c.remove(g)}
            >
              ✕
            </Button>
          </div>
        ))}
    </CompactModal>
  );
}
