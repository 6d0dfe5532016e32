/**
 * The start-up logo of the remote panel as both panel pages run it: the
 * panel's logo status, opening a picture, preparing the crop, the upload
 * (progress, remaining time, cancel until the panel commits) and restoring
 * the ZUNO logo. Leaving the page stops a running upload.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  emptyBootLogoAsset,
  estimateLogoUpload,
  hasCustomLogo,
  logoEtaSeconds,
  logoStopTexts,
  type CropRequest,
  type LogoEstimate,
  type LogoText,
} from '@/devices/zuno/qz/remote/bootLogo';
import { openLogoSource, prepareLogo, type LogoSource } from '@/devices/zuno/qz/remote/logoSource';
import { runLogoUpload } from '@/devices/zuno/qz/remote/logoUpload';
import type { RcPanelClient } from '@/devices/zuno/qz/remote/rcClient';
import { uploadPercent } from '../debug/debugLogic';

export type LogoStatus = 'checking' | 'custom' | 'default';

/** A prepared asset waiting for the user's go. */
export interface PendingLogo {
  bundle: Uint8Array;
  what: LogoText;
  restoresDefault: boolean;
}

export interface LogoProgress {
  percent: number;
  /** Seconds left, from the write rate since the first write; null before it. */
  eta: number | null;
  /** False once the panel verifies (commits) the section. */
  cancellable: boolean;
}

export const DEFAULT_LOGO: Omit<PendingLogo, 'bundle'> = { what: { key: 'rcLogo.whatDefault' }, restoresDefault: true };

export function useLogoUpload(engine: DSP, client: RcPanelClient | null, clock: () => number = Date.now) {
  const { t } = useTranslation();
  const tx = useCallback((x: LogoText) => t(x.key, x.params ?? {}), [t]);
  const [status, setStatus] = useState<LogoStatus>('checking');
  const [note, setNote] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [source, setSource] = useState<LogoSource | null>(null);
  const [confirm, setConfirm] = useState<PendingLogo | null>(null);
  const [progress, setProgress] = useState<LogoProgress | null>(null);
  const running = useRef<AbortController | null>(null);

  const readStatus = useCallback(() => {
    if (!client) return;
    setStatus('checking');
    client.getNorInfo().then(
      (info) => setStatus(hasCustomLogo(info) ? 'custom' : 'default'),
      () => setStatus('default'),
    );
  }, [client]);
  useEffect(readStatus, [readStatus]);
  // Leaving the page (or a new panel client) stops a running upload.
  useEffect(() => () => running.current?.abort(), [client]);
  useEffect(() => () => source?.release(), [source]);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setFailure(null);
    setNote(t('app.rcLogo.opening', { name: file.name }));
    try {
      const opened = await openLogoSource(file);
      setNote(null);
      setSource(opened);
    } catch (e) {
      setNote(null);
      setFailure(t('app.rcLogo.unusable', { error: e instanceof Error ? e.message : String(e) }));
    }
  };

  const apply = (crop: CropRequest) => {
    const src = source;
    if (!src) return;
    setNote(t('app.rcLogo.preparing', { name: src.name }));
    try {
      const logo = prepareLogo(src, crop);
      setSource(null);
      setNote(null);
      setConfirm({ bundle: logo.bundle, what: logo.what, restoresDefault: false });
    } catch (e) {
      setNote(null);
      setFailure(t('app.rcLogo.unusable', { error: e instanceof Error ? e.message : String(e) }));
    }
  };

  /** The user declined the upload: nothing was sent. */
  const decline = () => {
    if (!confirm) return;
    setConfirm(null);
    setNote(
      logoStopTexts({ reason: 'notStarted', panelTouched: false, committing: false, restoresDefault: false })
        .map(tx)
        .join(' '),
    );
  };

  const upload = async (pending: PendingLogo) => {
    setConfirm(null);
    setFailure(null);
    running.current?.abort();
    const control = new AbortController();
    running.current = control;
    let start: { atMs: number; bytes: number } | null = null;
    setProgress({ percent: 0, eta: null, cancellable: true });
    setNote(t('rcLogo.storage', { what: tx(pending.what) }));
    const outcome = await runLogoUpload(engine, pending.bundle, {
      restoresDefault: pending.restoresDefault,
      signal: control.signal,
      onProgress: (p) => {
        const now = clock();
        if (p.phase === 'writing' && !start) start = { atMs: now, bytes: p.bytesWritten };
        setProgress({
          percent: uploadPercent(p),
          eta: start ? logoEtaSeconds(start, now, p.bytesWritten, p.totalBytes) : null,
          cancellable: p.phase !== 'verifying',
        });
        setNote(null);
      },
    });
    if (running.current !== control) return;
    running.current = null;
    setProgress(null);
    if (outcome.ok) {
      setStatus(outcome.custom ? 'custom' : 'default');
      setNote(t('rcLogo.saved', { what: tx(pending.what) }));
    } else {
      const text = logoStopTexts(outcome.stop).map(tx).join(' ');
      if (outcome.stop.reason === 'failed') {
        setNote(null);
        setFailure(text);
      } else setNote(text);
      if (engine.getState().rc.connected) readStatus();
    }
  };

  const restoreDefault = () => void upload({ bundle: emptyBootLogoAsset(), ...DEFAULT_LOGO });
  const cancel = () => running.current?.abort();
  const estimate: LogoEstimate | null = confirm
    ? estimateLogoUpload(confirm.bundle.length, engine.isBle ? 'ble' : 'usb')
    : null;

  return {
    status,
    note,
    failure,
    source,
    confirm,
    estimate,
    progress,
    busy: progress !== null,
    tx,
    choose,
    apply,
    closeCrop: () => setSource(null),
    /** The crop editor was closed without a logo. */
    cancelCrop: () => {
      setSource(null);
      setNote(t('mobile.rc.logoPrepCancelled'));
    },
    decline,
    upload,
    restoreDefault,
    cancel,
  };
}
