/** The CONFIG page of the QZ app: GENERAL, DEVICE and, with a Bluetooth module, BT. */
import './qzPages.css';
import { Cog } from 'lucide-react';
import { useCallback, useState, useSyncExternalStore } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { setGuiDevMode, useGuiDevMode } from '@/firmware';
import type { DeviceSettingsModel } from '@/models';
import { Modal, DisplaySettings, formatDb } from '@/ui';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { useEngineEvents, useModelChanges, useSemanticModel } from '@/sessions';
import { logoUploadSnapshot, subscribeLogoUpload } from '@/devices/zuno/qz/remote/bootLogo';
import { SourceDetectDialog } from '@/devices/zuno/qz/sourceDetect/SourceDetectDialog';
import { slotNameOf, SLOT_NAME_LENGTH } from '@/devices/zuno/qz/semantics/deviceSettings';
import { BtTab } from './BtTab';
import { XoverStepPicker } from '@/editors';
import { Buttons } from './Buttons';
import { RcTab } from '../remote/RcTab';
import { SPK_GROUP_NAMES, SPKLVL_CFG_PANEL } from '@/devices/zuno/qz/protocol/constants';

type Tab = 'general' | 'device' | 'rc' | 'bt';
const DIGITAL_CODES: Array<[number, string]> = [
  [0, 'AUTO'],
  [2, 'BT'],
  [4, 'USB'],
  [6, 'SPDIF'],
  [8, 'A2B'],
];

/** The name of speaker group `id` (its index in the device's order) in the page's language; null past the list. */
export function speakerGroupName(t: TFunction, id: number): string | null {
  const group = SPK_GROUP_NAMES[id];
  return group ? t(`app.mobile.groupColors.group.${group}`) : null;
}
const volumeDb = (code: number, language: string) => formatDb((code - 120) / 2, language);

