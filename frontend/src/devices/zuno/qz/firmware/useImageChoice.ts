/**
 * The update page's image to write: the one the firmware gate requires, the
 * automatic choice for the device, GET LATEST, a picked file or a release of
 * the remote panel; each choice replaces the previous one.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { formatBytes, type RemoteFirmwareManifest } from '@/firmware';
import { identifyImage, versionInName, type ImageIdentity } from '@/firmware/imageIdentity';
import { useFormatFixed } from '@/ui';
import { qzFirmwareFileErrorText, qzFirmwareFromFile, QzFirmwareFileError } from './images';
import {
  chooseAutomatically,
  getLatestQzFirmware,
  NOTHING_PUBLISHED,
  refusedImageOf,
  selectRelease,
  type QzFirmwareSource,
  type SelectedRelease,
} from './latestFirmware';
import { QZ_MANIFEST_MODELS } from './releases';
import type { RemoteSelection } from './RemoteFirmwarePanel';

export type Text = { key: string; params?: Record<string, unknown> };

export interface Payload {
  firmware: Uint8Array | null;
  bootloader: Uint8Array | null;
  expectedVersion: string | null;
  label: string;
  /** A picked file's SHA-256 and how it stands against the firmware catalogue. */
  identity?: ImageIdentity;
}

const channelName = (channel: string) => channel.charAt(0).toUpperCase() + channel.slice(1);

const cachedNote = (r: SelectedRelease): Text => ({
  key: 'firmware.cachedStableReady',
  params: { channel: channelName(r.channel), version: r.version },
});

export interface ImageChoiceInputs {
  releases: QzFirmwareSource;
  /** The page is open (the unsaved-edits guard passed). */
  ready: boolean;
  busy: boolean;
  deviceName: string | null;
  model: string | null;
  installed: string | null;
  /** The model the firmware gate named, or null. */
  requiredModel: string | null;
  /** The page was opened because the gate requires an update: the required image is looked for first. */
  updateRequired: boolean;
  releaseList?: () => Promise<RemoteFirmwareManifest | null>;
  /** A picked file that could not be read at all (not a refused image). */
  onUnreadable(message: string): void;
}

export function useImageChoice(inputs: ImageChoiceInputs) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const { releases, ready, busy, deviceName, model, installed } = inputs;
  const [payload, setPayload] = useState<Payload | null>(null);
  const [fileNotice, setFileNotice] = useState<string | null>(null);
  const [imageNote, setImageNote] = useState<Text | null>(null);
  const [requiredHint, setRequiredHint] = useState(false);
  const [upToDate, setUpToDate] = useState<string | null>(null);
  const [latestRunning, setLatestRunning] = useState(false);
  const [latestError, setLatestError] = useState<string | null>(null);
  const [requiredSettled, setRequiredSettled] = useState(!inputs.updateRequired);
  const chosen = useRef(false);
  const downloading = useRef(false);

  /** Takes a release as the image to write (each choice replaces the previous one). */
  const takeRelease = useCallback((release: SelectedRelease, note: Text | null) => {
    chosen.current = true;
    setPayload({
      firmware: release.firmware,
      bootloader: release.bootloader,
      expectedVersion: release.version,
      label: release.label,
    });
    setFileNotice(null);
    setImageNote(note);
    setUpToDate(null);
    setRequiredHint(false);
  }, []);

  // The image the firmware gate requires, unless the user chose something first.
  useEffect(() => {
    if (!ready || requiredSettled) return;
    let alive = true;
    void (async () => {
      try {
        const loaded = await releases.loadRequired(inputs.requiredModel);
        if (alive && loaded && !chosen.current) {
          const release = selectRelease(loaded);
          takeRelease(release, cachedNote(release));
          setRequiredHint(true);
        }
      } catch (error) {
        console.warn('[FW Update] Required firmware could not be loaded:', error);
      } finally {
        if (alive) setRequiredSettled(true);
      }
    })();
    return () => {
      alive = false;
    };
  }, [ready]); // eslint-disable-line react-hooks/exhaustive-deps

  // The automatic choice whenever the device or its installed version changes while nothing is chosen.
  useEffect(() => {
    if (!ready || !requiredSettled || busy || chosen.current || !deviceName) return;
    let alive = true;
    void (async () => {
      try {
        const choice = await chooseAutomatically(releases, model, installed, () => downloading.current);
        if (!alive || chosen.current) return;
        if (choice.kind === 'release') takeRelease(choice.release, cachedNote(choice.release));
        else setUpToDate(choice.kind === 'up-to-date' ? choice.version : null);
      } catch (error) {
        console.warn('[FW Update] Automatic firmware choice failed:', error);
      }
    })();
    return () => {
      alive = false;
    };
  }, [ready, requiredSettled, deviceName, installed]); // eslint-disable-line react-hooks/exhaustive-deps

  const getLatest = async () => {
    if (downloading.current) return;
    downloading.current = true;
    setLatestRunning(true);
    setLatestError(null);
    try {
      const release = await getLatestQzFirmware(releases, model);
      takeRelease(release, cachedNote(release));
    } catch (error) {
      const refused = refusedImageOf(error);
      const message = error instanceof Error ? error.message : String(error);
      const text = refused
        ? (qzFirmwareFileErrorText(refused, t) ?? refused.message)
        : message === NOTHING_PUBLISHED
          ? t('firmware.downloadLatestEmpty')
          : message;
      setLatestError(t('firmware.downloadLatestFailed', { msg: text }));
    } finally {
      downloading.current = false;
      setLatestRunning(false);
    }
  };

  const pickFile = async (file: File | undefined) => {
    if (!file) return;
    setFileNotice(null);
    try {
      const pair = await qzFirmwareFromFile(file);
      // The catalogue knows its releases by SHA-256: a file that claims a listed
      // version must be that release's image.
      const identity = await identifyImage((pair.firmware ?? pair.bootloader) as Uint8Array, {
        models: QZ_MANIFEST_MODELS,
        claimedVersion: versionInName(file.name),
        releaseList: inputs.releaseList,
      });
      if (identity.release.kind === 'mismatch') {
        setPayload(null);
        setFileNotice(t('app.firmware.image.refused', identity.release));
        return;
      }
      chosen.current = true;
      setImageNote(null);
      setUpToDate(null);
      setRequiredHint(false);
      setPayload({
        firmware: pair.firmware,
        bootloader: pair.bootloader,
        expectedVersion: identity.release.kind === 'listed' && pair.firmware ? identity.release.version : null,
        label: `${file.name} (${formatBytes(file.size, fixed)})`,
        identity,
      });
    } catch (error) {
      if (error instanceof QzFirmwareFileError) {
        setPayload(null);
        setFileNotice(qzFirmwareFileErrorText(error, t));
      } else {
        inputs.onUnreadable(error instanceof Error ? error.message : String(error));
      }
    }
  };

  /** A release the remote panel downloaded; a refused image is said where a refused file is. */
  const takeRemote = (selection: RemoteSelection) => {
    try {
      takeRelease(selectRelease(selection), null);
    } catch (error) {
      const refused = refusedImageOf(error);
      setFileNotice(refused ? qzFirmwareFileErrorText(refused, t) : String((error as Error)?.message ?? error));
    }
  };

  return {
    payload,
    fileNotice,
    imageNote,
    requiredHint,
    upToDate,
    latestRunning,
    latestError,
    getLatest,
    pickFile,
    takeRemote,
  };
}

export type ImageChoice = ReturnType<typeof useImageChoice>;
