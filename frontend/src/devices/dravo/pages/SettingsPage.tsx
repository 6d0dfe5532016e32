/** Device facts, channel names and S/PDIF input gains; the signal page's routing panel and the device card. */
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormatFixed, DisplaySettings } from '@/ui';
import { DeviceModel } from '@/catalog';
import type { DravoDSP } from '../engine/engine';
import { dravoDeviceInfo, dravoRouting } from '../adapters';
import { RoutingPanel } from '@/pages';
import { XoverStepPicker } from '@/editors';
import type { DravoSystemInfo, GainScale } from '../controller/registerMap';
import { byteToDb, dbToByte } from '../controller/registerMap';
import { sanitizeChannelName } from '../presets/presetFile';
import { errorText, useDravoState, usePolling, useSubscription } from './hooks';

/** GENERAL: the application's own settings shared by the families; DEVICE (first shown): this device's. */
export function SettingsPage({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const state = useDravoState(engine);
  const [tab, setTab] = useState<'general' | 'device'>('device');
  return (
    <div className="zuno-dravo-page">
      <nav className="zuno-dravo-tabs">
        {(['general', 'device'] as const).map((id) => (
          <button key={id} type="button" aria-pressed={tab === id} onClick={() => setTab(id)}>
            {t(`app.dravo.tab.${id}`)}
          </button>
        ))}
      </nav>
      {tab === 'general' ? (
        <>
          <DisplaySettings />
          <XoverStepPicker />
        </>
      ) : (
        <>
          <DeviceFacts engine={engine} />
          <ChannelNames engine={engine} />
          {state.capabilities.hasSPDIF && <SpdifGains engine={engine} />}
        </>
      )}
    </div>
  );
}

function DeviceFacts({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const state = useDravoState(engine);
  const [info, setInfo] = useState<DravoSystemInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [temp, setTemp] = useState<number | null>(null);
  const [tempFailed, setTempFailed] = useState(false);
  const controller = state.connected ? engine.getController() : null;
  useEffect(() => {
    setInfo(null);
    setError(null);
    setTempFailed(false);
    if (!controller) return;
    controller.getSystemInfo().then(setInfo, (e) => setError(errorText(e)));
  }, [controller]);
  usePolling(
    async () => {
      try {
        const v = await controller!.getTemperatureCelsius();
        setTemp(Number.isFinite(v) ? v : null);
      } catch {
        setTempFailed(true);
      }
    },
    2000,
    !!controller && !tempFailed,
  );
  if (!state.connected) return <p>{t('dravo.settings.disconnected')}</p>;
  const rows: Array<[string, string]> = [
    [t('dravo.settings.model'), state.model === DeviceModel.Unknown ? '—' : String(state.model)],
    [t('dravo.settings.firmware'), state.firmware || '—'],
  ];
  if (info) {
    rows.push(
      [t('dravo.settings.sampleRate'), `${info.sampleRateKHz} kHz`],
      [t('dravo.settings.inputs'), String(info.inputPairs)],
      [t('dravo.settings.outputs'), String(info.internalPairs)],
      [t('dravo.settings.presets'), String(info.presetCount)],
    );
  }
  if (temp !== null && !tempFailed) rows.push([t('dravo.settings.temperature'), `${fmt(temp, 1)} °C`]);
  return (
    <section>
      <h3>{t('dravo.settings.device')}</h3>
      {error ? (
        <p className="zuno-dravo-error">{error}</p>
      ) : (
        <dl>
          {rows.map(([k, v]) => (
            <div key={k}>
              <dt>{k}</dt>
              <dd>{v}</dd>
            </div>
          ))}
          {!info && <p>{t('common.loading')}</p>}
        </dl>
      )}
    </section>
  );
}

function ChannelNames({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const state = useDravoState(engine);
  const [editing, setEditing] = useState<number | null>(null);
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  if (!state.connected) return <p>{t('dravo.settings.channelNamesDisconnected')}</p>;
  const count = state.capabilities.outputChannels || 8;
  const commit = (i: number) => {
    const name = text.trim();
    setEditing(null);
    if (!name || name === state.channelNames[i]) return;
    engine.applyChannelName(i, name).catch((e) => setError(errorText(e)));
  };
  return (
    <section>
      <h3>{t('dravo.settings.channelNames')}</h3>
      {error && (
        <p className="zuno-dravo-error" role="alert">
          {error}
        </p>
      )}
      <ul>
        {Array.from({ length: count }, (_, i) => (
          <li key={i}>
            <span>CH {i + 1}</span>
            {editing === i ? (
              <input
                autoFocus
                aria-label={`CH ${i + 1}`}
                maxLength={16}
                value={text}
                onChange={(e) => setText(sanitizeChannelName(e.target.value))}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') commit(i);
                  if (e.key === 'Escape') setEditing(null);
                }}
                onBlur={() => setEditing(null)}
              />
            ) : (
              <button
                type="button"
                onClick={() => {
                  setText(state.channelNames[i] ?? '');
                  setEditing(i);
                }}
              >
                {state.channelNames[i] || `OUT ${i + 1}`}
              </button>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}

function SpdifGains({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const state = useDravoState(engine);
  const [scale, setScale] = useState<GainScale | null>(null);
  const [bytes, setBytes] = useState<number[]>([]);
  const [error, setError] = useState<string | null>(null);
  const controller = state.connected ? engine.getController() : null;
  useEffect(() => {
    if (!controller) return;
    setError(null);
    Promise.all([controller.getGainScale('spdif'), controller.getAllGains('spdif')]).then(
      ([s, b]) => {
        setScale(s);
        setBytes(b);
      },
      (e) => setError(errorText(e)),
    );
  }, [controller, state.activePreset]);
  if (!controller) return <p>{t('dravo.settings.spdifGainDisconnected')}</p>;
  if (error) return <p className="zuno-dravo-error">{error}</p>;
  if (!scale) return <p>{t('common.loading')}</p>;
  return (
    <section>
      <h3>{t('dravo.settings.spdifGain')}</h3>
      {bytes.map((b, i) => {
        const db = byteToDb(b, scale);
        return (
          <label key={i}>
            S/PDIF {i + 1}
            <input
              type="range"
              min={byteToDb(scale.min, scale)}
              max={byteToDb(scale.max, scale)}
              step={scale.tick || 0.5}
              value={db}
              onChange={(e) => {
                const byte = dbToByte(Number(e.target.value), scale);
                setBytes((all) => all.map((x, k) => (k === i ? byte : x)));
                controller.setChannelGain('spdif', i + 1, byte).catch((err) => setError(errorText(err)));
              }}
            />
            <output>{`${fmt(db, 1)} dB`}</output>
          </label>
        );
      })}
    </section>
  );
}

/** The signal page: the family-neutral ROUTING panel over the routing model (its rows are not the outputs in order, so no channel model). */
export function RoutingPage({ engine }: { engine: DravoDSP }) {
  return (
    <section className="zuno-dravo-page">
      <RoutingPanel routing={dravoRouting(engine)} />
    </section>
  );
}

export function DevicesPage({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const info = dravoDeviceInfo(engine);
  useSubscription(useCallback((l: () => void) => info.subscribe(l), [info]));
  const v = info.get();
  if (!v.connected) return <p>{t('app.dravo.devices.noDevice')}</p>;
  return (
    <section className="zuno-dravo-card">
      <div className="zuno-dravo-drawing" style={{ aspectRatio: '235.76 / 173.73' }}>
        {v.name}
      </div>
      <p>{`${v.brand} · ${v.name}`}</p>
      <p>{t('app.dravo.devices.firmware', { version: v.firmware })}</p>
      <p>{t('app.dravo.devices.inputs', { analog: v.analogInputs, digital: v.digitalInputs })}</p>
      <p>{t('app.dravo.devices.outputs', { n: v.outputs })}</p>
      {v.highlights.length > 0 && (
        <p>{t('routing.deviceCard.highlights', { list: v.highlights.map((k) => t(k)).join(' · ') })}</p>
      )}
    </section>
  );
}
