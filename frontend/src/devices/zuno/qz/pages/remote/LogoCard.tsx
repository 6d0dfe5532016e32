/** The start-up logo card of the RC tab: status, choose & crop, the confirmed upload with progress and cancel. */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  emptyBootLogoAsset,
  estimateLogoUpload,
  estimateText,
  etaText,
  hasCustomLogo,
  logoEtaSeconds,
  logoStopTexts,
  type CropRequest,
  type LogoText,
} from '@/devices/zuno/qz/remote/bootLogo';
import { openLogoSource, prepareLogo, type LogoSource } from '@/devices/zuno/qz/remote/logoSource';
import { runLogoUpload } from '@/devices/zuno/qz/remote/logoUpload';
import type { NorProgress, RcPanelClient } from '@/devices/zuno/qz/remote/rcClient';
import { CropDialog } from './CropDialog';

type LogoStatus = 'checking' | 'custom' | 'default';

interface Pending {
  bundle: Uint8Array;
  what: LogoText;
  restoresDefault: boolean;
}

/** Upload percentage: erasing 0, writing up to 98, verifying 99. */
export function uploadPercent(p: NorProgress): number {
  if (p.phase === 'erasing') return 0;
  if (p.phase === 'verifying') return 99;
  return Math.round((p.bytesWritten / Math.max(1, p.totalBytes)) * 98);
}

export function LogoCard({ engine, client }: { engine: DSP; client: RcPanelClient }) {
  const { t } = useTranslation();
  const tx = (x: LogoText) => t(x.key, x.params ?? {});
  const [status, setStatus] = useState<LogoStatus>('checking');
  const [note, setNote] = useState<string | null>(null);
  const [source, setSource] = useState<LogoSource | null>(null);
  const [confirm, setConfirm] = useState<Pending | null>(null);
  const [askDefault, setAskDefault] = useState(false);
  const [progress, setProgress] = useState<{ percent: number; eta: number | null; cancellable: boolean } | null>(null);
  const running = useRef<AbortController | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const readStatus = () => {
    setStatus('checking');
    client.getNorInfo().then(
      (info) => setStatus(hasCustomLogo(info) ? 'custom' : 'default'),
      () => setStatus('default'),
    );
  };
  useEffect(readStatus, [client]);
  // Leaving the page stops a running upload.
  useEffect(() => () => running.current?.abort(), []);
  useEffect(() => () => source?.release(), [source]);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setNote(t('rcLogo.opening', { name: file.name }));
    try {
      const opened = await openLogoSource(file);
      setNote(null);
      setSource(opened);
    } catch (e) {
      setNote(t('rcLogo.unusable', { error: e instanceof Error ? e.message : String(e) }));
    }
  };

  const apply = (crop: CropRequest) => {
    const src = source;
    if (!src) return;
    setNote(t('rcLogo.preparing', { name: src.name }));
    try {
      const logo = prepareLogo(src, crop);
      setSource(null);
      setNote(null);
      setConfirm({ bundle: logo.bundle, what: logo.what, restoresDefault: false });
    } catch (e) {
      setNote(t('rcLogo.unusable', { error: e instanceof Error ? e.message : String(e) }));
    }
  };

  const upload = async (pending: Pending) => {
    setConfirm(null);
    setAskDefault(false);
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
        const now = Date.now();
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
      setNote(logoStopTexts(outcome.stop).map(tx).join(' '));
    }
  };

  const busy = progress !== null;
  const estimate = confirm ? estimateLogoUpload(confirm.bundle.length, engine.isBle ? 'ble' : 'usb') : null;
  return (
    <article className="qz-card" data-card="rc-logo">
      <h3>{t('rcLogo.title')}</h3>
      <p>
        {t('rcLogo.bootLogo')}{' '}
        <strong data-logo-status={status}>
          {status === 'checking' ? t('rcLogo.checking') : status === 'custom' ? t('rcLogo.custom') : 'ZUNO LOGO'}
        </strong>
      </p>
      <input
        ref={fileInput}
        type="file"
        hidden
        accept=".png,.jpg,.jpeg,.webp,.svg,.gif,image/*"
        onChange={(e) => {
          void choose(e.target.files?.[0]);
          e.target.value = '';
        }}
      />
      <div className="qz-rc__row">
        <button type="button" data-action="logo-choose" disabled={busy} onClick={() => fileInput.current?.click()}>
          {t('rcLogo.choose')}
        </button>
        <button type="button" disabled={busy || status !== 'custom'} onClick={() => setAskDefault(true)}>
          {t('rcLogo.default')}
        </button>
      </div>
      {progress && (
        <div className="qz-rc__progress" data-logo-progress={progress.percent}>
          <progress max={100} value={progress.percent} />
          <span>
            {t('rcLogo.uploading', { percent: progress.percent })}
            {progress.eta !== null && ` · ${tx(etaText(progress.eta))}`}
          </span>
          <button type="button" disabled={!progress.cancellable} onClick={() => running.current?.abort()}>
            {t('rcLogo.cancel')}
          </button>
        </div>
      )}
      {note && (
        <p className="qz-hint" role="status">
          {note}
        </p>
      )}
      {source && <CropDialog source={source} onCancel={() => setSource(null)} onApply={apply} />}
      {confirm && estimate && (
        <Modal title={t('rcLogo.confirmTitle')} closeLabel={t('rcLogo.cancel')} onClose={() => setConfirm(null)}>
          <p>{t('rcLogo.confirmSize', { what: tx(confirm.what), steps: estimate.steps })}</p>
          <p>{tx(estimateText(estimate))}</p>
          <p className="qz-hint">{t('rcLogo.confirmWarning')}</p>
          <footer>
            <button type="button" onClick={() => setConfirm(null)}>
              {t('rcLogo.cancel')}
            </button>
            <button type="button" data-action="logo-upload" onClick={() => void upload(confirm)}>
              {t('rcLogo.upload')}
            </button>
          </footer>
        </Modal>
      )}
      {askDefault && (
        <Modal
          title={t('rcLogo.defaultConfirmTitle')}
          closeLabel={t('rcLogo.cancel')}
          onClose={() => setAskDefault(false)}
        >
          <p>{t('rcLogo.defaultConfirmBody')}</p>
          <footer>
            <button type="button" onClick={() => setAskDefault(false)}>
              {t('rcLogo.cancel')}
            </button>
            <button
              type="button"
              onClick={() =>
                void upload({
                  bundle: emptyBootLogoAsset(),
                  what: { key: 'rcLogo.whatDefault' },
                  restoresDefault: true,
                })
              }
            >
              {t('rcLogo.resetLogo')}
            </button>
          </footer>
        </Modal>
      )}
    </article>
  );
}
