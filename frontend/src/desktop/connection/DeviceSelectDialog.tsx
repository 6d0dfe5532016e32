/** The manual way to a device: pick the family and the port (or network), or a demo. */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { DEFAULT_WIFI_HOST, DEFAULT_WIFI_PORT, type WifiNetworkInfo } from '@/platform';
import { connectErrorText, networkFamilyPlugin } from '@/sessions';
import type { ConnectTarget } from '@/desktop/connectTarget';
import { Modal } from '@/ui';
import { connectionController } from './controller';
import { DEFAULT_SELECT_MODE, deviceSelectModes, portOptionText, targetOfPick } from './deviceSelectModes';
import { listSerialPorts, type ListedPort } from './scanning';
import { getConnectionService } from './serviceAccess';

export interface DeviceSelectDialogProps {
  onClose(): void;
  /** When given, a pick is passed on as a target instead of connecting in this window. */
  onPick?: (target: ConnectTarget) => Promise<void>;
  onConnected?: (family: number) => void;
}

export function DeviceSelectDialog({ onClose, onPick, onConnected }: DeviceSelectDialogProps) {
  const { t, i18n } = useTranslation();
  const modes = useMemo(deviceSelectModes, []);
  const [modeId, setModeId] = useState(DEFAULT_SELECT_MODE);
  const mode = modes.find((m) => m.id === modeId) ?? modes[0];
  const [ports, setPorts] = useState<ListedPort[]>([]);
  const [port, setPort] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [networks, setNetworks] = useState<WifiNetworkInfo[]>([]);
  const endpoint = useMemo(
    // The network family's stored endpoint, else the link layer's network default.
    () => networkFamilyPlugin()?.connection?.wifiEndpoint?.() ?? { host: DEFAULT_WIFI_HOST, port: DEFAULT_WIFI_PORT },
    [],
  );
  const [host, setHost] = useState(endpoint.host);
  const [portText, setPortText] = useState(String(endpoint.port));
  const [connecting, setConnecting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const refreshPorts = async () => {
    setRefreshing(true);
    try {
      const service = await getConnectionService();
      const list = service ? await listSerialPorts(service) : [];
      setPorts(list);
      setPort((current) => (current && list.some((p) => p.id === current) ? current : (list[0]?.id ?? null)));
    } catch (e) {
      setError(failureText('app.failure.portList', e, {}, i18n));
    } finally {
      setRefreshing(false);
    }
  };
  const refreshNetworks = async () => {
    setRefreshing(true);
    try {
      const service = await getConnectionService();
      setNetworks(service ? await service.listWifiNetworks() : []);
    } catch (e) {
      setError(failureText('app.failure.networkList', e, {}, i18n));
    } finally {
      setRefreshing(false);
    }
  };
  useEffect(() => {
    if (mode.demo) return;
    void (mode.wifi ? refreshNetworks() : refreshPorts());
  }, [mode.id]); // eslint-disable-line react-hooks/exhaustive-deps

  const connect = async () => {
    setError(null);
    const pick = targetOfPick(mode, port, host, portText);
    if ('error' in pick) {
      setError(t(pick.error));
      return;
    }
    setConnecting(true);
    try {
      if (onPick) {
        await onPick(pick.target);
        return;
      }
      const target = pick.target;
      if (target.kind === 'demo') await connectionController.connectDemo(target.family);
      else if (target.kind === 'wifi') await connectionController.connectMorvik(target.host, target.port);
      else if (target.kind === 'manual') await connectionController.connectManual(target.family, target.port);
      onConnected?.(mode.family);
    } catch (e) {
      console.error('[DeviceSelect] connect failed:', e);
      const known = connectErrorText(e);
      setError(known ? t(known.key, known.params ?? {}) : failureText('app.failure.connect', e, {}, i18n));
    } finally {
      setConnecting(false);
    }
  };

  return (
    <Modal
      kicker={t('deviceSelect.kicker')}
      title={t('deviceSelect.title')}
      closeLabel={t('deviceSelect.close')}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="zuno-btn" onClick={onClose}>
            {t('deviceSelect.cancel')}
          </button>
          <button
            type="button"
            className="zuno-btn zuno-btn--primary"
            disabled={connecting}
            onClick={() => void connect()}
          >
            {connecting ? t('deviceSelect.connecting') : t('deviceSelect.connect')}
          </button>
        </>
      }
    >
      <fieldset className="zuno-select-modes" role="radiogroup" aria-label={t('deviceSelect.mode')}>
        {modes.map((m) => (
          <label key={m.id} className={m.id === modeId ? 'is-selected' : ''} data-mode={m.id}>
            <input type="radio" name="device-select-mode" checked={m.id === modeId} onChange={() => setModeId(m.id)} />
            <span>{m.label}</span>
            <small>{m.subtitle}</small>
            {m.demo && <span className="zuno-tag">DEMO</span>}
          </label>
        ))}
      </fieldset>
      {mode.demo && <p className="zuno-hint">{t('deviceSelect.demoNote')}</p>}
      {!mode.demo && !mode.wifi && (
        <div className="zuno-field">
          <span>{t('deviceSelect.serialPort')}</span>
          {ports.length === 0 ? (
            <p className="zuno-hint">{t('deviceSelect.noSerialPorts')}</p>
          ) : (
            <select value={port ?? ''} onChange={(e) => setPort(e.target.value)}>
              {ports.map((p) => (
                <option key={p.id} value={p.id}>
                  {portOptionText(p)}
                </option>
              ))}
            </select>
          )}
          <button type="button" className="zuno-btn" disabled={refreshing} onClick={() => void refreshPorts()}>
            {refreshing ? t('deviceSelect.refreshing') : t('deviceSelect.refresh')}
          </button>
        </div>
      )}
      {mode.wifi && (
        <div className="zuno-field">
          <span>{t('deviceSelect.wifiNetworks')}</span>
          {networks.length === 0 ? (
            <p className="zuno-hint">{refreshing ? t('deviceSelect.scanning') : t('deviceSelect.noWifi')}</p>
          ) : (
            <ul className="zuno-select-networks">
              {networks.map((n) => (
                <li key={n.ssid} style={n.matches_morvik ? { color: '#4ade80' } : undefined}>
                  {n.ssid}
                  {n.matches_morvik ? `  ← ${t('deviceSelect.morvikCandidate')}` : ''}
                </li>
              ))}
            </ul>
          )}
          <button type="button" className="zuno-btn" disabled={refreshing} onClick={() => void refreshNetworks()}>
            {t('deviceSelect.rescan')}
          </button>
          <p className="zuno-hint">{t('deviceSelect.wifiNote')}</p>
          <label className="zuno-field">
            <span>{t('deviceSelect.tcpEndpoint')}</span>
            <input value={host} placeholder={endpoint.host} onChange={(e) => setHost(e.target.value)} />
            <input value={portText} inputMode="numeric" onChange={(e) => setPortText(e.target.value)} />
          </label>
        </div>
      )}
      <p className="zuno-hint">{t('deviceSelect.hint')}</p>
      {error && (
        <p className="zuno-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
