/**
 * The notices of the page head while a device is open: another tuner on the
 * amplifier, refused or failed saves, the family's background failures,
 * firmware below the floor, and dropped chain devices.
 */
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { compareVersions } from '@/catalog';
import type { FamilyPlugin } from '@/sessions';
import {
  deferredRestoreText,
  presetAbortText,
  presetSaveReasonText,
  retryDeferredInputRestore,
  useDeferredInputRestore,
  useChainSlaveDropNotice,
  useDroppedPairsNotice,
  useHeldUnmuteNotice,
  useMuteRestoreNotice,
  useOnPresetSaveFailed,
  useOnPresetWorkAborted,
  usePairLinkNotice,
  usePartnerFailureNotice,
  type PresetAbortNotice,
  useEngineEvents,
  useEndpoint,
  useFamilyEngine,
} from '@/sessions';
import { Button } from '@/compact/controls/buttons';
import { usbCapablePlatform } from '@/compact/native/plugins';
import { useCompactUi } from '@/compact/state/uiStore';
import { pluginOfSlug, useConnectedEndpoints } from '../familyOf';
import { firmwareNotices } from './firmwareNotice';

export const BANNER_MS = 6000;

/** A text shown for 6 s after each engine event of the given name; the timer restarts with each event. */
function useTimedEvent(
  plugin: FamilyPlugin | undefined,
  event: string,
  text: (payload: unknown) => string,
): string | null {
  const engine = useFamilyEngine(plugin?.key ?? 0);
  const [shown, setShown] = useState<string | null>(null);
  useEffect(() => {
    if (!engine || !plugin) return undefined;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const on = engine.on as (e: string, l: (p?: unknown) => void) => () => void;
    const stop = on.call(engine, event, (payload?: unknown) => {
      setShown(text(payload));
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => setShown(null), BANNER_MS);
    });
    return () => {
      stop();
      if (timer) clearTimeout(timer);
    };
    // The text function is read at event time.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [engine, plugin, event]);
  return shown;
}

function SaveRefusedBanner({ plugin }: { plugin: FamilyPlugin }) {
  const { t } = useTranslation();
  const text = useTimedEvent(plugin, 'peerHostBlocked', (payload) => {
    const peers = (payload as { peers?: unknown } | null)?.peers;
    const names = Array.isArray(peers) && peers.length ? peers.join(', ') : t('mobile.factoryReset.peerUnknown');
    return t('hostPeers.saveRefused', { peers: names });
  });
  return text ? (
    <div className="banner is-warn" role="status">
      {text}
    </div>
  ) : null;
}

/** A notice with its dismiss: the message, then "· OK" (or a cross for lists). */
function DismissBanner({ message, dismiss }: { message: string; dismiss(): void }) {
  const { t } = useTranslation();
  return (
    <button type="button" className="banner is-info" onClick={dismiss}>
      {message} · {t('mobile.common.ok')}
    </button>
  );
}

function SharedNotices() {
  const { t } = useTranslation();
  const translate = (key: string, params?: Record<string, unknown>) => t(key, params ?? {});
  const pairLink = usePairLinkNotice(translate);
  const partner = usePartnerFailureNotice(translate);
  const dropped = useDroppedPairsNotice(translate);
  const held = useHeldUnmuteNotice(translate);
  const chain = useChainSlaveDropNotice(translate);
  const muteRestore = useMuteRestoreNotice(translate);
  return (
    <>
      {pairLink && <DismissBanner {...pairLink} />}
      {partner && <DismissBanner {...partner} />}
      {dropped && <DismissBanner {...dropped} />}
      {muteRestore && <DismissBanner {...muteRestore} />}
      {held && (
        <div className="banner is-warn" role="status">
          {held}
        </div>
      )}
      {chain && (
        <div className="banner is-warn" role="status">
          <div>
            {chain.messages.map((m) => (
              <div key={m}>{m}</div>
            ))}
          </div>
          <button type="button" className="banner-x" aria-label={t('mobile.common.close')} onClick={chain.dismiss}>
            ×
          </button>
        </div>
      )}
    </>
  );
}

/** Failed preset saves (6 s) and aborted preset work (until tapped) of the open engines. */
function PresetNotices() {
  const { t } = useTranslation();
  const endpoint = useEndpoint();
  const [saveFailed, setSaveFailed] = useState<string | null>(null);
  const [aborted, setAborted] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const translate = useCallback((key: string, params?: Record<string, unknown>) => t(key, params ?? {}), [t]);
  const onSaveFailed = useCallback(
    (failure: { slot: number; reason: string }) => {
      setSaveFailed(
        t('presetSave.failed', { slot: failure.slot + 1, reason: presetSaveReasonText(failure.reason, translate) }),
      );
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setSaveFailed(null), BANNER_MS);
    },
    [t, translate],
  );
  const onAborted = useCallback(
    (notice: PresetAbortNotice) => setAborted(presetAbortText(notice, translate)),
    [translate],
  );
  useOnPresetSaveFailed(endpoint.engine, onSaveFailed);
  useOnPresetWorkAborted(endpoint.engine, onAborted);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return (
    <>
      {saveFailed && (
        <div className="banner is-bad" role="alert">
          {saveFailed}
        </div>
      )}
      {aborted && (
        <button type="button" className="banner is-warn" onClick={() => setAborted(null)}>
          {aborted}
        </button>
      )}
    </>
  );
}

