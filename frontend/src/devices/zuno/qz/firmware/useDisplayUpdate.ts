/**
 * One display firmware update of the remote panel as both update pages run
 * it: the chosen image (a picked file through the display image intake, or
 * the newest cached release), the flash through the amplifier while its link
 * is held exclusively and the window stays open, progress, cancel, and how
 * the run ended.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  DisplayFirmwareFileError,
  displayFirmwareFromFile,
  loadLatestBuildChannelDisplayFirmwareFromCache,
  useCriticalOperationWhile,
  type LoadedImage,
} from '@/firmware';
import type { DisplayOtaClient } from '@/devices/zuno/qz/remote/displayOta';

export const DISPLAY_BULK_LABEL = 'RC display firmware update';

/** The text key of each refusal of a picked display firmware file (an unreadable ZIP shows its own message). */
const FILE_ERROR_KEYS: Record<Exclude<DisplayFirmwareFileError['code'], 'zip-unreadable'>, string> = {
  empty: 'displayFirmware.errEmpty',
  'too-large': 'displayFirmware.errTooLarge',
  'odd-size': 'displayFirmware.errOddSize',
  'unsupported-type': 'displayFirmware.errBinOnly',
  'zip-no-firmware': 'displayFirmware.errZipNoFirmware',
  'zip-ambiguous': 'displayFirmware.errZipAmbiguous',
};

export type DisplayUpdatePhase = 'idle' | 'entering_bl' | 'flashing' | 'success' | 'error';

/** What the update needs of the QZ engine. */
export interface DisplayUpdateEngine {
  getState(): { connected: boolean; rc: { connected: boolean; fwVersion: string; caps: number } };
  getController(): unknown;
  queue: { runExclusiveBulkTransfer<T>(label: string, work: () => Promise<T>): Promise<T> };
  on(event: 'connected' | 'rcState', listener: () => void): () => void;
}

export interface ChosenImage {
  bytes: Uint8Array;
  name: string;
  archive: string | null;
  cached: { channel: string; version: string } | null;
}

/** How a run ended: the headline, the failure's own message and what state the display is in now. */
export interface DisplayRunEnd {
  kind: 'success' | 'failed' | 'cancelled';
  message: string | null;
  stateKey: string | null;
}

export type LoadCachedDisplayImage = (options: { currentVersion: string | null }) => Promise<LoadedImage | null>;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useDisplayUpdate(
  engine: DisplayUpdateEngine | null,
  options: {
    /** The panel's dotted version, or null (the cached release is chosen against it). */
    currentVersion: string | null;
    loadCached?: LoadCachedDisplayImage;
    runEnd(error: unknown, progress: { inBootloader: boolean; written: boolean }): DisplayRunEnd;
    /** Called once the cached release was chosen on its own. */
    onCachedChosen?(image: LoadedImage): void;
  },
) {
  const { t } = useTranslation();
  const [phase, setPhase] = useState<DisplayUpdatePhase>('idle');
  const [image, setImage] = useState<ChosenImage | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const [progress, setProgress] = useState(0);
  const [end, setEnd] = useState<DisplayRunEnd | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const abort = useRef<AbortController | null>(null);
  const busy = phase === 'entering_bl' || phase === 'flashing';
  const { currentVersion, loadCached, runEnd, onCachedChosen } = options;
  const chosenNotice = useRef(onCachedChosen);
  chosenNotice.current = onCachedChosen;

  // Leaving the page stops a running transfer at its next message.
  useEffect(() => () => abort.current?.abort(), []);

  // The cached release, while nothing is chosen and nothing runs.
  useEffect(() => {
    if (image || busy) return;
    let alive = true;
    const load = loadCached ?? loadLatestBuildChannelDisplayFirmwareFromCache;
    load({ currentVersion }).then(
      (loaded) => {
        if (!alive || !loaded) return;
        setImage({
          bytes: loaded.firmware,
          name: loaded.sourceName ?? loaded.label,
          archive: null,
          cached: { channel: loaded.channel, version: loaded.version },
        });
        chosenNotice.current?.(loaded);
      },
      (error: unknown) => console.warn('[Display FW] No cached build-channel display firmware selected:', error),
    );
    return () => {
      alive = false;
    };
  }, [image, busy, currentVersion, loadCached]);

  // While busy: a critical operation, no unload, no window close (the frame's close guard refuses it).
  const closeRefused = useCriticalOperationWhile(busy, t('app.displayUpdate.leaveWarning'));

  const pickFile = async (file: File | undefined) => {
    if (!file || busy) return;
    setFileError(null);
    setEnd(null);
    setPhase('idle');
    try {
      const intake = await displayFirmwareFromFile(file);
      setImage({ bytes: intake.firmware, name: intake.sourceName, archive: intake.archiveName, cached: null });
    } catch (error) {
      setImage(null);
      setPhase('error');
      if (error instanceof DisplayFirmwareFileError && error.code !== 'zip-unreadable') {
        const files = ((error.details.candidates as string[] | undefined) ?? []).join(', ');
        setFileError(t(FILE_ERROR_KEYS[error.code], { files }));
      } else setFileError(messageOf(error));
    }
  };

  /** Takes a release the caller loaded (GET LATEST), unless a flash runs. */
  const takeRelease = (loaded: LoadedImage) => {
    if (abort.current) return false;
    setFileError(null);
    setEnd(null);
    setPhase('idle');
    setImage({
      bytes: loaded.firmware,
      name: loaded.sourceName ?? loaded.label,
      archive: null,
      cached: { channel: loaded.channel, version: loaded.version },
    });
    return true;
  };

  const flash = async () => {
    if (!engine || !image) return;
    const ota = (engine.getController() as { displayOta?: DisplayOtaClient | null } | null)?.displayOta ?? null;
    if (!ota || ota.isDisposed) {
      setPhase('error');
      setEnd({
        kind: 'failed',
        message: t('app.displayUpdate.noClient'),
        stateKey: 'app.displayUpdate.state.unchanged',
      });
      return;
    }
    const controller = new AbortController();
    abort.current = controller;
    const done = { inBootloader: false, written: false };
    setEnd(null);
    setCancelling(false);
    setProgress(0);
    setPhase('entering_bl');
    try {
      await engine.queue.runExclusiveBulkTransfer(DISPLAY_BULK_LABEL, async () => {
        // A panel already waiting in its bootloader answers the ping and gets no enter command.
        await ota.ensureBootloader(controller.signal);
        done.inBootloader = true;
        // From Begin on the application slot may be erased.
        done.written = true;
        setPhase('flashing');
        await ota.flash(image.bytes, setProgress, { signal: controller.signal });
      });
      setProgress(1);
      setPhase('success');
      setEnd({ kind: 'success', message: null, stateKey: null });
    } catch (error) {
      console.warn('[Display FW] Display update stopped:', error);
      setPhase('error');
      setEnd(runEnd(error, done));
    } finally {
      abort.current = null;
      setCancelling(false);
    }
  };

  const cancel = () => {
    setCancelling(true);
    abort.current?.abort();
  };

  return {
    phase,
    image,
    fileError,
    progress,
    end,
    busy,
    cancelling,
    closeRefused,
    pickFile,
    takeRelease,
    flash,
    cancel,
  };
}
