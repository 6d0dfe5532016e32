/**
 * The compact remote-control panel page: the panel's identity and display
 * firmware, its settings, pages, master page, channel meters, the arc style
 * of the master and of every group shown on the panel, a live preview and
 * the start-up logo (crop, upload with progress and cancel, ZUNO logo).
 */
import { Fragment, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { BackButton, Button, CompactModal, KeyValueList, NavBar, PageFrame, Section, useBreakpoint } from '@/compact';
import { DeviceFamily } from '@/catalog';
import { useFamilyEngine } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { clearLogoUploadStop, estimateText, etaText, logoStopTexts } from '@/devices/zuno/qz/remote/bootLogo';
import { arcIndex, type RcPanelClient, type RcSetting, type RcSettings } from '@/devices/zuno/qz/remote/rcClient';
import { panelFirmwareVersion } from '@/devices/zuno/qz/firmware/DisplayUpdatePage';
import {
  ARC_KNOBS,
  LOGO_CAP,
  RC_PAGE_SWITCHES,
  displayFirmwareLine,
  groupsOnPanel,
  useArcKnobs,
  useDisplayFirmwareCheck,
  usePanelSettings,
} from '@/devices/zuno/qz/pages/remote/panelHooks';
import { useLogoUpload } from '@/devices/zuno/qz/pages/remote/useLogoUpload';
import { RcDisplayPreview } from '@/devices/zuno/qz/pages/remote/RcDisplayPreview';
import { LogoCropEditor } from './LogoCropEditor';
import './rcPanel.css';

/** The compact panel's own words for the arc knobs and their values. */
const ARC_LABEL_KEYS: Record<string, string> = {
  span: 'mobile.rc.arcSpan',
  gradient: 'mobile.rc.arcGradient',
  caps: 'mobile.rc.arcCaps',
  anim: 'mobile.rc.arcAnim',
  thick: 'mobile.rc.arcThickness',
  color: 'mobile.rc.arcAccent',
};
const ARC_VALUE_KEYS: Record<string, string> = {
  OFF: 'mobile.common.off',
  ON: 'mobile.common.on',
  MEDIUM: 'mobile.rc.thickMedium',
  THIN: 'mobile.rc.thickThin',
  THICK: 'mobile.rc.thickThick',
  AUTO: 'mobile.rc.accentAuto',
  CYAN: 'mobile.rc.accentCyan',
  BLUE: 'mobile.rc.accentBlue',
  GREEN: 'mobile.rc.accentGreen',
  AMBER: 'mobile.rc.accentAmber',
  MAGENTA: 'mobile.rc.accentMagenta',
  WHITE: 'mobile.rc.accentWhite',
};

const IDLE_CHOICES = [0, 10, 30, 60, 120, 300, 600];
const START_PAGES = ['MAIN', 'PRESET', 'POWER', 'CHANNEL', 'BT'];
const GROUP_KEYS = ['FL', 'FR', 'RL', 'RR', 'RURERI', 'SUB_FRONT', 'SUB_REAR', 'SUB_MONO', 'FRONT', 'REAR', 'SUB'];

export default function RcPanelPage() {
  const { t } = useTranslation();
  const engine = useFamilyEngine(DeviceFamily.QZ) as DSP | null;
  return (
    <PageFrame
      nav={<NavBar title={t('mobile.rc.title')} left={<BackButton to="/preferences" />} />}
      className="page-rc"
    >
      {engine ? <RcPanelBody engine={engine} /> : <NoPanel />}
    </PageFrame>
  );
}

function NoPanel({ children }: { children?: ReactNode }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <div className="tab-body" data-rc-page="absent">
      <p className="note">{t('mobile.rc.noPanel')}</p>
      {children}
      <Button fullWidth onClick={() => navigate('/preferences')}>
        {t('mobile.common.back')}
      </Button>
    </div>
  );
}