interface FloorNode {
  name: string;
  fw: string;
  required: string | null;
  belowMin: boolean;
}

/** The endpoints whose firmware is below the minimum (or below a known newer stable release). */
function useFloorNodes(plugin: FamilyPlugin | undefined): { nodes: FloorNode[]; min: string } {
  const endpoints = useConnectedEndpoints();
  const min = plugin?.firmware?.limits?.minVersion ?? '';
  const nodes: FloorNode[] = [];
  if (!plugin || !min) return { nodes, min };
  for (const endpoint of endpoints) {
    if (endpoint.family !== plugin.key || !endpoint.engine) continue;
    const evidence = plugin.engine.featureEvidence?.(endpoint.engine);
    const fw = evidence?.firmwareVersion;
    if (!fw) continue;
    const refusal = plugin.firmware?.refusals?.last();
    const stable =
      refusal?.kind === 'stable' && refusal.required && compareVersions(refusal.required, min) >= 0
        ? refusal.required
        : null;
    const belowMin = compareVersions(fw, min) < 0;
    if (belowMin || (stable && compareVersions(fw, stable) < 0)) {
      nodes.push({ name: endpoint.displayName, fw, required: stable, belowMin });
    }
  }
  return { nodes, min };
}

function FirmwareFloorBanner({ plugin }: { plugin: FamilyPlugin }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { nodes, min } = useFloorNodes(plugin);
  if (nodes.length === 0) return null;
  const anyBelow = nodes.some((n) => n.belowMin);
  const lines = nodes
    .map((n) =>
      n.belowMin || !n.required
        ? t('mobile.fwFloor.bannerNode', { name: n.name, fw: n.fw })
        : t('mobile.fwFloor.bannerNodeStable', { name: n.name, fw: n.fw, required: n.required }),
    )
    .join(' · ');
  return (
    <div className="banner is-bad" role="alert">
      <div>
        <strong>{t(anyBelow ? 'mobile.fwFloor.bannerTitle' : 'mobile.fwFloor.bannerTitleStable')}</strong>
        <div>{anyBelow ? t('mobile.fwFloor.bannerNodes', { nodes: lines, min }) : lines}</div>
        {!usbCapablePlatform() && <div>{t('mobile.launcher.updateElsewhere')}</div>}
      </div>
      {usbCapablePlatform() && (
        <Button size="small" variant="warn" onClick={() => navigate('/mcu-update?reason=update-required')}>
          {t('mobile.fwNotice.action')}
        </Button>
      )}
    </div>
  );
}

