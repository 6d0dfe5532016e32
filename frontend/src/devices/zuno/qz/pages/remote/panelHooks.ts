/**
 * What both remote-panel pages (the desktop RC tab and the compact RC page)
 * hold of the panel: its settings as last read or written, kept live by the
 * panel's notices; the arc style of one ring; the display firmware status.
 */
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { checkDisplayFirmware } from '@/firmware';
import { useEngineEvents } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { parseArcConfig, type RcPanelClient, type RcSetting, type RcSettings } from '@/devices/zuno/qz/remote/rcClient';
import { panelClientOf } from '@/devices/zuno/qz/remote/logoUpload';
import { logoUploadSnapshot, subscribeLogoUpload } from '@/devices/zuno/qz/remote/bootLogo';
import { SPKLVL_CFG_PANEL } from '@/devices/zuno/qz/protocol/constants';

const BOOTLOADER_CAP = 0x80000000;
/** Capability bit of a panel that stores a start-up logo. */
export const LOGO_CAP = 4;
/** The panel notice after which every arc style is read again. */
const ARC_NOTICE = 14;

/** The settings field a panel notice changes, with its byte width. */
const NOTICE_FIELDS: Record<number, [keyof RcSettings, 1 | 2]> = {
  1: ['brightness', 1],
  2: ['idleTimeoutSec', 2],
  3: ['encoderReverse', 1],
  5: ['btPageVisible', 1],
  6: ['btVolumeOnBT', 1],
  7: ['startPage', 1],
  8: ['powerPageVisible', 1],
  9: ['channelPageVisible', 1],
  10: ['masterPowerOverlay', 1],
  11: ['powerPullRateMs', 2],
  12: ['outputPullRateMs', 2],
  15: ['touchEnabled', 1],
  17: ['tempPageVisible', 1],
  18: ['touchMuteEnabled', 1],
  19: ['clickMuteEnabled', 1],
  20: ['voltagePageVisible', 1],
};
const NUMERIC = new Set<keyof RcSettings>([
  'brightness',
  'idleTimeoutSec',
  'startPage',
  'powerPullRateMs',
  'outputPullRateMs',
]);

/** The settings after a panel notice (one byte for flags and brightness, two little-endian for the others). */
export function applyPanelNotice(settings: RcSettings, code: number, payload: ArrayLike<number>): RcSettings {
  const field = NOTICE_FIELDS[code];
  if (!field || payload.length < field[1]) return settings;
  const raw = field[1] === 2 ? payload[0] | (payload[1] << 8) : payload[0];
  return { ...settings, [field[0]]: NUMERIC.has(field[0]) ? raw : raw !== 0 };
}

/** The speaker groups that have their own page on the panel: flag value 2 of each group's configuration byte. */
export const groupsOnPanel = (config: readonly number[]): { id: number; flags: number }[] =>
  config.map((flags, id) => ({ id, flags })).filter((g) => (g.flags & SPKLVL_CFG_PANEL) !== 0);

export const isPanelBootloader = (rc: { fwVersion: string; caps: number }) =>
  rc.fwVersion.startsWith('BL') || (rc.caps & BOOTLOADER_CAP) !== 0;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/**
 * The panel of the engine: its state, client, settings (read once per panel
 * connection outside the bootloader, updated by notices), the logo upload's
 * state, and `write`, which shows a change at once, sends it and keeps the
 * value the panel answered.
 */
export function usePanelSettings(engine: DSP) {
  const { t } = useTranslation();
  useEngineEvents(engine, ['rcState', 'connected', 'stateLoaded', 'speakerGroupConfig']);
  const rc = engine.getState().rc;
  const client = panelClientOf(engine);
  const bootloader = rc.connected && isPanelBootloader(rc);
  const [settings, setSettings] = useState<RcSettings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [arcReload, setArcReload] = useState(0);
  /** The engine's logo upload (running, or how the last one stopped). */
  const upload = useSyncExternalStore(
    useCallback((l: () => void) => subscribeLogoUpload(engine, l), [engine]),
    () => logoUploadSnapshot(engine),
  );

  useEffect(() => {
    setSettings(null);
    if (!client || !rc.connected || bootloader) return undefined;
    let live = true;
    client.getAllSettings().then(
      (s) => live && setSettings(s),
      (e: unknown) => live && setError(t('app.qzRc.readFailed', { error: errorText(e) })),
    );
    const off = client.onSettingsChanged((code, payload) => {
      if (code === ARC_NOTICE) setArcReload((n) => n + 1);
      else setSettings((s) => (s ? applyPanelNotice(s, code, payload) : s));
    });
    return () => {
      live = false;
      off();
    };
  }, [client, rc.connected, bootloader]); // eslint-disable-line react-hooks/exhaustive-deps -- a language change needs no new read

  const write = useCallback(
    (name: RcSetting, field: keyof RcSettings, value: number | boolean) => {
      if (!client) return;
      setSettings((s) => (s ? { ...s, [field]: value } : s));
      setError(null);
      client.set(name, value).then(
        (echo) => setSettings((s) => (s ? { ...s, [field]: echo } : s)),
        (e: unknown) => setError(t('app.qzRc.writeFailed', { error: errorText(e) })),
      );
    },
    [client, t],
  );

  return { rc, client, bootloader, settings, setSettings, error, setError, arcReload, write, upload };
}

