/** The compact configuration page: areas, device-wide and per-preset settings, system information and app settings. */
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { CompactModal } from '@/compact/controls/Modal';
import { Button, KeyValueList, PillGroup, Section } from '@/compact/controls/buttons';
import { useBreakpoint } from '@/compact/state/breakpoints';
import { useCompactUi } from '@/compact/state/uiStore';
import { compactTransport } from '@/compact/transport/compactTransport';
import { useDevUnlock, useGuiDevMode } from '@/firmware';
import { describeError } from '@/i18n/errors';
import { isUiLanguage, setLanguage, UI_LANGUAGES } from '@/i18n';
import { APP_VERSION } from '@/product';
import { ThemeTiles } from '@/compact/start/settingsParts';
import { useFormatFixed, LANGUAGE_NAMES } from '@/ui';
import { cutPresetName, rawVolumeDb, PRESET_NAME_MAX, shownPriority } from '../logic/presets';
import { Slider } from '../shared/controls';
import { useLiveModel } from '../shared/hooks';
import { hasCompactPage } from '../index';
import { BackupSection } from './BackupSection';
import { hiddenGroups } from '@/compact/start/hiddenGroups';
import { HealthList } from '@/compact/start/HomePage';
import { findFamilyPlugin, useEndpoint, useEngineEvents } from '@/sessions';
import type { TelemetryModel } from '@/models';
import { FactoryResetSection } from './FactoryReset';

const DIGITAL_CODES = [
  { code: 0, label: 'AUTO' },
  { code: 2, label: 'BT' },
  { code: 4, label: 'USB' },
  { code: 6, label: 'SPDIF' },
  { code: 8, label: 'A2B' },
] as const;

/** The source the amplifier plays now, by its digital source code. */
export const routedLabel = (code: number): string =>
  DIGITAL_CODES.find((c) => c.code === code && c.code !== 0)?.label ?? '—';