/** Another tuner on the amplifier: a short line that expands on tap. */
function PeerHostBanner({ plugin }: { plugin: FamilyPlugin }) {
  const { t } = useTranslation();
  const endpoint = useEndpoint();
  const [open, setOpen] = useState(false);
  useEngineEvents(endpoint.engine, plugin.compact?.liveEvents);
  const peers = endpoint.engine ? (plugin.compact?.peerHosts?.(endpoint.engine) ?? null) : null;
  if (!peers) return null;
  return (
    <button type="button" className="banner is-warn" aria-expanded={open} onClick={() => setOpen(!open)}>
      {open
        ? t('hostPeers.banner', { peers: peers.length ? peers.join(', ') : t('mobile.factoryReset.peerUnknown') })
        : t('mobile.hostPeers.short')}
    </button>
  );
}

/** A measurement's temporary input state that could not be put back, with the retry. */
function InputRestoreBanner() {
  const { t } = useTranslation();
  const endpoint = useEndpoint();
  const engine = (endpoint.engine ?? {}) as Parameters<typeof useDeferredInputRestore>[0];
  const view = useDeferredInputRestore(engine);
  if (!view || !endpoint.engine) return null;
  return (
    <div className="banner is-warn" role="status">
      <div>{deferredRestoreText(view, (k, p) => t(k, p ?? {}))}</div>
      <Button
        size="small"
        variant="warn"
        disabled={view.busy}
        onClick={() => void retryDeferredInputRestore(engine).catch(() => undefined)}
      >
        {view.busy ? t('app.mobile.inputRestore.running') : t('app.mobile.inputRestore.now')}
      </Button>
    </div>
  );
}

/** "Firmware update ready": a newer image waits in the cache for this amplifier. */
function FirmwareReadyNotice({ plugin }: { plugin: FamilyPlugin }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { link } = useCompactUi();
  const endpoint = useEndpoint();
  useEngineEvents(endpoint.engine, ['connected', 'stateLoaded']);
  useSyncExternalStore(firmwareNotices.subscribe, firmwareNotices.version, firmwareNotices.version);
  const notice = plugin.compact?.firmwareNotice;
  const engine = endpoint.engine;
  const key = notice && engine && link && link !== 'demo' ? notice.deviceKey(engine) : null;
  useEffect(() => {
    if (key && notice && engine) firmwareNotices.request(key, () => notice.check(engine));
  }, [key, notice, engine]);
  const ready = firmwareNotices.shown(key);
  if (!ready) return null;
  const usb = usbCapablePlatform();
  return (
    <div className="banner is-info" role="status">
      <div>
        <strong>{t('mobile.fwNotice.title')}</strong>
        <div>
          {t(usb ? 'mobile.fwNotice.body' : 'mobile.fwNotice.bodyElsewhere', {
            channel: ready.channel,
            version: ready.version,
          })}
        </div>
      </div>
      <Button size="small" onClick={() => navigate('/mcu-update')}>
        {t('mobile.fwNotice.action')}
      </Button>
      <button
        type="button"
        className="banner-x"
        aria-label={t('mobile.fwNotice.dismiss')}
        onClick={() => firmwareNotices.dismiss(ready.key)}
      >
        ×
      </button>
    </div>
  );
}

/** The banners; `hideMaster` pages (full-height tools) still show them, only the master bar goes. */
export function HeadBanners(_props: { hideMaster: boolean }) {
  const { family, connection } = useCompactUi();
  const { pathname } = useLocation();
  const plugin = pluginOfSlug(family);
  if (!plugin || connection !== 'connected') return null;
  return (
    <div className="banners">
      <PeerHostBanner plugin={plugin} />
      <SaveRefusedBanner plugin={plugin} />
      {pathname !== '/mcu-update' && <FirmwareFloorBanner plugin={plugin} />}
      <PresetNotices />
      <SharedNotices />
      <InputRestoreBanner />
      {pathname !== '/mcu-update' && pathname !== '/wizard' && <FirmwareReadyNotice plugin={plugin} />}
    </div>
  );
}
