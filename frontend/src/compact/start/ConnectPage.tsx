/**
 * The manual connect page: a family, a transport (demo, or the family's
 * links), the device or address, CONNECT and DISCONNECT, and the status of
 * the open device. A family app may hand it a reduced form (its own family
 * list with hints, a default family, a scan that ends by itself).
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { getConnectionService } from '@/desktop';
import { isGuiDevMode } from '@/firmware';
import { CONNECTION_EVENTS, type DeviceInfo } from '@/platform';
import { getFamilyPlugins, useDeviceInfo, type CompactConnectVariant, type FamilyPlugin } from '@/sessions';
import { Button, KeyValueList, PillGroup, Section } from '@/compact/controls/buttons';
import { CompactModal } from '@/compact/controls/Modal';
import { BackButton, NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import {
  nativeRegistry,
  nativePlatform,
  usbCapablePlatform,
  type NativeUsbSerialDevice,
} from '@/compact/native/plugins';
import { useCompactUi, type CompactLink } from '@/compact/state/uiStore';
import { compactTransport } from '@/compact/transport/compactTransport';
import type { CompactConnectRequest } from '@/compact/transport/transport';
import { accessPointOf } from './accessPoint';
import { compactDemoCards, IssueLines, opensFully } from './LauncherPage';
import { issueOfError, signalBars, type RowIssue } from './launcherModel';
import { pageStorage } from '@/compact/state/preferences';

const MAX_BLE_ROWS = 10;

/** The Wi-Fi port field: digits give the number, anything else 0. */
export const portOf = (text: string): number => (/^\d+$/.test(text.trim()) ? Number(text.trim()) : 0);

const TRANSPORT_KEYS: Record<string, string> = {
  usb: 'mobile.glossary.linkUsb',
  ble: 'mobile.glossary.linkBluetooth',
  wifi: 'mobile.glossary.linkWifi',
};

/** The families the page offers: the variant's list in its order, else every family the compact UI opens. */
function offeredFamilies(variant: CompactConnectVariant | undefined, dev: boolean, connected: string | null) {
  const all = getFamilyPlugins().filter(
    (p) => p.descriptor.mobileTransports.length > 0 && (opensFully(p) || dev || connected === p.descriptor.slug),
  );
  if (!variant) return all;
  return variant.families.flatMap(({ slug }) => all.filter((p) => p.descriptor.slug === slug));
}

/** Real transports of a family this platform can use (USB only where the native USB plug-in exists). */
const realTransports = (plugin: FamilyPlugin | undefined): CompactLink[] =>
  (plugin?.descriptor.mobileTransports ?? []).filter((m) => m !== 'usb' || usbCapablePlatform());

function SignalBars({ rssi }: { rssi: number | undefined }) {
  const { t } = useTranslation();
  const bars = signalBars(rssi);
  return (
    <span className="signal-bars" data-bars={bars} role="img" aria-label={t('app.mobile.connect.signal', { n: bars })}>
      {[1, 2, 3, 4].map((n) => (
        <i key={n} className={n <= bars ? 'is-on' : undefined} />
      ))}
    </span>
  );
}

