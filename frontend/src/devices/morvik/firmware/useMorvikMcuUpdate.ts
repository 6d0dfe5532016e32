/**
 * The MCU update's state and steps, shared by the desktop page and the
 * compact app's page: the connected controller and its MCU byte, the newest
 * release in a firmware cache, the chosen image with its checks, the settings
 * export, and the transfer with the LED and remote-control restore after it.
 */
import { describeError } from '@/i18n/errors';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DeviceFamily } from '@/catalog';
import { usePanelLightRestore } from '@/desktop';
import { CUSTOMER_FIRMWARE_CHANNEL, type FirmwareCacheStorage, type RemoteFirmwareManifest } from '@/firmware';
import { identifyImage, versionInName, type ImageIdentity } from '@/firmware/imageIdentity';
import { saveFileBytes } from '@/platform';
import { engineOfFamily } from '@/sessions';
import type { MorvikDSP } from '@/devices/morvik/engine/morvikDsp';
import { createMorvikPresetStore } from '@/devices/morvik/plugin/presetStore';
import { MCU_IMAGE_READ_MAX_SIZE, morvikFirmwareFromFile } from './images';
import { morvikPanelLightWriter, runMorvikMcuFlash } from './mcuFlash';
import { MORVIK_MANIFEST_MODEL, morvikReleases } from './releases';

export type McuPhase = 'idle' | 'confirm' | 'flashing' | 'done' | 'error';
export type McuRelease =
  | { state: 'idle' | 'checking' | 'none' }
  | { state: 'available'; version: string; channel: string }
  | { state: 'error'; message: string };

export interface ChosenImage extends ImageIdentity {
  bytes: Uint8Array;
  name: string;
}

/** Chunk numbers are two bytes: the transfer can number no more chunks than this. */
export const MORVIK_MAX_IMAGE_BYTES = MCU_IMAGE_READ_MAX_SIZE;

/** An error's text in the user's language (a keyed error through its key, any other through its message). */
const messageOf = (e: unknown) => describeError(e);

/** A refusal of an image before it reaches the amplifier, in the user's words. */
class ImageRefused extends Error {
  constructor(readonly text: string) {
    super(text);
  }
}

export interface MorvikMcuUpdateOptions {
  engine?: MorvikDSP;
  /** The release list images are checked against (the cached one in the desktop shell). */
  releaseList?: () => Promise<RemoteFirmwareManifest | null>;
  /** The pause before the first handshake of the transfer (tests shorten it). */
  settleMs?: number;
  /** The firmware cache the newest release is looked up in; without, no release is looked up. */
  releaseCache?: FirmwareCacheStorage | null;
  /** Looks a release up only once the amplifier has told its MCU version. */
  onlyWithDeviceVersion?: boolean;
}