/** The six knobs of one arc target, read from the panel (null while unread or unreadable); `set` keeps the panel's answer. */
export function useArcKnobs(client: RcPanelClient, target: number, reload: number, onError: (text: string) => void) {
  const { t } = useTranslation();
  const [knobs, setKnobs] = useState<number[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    client.getArcConfig(target).then(
      (a) => {
        if (!live) return;
        setFailed(false);
        setKnobs(parseArcConfig(a, target));
      },
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [client, target, reload]);
  const set = (knob: number, value: number) => {
    setKnobs((k) => k && k.map((v, i) => (i === knob ? value : v)));
    client.setArcKnob(target, knob, value).then(
      (answer) => answer.length > 2 && setKnobs((k) => k && k.map((v, i) => (i === knob ? answer[2] : v))),
      (e: unknown) => onError(t('app.qzRc.writeFailed', { error: errorText(e) })),
    );
  };
  return { knobs: failed ? null : knobs, set };
}

/** The arc knobs in their order, with their choices (degree spans shown as they stand, the others through texts). */
/** The panel's page switches: the setting, its field in the read settings and its label key. */
export const RC_PAGE_SWITCHES: ReadonlyArray<readonly [RcSetting, keyof RcSettings, string]> = [
  ['BTPageVisible', 'btPageVisible', 'mobile.rc.btPage'],
  ['BTVolumeOnBT', 'btVolumeOnBT', 'app.qzRc.btVolume'],
  ['PowerPageVisible', 'powerPageVisible', 'mobile.rc.powerPage'],
  ['ChannelPageVisible', 'channelPageVisible', 'mobile.rc.channelPage'],
  ['TempPageVisible', 'tempPageVisible', 'mobile.rc.tempPage'],
  ['VoltagePageVisible', 'voltagePageVisible', 'mobile.rc.voltagePage'],
];

export const ARC_KNOBS: ReadonlyArray<{ key: string; options: readonly string[] }> = [
  { key: 'span', options: ['270°', '320°', '360°'] },
  { key: 'gradient', options: ['OFF', 'ON'] },
  { key: 'caps', options: ['OFF', 'ON'] },
  { key: 'anim', options: ['OFF', 'ON'] },
  { key: 'thick', options: ['MEDIUM', 'THIN', 'THICK'] },
  { key: 'color', options: ['AUTO', 'CYAN', 'BLUE', 'GREEN', 'AMBER', 'MAGENTA', 'WHITE'] },
];

/** The release channel the display firmware check follows, as shown. */
export const DISPLAY_CHANNEL_NAME = 'Stable';

export type DisplayFirmwareCheck =
  { status: 'idle' | 'checking' } | { status: 'current' | 'cached' | 'downloaded' | 'other'; version: string | null };

/**
 * Whether a newer display firmware is ready: checked once per panel version
 * while the panel runs its application (`version` null while it does not).
 */
export function useDisplayFirmwareCheck(
  version: string | null,
  active: boolean,
  check: typeof checkDisplayFirmware = checkDisplayFirmware,
): DisplayFirmwareCheck {
  const [fw, setFw] = useState<DisplayFirmwareCheck>({ status: 'idle' });
  const checked = useRef<string | null>(null);
  useEffect(() => {
    if (!active) {
      checked.current = null;
      setFw({ status: 'idle' });
      return undefined;
    }
    if (checked.current === version) return undefined;
    checked.current = version;
    let live = true;
    setFw({ status: 'checking' });
    check(version || null).then(
      (r) => live && setFw(r),
      () => live && setFw({ status: 'other', version: null }),
    );
    return () => {
      live = false;
    };
  }, [version, active, check]);
  return fw;
}

/** The status line of a display firmware check; null while idle. */
export function displayFirmwareLine(
  t: (key: string, params?: Record<string, unknown>) => string,
  fw: DisplayFirmwareCheck,
  state: { connected: boolean; bootloader: boolean; version: string },
): string | null {
  if (!state.connected) return null;
  const channel = DISPLAY_CHANNEL_NAME;
  if (state.bootloader) return t('app.qzRc.fw.bootloader');
  switch (fw.status) {
    case 'idle':
      return null;
    case 'checking':
      return t('app.qzRc.fw.checking', { channel });
    case 'current':
      return t('app.qzRc.fw.current', { channel, version: fw.version ?? state.version });
    case 'cached':
    case 'downloaded':
      return t('app.qzRc.fw.ready', { channel, version: fw.version });
    default:
      return t('app.qzRc.fw.unknown');
  }
}
