/** The device information popover of the file manager panel. */
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { FailureNotice } from '@/ui';
import type { DeviceInfoValue } from '@/models';
import { useDeviceInfo, useEndpoint, connectedEndpoints, setActiveEndpoint } from '@/sessions';
import { canOpenLinkedWindows, openLinkedWindow, type LinkedView } from '@/desktop/session/openLinkedWindow';
import { useOutsideClose } from './useOutsideClose';

const EDGE_PX = 12;

/** The sideways shift that keeps a popover of `width` at least 12 px inside the window. */
export function popoverShift(left: number, width: number, windowWidth: number): number {
  if (left < EDGE_PX) return EDGE_PX - left;
  const overflow = left + width - (windowWidth - EDGE_PX);
  return overflow > 0 ? -overflow : 0;
}

export function DeviceInfoPopover() {
  const { t, i18n } = useTranslation();
  const endpoint = useEndpoint();
  const info = useDeviceInfo() as DeviceInfoValue;
  const [open, setOpen] = useState(false);
  const [shift, setShift] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  useOutsideClose(box, open, () => setOpen(false));
  const endpoints = connectedEndpoints();
  const shareable = canOpenLinkedWindows();

  const toggle = () => {
    setOpen((o) => !o);
    requestAnimationFrame(() => {
      const rect = pop.current?.getBoundingClientRect();
      if (rect) setShift(popoverShift(rect.left - shift, rect.width, window.innerWidth));
    });
  };
  const openLinked = (target: LinkedView, tag: string) =>
    openLinkedWindow(target, tag, (error) => setFailure(failureText('app.failure.openWindow', error, {}, i18n)));

  return (
    <div className="zuno-info" ref={box}>
      <button
        type="button"
        className="zuno-btn zuno-info__button"
        title={t('app.appShell.info')}
        aria-expanded={open}
        onClick={toggle}
      >
        {t('app.appShell.info')}
      </button>
      {open && (
        <div
          className="zuno-info__popover"
          ref={pop}
          role="dialog"
          aria-label={t('app.appShell.info')}
          style={{ transform: `translateX(${shift}px)` }}
        >
          <h4>{t('app.appShell.info')}</h4>
          <dl>
            <dt>{t('app.appShell.infoModel')}</dt>
            <dd>{info.name || t('app.appShell.infoUnknown')}</dd>
            <dt>{t('app.appShell.infoSerial')}</dt>
            <dd>{info.serial || '—'}</dd>
            <dt>{t('app.appShell.infoFirmware')}</dt>
            <dd>{info.firmware || '—'}</dd>
            <dt>{t('app.appShell.infoDsp')}</dt>
            <dd>
              {endpoints.length > 1 ? (
                <select value={endpoint.endpointId} onChange={(e) => setActiveEndpoint(e.target.value)}>
                  {endpoints.map((e) => (
                    <option key={e.endpointId} value={e.endpointId}>
                      {e.displayName}
                    </option>
                  ))}
                </select>
              ) : (
                endpoint.displayName
              )}
            </dd>
          </dl>
          {endpoints.length > 1 && <a href="#/chain">{t('chain.open')}</a>}
          {shareable && (
            <div className="zuno-info__windows">
              <span>{t('chain.ownWindow')}</span>
              {endpoints.map((e) => (
                <button
                  key={e.endpointId}
                  type="button"
                  title={t('chain.openInWindow')}
                  onClick={() =>
                    openLinked(
                      { endpointId: e.endpointId, view: 'dsp', name: e.displayName },
                      '[Info] opening a linked window failed:',
                    )
                  }
                >
                  ↗ {e.displayName}
                </button>
              ))}
              {endpoints.length > 1 && (
                <button
                  type="button"
                  title={t('chain.openInWindow')}
                  onClick={() =>
                    openLinked(
                      { view: 'chain', name: t('chain.eyebrow') },
                      '[Info] opening a linked chain window failed:',
                    )
                  }
                >
                  ↗ {t('chain.eyebrow')}
                </button>
              )}
            </div>
          )}
          <div className={`zuno-info__state ${info.connected ? 'is-connected' : ''}`}>
            <span className="zuno-dot" aria-hidden="true" />
            {t(info.connected ? 'app.appShell.connected' : 'app.appShell.disconnected')}
          </div>
        </div>
      )}
      <FailureNotice text={failure} onDismiss={() => setFailure(null)} />
    </div>
  );
}
