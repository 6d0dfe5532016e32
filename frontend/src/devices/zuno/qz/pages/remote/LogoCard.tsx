/** The start-up logo card of the RC tab: status, choose & crop, the confirmed upload with progress and cancel. */
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { estimateText, etaText } from '@/devices/zuno/qz/remote/bootLogo';
import type { RcPanelClient } from '@/devices/zuno/qz/remote/rcClient';
import { CropDialog } from './CropDialog';
import { useLogoUpload, type LogoStatus } from './useLogoUpload';

export { uploadPercent } from '../debug/debugLogic';

export function LogoCard({ engine, client }: { engine: DSP; client: RcPanelClient }) {
  const { t } = useTranslation();
  const logo = useLogoUpload(engine, client);
  const { tx, status, progress, confirm, estimate } = logo;
  const [askDefault, setAskDefault] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const note = logo.failure ?? logo.note;

  return (
    <article className="qz-card" data-card="rc-logo">
      <h3>{t('app.rcLogo.title')}</h3>
      <p>
        {t('app.rcLogo.bootLogo')} <BootLogoStatus status={status} />
      </p>
      <input
        ref={fileInput}
        type="file"
        hidden
        accept=".png,.jpg,.jpeg,.webp,.svg,.gif,image/*"
        onChange={(e) => {
          void logo.choose(e.target.files?.[0]);
          e.target.value = '';
        }}
      />
      <div className="qz-rc__row">
        <button type="button" data-action="logo-choose" disabled={logo.busy} onClick={() => fileInput.current?.click()}>
          {t('app.rcLogo.choose')}
        </button>
        <button type="button" disabled={logo.busy || status !== 'custom'} onClick={() => setAskDefault(true)}>
          {t('app.rcLogo.default')}
        </button>
      </div>
      {progress && (
        <div className="qz-rc__progress" data-logo-progress={progress.percent}>
          <progress max={100} value={progress.percent} />
          <span>
            {t('rcLogo.uploading', { percent: progress.percent })}
            {progress.eta !== null && ` · ${tx(etaText(progress.eta))}`}
          </span>
          <button type="button" disabled={!progress.cancellable} onClick={logo.cancel}>
            {t('app.rcLogo.cancel')}
          </button>
        </div>
      )}
      {note && (
        <p className="qz-hint" role="status">
          {note}
        </p>
      )}
      {logo.source && <CropDialog source={logo.source} onCancel={logo.closeCrop} onApply={logo.apply} />}
      {confirm && estimate && (
        <Modal title={t('rcLogo.confirmTitle')} closeLabel={t('app.rcLogo.cancel')} onClose={logo.decline}>
          <p>{t('rcLogo.confirmSize', { what: tx(confirm.what), steps: estimate.steps })}</p>
          <p>{tx(estimateText(estimate))}</p>
          <p className="qz-hint">{t('rcLogo.confirmWarning')}</p>
          <footer>
            <button type="button" onClick={logo.decline}>
              {t('app.rcLogo.cancel')}
            </button>
            <button type="button" data-action="logo-upload" onClick={() => void logo.upload(confirm)}>
              {t('rcLogo.confirmUpload')}
            </button>
          </footer>
        </Modal>
      )}
      {askDefault && (
        <Modal
          title={t('rcLogo.defaultConfirmTitle')}
          closeLabel={t('app.rcLogo.cancel')}
          onClose={() => setAskDefault(false)}
        >
          <p>{t('rcLogo.defaultConfirmMessage')}</p>
          <footer>
            <button type="button" onClick={() => setAskDefault(false)}>
              {t('app.rcLogo.cancel')}
            </button>
            <button
              type="button"
              onClick={() => {
                setAskDefault(false);
                logo.restoreDefault();
              }}
            >
              {t('rcLogo.resetButton')}
            </button>
          </footer>
        </Modal>
      )}
    </article>
  );
}

/** Which boot logo the panel shows: still being read, a custom one, or the panel's stock logo. */
export function BootLogoStatus({ status }: { status: LogoStatus }) {
  const { t } = useTranslation();
  return (
    <strong data-logo-status={status}>
      {/* eslint-disable-next-line zuno/no-literal-text -- the name of the panel's stock boot logo */}
      {status === 'checking' ? t('app.rcLogo.checking') : status === 'custom' ? t('app.rcLogo.custom') : 'ZUNO LOGO'}
    </strong>
  );
}