export function PreferencesPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const split = useBreakpoint('split');
  const { connection } = useCompactUi();
  const connected = connection === 'connected';
  const settings = useLiveModel('createDeviceSettings');
  const info = useLiveModel('createDeviceInfo')?.get() ?? null;
  const dirtyModel = useLiveModel('createDirtyStateModel');
  const presets = useLiveModel('createPresetStore');
  const [failure, setFailure] = useState<string | null>(null);
  const [askDisconnect, setAskDisconnect] = useState(false);
  const dirty = !!dirtyModel && dirtyModel.supportsDirtyCheck() && dirtyModel.isDirty();
  const endpoint = useEndpoint();
  const plugin = findFamilyPlugin(endpoint.family);
  const telemetry = useLiveModel('createTelemetry') as TelemetryModel | null;
  const digital = connected ? (settings?.getDigitalInput() ?? null) : null;
  useEngineEvents(endpoint.engine, plugin?.compact?.liveEvents);
  const panelConnected = connected && !!endpoint.engine && !!plugin?.compact?.remotePanelConnected?.(endpoint.engine);
  const groupColors =
    connected && !!settings && (settings.getSpeakerGroupColors() !== null || settings.getSpeakerGroupConfig() !== null);

  useEffect(() => {
    try {
      localStorage.removeItem('zuno.debug.unlocked');
    } catch {
      // Web storage unavailable: nothing to remove.
    }
  }, []);
  useEffect(() => {
    if (connected && settings && !settings.isHydrated())
      settings
        .hydrate()
        .catch((error: unknown) => setFailure(t('mobile.prefs.saveFailed', { error: describeError(error) })));
  }, [connected, settings, t]);

  const write = (job: Promise<unknown> | PromiseLike<unknown>) => {
    setFailure(null);
    Promise.resolve(job).then(
      (outcome) => {
        const o = outcome as { status?: string; error?: unknown } | undefined;
        if (o?.status === 'refused') setFailure(t('mobile.prefs.saveFailed', { error: describeError(o.error) }));
      },
      (error: unknown) => setFailure(t('mobile.prefs.saveFailed', { error: describeError(error) })),
    );
  };

  const disconnect = async (saveFirst: boolean) => {
    setAskDisconnect(false);
    try {
      const active = presets?.activeSlot() ?? null;
      if (saveFirst && presets && active !== null) await presets.save(active);
      await compactTransport().disconnect();
    } catch (error) {
      console.warn('[Preferences] disconnect failed:', error);
    }
    navigate('/launcher', { replace: true });
  };

  const areas = (
    <Section title={t('mobile.prefs.areas')}>
      <div className="area-list">
        {hasCompactPage('wizard') && (
          <Button variant="cta" fullWidth onClick={() => navigate('/wizard')}>
            {t('mobile.prefs.setupWizard')}
          </Button>
        )}
        {hasCompactPage('wizard') && <p className="note">{t('mobile.prefs.setupWizardHint')}</p>}
        {groupColors && hasCompactPage('led') && (
          <Button fullWidth onClick={() => navigate('/led1')}>
            {t('app.mobile.prefs.groupColors')}
          </Button>
        )}
        {groupColors && hasCompactPage('led') && <p className="note">{t('mobile.prefs.groupColorsHint')}</p>}
        {hasCompactPage('mcuUpdate') && (
          <Button fullWidth onClick={() => navigate('/mcu-update')}>
            {t('mobile.prefs.checkFirmwareUpdate')}
          </Button>
        )}
        {hasCompactPage('mcuUpdate') && <p className="note">{t('mobile.prefs.firmwareHint')}</p>}
        {panelConnected && (
          <AreaLink page="remote" path="/rc" label={t('mobile.prefs.rcPanel')} hint={t('mobile.prefs.rcPanelHint')} />
        )}
        {digital?.btModulePresent && (
          <AreaLink
            page="bluetooth"
            path="/bt"
            label={t('mobile.prefs.bluetooth')}
            hint={t('mobile.prefs.bluetoothHint')}
          />
        )}
        {digital?.groupActive && (
          <AreaLink
            page="sourceDetect"
            path="/source-detect"
            label={t('app.mobile.prefs.sourceDetect')}
            hint={t('mobile.prefs.sourceDetectHint')}
          />
        )}
        {connected && (
          <>
            <Button variant="ghost" fullWidth onClick={() => (dirty ? setAskDisconnect(true) : void disconnect(false))}>
              {t('mobile.prefs.disconnect')}
            </Button>
            <p className="note">{dirty ? t('mobile.prefs.disconnectHintDirty') : t('mobile.prefs.disconnectHint')}</p>
          </>
        )}
      </div>
    </Section>
  );
  const device =
    connected && settings?.isHydrated() ? (
      <DeviceSettings write={write} />
    ) : !connected ? (
      <p className="note">{t('mobile.prefs.notConnected')}</p>
    ) : null;
  const status =
    connected && plugin?.compact?.telemetry && telemetry?.supported ? (
      <Section title={t('mobile.prefs.status')}>
        <HealthList model={telemetry} />
      </Section>
    ) : null;
  const reset = <FactoryResetSection connected={connected} />;
  const system = (
    <SystemSection
      rows={[
        { key: 'device', label: t('mobile.prefs.device'), value: info ? `${info.brand} · ${info.name}` : '—' },
        { key: 'firmware', label: t('mobile.prefs.firmware'), value: info?.firmware || '—' },
        { key: 'serial', label: t('mobile.prefs.serial'), value: info?.serial || '—' },
      ]}
    />
  );
  const app = <AppSection />;
  return (
    <PageFrame nav={<NavBar title={t('mobile.nav.config').toLocaleUpperCase()} />} className="page-preferences">
      {failure && (
        <p className="write-failure" role="alert">
          {failure}
          <button
            type="button"
            className="write-failure-close"
            onClick={() => setFailure(null)}
            aria-label={t('mobile.common.close')}
          >
            ×
          </button>
        </p>
      )}
      {split ? (
        <div className="tab-body split-columns">
          <div className="main-column">
            {areas}
            {status}
            <BackupSection connected={connected} />
            {system}
            {app}
            {reset}
          </div>
          <aside className="side-column">{device}</aside>
        </div>
      ) : (
        <div className="tab-body">
          {areas}
          {status}
          {device}
          <BackupSection connected={connected} />
          {system}
          {app}
          {reset}
        </div>
      )}
      {askDisconnect && (
        <CompactModal
          title={t('mobile.manager.confirmUnsavedTitle')}
          body={<p>{t('mobile.prefs.disconnectUnsavedBody')}</p>}
          onClose={() => setAskDisconnect(false)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setAskDisconnect(false)}>
                {t('mobile.common.cancel')}
              </Button>
              <Button onClick={() => void disconnect(false)}>{t('mobile.common.discard')}</Button>
              <Button variant="primary" onClick={() => void disconnect(true)}>
                {t('mobile.common.save')}
              </Button>
            </>
          }
        />
      )}
    </PageFrame>
  );
}

