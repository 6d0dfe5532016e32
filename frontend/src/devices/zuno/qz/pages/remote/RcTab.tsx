/**
 * The RC tab of the QZ CONFIG page: the remote-control panel's settings and
 * arc styles written through the amplifier, a preview of the panel, the
 * display firmware card and the start-up logo upload.
 */
import './remote.css';
import { Fragment, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { arcIndex, type RcPanelClient, type RcSetting, type RcSettings } from '@/devices/zuno/qz/remote/rcClient';
import { clearLogoUploadStop, logoStopTexts } from '@/devices/zuno/qz/remote/bootLogo';
import { Buttons } from '../config/Buttons';
import { speakerGroupName } from '../config/ConfigPage';
import { LogoCard } from './LogoCard';
import {
  ARC_KNOBS,
  LOGO_CAP,
  RC_PAGE_SWITCHES,
  displayFirmwareLine,
  groupsOnPanel,
  useArcKnobs,
  useDisplayFirmwareCheck,
  usePanelSettings,
} from './panelHooks';
import { RcDisplayPreview } from './RcDisplayPreview';

export { applyPanelNotice, isPanelBootloader, LOGO_CAP } from './panelHooks';

const IDLE_CHOICES = [0, 10, 30, 60, 120, 300, 600];
const START_PAGES = ['MAIN', 'PRESET', 'POWER', 'CHANNEL', 'BT'];

/** A pull-rate entry: empty counts as 20, then clamped to 20 … 2000 in steps of 10. */
export function pullRateEntry(text: string): number {
  const v = text.trim() === '' ? 20 : Number(text);
  if (!Number.isFinite(v)) return 20;
  return Math.min(2000, Math.max(20, Math.round(v / 10) * 10));
}

export function RcTab({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  const { rc, client, bootloader, settings, setSettings, error, setError, arcReload, write, upload } =
    usePanelSettings(engine);

  if (!rc.connected) {
    const stop = upload.stop?.reason === 'linkLost' ? logoStopTexts(upload.stop) : null;
    return (
      <div className="qz-cards" data-qz-rc="absent">
        <article className="qz-card">
          <p>{t('app.qzRc.noPanel')}</p>
          {stop && (
            <p role="alert">
              {stop.map((x) => t(x.key, x.params ?? {})).join(' ')}{' '}
              <button type="button" onClick={() => clearLogoUploadStop(engine)}>
                {t('app.qzRc.ok')}
              </button>
            </p>
          )}
        </article>
      </div>
    );
  }

  const disabled = !client || !settings || upload.uploading;
  const onOff = (name: RcSetting, field: keyof RcSettings, label: string, extraDisabled = false) => {
    const value = settings?.[field];
    if (settings && value === undefined) return null;
    return (
      <div className="qz-rc__row" data-rc={field}>
        <label>{label}</label>
        <Buttons
          label={label}
          value={(value as boolean | undefined) ?? null}
          disabled={disabled || extraDisabled}
          options={[
            [true, t('app.qzRc.on')],
            [false, t('app.qzRc.off')],
          ]}
          onPick={(v) => write(name, field, v)}
        />
      </div>
    );
  };
  const pull = (name: RcSetting, field: 'powerPullRateMs' | 'outputPullRateMs', label: string) =>
    settings?.[field] === undefined ? null : (
      <PullRate
        key={`${field}:${settings[field]}`}
        label={label}
        field={field}
        value={settings[field] ?? 20}
        disabled={disabled}
        onCommit={(v) => write(name, field, v)}
      />
    );

  const groups = engine.getState().speakerGroupConfig;
  const rcGroups = groupsOnPanel(groups);

  return (
    <div className="qz-cards qz-rc" data-qz-rc={bootloader ? 'bootloader' : 'panel'}>
      {!bootloader && (
        <PanelPreview
          engine={engine}
          settings={settings}
          onBrightness={(b) => setSettings((s) => (s ? { ...s, brightness: b } : s))}
        />
      )}
      <article className="qz-card" data-card="rc-panel">
        <h3>{bootloader ? t('rcTab.titleBootloader') : t('app.qzRc.panelTitle')}</h3>
        {bootloader && <p className="qz-hint">{t('app.qzRc.bootloaderHint')}</p>}
        <p>
          {t('app.qzRc.firmware')} <strong>{rc.fwVersion || '—'}</strong>
        </p>
        {error && (
          <p role="alert" className="qz-rc__error">
            {error}
          </p>
        )}
      </article>
      {!bootloader && (
        <>
          <article className="qz-card" data-card="rc-general">
            <h3>{t('app.qzRc.general')}</h3>
            <label className="qz-rc__row">
              {t('app.qzRc.brightness')}
              <input
                type="range"
                data-field="rc-brightness"
                min={1}
                max={100}
                disabled={disabled}
                value={settings?.brightness ?? 80}
                onChange={(e) => setSettings((s) => (s ? { ...s, brightness: Number(e.target.value) } : s))}
                onPointerUp={(e) => write('Brightness', 'brightness', Number(e.currentTarget.value))}
                onKeyUp={(e) => write('Brightness', 'brightness', Number(e.currentTarget.value))}
              />
              <output>{`${settings?.brightness ?? 80}%`}</output>
            </label>
            <div className="qz-rc__row">
              <label>{t('app.qzRc.displayOff')}</label>
              <Buttons
                label={t('app.qzRc.displayOff')}
                value={settings?.idleTimeoutSec ?? 30}
                disabled={disabled}
                options={IDLE_CHOICES.map((s) => [s, s === 0 ? t('app.qzRc.never') : `${s}s`] as [number, string])}
                onPick={(v) => write('IdleTimeout', 'idleTimeoutSec', v)}
              />
            </div>
            <div className="qz-rc__row">
              <label>{t('app.qzRc.encoder')}</label>
              <Buttons
                label={t('app.qzRc.encoder')}
                value={settings?.encoderReverse ?? false}
                disabled={disabled}
                options={[
                  [false, t('app.qzRc.normal')],
                  [true, t('app.qzRc.reversed')],
                ]}
                onPick={(v) => write('EncoderDir', 'encoderReverse', v)}
              />
            </div>
            {settings?.startPage !== undefined && (
              <div className="qz-rc__row">
                <label>{t('mobile.rc.startPage')}</label>
                <Buttons
                  label={t('mobile.rc.startPage')}
                  value={settings.startPage}
                  disabled={disabled}
                  options={START_PAGES.map((p, i) => [i, t(`app.qzRc.page.${p}`)] as [number, string])}
                  onPick={(v) => write('StartPage', 'startPage', v)}
                />
              </div>
            )}
            {onOff('TouchEnabled', 'touchEnabled', t('app.qzRc.touch'))}
            {onOff('TouchMuteEnabled', 'touchMuteEnabled', t('mobile.rc.touchMute'), settings?.touchEnabled === false)}
            {onOff('ClickMuteEnabled', 'clickMuteEnabled', t('app.qzRc.clickMute'))}
          </article>
          <article className="qz-card" data-card="rc-pages">
            <h3>{t('app.qzRc.pages')}</h3>
            {RC_PAGE_SWITCHES.map(([name, field, label]) => (
              <Fragment key={name}>{onOff(name, field, t(label))}</Fragment>
            ))}
          </article>
          <article className="qz-card" data-card="rc-master">
            <h3>{t('mobile.rc.masterPage')}</h3>
            {onOff('MasterPowerOverlay', 'masterPowerOverlay', t('mobile.rc.powerOverlay'))}
            {pull('PowerPullRate', 'powerPullRateMs', t('mobile.rc.powerPull'))}
            {client && settings?.touchEnabled !== undefined && (
              <ArcBlock
                client={client}
                target={0}
                title={t('mobile.rc.arcMaster')}
                disabled={disabled}
                reload={arcReload}
                onError={setError}
              />
            )}
          </article>
          <article className="qz-card" data-card="rc-meters">
            <h3>{t('mobile.rc.channelMeters')}</h3>
            {pull('OutputPullRate', 'outputPullRateMs', t('mobile.rc.outputPull'))}
          </article>
          {client && rcGroups.length > 0 && (
            <article className="qz-card" data-card="rc-groups">
              <h3>{t('mobile.rc.groupArcs')}</h3>
              {rcGroups.map((g) => (
                <ArcBlock
                  key={g.id}
                  client={client}
                  target={arcIndex(0, g.id)}
                  title={speakerGroupName(t, g.id) ?? t('app.qzRc.group', { n: g.id + 1 })}
                  disabled={disabled}
                  reload={arcReload}
                  onError={setError}
                />
              ))}
            </article>
          )}
          {(rc.caps & LOGO_CAP) !== 0 && client && <LogoCard engine={engine} client={client} />}
        </>
      )}
      <FirmwareCard version={rc.fwVersion} bootloader={bootloader} />
    </div>
  );
}

function PullRate({
  label,
  field,
  value,
  disabled,
  onCommit,
}: {
  label: string;
  field: string;
  value: number;
  disabled: boolean;
  onCommit(v: number): void;
}) {
  const [text, setText] = useState(String(value));
  const commit = () => {
    const v = pullRateEntry(text);
    setText(String(v));
    if (v !== value) onCommit(v);
  };
  return (
    <label className="qz-rc__row">
      {label}
      <input
        type="number"
        data-field={`rc-${field}`}
        min={20}
        max={2000}
        step={10}
        disabled={disabled}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => e.key === 'Enter' && commit()}
      />
      <span>ms</span>
    </label>
  );
}

function ArcBlock({
  client,
  target,
  title,
  disabled,
  reload,
  onError,
}: {
  client: RcPanelClient;
  target: number;
  title: string;
  disabled: boolean;
  reload: number;
  onError(text: string): void;
}) {
  const { t } = useTranslation();
  const { knobs, set } = useArcKnobs(client, target, reload, onError);
  if (!knobs) return null;
  return (
    <div className="qz-rc__arc" data-arc={target}>
      <h4>{title}</h4>
      {ARC_KNOBS.map((k, i) => (
        <div key={k.key} className="qz-rc__row">
          <label>{t(`app.qzRc.arc.${k.key}`)}</label>
          <Buttons
            label={t(`app.qzRc.arc.${k.key}`)}
            value={knobs[i]}
            disabled={disabled}
            options={k.options.map(
              (o, v) =>
                [v, o.startsWith('2') || o.startsWith('3') ? o : t(`app.qzRc.arcValue.${o}`)] as [number, string],
            )}
            onPick={(v) => set(i, v)}
          />
        </div>
      ))}
    </div>
  );
}

/** The panel preview card: the panel's own renderer fed with the amplifier's state. */
function PanelPreview({
  engine,
  settings,
  onBrightness,
}: {
  engine: DSP;
  settings: RcSettings | null;
  onBrightness: (brightness: number) => void;
}) {
  const { t } = useTranslation();
  return (
    <article className="qz-card qz-rc__preview" data-card="rc-preview">
      <h3>{t('app.qzRc.preview')}</h3>
      <RcDisplayPreview
        engine={engine}
        displayScale={1}
        panel={{
          brightness: settings?.brightness ?? 80,
          btPageVisible: settings?.btPageVisible,
          powerPageVisible: settings?.powerPageVisible,
          channelPageVisible: settings?.channelPageVisible,
          masterPowerOverlay: settings?.masterPowerOverlay,
          encoderReverse: settings?.encoderReverse,
        }}
        onBrightnessFromPreview={onBrightness}
      />
      <p className="qz-hint">{t('rcTab.previewHint')}</p>
    </article>
  );
}

function FirmwareCard({ version, bootloader }: { version: string; bootloader: boolean }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const fw = useDisplayFirmwareCheck(version, !bootloader);
  const status = displayFirmwareLine(t, fw, { connected: true, bootloader, version });
  return (
    <article className="qz-card" data-card="rc-firmware">
      <h3>{t('app.qzRc.fw.title')}</h3>
      <p>{status}</p>
      <button type="button" onClick={() => navigate('/display-update')}>
        {t('rcTab.open')}
      </button>
      <p className="qz-hint">{t('app.qzRc.fw.hint')}</p>
    </article>
  );
}
