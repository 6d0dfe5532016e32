/**
 * The home page of an open device: the master dial, the volume groups, the
 * device card with its drawing, the status card with the amplifier's health,
 * and the tools.
 */
import { useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import type {
  ChannelModel,
  DeviceInfoValue,
  DeviceSettingsModel,
  GainEntry,
  PresetStoreModel,
  RoutingModel,
  TelemetryModel,
} from '@/models';
import { drawingMaskStyle } from '@/drawings';
import {
  useDeviceInfo,
  useEndpoint,
  usePresetStore,
  useEngineEvents,
  useModelChanges,
  useSemanticModel,
} from '@/sessions';
import { useMasterGain } from '@/compact/app/MasterVolumeBar';
import { pluginOfSlug, useConnectedEndpoints } from '@/compact/app/familyOf';
import { Button, KeyValueList, Panel, Section, StatusDot } from '@/compact/controls/buttons';
import { RotaryDial } from '@/compact/controls/RotaryDial';
import { NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { useBreakpoint } from '@/compact/state/breakpoints';
import { compactUiStore, useCompactUi } from '@/compact/state/uiStore';
import { hiddenGroups } from './hiddenGroups';
import {
  createConnectionGenerations,
  dismissUsbHint,
  USB_MEDIA_EVENTS,
  usbHintDismissed,
  usbHintKey,
  usbMediaWarning,
} from './usbMedia';
import { usbCapablePlatform } from '@/compact/native/plugins';
import { pageStorage } from '@/compact/state/preferences';
import { compactTransport } from '@/compact/transport/compactTransport';
import { formatGrouped } from '@/ui';

const generationsByStore = new WeakMap<object, ReturnType<typeof createConnectionGenerations>>();
function connectionGenerations() {
  const store = compactUiStore();
  let found = generationsByStore.get(store);
  if (!found) generationsByStore.set(store, (found = createConnectionGenerations(store)));
  return found;
}

const DEFAULT_RANGE = { minDb: -80, maxDb: 0, stepDb: 1 };

/** A step up or down, rounded to the step and kept in the range. */
export function stepGain(value: number, step: number, direction: 1 | -1, min: number, max: number): number {
  const next = Math.round((value + direction * step) / step) * step;
  return Math.min(max, Math.max(min, Number(next.toFixed(3))));
}

function useNumber() {
  const { i18n } = useTranslation();
  return (value: number, digits = 1) => formatGrouped(value, digits, i18n.language);
}

function GainDial({
  entry,
  step,
  size,
  onGain,
  onMute,
  label,
  tint,
  group = false,
}: {
  entry: GainEntry;
  step: number;
  size: number;
  onGain(db: number): void;
  onMute(muted: boolean): void;
  label: string;
  tint?: string;
  /** A volume group's dial: its step buttons name the group. */
  group?: boolean;
}) {
  const { t } = useTranslation();
  const num = useNumber();
  const range = entry.range ?? DEFAULT_RANGE;
  const min = Number.isFinite(range.minDb) ? range.minDb : DEFAULT_RANGE.minDb;
  const max = Number.isFinite(range.maxDb) ? range.maxDb : DEFAULT_RANGE.maxDb;
  const stepText = num(step, step < 1 ? 1 : 0);
  return (
    <div className="gain-dial">
      <div className="gain-label">
        {label}
        {entry.muted && ` · ${t('mobile.common.muted')}`}
      </div>
      <RotaryDial
        value={entry.valueDb}
        min={min}
        max={max}
        step={step}
        relative
        arc
        size={size}
        tint={tint}
        label={label}
        format={(db) => `${num(db + 0)} dB`}
        onChange={onGain}
      />
      <div className="gain-steps">
        <Button
          size="small"
          aria-label={
            group
              ? t('mobile.home.groupVolumeDown', { name: label, step: stepText })
              : t('mobile.home.volumeDown', { step: stepText })
          }
          disabled={entry.valueDb <= min}
          onClick={() => onGain(stepGain(entry.valueDb, step, -1, min, max))}
        >
          −{stepText}
        </Button>
        {entry.supportsMute && (
          <Button size="small" selected={entry.muted} onClick={() => onMute(!entry.muted)}>
            {entry.muted ? t('mobile.common.unmute') : t('mobile.common.mute')}
          </Button>
        )}
        <Button
          size="small"
          aria-label={
            group
              ? t('mobile.home.groupVolumeUp', { name: label, step: stepText })
              : t('mobile.home.volumeUp', { step: stepText })
          }
          disabled={entry.valueDb >= max}
          onClick={() => onGain(stepGain(entry.valueDb, step, 1, min, max))}
        >
          +{stepText}
        </Button>
      </div>
    </div>
  );
}

/** The amplifier's health: temperature, supply, amp fault, remote trigger, input signal. */
export function HealthList({ model }: { model: TelemetryModel }) {
  const { t } = useTranslation();
  const num = useNumber();
  useModelChanges(model);
  const s = model.get();
  const onOff = (v: boolean | null | undefined) =>
    v === null || v === undefined ? '—' : v ? t('mobile.common.on') : t('mobile.common.off');
  return (
    <KeyValueList
      rows={[
        {
          key: 'temp',
          label: t('mobile.health.temperature'),
          value: s.temperatureSensorFault ? (
            <>
              <StatusDot ok={false} /> {t('mobile.health.sensorFault')}
            </>
          ) : s.temperatureCelsius === null ? (
            '—'
          ) : (
            `${num(s.temperatureCelsius)} °C`
          ),
        },
        {
          key: 'supply',
          label: t('mobile.health.supply'),
          value: s.supplyVoltage === null ? '—' : `${num(s.supplyVoltage)} V`,
        },
        { key: 'fault', label: t('mobile.health.ampFault'), value: <StatusDot ok={!s.currentSense} /> },
        { key: 'remote', label: t('mobile.health.remoteTrigger'), value: onOff(s.remoteTrigger) },
        { key: 'input', label: t('mobile.health.inputSignal'), value: onOff(s.inputPresent) },
      ]}
    />
  );
}

/** "CLIPPING · OUT 1, 4" while any output clips (outputs counted from 1). */
export function clipBannerText(
  clipping: readonly number[],
  t: (key: string, params?: Record<string, unknown>) => string,
): string | null {
  if (clipping.length === 0) return null;
  const channels = clipping.map((i) => i + 1).join(', ');
  return `${t('mobile.home.clipping')} · ${t('mobile.home.clipOutputs', { channels })}`;
}

function ClipBanner() {
  const { t } = useTranslation();
  const { family } = useCompactUi();
  const endpoint = useEndpoint();
  const compact = pluginOfSlug(family)?.compact;
  useEngineEvents(endpoint.engine, compact?.liveEvents);
  const clipping = endpoint.engine ? (compact?.clippingOutputs?.(endpoint.engine) ?? []) : [];
  const text = clipBannerText(clipping, (k, p) => t(k, p ?? {}));
  return text ? (
    <div className="banner is-bad home-clip" role="alert">
      {text}
    </div>
  ) : null;
}

/** The phone's USB audio may reach the speakers: shown over USB until dismissed for this connection. */
function UsbMediaWarning() {
  const { t } = useTranslation();
  const { link } = useCompactUi();
  const endpoint = useEndpoint();
  const generations = connectionGenerations();
  const [, setDismissedAt] = useState(-1);
  const settings = useSemanticModel('createDeviceSettings') as DeviceSettingsModel | null;
  const channels = useSemanticModel('createChannelModel') as ChannelModel | null;
  const routing = useSemanticModel('createRoutingModel') as RoutingModel | null;
  useEngineEvents(endpoint.engine, USB_MEDIA_EVENTS);
  useModelChanges(routing);
  if (link !== 'usb' || generations.dismissed() || !channels || !routing) return null;
  const shown = usbMediaWarning({
    link,
    force: settings?.getDigitalInput()?.force ?? null,
    inputs: channels.getChannels('in'),
    matrix: routing.getMatrix(),
    columnInputs: routing.inputIndices,
  });
  if (!shown) return null;
  return (
    <ClosableBanner
      tone="warn"
      text={t('mobile.home.usbMediaWarning')}
      onClose={() => {
        generations.dismiss();
        setDismissedAt(generations.current());
      }}
    />
  );
}

/** A notice with a "×" that dismisses it. */
function ClosableBanner({ tone, text, onClose }: { tone: 'warn' | 'info'; text: string; onClose(): void }) {
  const { t } = useTranslation();
  return (
    <div className={`banner is-${tone}`} role="status">
      <div>{text}</div>
      <button type="button" className="banner-x" aria-label={t('mobile.common.close')} onClick={onClose}>
        ×
      </button>
    </div>
  );
}

/** On Android over USB: the tip to let the app open this amplifier by itself, until dismissed for it. */
function UsbAlwaysOpenTip() {
  const { t } = useTranslation();
  const { link } = useCompactUi();
  const [, setDismissed] = useState(0);
  const identity = compactTransport().lastUsbIdentity();
  if (!usbCapablePlatform() || link !== 'usb' || !identity) return null;
  const key = usbHintKey(identity);
  if (usbHintDismissed(pageStorage(), key)) return null;
  return (
    <ClosableBanner
      tone="info"
      text={t('mobile.home.usbAlwaysOpenHint')}
      onClose={() => {
        dismissUsbHint(pageStorage(), key);
        setDismissed((n) => n + 1);
      }}
    />
  );
}

export default function HomePage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const ui = useCompactUi();
  const wide = useBreakpoint('tablet');
  const endpoint = useEndpoint();
  const endpoints = useConnectedEndpoints();
  const plugin = pluginOfSlug(ui.family);
  const { model: gain } = useMasterGain();
  const info = useDeviceInfo() as DeviceInfoValue | null;
  const presets = usePresetStore() as PresetStoreModel | null;
  useModelChanges(presets);
  const telemetry = useSemanticModel('createTelemetry') as TelemetryModel | null;
  const hidden = useSyncExternalStore(hiddenGroups.subscribe, hiddenGroups.get, hiddenGroups.get);
  const connected = ui.connection === 'connected';
  const entries = gain?.list() ?? [];
  const master = entries[0] ?? null;
  const groups = entries.slice(1).filter((e) => !hidden.includes(e.id));
  const drawing = endpoint.engine && plugin?.compact?.drawingOf ? plugin.compact.drawingOf(endpoint.engine) : null;
  const slots = presets?.list() ?? [];
  const active = presets?.activeSlot() ?? null;
  const dirtyModel = useSemanticModel('createDirtyStateModel');
  useModelChanges(dirtyModel);
  const dirty = !!dirtyModel && dirtyModel.supportsDirtyCheck() && dirtyModel.isDirty();
  const count = (n: number | undefined) => (connected && n ? String(n) : '—');

  return (
    <PageFrame
      nav={
        <NavBar
          title={t('mobile.nav.home')}
          left={
            <button
              type="button"
              className="nav-btn"
              aria-label={t('mobile.nav.openWizard')}
              onClick={() => navigate('/wizard')}
            >
              <svg viewBox="0 0 24 24" width={22} height={22} aria-hidden="true">
                <path d="M4 20l10-10M14 4l1 3 3 1-3 1-1 3-1-3-3-1 3-1z" />
              </svg>
            </button>
          }
        />
      }
    >
      <div className={`home${wide ? ' is-wide' : ''}`}>
        {connected && <UsbMediaWarning />}
        {connected && <UsbAlwaysOpenTip />}
        {connected && <ClipBanner />}
        {master && gain && (
          <Panel className="home-master">
            <GainDial
              entry={master}
              step={1}
              size={wide ? 240 : 200}
              label={master.label || t('mobile.home.masterLevel')}
              onGain={(db) => void gain.setGain(master.id, db)}
              onMute={(m) => void gain.setMute(master.id, m)}
            />
          </Panel>
        )}
        {groups.length > 0 && gain && (
          <Section title={t('mobile.home.volumeGroups')}>
            <div className="home-groups">
              {groups.map((g) => (
                <GainDial
                  key={g.id}
                  entry={g}
                  step={g.range?.stepDb || 0.5}
                  size={110}
                  label={g.label}
                  group
                  onGain={(db) => void gain.setGain(g.id, db)}
                  onMute={(m) => void gain.setMute(g.id, m)}
                />
              ))}
            </div>
          </Section>
        )}
        <Section title={t('mobile.home.deviceCard')}>
          <Panel>
            {drawing && (
              <div
                className="home-drawing"
                role="img"
                aria-label={info?.name ?? ''}
                style={{ aspectRatio: drawing.aspect, ...drawingMaskStyle(drawing.src, 'currentColor') }}
              />
            )}
            <KeyValueList
              rows={[
                ...(endpoints.length > 1
                  ? [{ key: 'dsp', label: t('mobile.home.dsp'), value: endpoint.displayName }]
                  : []),
                {
                  key: 'device',
                  label: t('mobile.home.status.device'),
                  value: info ? [info.brand, info.name].filter(Boolean).join(' · ') : '—',
                },
                { key: 'fw', label: t('mobile.home.status.firmware'), value: info?.firmware || '—' },
                { key: 'sn', label: t('mobile.home.status.serial'), value: info?.serial || '—' },
                ...(connected
                  ? [
                      { key: 'ain', label: t('app.home.analogIn'), value: count(info?.analogInputs) },
                      { key: 'din', label: t('app.home.digitalIn'), value: count(info?.digitalInputs) },
                      { key: 'out', label: t('app.home.outputs'), value: count(info?.outputs) },
                    ]
                  : []),
              ]}
            />
          </Panel>
        </Section>
        <Section title={t('mobile.home.status.title')}>
          <Panel>
            <KeyValueList
              rows={[
                {
                  key: 'preset',
                  label: t('mobile.home.status.preset'),
                  value: (
                    <>
                      {active !== null && slots.length > 0
                        ? t('mobile.home.preset', { n: active + 1, total: slots.length })
                        : '—'}
                      {dirty && <span className="badge is-warn"> {t('mobile.common.unsaved')}</span>}
                    </>
                  ),
                },
                {
                  key: 'conn',
                  label: t('mobile.home.status.connection'),
                  value: connected ? t('mobile.home.status.connected') : t('mobile.home.status.notConnected'),
                },
              ]}
            />
            {plugin?.compact?.telemetry && telemetry?.supported && connected && <HealthList model={telemetry} />}
          </Panel>
        </Section>
        <Section title={t('mobile.home.tools')}>
          <button type="button" className="tool-tile" onClick={() => navigate('/rta')}>
            <strong>RTA</strong>
            <span>{t('mobile.home.rtaHint')}</span>
          </button>
        </Section>
      </div>
    </PageFrame>
  );
}