/** An area's page: a link when this build has it, else disabled with the reason. */
function AreaLink({
  page,
  path,
  label,
  hint,
}: {
  page: Parameters<typeof hasCompactPage>[0];
  path: string;
  label: string;
  hint: string;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const built = hasCompactPage(page);
  return (
    <>
      <Button fullWidth disabled={!built} onClick={() => navigate(path)}>
        {label}
      </Button>
      <p className="note">{built ? hint : t('app.mobile.prefs.areaElsewhere')}</p>
    </>
  );
}

function Row({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="pref-row">
      <div className="pref-label">{label}</div>
      {children}
      {hint && <p className="note">{hint}</p>}
    </div>
  );
}

function DeviceSettings({ write }: { write(job: Promise<unknown> | PromiseLike<unknown>): void }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const settings = useLiveModel('createDeviceSettings')!;
  const [pinOpen, setPinOpen] = useState(false);
  const autoRemote = settings.getAutoRemote();
  const offDelay = settings.getOffDelay();
  const pin = settings.getPinLock();
  const dsp = settings.getDspVolumeMode();
  const preset = settings.getPresetVolumeMode();
  const usb = settings.getUsbHostVolumeControl();
  const name = settings.getActivePresetName();
  const digital = settings.getDigitalInput();
  const [typedName, setTypedName] = useState(name?.name ?? '');
  useEffect(() => setTypedName(name?.name ?? ''), [name?.name]);
  const db = (raw: number) => `${fmt(rawVolumeDb(raw), 1)} dB`;
  const commitName = () => {
    const next = cutPresetName(typedName);
    if (name && next !== name.name) write(settings.setActivePresetName(next));
  };
  return (
    <>
      <Section title={t('app.mobile.prefs.global')}>
        {autoRemote !== null && (
          <Row label={t('mobile.prefs.autoRemote')}>
            <PillGroup<string>
              value={autoRemote}
              onChange={(v) => write(settings.setAutoRemote(v))}
              options={[
                { value: 'off', label: t('mobile.common.off') },
                { value: 'dc', label: 'DC' },
              ]}
            />
          </Row>
        )}
        {offDelay !== null && (
          <Row label={t('mobile.prefs.offDelay')} hint={t('mobile.prefs.offDelayHint')}>
            <PillGroup<number>
              value={offDelay}
              onChange={(v) => write(settings.setOffDelay(v))}
              options={settings.offDelayOptions().map((s) => ({ value: s, label: `${s} s` }))}
            />
          </Row>
        )}
        {pin && (
          <Row
            label={t('mobile.prefs.blePinLock')}
            hint={pin.enabled ? t('mobile.prefs.pinOn') : t('mobile.prefs.pinOff')}
          >
            <div className="button-row">
              <Button onClick={() => setPinOpen(true)}>{t('mobile.prefs.setPinTitle')}</Button>
              {pin.enabled && (
                <Button onClick={() => write(settings.setPinLock(false))}>{t('mobile.prefs.disablePin')}</Button>
              )}
            </div>
          </Row>
        )}
        {dsp && (
          <Row label={t('mobile.prefs.dspVolumeMode')}>
            <PillGroup<number>
              value={dsp.mode}
              onChange={(mode) => write(settings.setDspVolumeMode(mode, dsp.startVolume))}
              options={[
                { value: 0, label: t('mobile.prefs.volModePerPreset') },
                { value: 1, label: t('settings.volModeRemember') },
                { value: 2, label: t('settings.volModeFixed') },
              ]}
            />
            {dsp.mode === 2 && (
              <div className="field-row">
                <Slider
                  value={dsp.startVolume}
                  min={0}
                  max={120}
                  step={1}
                  label={t('mobile.prefs.dspVolumeMode')}
                  onCommit={(v) => write(settings.setDspVolumeMode(2, v))}
                />
                <span className="field-value">{db(dsp.startVolume)}</span>
              </div>
            )}
            {dsp.mode === 1 && dsp.lastVolume !== undefined && <p className="note">{db(dsp.lastVolume)}</p>}
          </Row>
        )}
      </Section>
      <Section title={name ? t('app.mobile.manager.renameSlot', { slot: name.slot + 1 }) : t('mobile.prefs.device')}>
        {name && (
          <Row label={t('mobile.manager.renameLabel', { max: PRESET_NAME_MAX })}>
            <input
              className="pref-input"
              value={typedName}
              maxLength={PRESET_NAME_MAX}
              placeholder={t('mobile.manager.slotName', { n: name.slot + 1 })}
              onChange={(e) => setTypedName(cutPresetName(e.target.value))}
              onBlur={commitName}
              onKeyDown={(e) => e.key === 'Enter' && commitName()}
            />
          </Row>
        )}
        {usb !== null && (
          <Row label={t('settings.usbHostVolume')} hint={t('mobile.prefs.usbHostVolumeHint')}>
            <PillGroup<string>
              value={usb ? 'on' : 'off'}
              onChange={(v) => write(settings.setUsbHostVolumeControl(v === 'on'))}
              options={[
                { value: 'on', label: t('mobile.common.on') },
                { value: 'off', label: t('mobile.common.off') },
              ]}
            />
          </Row>
        )}
        {preset &&
          (dsp && dsp.mode !== 0 ? (
            <p className="note">{t('mobile.prefs.overriddenByStartVolume')}</p>
          ) : (
            <Row label={t('mobile.prefs.volModePerPreset')} hint={t('mobile.prefs.startVolumeHint')}>
              <PillGroup<number>
                value={preset.mode}
                onChange={(mode) =>
                  write(settings.setPresetVolumeMode(mode === preset.mode ? 0 : mode, preset.startVolume))
                }
                options={[
                  { value: 1, label: t('settings.volModeRemember') },
                  { value: 2, label: t('settings.volModeFixed') },
                ]}
              />
              {preset.mode === 2 && (
                <div className="field-row">
                  <Slider
                    value={preset.startVolume}
                    min={0}
                    max={120}
                    step={1}
                    label={t('mobile.prefs.volModePerPreset')}
                    onCommit={(v) => write(settings.setPresetVolumeMode(2, v))}
                  />
                  <span className="field-value">{db(preset.startVolume)}</span>
                </div>
              )}
            </Row>
          ))}
      </Section>
      {digital?.groupActive && (
        <Section title={t('mobile.prefs.digitalInput')}>
          <Row label={t('settings.force')}>
            <PillGroup<number>
              value={digital.force}
              onChange={(code) => write(settings.setDigitalInputForce(code))}
              options={DIGITAL_CODES.map((c) => ({
                value: c.code,
                label: c.label,
                disabled: c.code === 2 && !digital.btModulePresent,
              }))}
            />
          </Row>
          <Row label={t('settings.priority')} hint={digital.force !== 0 ? t('app.mobile.prefs.priorityHint') : null}>
            <PillGroup<number>
              value={shownPriority(digital.force, digital.priority)}
              onChange={(code) => write(settings.setDigitalInputPriority(code))}
              options={DIGITAL_CODES.map((c) => ({
                value: c.code,
                label: c.code === 0 ? t('settings.none') : c.label,
                disabled: digital.force !== 0,
              }))}
            />
          </Row>
          {digital.force === 0 && (
            <Row label={t('mobile.prefs.currentlyRouted')}>
              <span className="field-value">{routedLabel(digital.activeSource)}</span>
            </Row>
          )}
        </Section>
      )}
      {pinOpen && (
        <PinDialog
          onClose={() => setPinOpen(false)}
          onSet={(value) => {
            setPinOpen(false);
            write(settings.setPinLock(true, value));
          }}
        />
      )}
    </>
  );
}

function PinDialog({ onSet, onClose }: { onSet(pin: string): void; onClose(): void }) {
  const { t } = useTranslation();
  const [pin, setPin] = useState('');
  return (
    <CompactModal
      title={t('mobile.prefs.setPinTitle')}
      body={<p>{t('mobile.prefs.pinHint')}</p>}
      onClose={onClose}
      actions={
        <>
          <Button variant="ghost" onClick={onClose}>
            {t('mobile.common.cancel')}
          </Button>
          <Button variant="primary" disabled={pin.length < 4} onClick={() => onSet(pin)}>
            {t('mobile.prefs.setPinTitle')}
          </Button>
        </>
      }
    >
      <input
        className="pref-input"
        inputMode="numeric"
        autoComplete="off"
        value={pin}
        aria-label={t('mobile.prefs.blePinLock')}
        onChange={(e) => setPin(e.target.value.replace(/\D/g, '').slice(0, 6))}
      />
    </CompactModal>
  );
}

function SystemSection({ rows }: { rows: Array<{ key: string; label: string; value: string }> }) {
  const { t } = useTranslation();
  const dev = useGuiDevMode();
  const unlock = useDevUnlock();
  const [code, setCode] = useState('');
  const navigate = useNavigate();
  return (
    <Section title={t('mobile.prefs.system')}>
      <button type="button" className="app-version" onClick={unlock.onLogoClick}>
        <span>{t('mobile.prefs.appVersion')}</span> <strong>{APP_VERSION}</strong>
      </button>
      <KeyValueList rows={rows} />
      {dev && (
        <div className="dev-zone">
          <Button onClick={() => navigate('/debug-log')}>{t('mobile.prefs.debugTools')}</Button>
          <p className="note">{t('mobile.prefs.devModeHint')}</p>
        </div>
      )}
      {unlock.open && (
        <CompactModal
          title={t('mobile.prefs.developer')}
          onClose={unlock.close}
          actions={
            <>
              <Button variant="ghost" onClick={unlock.close}>
                {t('mobile.common.cancel')}
              </Button>
              <Button variant="primary" disabled={!code} onClick={() => unlock.submit(code)}>
                {t('devUnlock.unlock')}
              </Button>
            </>
          }
        >
          <input
            className="pref-input"
            type="password"
            value={code}
            aria-label={t('debugPw.password')}
            placeholder={t('debugPw.password')}
            onChange={(e) => setCode(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && code && unlock.submit(code)}
          />
          {unlock.error === 'wrong' && (
            <p className="write-failure" role="alert">
              {t('launcher.debug.wrongPassword')}
            </p>
          )}
        </CompactModal>
      )}
    </Section>
  );
}

function AppSection() {
  const { t, i18n } = useTranslation();
  const language = isUiLanguage(i18n.language) ? i18n.language : 'en';
  return (
    <Section title={t('mobile.prefs.app')}>
      <Row label={t('mobile.prefs.theme')}>
        <ThemeTiles />
      </Row>
      <HomeGroups />
      <Row label={t('mobile.prefs.language')}>
        <PillGroup<string>
          value={language}
          onChange={(id) => void setLanguage(id, i18n)}
          options={UI_LANGUAGES.map((id) => ({ value: id, label: LANGUAGE_NAMES[id] }))}
        />
      </Row>
    </Section>
  );
}

/** Which volume groups (every gain entry after the master) the home page shows. */
function HomeGroups() {
  const { t } = useTranslation();
  const gains = useLiveModel('createGainModel');
  const hidden = useSyncExternalStore(hiddenGroups.subscribe, hiddenGroups.get, hiddenGroups.get);
  const groups = gains?.list().slice(1) ?? [];
  if (groups.length === 0) return null;
  return (
    <Row label={t('mobile.prefs.homeVolumeGroups')} hint={t('mobile.prefs.homeGroupsHint')}>
      <div className="pills">
        {groups.map((g) => {
          const shown = !hidden.includes(g.id);
          return (
            <Button key={g.id} size="small" selected={shown} onClick={() => hiddenGroups.set(g.id, shown)}>
              {g.label}
            </Button>
          );
        })}
      </div>
    </Row>
  );
}