function RcPanelBody({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const wide = useBreakpoint('split');
  const { rc, client, bootloader, settings, setSettings, error, setError, arcReload, write, upload } =
    usePanelSettings(engine);
  const version = rc.connected && !bootloader ? (panelFirmwareVersion(rc.fwVersion) ?? rc.fwVersion) : '';
  const fw = useDisplayFirmwareCheck(version || null, rc.connected && !bootloader);
  const fwLine = displayFirmwareLine(t, fw, { connected: rc.connected, bootloader, version });

  if (!rc.connected) {
    const stop = upload.stop?.reason === 'linkLost' ? logoStopTexts(upload.stop) : null;
    return (
      <NoPanel>
        {stop && (
          <p className="write-failure" role="alert">
            {stop.map((x) => t(x.key, x.params ?? {})).join(' ')}{' '}
            <Button size="small" onClick={() => clearLogoUploadStop(engine)}>
              {t('mobile.common.ok')}
            </Button>
          </p>
        )}
      </NoPanel>
    );
  }

  const identity = (
    <Section title={bootloader ? t('mobile.rc.identityBootloader') : t('mobile.rc.identityFirmware')}>
      <div data-rc-card="identity">
        {bootloader ? (
          <p className="note">{t('mobile.rc.bootloaderInfo')}</p>
        ) : (
          <KeyValueList
            rows={[
              {
                key: 'fw',
                label: t('mobile.rc.firmware'),
                value: rc.fwVersion.startsWith('BL') ? t('app.mobile.rc.bootloaderWord') : rc.fwVersion || '—',
              },
            ]}
          />
        )}
        {fwLine && (
          <p className="note" data-rc="fw-status">
            {fwLine}
          </p>
        )}
        <p className="note">{t('mobile.rc.firmwareHint')}</p>
        <Button fullWidth onClick={() => navigate('/display-update')}>
          {t('mobile.rc.updateDisplay')}
        </Button>
      </div>
    </Section>
  );

  if (bootloader)
    return (
      <div className="tab-body" data-rc-page="bootloader">
        {identity}
      </div>
    );

  const disabled = !client || !settings || upload.uploading;
  const onOff = (name: RcSetting, field: keyof RcSettings, label: string, extraDisabled = false) => {
    const value = settings?.[field];
    if (settings && value === undefined) return null;
    return (
      <Toggle
        field={field}
        label={label}
        value={value as boolean | undefined}
        disabled={disabled || extraDisabled}
        onPick={(v) => write(name, field, v)}
      />
    );
  };
  const pull = (name: RcSetting, field: 'powerPullRateMs' | 'outputPullRateMs', label: string) =>
    settings?.[field] === undefined ? null : (
      <RangeRow
        field={field}
        label={`${label} · ${settings[field] ?? 20} ms`}
        min={20}
        max={2000}
        step={10}
        value={settings[field] ?? 20}
        disabled={disabled}
        onChange={(v) => setSettings((s) => (s ? { ...s, [field]: v } : s))}
        onCommit={(v) => write(name, field, v)}
      />
    );
  const rcGroups = groupsOnPanel(engine.getState().speakerGroupConfig);
  const brightness = settings?.brightness ?? 80;

  const preview = (
    <Section title={t('mobile.rc.preview')}>
      <div className="rc-preview" data-rc-card="preview">
        <RcDisplayPreview
          engine={engine}
          displayScale={0.8}
          pointerInput={false}
          panel={{
            brightness,
            btPageVisible: settings?.btPageVisible,
            powerPageVisible: settings?.powerPageVisible,
            channelPageVisible: settings?.channelPageVisible,
            masterPowerOverlay: settings?.masterPowerOverlay,
            encoderReverse: settings?.encoderReverse,
          }}
        />
        <p className="note">{t('mobile.rc.previewHint')}</p>
      </div>
    </Section>
  );

  const main = (
    <>
      <Section title={t('mobile.rc.general')}>
        <div data-rc-card="general">
          <RangeRow
            field="brightness"
            label={`${t('mobile.rc.brightness')} · ${brightness}%`}
            min={1}
            max={100}
            step={1}
            value={brightness}
            disabled={disabled}
            onChange={(v) => setSettings((s) => (s ? { ...s, brightness: v } : s))}
            onCommit={(v) => write('Brightness', 'brightness', v)}
          />
          <Choice
            field="idleTimeoutSec"
            label={t('mobile.rc.idleTimeout')}
            value={settings?.idleTimeoutSec ?? 30}
            disabled={disabled}
            options={IDLE_CHOICES.map((s) => [s, s === 0 ? t('mobile.rc.always') : `${s} s`])}
            onPick={(v) => write('IdleTimeout', 'idleTimeoutSec', v)}
          />
          <Choice
            field="encoderReverse"
            label={t('mobile.rc.encoderDirection')}
            value={settings?.encoderReverse ? 1 : 0}
            disabled={disabled}
            options={[
              [0, t('mobile.rc.normal')],
              [1, t('mobile.rc.reversed')],
            ]}
            onPick={(v) => write('EncoderDir', 'encoderReverse', v === 1)}
          />
          {settings?.startPage !== undefined && (
            <Choice
              field="startPage"
              label={t('mobile.rc.startPage')}
              value={settings.startPage}
              disabled={disabled}
              options={START_PAGES.map((p, i) => [i, t(`app.qzRc.page.${p}`)])}
              onPick={(v) => write('StartPage', 'startPage', v)}
            />
          )}
          {onOff('TouchEnabled', 'touchEnabled', t('mobile.rc.touchGestures'))}
          {onOff('TouchMuteEnabled', 'touchMuteEnabled', t('mobile.rc.touchMute'), settings?.touchEnabled === false)}
          {settings?.touchEnabled === false && settings.touchMuteEnabled !== undefined && (
            <p className="note">{t('mobile.rc.touchMuteNeedsTouch')}</p>
          )}
          {onOff('ClickMuteEnabled', 'clickMuteEnabled', t('mobile.rc.longPressMute'))}
        </div>
      </Section>
      {(rc.caps & LOGO_CAP) !== 0 && <LogoSection engine={engine} client={client} disabled={!settings} />}
      <Section title={t('mobile.rc.pages')}>
        <div data-rc-card="pages">
          {RC_PAGE_SWITCHES.map(([name, field, label]) => (
            <Fragment key={name}>{onOff(name, field, t(label))}</Fragment>
          ))}
        </div>
      </Section>
      <Section title={t('mobile.rc.masterPage')}>
        <div data-rc-card="master">
          {onOff('MasterPowerOverlay', 'masterPowerOverlay', t('mobile.rc.powerOverlay'))}
          {pull('PowerPullRate', 'powerPullRateMs', t('mobile.rc.powerPull'))}
          {client && (
            <ArcEditor
              client={client}
              target={0}
              title={t('mobile.rc.arcMaster')}
              disabled={disabled}
              reload={arcReload}
              onError={setError}
            />
          )}
        </div>
      </Section>
      <Section title={t('mobile.rc.channelMeters')}>
        <div data-rc-card="meters">
          {pull('OutputPullRate', 'outputPullRateMs', t('mobile.rc.outputPull'))}
          <p className="note">{t('mobile.rc.pullHint')}</p>
        </div>
      </Section>
      {client && rcGroups.length > 0 && (
        <Section title={t('mobile.rc.groupArcs')}>
          <div data-rc-card="groups">
            {rcGroups.map((g) => (
              <ArcEditor
                key={g.id}
                client={client}
                target={arcIndex(0, g.id)}
                title={
                  GROUP_KEYS[g.id]
                    ? t(`app.mobile.groupColors.group.${GROUP_KEYS[g.id]}`)
                    : t('mobile.rc.groupN', { n: g.id })
                }
                disabled={disabled}
                reload={arcReload}
                onError={setError}
              />
            ))}
          </div>
        </Section>
      )}
    </>
  );

  return (
    <div className={`tab-body${wide ? ' rc-wide' : ''}`} data-rc-page="panel">
      {wide ? (
        <>
          <div className="rc-side">
            {identity}
            {preview}
          </div>
          <div className="rc-main">{main}</div>
        </>
      ) : (
        <>
          {identity}
          {preview}
          {main}
        </>
      )}
      {error && (
        <p className="write-failure" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function Toggle({
  field,
  label,
  value,
  disabled,
  onPick,
}: {
  field: string;
  label: string;
  value: boolean | undefined;
  disabled: boolean;
  onPick(v: boolean): void;
}) {
  const { t } = useTranslation();
  return (
    <div className="rc-row" data-rc={field}>
      <span>{label}</span>
      <div className="pills" role="group" aria-label={label}>
        {([true, false] as const).map((v) => (
          <Button key={String(v)} size="small" selected={value === v} disabled={disabled} onClick={() => onPick(v)}>
            {v ? t('mobile.common.on') : t('mobile.common.off')}
          </Button>
        ))}
      </div>
    </div>
  );
}

function Choice({
  field,
  label,
  value,
  disabled,
  options,
  onPick,
}: {
  field: string;
  label: string;
  value: number;
  disabled: boolean;
  options: ReadonlyArray<readonly [number, string]>;
  onPick(v: number): void;
}) {
  return (
    <div className="rc-row" data-rc={field}>
      <span>{label}</span>
      <div className="pills" role="group" aria-label={label}>
        {options.map(([v, text]) => (
          <Button key={v} size="small" selected={value === v} disabled={disabled} onClick={() => onPick(v)}>
            {text}
          </Button>
        ))}
      </div>
    </div>
  );
}

/** A slider that shows its value while it moves and writes it once on release. */
function RangeRow({
  field,
  label,
  min,
  max,
  step,
  value,
  disabled,
  onChange,
  onCommit,
}: {
  field: string;
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  disabled: boolean;
  onChange(v: number): void;
  onCommit(v: number): void;
}) {
  const moved = useRef<number | null>(null);
  const release = () => {
    if (moved.current === null) return;
    const v = moved.current;
    moved.current = null;
    onCommit(v);
  };
  return (
    <label className="rc-field" data-rc={field}>
      <span>{label}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-label={label.split(' · ')[0]}
        onChange={(e) => {
          moved.current = Number(e.target.value);
          onChange(moved.current);
        }}
        onPointerUp={release}
        onTouchEnd={release}
        onKeyUp={release}
        onBlur={release}
      />
    </label>
  );
}

function ArcEditor({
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
    <div className="rc-arc" data-arc={target}>
      <h3 className="rc-arc-title">{title}</h3>
      {ARC_KNOBS.map((k, i) => (
        <Choice
          key={k.key}
          field={`arc-${k.key}`}
          label={t(ARC_LABEL_KEYS[k.key])}
          value={knobs[i]}
          disabled={disabled}
          options={k.options.map((o, v) => [v, /^\d/.test(o) ? o : t(ARC_VALUE_KEYS[o])] as const)}
          onPick={(v) => set(i, v)}
        />
      ))}
    </div>
  );
}

function LogoSection({ engine, client, disabled }: { engine: DSP; client: RcPanelClient | null; disabled: boolean }) {
  const { t } = useTranslation();
  const logo = useLogoUpload(engine, client);
  const { tx, status, progress, confirm, estimate } = logo;
  const [askDefault, setAskDefault] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  return (
    <Section title={t('mobile.rc.logoTitle')}>
      <div data-rc-card="logo">
        <KeyValueList
          rows={[
            {
              key: 'logo',
              label: t('mobile.rc.logoStatus'),
              value: (
                <strong data-logo-status={status}>
                  {t(
                    status === 'checking'
                      ? 'mobile.rc.logoChecking'
                      : status === 'custom'
                        ? 'mobile.rc.logoCustom'
                        : 'mobile.rc.logoDefault',
                  )}
                </strong>
              ),
            },
          ]}
        />
        <input
          ref={fileInput}
          type="file"
          hidden
          accept="image/*"
          data-logo-file
          onChange={(e) => {
            void logo.choose(e.target.files?.[0]);
            e.target.value = '';
          }}
        />
        <div className="rc-actions">
          <Button disabled={disabled || logo.busy || !client} onClick={() => fileInput.current?.click()}>
            {t('mobile.rc.logoChoose')}
          </Button>
          <Button
            disabled={disabled || logo.busy || !client || status !== 'custom'}
            onClick={() => setAskDefault(true)}
          >
            {t('mobile.rc.logoDefault')}
          </Button>
        </div>
        {progress && (
          <div className="rc-progress" data-logo-progress={progress.percent}>
            <progress max={100} value={progress.percent} />
            <span>
              {t('rcLogo.uploading', { percent: progress.percent })}
              {progress.eta !== null && ` · ${tx(etaText(progress.eta))}`}
            </span>
            {progress.cancellable && (
              <Button size="small" variant="danger" onClick={logo.cancel}>
                {t('mobile.rc.logoCancel')}
              </Button>
            )}
          </div>
        )}
        {logo.note && (
          <p className="note" role="status" data-logo-note>
            {logo.note}
          </p>
        )}
        {logo.failure && (
          <p className="write-failure" role="alert">
            {logo.failure}
          </p>
        )}
      </div>
      {logo.source && <LogoCropEditor source={logo.source} onCancel={logo.cancelCrop} onApply={logo.apply} />}
      {confirm && estimate && (
        <CompactModal
          title={t('rcLogo.confirmTitle')}
          onClose={logo.decline}
          actions={
            <>
              <Button variant="ghost" onClick={logo.decline}>
                {t('mobile.common.cancel')}
              </Button>
              <Button variant="primary" data-action="logo-upload" onClick={() => void logo.upload(confirm)}>
                {t('rcLogo.confirmUpload')}
              </Button>
            </>
          }
        >
          <p>{t('rcLogo.confirmSize', { what: tx(confirm.what), steps: estimate.steps })}</p>
          <p>{tx(estimateText(estimate))}</p>
          <p className="note">{t('rcLogo.confirmWarning')}</p>
        </CompactModal>
      )}
      {askDefault && (
        <CompactModal
          title={t('rcLogo.defaultConfirmTitle')}
          body={t('rcLogo.defaultConfirmMessage')}
          onClose={() => setAskDefault(false)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setAskDefault(false)}>
                {t('mobile.common.cancel')}
              </Button>
              <Button
                variant="danger"
                onClick={() => {
                  setAskDefault(false);
                  logo.restoreDefault();
                }}
              >
                {t('rcLogo.resetButton')}
              </Button>
            </>
          }
        />
      )}
    </Section>
  );
}