export function useMorvikMcuUpdate({
  engine: injected,
  releaseList,
  settleMs,
  releaseCache,
  onlyWithDeviceVersion,
}: MorvikMcuUpdateOptions) {
  const { t } = useTranslation();
  const engine = useMemo(() => injected ?? (engineOfFamily(DeviceFamily.Morvik) as unknown as MorvikDSP), [injected]);
  const store = useMemo(() => createMorvikPresetStore(engine), [engine]);
  const [controller, setController] = useState(engine.getController());
  const [mcu, setMcu] = useState<number | null>(null);
  const [phase, setPhase] = useState<McuPhase>('idle');
  const [image, setImage] = useState<ChosenImage | null>(null);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [release, setRelease] = useState<McuRelease>({ state: 'idle' });
  const [loadingRelease, setLoadingRelease] = useState(false);
  const [exportState, setExportState] = useState<{ state: 'idle' | 'exporting' | 'done' | 'failed'; error?: string }>({
    state: 'idle',
  });
  const writer = useMemo(() => (controller ? morvikPanelLightWriter(controller) : null), [controller]);
  const lights = usePanelLightRestore(writer, phase === 'done');

  useEffect(() => {
    const update = () => {
      const c = engine.getController();
      setController(c);
      const byte = c?.getStateSnapshot?.().mcuVersion ?? c?.state.mcuVersion ?? null;
      setMcu(typeof byte === 'number' && byte > 0 ? byte : null);
    };
    update();
    const offs = (['connected', 'disconnected', 'stateLoaded'] as const).map((e) => engine.on(e, update));
    return () => offs.forEach((off) => off());
  }, [engine]);

  useEffect(() => {
    if (!releaseCache || !controller || (onlyWithDeviceVersion && mcu === null)) {
      setRelease({ state: 'idle' });
      return;
    }
    let alive = true;
    setRelease({ state: 'checking' });
    morvikReleases(releaseCache)
      .ensureLatestCached(CUSTOMER_FIRMWARE_CHANNEL, { deviceMcuByte: mcu })
      .then((r) => {
        if (!alive) return;
        setRelease(
          (r.status === 'downloaded' || r.status === 'cached') && r.version
            ? { state: 'available', version: r.version, channel: r.channel ?? 'stable' }
            : { state: 'none' },
        );
      })
      .catch((e: unknown) => alive && setRelease({ state: 'error', message: messageOf(e) }));
    return () => {
      alive = false;
    };
  }, [controller, mcu, releaseCache, onlyWithDeviceVersion]);

  /**
   * The checks an image passes before it can be flashed: the chunk numbering's
   * size bound, and against the release list its SHA-256 (an image that claims
   * a listed version must be that release's image).
   */
  const chosenImage = async (bytes: Uint8Array, name: string): Promise<ChosenImage> => {
    if (bytes.length > MORVIK_MAX_IMAGE_BYTES)
      throw new ImageRefused(t('app.morvikFw.tooLarge', { bytes: bytes.length, max: MORVIK_MAX_IMAGE_BYTES }));
    const identity = await identifyImage(bytes, {
      models: [MORVIK_MANIFEST_MODEL],
      claimedVersion: versionInName(name),
      releaseList,
    });
    if (identity.release.kind === 'mismatch') throw new ImageRefused(t('app.firmware.image.refused', identity.release));
    return { bytes, name, ...identity };
  };

  /** Takes the release the cache holds; `goneText` is the failure when the cache no longer has it. */
  const takeRelease = async (goneText: string = t('app.morvikFw.releaseGone')) => {
    setLoadingRelease(true);
    try {
      const found = releaseCache
        ? await morvikReleases(releaseCache).loadLatestFromCache(CUSTOMER_FIRMWARE_CHANNEL, { deviceMcuByte: mcu })
        : null;
      if (!found) throw new Error(goneText);
      setImage(await chosenImage(found.firmware, found.label));
      setPhase('idle');
    } catch (e) {
      setError(messageOf(e));
      setPhase('error');
    } finally {
      setLoadingRelease(false);
    }
  };

  const pick = async (file: File | undefined) => {
    if (!file) return;
    setError(null);
    setPhase('idle');
    setProgress(0);
    try {
      setImage(await chosenImage(await morvikFirmwareFromFile(file), file.name));
    } catch (e) {
      setImage(null);
      setError(messageOf(e));
      setPhase('error');
    }
  };

  const exportSettings = async () => {
    setExportState({ state: 'exporting' });
    try {
      const file = await store.export(store.activeSlot() ?? 0);
      const ext = /\.([^.]+)$/.exec(file.suggestedName)?.[1] ?? 'bin';
      const saved = await saveFileBytes(file.data, {
        defaultPath: file.suggestedName,
        filters: [{ name: 'ZUNO Preset', extensions: [ext] }],
        mimeType: file.mimeType,
      });
      setExportState({ state: saved ? 'done' : 'idle' });
    } catch (e) {
      setExportState({ state: 'failed', error: messageOf(e) });
    }
  };

  const flash = async () => {
    if (!controller || !image) return;
    await lights.captureBeforeFlash();
    setPhase('flashing');
    setProgress(0);
    setError(null);
    try {
      await runMorvikMcuFlash(controller, image.bytes, setProgress, { settleMs });
      setPhase('done');
    } catch (e) {
      setError(messageOf(e));
      setPhase('error');
    }
  };

  return {
    controller,
    mcu,
    phase,
    setPhase,
    image,
    progress,
    error,
    release,
    loadingRelease,
    exportState,
    lights,
    takeRelease,
    pick,
    exportSettings,
    flash,
  };
}