export default function ConnectPage({ variant }: { variant?: CompactConnectVariant }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const ui = useCompactUi();
  const info = useDeviceInfo() as { brand?: string; name?: string; firmware?: string } | null;
  const dev = isGuiDevMode();
  const families = offeredFamilies(variant, dev, ui.family);
  const hintKey = (slug: string) => variant?.families.find((f) => f.slug === slug)?.hintKey;
  const [familySlug, setFamilySlug] = useState<string>(
    ui.family ?? variant?.defaultFamily ?? families[0]?.descriptor.slug ?? '',
  );
  const plugin: FamilyPlugin | undefined = families.find((p) => p.descriptor.slug === familySlug);
  const offered = realTransports(plugin);
  const linkOpen = ui.connection !== 'disconnected';
  /** The first link: the open one, else (reduced form) Bluetooth, else the first real one, else demo. */
  const firstLink = (links: CompactLink[]): CompactLink =>
    (variant && links.includes('ble') ? 'ble' : links[0]) ?? 'demo';
  const initial = (): CompactLink => {
    const keep = variant ? linkOpen : true;
    if (keep && ui.link && (ui.link === 'demo' || offered.includes(ui.link as never))) return ui.link;
    return firstLink(offered);
  };
  const [mode, setMode] = useState<CompactLink>(initial);
  const [demoId, setDemoId] = useState<string | null>(null);
  const [bleRows, setBleRows] = useState<DeviceInfo[]>([]);
  const [bleId, setBleId] = useState<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const [usb, setUsb] = useState<NativeUsbSerialDevice[] | null>(null);
  const [usbError, setUsbError] = useState(false);
  const [usbId, setUsbId] = useState<number | null>(null);
  const endpoint = plugin?.connection.wifiEndpoint?.() ?? { host: '', port: 0 };
  const start = accessPointOf(pageStorage(), endpoint);
  const [host, setHost] = useState(start.host);
  const [portText, setPortText] = useState(String(start.port));
  const [message, setMessage] = useState<string | null>(null);
  const [failure, setFailure] = useState<RowIssue | null>(null);
  const [busy, setBusy] = useState(false);
  const demos = compactDemoCards(dev).filter((d) => d.plugin === plugin && (!variant || !d.card.chain));
  const scanTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clearScanTimer = () => {
    if (scanTimer.current !== null) clearTimeout(scanTimer.current);
    scanTimer.current = null;
  };
  useEffect(() => clearScanTimer, []);

  useEffect(() => {
    if (mode !== 'ble') return undefined;
    let stopped = false;
    let service: Awaited<ReturnType<typeof getConnectionService>> = null;
    const read = () =>
      void service
        ?.listDevices()
        .then((list) => !stopped && setBleRows(list))
        .catch(() => undefined);
    void getConnectionService().then((s) => {
      service = s;
      s?.on(CONNECTION_EVENTS.DEVICE_DISCOVERED, read);
    });
    return () => {
      stopped = true;
      service?.off(CONNECTION_EVENTS.DEVICE_DISCOVERED, read);
      void service?.stopBleScan().catch(() => undefined);
    };
  }, [mode]);

  const [refreshing, setRefreshing] = useState(false);
  const refreshUsb = async () => {
    const native = nativeRegistry().plugins.ZunoUsbSerial;
    setRefreshing(true);
    try {
      if (!native) throw new Error('absent');
      const list = (await native.list()).devices;
      setUsb(list);
      setUsbError(false);
      if (usbId !== null && !list.some((d) => d.deviceId === usbId)) setUsbId(null);
    } catch {
      setUsb(null);
      setUsbError(true);
    } finally {
      setRefreshing(false);
    }
  };
  const refreshUsbRef = useRef(refreshUsb);
  refreshUsbRef.current = refreshUsb;
  useEffect(() => {
    if (mode !== 'usb') return undefined;
    // Listed again on entering the USB transport and after every detach.
    void refreshUsbRef.current();
    let live = true;
    let detached: { remove(): void | Promise<void> } | undefined;
    void nativeRegistry()
      .plugins.ZunoUsbSerial?.addListener('detached', () => void refreshUsbRef.current())
      .then((h) => {
        if (live) detached = h;
        else void h.remove();
      });
    return () => {
      live = false;
      void detached?.remove();
    };
  }, [mode]);

  const grantUsb = async (deviceId: number) => {
    setMessage(null);
    const native = nativeRegistry().plugins.ZunoUsbSerial;
    try {
      const granted = native ? (await native.requestPermission({ deviceId })).granted : false;
      if (!granted) setMessage(t('mobile.connect.errUsbDeniedRetry'));
    } catch {
      setMessage(t('mobile.connect.errUsbDeniedRetry'));
    }
    await refreshUsb();
  };

  const toggleScan = async () => {
    const service = await getConnectionService();
    if (!service) {
      setMessage(t('mobile.launcher.probe.noBluetooth'));
      return;
    }
    try {
      if (scanning) {
        clearScanTimer();
        await service.stopBleScan();
        setScanning(false);
      } else {
        setScanning(true);
        await service.startBleScan({ acceptAll: showAll });
        if (variant) {
          clearScanTimer();
          scanTimer.current = setTimeout(() => {
            scanTimer.current = null;
            setScanning(false);
            void service.stopBleScan().catch(() => undefined);
          }, variant.scanLimitMs);
        }
      }
    } catch (e) {
      clearScanTimer();
      setScanning(false);
      setMessage(e instanceof Error ? e.message : String(e));
    }
  };

  const connect = async () => {
    setMessage(null);
    setFailure(null);
    if (!plugin) return;
    let request: CompactConnectRequest;
    const family = plugin.descriptor.slug;
    if (mode === 'ble') {
      if (!bleId) return setMessage(t('mobile.connect.errSelectBle'));
      request = { family, transport: 'ble', bleDeviceId: bleId };
    } else if (mode === 'usb') {
      if (usbId === null) return setMessage(t('mobile.connect.errSelectUsb'));
      const native = nativeRegistry().plugins.ZunoUsbSerial!;
      let { granted } = await native.hasPermission({ deviceId: usbId });
      if (!granted) granted = (await native.requestPermission({ deviceId: usbId })).granted;
      if (!granted) return setMessage(t('mobile.connect.errUsbDenied'));
      request = { family, transport: 'usb', usbDeviceId: String(usbId) };
    } else if (mode === 'wifi') {
      request = { family, transport: 'wifi', host, port: portOf(portText) };
    } else {
      const card = demos.find((d) => d.card.id === demoId) ?? demos[0];
      request = { family, transport: 'demo', demo: card?.card.connect };
    }
    setBusy(true);
    try {
      await compactTransport().connect(request);
      navigate('/home', { replace: true });
    } catch (e) {
      const issue = issueOfError(e, t('mobile.connect.connect'), plugin.firmware?.limits?.minVersion ?? '');
      if (plugin.compact?.tabBar) setFailure(issue);
      else setMessage(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };

  const connectedHere = ui.connection === 'connected' || ui.connection === 'reconnecting';
  // The reduced form keeps the order of discovery and shows the signal as bars.
  const sortedBle = variant
    ? bleRows
    : [...bleRows]
        .sort((a, b) => (typeof b.rssi === 'number' ? b.rssi : -200) - (typeof a.rssi === 'number' ? a.rssi : -200))
        .slice(0, MAX_BLE_ROWS);

  return (
    <PageFrame nav={<NavBar title={t('mobile.connect.title')} left={<BackButton to="/launcher" />} />} hideMaster>
      <Section title={t('mobile.connect.deviceFamily')}>
        <div className="family-list">
          {families.map((p) => (
            <Button
              key={p.descriptor.slug}
              fullWidth
              selected={p.descriptor.slug === familySlug}
              onClick={() => {
                setFamilySlug(p.descriptor.slug);
                setMode(firstLink(realTransports(p)));
              }}
            >
              <span>{p.descriptor.productName}</span>
              <small>
                {hintKey(p.descriptor.slug)
                  ? t(hintKey(p.descriptor.slug)!)
                  : opensFully(p)
                    ? p.descriptor.mobileTransports.map((m) => t(TRANSPORT_KEYS[m])).join(' / ')
                    : t('mobile.connect.usbOnly')}
              </small>
            </Button>
          ))}
        </div>
      </Section>
      <Section title={t('mobile.connect.transport')}>
        <PillGroup<CompactLink>
          value={mode}
          onChange={setMode}
          options={[
            { value: 'demo', label: 'DEMO' },
            ...(plugin?.descriptor.mobileTransports ?? []).map((m) => ({
              value: m as CompactLink,
              label: t(TRANSPORT_KEYS[m]).toUpperCase(),
              disabled: m === 'usb' && !usbCapablePlatform(),
              reason: t('app.mobile.native.unavailable'),
            })),
          ]}
        />
      </Section>
      {(plugin?.descriptor.mobileTransports ?? []).includes('usb') && !usbCapablePlatform() && (
        <p className="note">USB: {t('app.mobile.native.unavailable')}</p>
      )}
      {mode === 'demo' && demos.length > 0 && (
        <div className="demo-grid">
          {demos.map(({ card }) => (
            <Button
              key={card.id}
              selected={(demoId ?? demos[0].card.id) === card.id}
              onClick={() => setDemoId(card.id)}
            >
              <span>{card.label}</span>
              <small>{t('app.mobile.launcher.demoSpec', { in: card.inputs, out: card.outputs })}</small>
            </Button>
          ))}
        </div>
      )}
      {mode === 'ble' && (
        <Section
          title={t('mobile.connect.bleDevices')}
          actions={
            <div className="pills">
              <Button size="small" onClick={() => void toggleScan()}>
                {scanning ? t('mobile.connect.stopScan') : t('mobile.connect.startScan')}
              </Button>
              <Button size="small" selected={showAll} onClick={() => setShowAll(!showAll)}>
                {t('mobile.connect.showAll')}
              </Button>
            </div>
          }
        >
          {sortedBle.length === 0 ? (
            <p className="empty">{scanning ? t('mobile.connect.scanning') : t('mobile.connect.noBleYet')}</p>
          ) : (
            <ul className="device-list">
              {sortedBle.map((d) => (
                <li key={d.id}>
                  <Button fullWidth selected={bleId === d.id} onClick={() => setBleId(d.id)}>
                    {variant ? (
                      <>
                        <SignalBars rssi={typeof d.rssi === 'number' ? d.rssi : undefined} /> {d.name ?? d.id} · {d.id}
                        {typeof d.rssi === 'number' && ` · ${d.rssi} dBm`}
                      </>
                    ) : (
                      <>
                        {d.name ?? d.id} {typeof d.rssi === 'number' && `· ${d.rssi} dBm`}
                      </>
                    )}
                    {bleId === d.id && ` · ${t('mobile.common.selected')}`}
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </Section>
      )}
      {mode === 'usb' && (
        <Section
          title={t('mobile.connect.usbDevices')}
          actions={
            <Button size="small" disabled={refreshing} onClick={() => void refreshUsb()}>
              {t(refreshing ? 'mobile.connect.refreshing' : 'mobile.connect.refresh')}
            </Button>
          }
        >
          {usbError ? (
            <p className="empty">
              {nativePlatform() === 'android' && !variant
                ? t('mobile.connect.usbNotAvailableHere')
                : t('mobile.connect.usbUnsupported')}
              {nativePlatform() === 'ios' && !variant && ` ${t('mobile.connect.usbUseBluetooth')}`}
            </p>
          ) : usb && usb.length === 0 ? (
            <p className="empty">{t('mobile.connect.noUsbAttached')}</p>
          ) : (
            <ul className="device-list">
              {(usb ?? []).map((d) => (
                <li key={d.deviceId} className="usb-row">
                  <Button
                    fullWidth
                    selected={usbId === d.deviceId}
                    disabled={!d.hasPermission}
                    onClick={() => setUsbId(d.deviceId)}
                  >
                    {d.productName || d.manufacturer || 'USB'} · {d.driver}
                    {d.serial && ` · SN ${d.serial}`}
                  </Button>
                  {!d.hasPermission && (
                    <Button size="small" onClick={() => void grantUsb(d.deviceId)}>
                      {t('mobile.connect.grant')}
                    </Button>
                  )}
                </li>
              ))}
            </ul>
          )}
        </Section>
      )}
      {mode === 'wifi' && (
        <Section title={t('mobile.connect.tcpEndpoint')}>
          <label className="field">
            <span>{t('mobile.connect.host')}</span>
            <input value={host} onChange={(e) => setHost(e.target.value)} inputMode="decimal" />
          </label>
          <label className="field">
            <span>{t('mobile.connect.port')}</span>
            <input value={portText} onChange={(e) => setPortText(e.target.value)} inputMode="numeric" />
          </label>
          <p className="note">{t('mobile.connect.wifiHint')}</p>
        </Section>
      )}
      {message && (
        <p className="error-panel" role="alert">
          {message}
        </p>
      )}
      <div className="connect-actions">
        <Button
          variant="primary"
          size="large"
          fullWidth
          disabled={busy || connectedHere}
          onClick={() => void connect()}
        >
          {busy
            ? t('mobile.connect.connecting')
            : connectedHere
              ? t('mobile.connect.connected')
              : t('mobile.connect.connect')}
        </Button>
        {connectedHere && (
          <Button
            variant="ghost"
            fullWidth
            onClick={() =>
              void compactTransport()
                .disconnect()
                .then(() => variant && navigate('/launcher'))
            }
          >
            {t('mobile.connect.disconnect')}
          </Button>
        )}
      </div>
      {ui.connection !== 'disconnected' && (
        <Section title={t('mobile.connect.status')}>
          <KeyValueList
            rows={[
              { key: 'family', label: t('mobile.connect.family'), value: (ui.family ?? '').toUpperCase() },
              {
                key: 'device',
                label: t('mobile.connect.device'),
                value: info ? [info.brand, info.name].filter(Boolean).join(' · ') || '—' : '—',
              },
              { key: 'firmware', label: t('mobile.connect.firmware'), value: info?.firmware || '—' },
              {
                key: 'state',
                label: t('mobile.connect.state'),
                value:
                  ui.connection === 'connected'
                    ? t('mobile.connect.stateConnected')
                    : t('mobile.connect.stateConnecting'),
              },
            ]}
          />
        </Section>
      )}
      {failure && (
        <CompactModal
          title={t('mobile.connect.failedTitle')}
          onClose={() => setFailure(null)}
          actions={
            <Button variant="primary" onClick={() => setFailure(null)}>
              {t('mobile.common.ok')}
            </Button>
          }
        >
          <IssueLines issue={failure} />
        </CompactModal>
      )}
    </PageFrame>
  );
}