function GeneralTab({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  const devMode = useGuiDevMode();
  const [reset, setReset] = useState<{ busy: boolean; error: string | null } | null>(null);
  const runReset = async () => {
    const peers = engine.peerHostLabels;
    if (engine.hasPeerHost) {
      setReset({
        busy: false,
        error: t('factoryReset.error', { err: t('app.qzPages.reset.peers', { peers: peers.join(', ') }) }),
      });
      return;
    }
    setReset({ busy: true, error: null });
    try {
      await engine.runCommandAsync('factoryReset', (c) => c.factoryReset());
      setReset(null);
    } catch (e) {
      setReset({
        busy: false,
        error: t('factoryReset.error', { err: e instanceof Error ? e.message : String(e) }),
      });
    }
  };
  return (
    <div className="qz-cards">
      <article className="qz-card">
        <DisplaySettings />
        <XoverStepPicker />
      </article>
      {devMode && (
        <article className="qz-card" data-card="developer-mode">
          <h3>{t('app.qzPages.dev.title')}</h3>
          <div className="qz-row">
            <button type="button" aria-pressed={devMode} onClick={() => setGuiDevMode(true)}>
              {t('settings.devModeOn')}
            </button>
            <button type="button" aria-pressed={!devMode} onClick={() => setGuiDevMode(false)}>
              {t('settings.devModeOff')}
            </button>
          </div>
          <p className="qz-hint">{t('settings.devModeHint')}</p>
        </article>
      )}
      <article className="qz-card">
        <h3>{t('factoryReset.cardTitle')}</h3>
        <p className="qz-hint">{t('factoryReset.cardHint')}</p>
        <button type="button" disabled={!engine.connected} onClick={() => setReset({ busy: false, error: null })}>
          {t('factoryReset.button')}
        </button>
      </article>
      {reset && (
        <Modal
          title={t('factoryReset.confirmTitle')}
          closeLabel={t('factoryReset.confirmNo')}
          onClose={() => !reset.busy && setReset(null)}
          role="alertdialog"
        >
          <p>{t('factoryReset.confirmBody')}</p>
          <p>
            <strong>{t('factoryReset.confirmDanger')}</strong>
          </p>
          {reset.error && <p role="alert">{reset.error}</p>}
          <footer>
            <button type="button" disabled={reset.busy} onClick={() => setReset(null)}>
              {t('factoryReset.confirmNo')}
            </button>
            <button type="button" disabled={reset.busy} onClick={() => void runReset()}>
              {reset.busy ? t('factoryReset.busy') : t('factoryReset.confirmYes')}
            </button>
          </footer>
        </Modal>
      )}
    </div>
  );
}

function DeviceTab({ engine, settings }: { engine: DSP; settings: DeviceSettingsModel }) {
  const { t, i18n } = useTranslation();
  const [sdOpen, setSdOpen] = useState(false);
  const [name, setName] = useState<string | null>(null);
  const dsp = settings.getDspVolumeMode();
  const preset = settings.getPresetVolumeMode();
  const active = settings.getActivePresetName();
  const digital = settings.getDigitalInput();
  const colors = settings.getSpeakerGroupColors();
  const config = settings.getSpeakerGroupConfig();
  const off = settings.getOffDelay();
  const [startVolume, setStartVolume] = useState<number | null>(null);
  const [fixedVolume, setFixedVolume] = useState<number | null>(null);
  // Both volume sliders write once, when the pointer or key is released.
  const writeStart = () =>
    startVolume !== null && void settings.setDspVolumeMode(2, startVolume).finally(() => setStartVolume(null));
  const writeFixed = () =>
    fixedVolume !== null && void settings.setPresetVolumeMode(2, fixedVolume).finally(() => setFixedVolume(null));
  const presentGroups = (() => {
    const types = engine.getState().outputChannels.map((o) => String(o.speakerType));
    const has = (suffix: string) => types.some((s) => s.endsWith(suffix));
    const present = [
      has('FL'),
      has('FR'),
      has('RL'),
      has('RR'),
      has('Rureri'),
      has('SubFront'),
      has('SubRear'),
      has('SubMono'),
    ];
    present.push(present[0] && present[1], present[2] && present[3], present[5] || present[6] || present[7]);
    return present;
  })();
  const writeName = () => {
    if (name === null) return;
    void settings.setActivePresetName(slotNameOf(name));
    setName(null);
  };
  const forced = digital !== null && digital.force !== 0;
  return (
    <div className="qz-columns">
      <div>
        <h3>{t('settings.global')}</h3>
        <p className="qz-hint">{t('app.qzPages.device.globalHint')}</p>
        <article className="qz-card" data-card="options">
          <h4>{t('settings.options')}</h4>
          <label>{t('settings.autoremote')}</label>
          <Buttons
            label={t('settings.autoremote')}
            value={settings.getAutoRemote()}
            options={[
              ['off', t('settings.off')],
              ['dc', t('settings.dc')],
            ]}
            onPick={(v) => void settings.setAutoRemote(v)}
          />
          <label>
            {t('settings.offDelay')}
            <select value={off ?? ''} onChange={(e) => void settings.setOffDelay(Number(e.target.value))}>
              {settings.offDelayOptions().map((s) => (
                <option key={s} value={s}>
                  {s} s
                </option>
              ))}
            </select>
          </label>
        </article>
        <article className="qz-card" data-card="dsp">
          <h4>{t('settings.dspSettings')}</h4>
          <Buttons
            label={t('settings.volumeMode')}
            value={dsp?.mode ?? null}
            options={[
              [0, t('settings.volModePreset')],
              [1, t('settings.volModeRemember')],
              [2, t('app.qzPages.value.fixed')],
            ]}
            onPick={(m) => void settings.setDspVolumeMode(m, dsp?.startVolume ?? 120)}
          />
          {dsp?.mode === 2 && (
            <label>
              {t('settings.startVolume')} {volumeDb(startVolume ?? dsp.startVolume, i18n.language)}
              <input
                type="range"
                min={0}
                max={120}
                value={startVolume ?? dsp.startVolume}
                onChange={(e) => setStartVolume(Number(e.target.value))}
                onPointerUp={() => writeStart()}
                onKeyUp={() => writeStart()}
              />
            </label>
          )}
          {dsp?.mode === 1 && (
            <p>
              {t('settings.lastSaved')} {volumeDb(dsp.lastVolume ?? 0, i18n.language)}
            </p>
          )}
        </article>
      </div>
      <div>
        <h3>{t('settings.presetCol')}</h3>
        <p className="qz-hint">
          {active ? t('settings.savedInSlot', { slot: active.slot + 1 }) : t('settings.savedInActiveSlot')}
        </p>
        <article className="qz-card" data-card="slot">
          <h4>{t('settings.slot', { slot: (active?.slot ?? engine.selectedPreset) + 1 })}</h4>
          <label>
            {t('settings.name')}
            <input
              data-field="slot-name"
              maxLength={SLOT_NAME_LENGTH}
              placeholder={t('app.qzPages.device.namePlaceholder', { n: (active?.slot ?? 0) + 1 })}
              value={name ?? active?.name ?? ''}
              onChange={(e) => setName(slotNameOf(e.target.value))}
              onBlur={writeName}
              onKeyDown={(e) => e.key === 'Enter' && writeName()}
            />
          </label>
          <label>{t('settings.usbHostVolume')}</label>
          <Buttons
            label={t('settings.usbHostVolume')}
            value={settings.getUsbHostVolumeControl()}
            options={[
              [true, t('settings.on')],
              [false, t('settings.off')],
            ]}
            onPick={(v) => void settings.setUsbHostVolumeControl(v)}
          />
          {dsp && dsp.mode !== 0 ? (
            <p className="qz-hint">{t('settings.overriddenByDsp')}</p>
          ) : (
            <Buttons
              label={t('settings.volumeMode')}
              value={preset?.mode ?? null}
              options={[
                [1, t('settings.volModeRemember')],
                [2, t('app.qzPages.value.fixed')],
              ]}
              onPick={(m) => void settings.setPresetVolumeMode(preset?.mode === m ? 0 : m, preset?.startVolume ?? 120)}
            />
          )}
          {(!dsp || dsp.mode === 0) && preset?.mode === 2 && (
            <label>
              {t('settings.fixedVolume')} {volumeDb(fixedVolume ?? preset.startVolume, i18n.language)}
              <input
                type="range"
                min={0}
                max={120}
                value={fixedVolume ?? preset.startVolume}
                onChange={(e) => setFixedVolume(Number(e.target.value))}
                onPointerUp={() => writeFixed()}
                onKeyUp={() => writeFixed()}
              />
            </label>
          )}
        </article>
        {digital?.groupActive && (
          <article className="qz-card" data-card="digital">
            <h4>
              {t('settings.digitalInput')}
              <button
                type="button"
                title={t('sourceDetect.cogTitle')}
                aria-label={t('sourceDetect.cogTitle')}
                onClick={() => setSdOpen(true)}
              >
                <Cog size={14} aria-hidden="true" />
              </button>
            </h4>
            <label>{t('settings.force')}</label>
            <Buttons
              label={t('settings.force')}
              value={digital.force}
              options={DIGITAL_CODES.filter(([c]) => c !== 2 || digital.btModulePresent)}
              onPick={(c) => settings.setDigitalInputForce(c)}
            />
            <label title={forced ? t('settings.priorityLocked') : undefined}>{t('settings.priority')}</label>
            <Buttons
              label={t('settings.priority')}
              value={forced ? 0 : digital.priority}
              disabled={forced}
              options={DIGITAL_CODES.map(
                ([c, n]) => [c, c === 0 ? t('app.qzPages.value.none') : n] as [number, string],
              ).filter(([c]) => c !== 2 || digital.btModulePresent)}
              onPick={(c) => settings.setDigitalInputPriority(c)}
            />
          </article>
        )}
        {config && (
          <article className="qz-card" data-card="groups">
            <h4>{t('settings.speakerGroups')}</h4>
            {SPK_GROUP_NAMES.map((_, id) => {
              const groupName = speakerGroupName(t, id) ?? '';
              const flags = config[id] ?? 0;
              if (!presentGroups[id] && flags === 0) return null;
              const rgb = colors?.[id];
              const hex = rgb ? `#${rgb.map((v) => v.toString(16).padStart(2, '0')).join('')}` : '#000000';
              return (
                <div key={id} className="qz-group-row">
                  <span>{groupName}</span>
                  <label>
                    <input
                      type="checkbox"
                      checked={(flags & SPKLVL_CFG_PANEL) !== 0}
                      onChange={() => settings.setSpeakerGroupConfig(id, flags ^ SPKLVL_CFG_PANEL)}
                    />{' '}
                    {t('mobile.led.onRc')}
                  </label>
                  {colors && (
                    <input
                      type="color"
                      value={hex}
                      aria-label={t('settings.groupColor', { group: groupName })}
                      onChange={(e) => {
                        const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(e.target.value);
                        const [r, g, b] = m ? [1, 2, 3].map((i) => parseInt(m[i], 16)) : [0, 0, 0];
                        void settings.setSpeakerGroupColor(id, r, g, b);
                      }}
                    />
                  )}
                </div>
              );
            })}
          </article>
        )}
      </div>
      {sdOpen && <SourceDetectDialog engine={engine} onClose={() => setSdOpen(false)} />}
    </div>
  );
}

const TAB_KEYS: Record<Tab, string> = {
  general: 'settings.tabGeneral',
  device: 'settings.tabDevice',
  rc: 'app.qzRc.tab',
  bt: 'app.qzPages.tab.bt',
};

export function ConfigPage() {
  const { t } = useTranslation();
  const engine = useQzEngine() as DSP;
  const settings = useSemanticModel('createDeviceSettings');
  useModelChanges(settings);
  const [chosen, setTab] = useState<Tab>('device');
  useEngineEvents(engine, ['rcState', 'connected']);
  const upload = useSyncExternalStore(
    useCallback((l: () => void) => subscribeLogoUpload(engine, l), [engine]),
    () => logoUploadSnapshot(engine),
  );
  const btPresent = settings?.getDigitalInput()?.btModulePresent ?? false;
  // RC while a panel is connected, a logo upload runs, or the last one stopped because the link was lost.
  const rcShown = !!engine?.getState().rc.connected || upload.uploading || upload.stop?.reason === 'linkLost';
  const tabs = (['general', 'device', 'rc', 'bt'] as const).filter(
    (id) => (id !== 'rc' || rcShown) && (id !== 'bt' || btPresent),
  );
  const tab: Tab = (tabs as readonly Tab[]).includes(chosen) ? chosen : 'device';
  return (
    <section className="qz-page" data-qz-view="settings">
      <div className="qz-tabs" role="tablist">
        {tabs.map((id) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => setTab(id)}>
            {t(TAB_KEYS[id])}
          </button>
        ))}
      </div>
      {tab === 'general' && <GeneralTab engine={engine} />}
      {tab === 'device' &&
        (settings ? <DeviceTab engine={engine} settings={settings} /> : <p>{t('app.qzPages.notConnected')}</p>)}
      {tab === 'rc' && <RcTab engine={engine} />}
      {tab === 'bt' && <BtTab engine={engine} />}
    </section>
  );
}
