/** Chooses the active DSP of a chain: shown while two or more endpoints are connected; disabled under a flash lock. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { getActiveEndpoint, setActiveEndpoint } from '@/sessions';
import { Button } from '@/compact/controls/buttons';
import { CompactModal } from '@/compact/controls/Modal';
import { useFlashLockHeld } from '@/compact/frame/flashLock';
import { pageStateCache } from '@/compact/state/pageStateCache';
import { useCompactUi } from '@/compact/state/uiStore';
import { useConnectedEndpoints } from './familyOf';

const CHAIN_TAB_ROUTES: Record<string, string> = { input: '/input-tuning', routing: '/routing' };

export function DspSwitcher() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const { connection } = useCompactUi();
  const locked = useFlashLockHeld();
  const endpoints = useConnectedEndpoints();
  const [open, setOpen] = useState(false);
  if (connection !== 'connected' || endpoints.length < 2 || pathname === '/wizard') return null;
  const onChain = pathname === '/chain';
  const active = getActiveEndpoint();
  const index = Math.max(
    0,
    endpoints.findIndex((e) => e.endpointId === active?.endpointId),
  );
  const choose = (endpointId: string) => {
    setActiveEndpoint(endpointId);
    setOpen(false);
    if (onChain) {
      const tab = pageStateCache().read<string>('chain:page', 'output', 'session');
      navigate(CHAIN_TAB_ROUTES[tab] ?? '/output-setting');
    }
  };
  return (
    <div className="dsp-switcher">
      <button
        type="button"
        className="dsp-switcher-btn"
        disabled={locked}
        aria-label={t('mobile.dspSwitcher.open')}
        onClick={() => setOpen(true)}
      >
        {onChain ? (
          <>
            <span>{t('mobile.dspSwitcher.chainName')}</span>
            <span className="dsp-count">{t('mobile.dspSwitcher.dspCount', { count: endpoints.length })}</span>
          </>
        ) : (
          <>
            <span>{active?.displayName ?? endpoints[0].displayName}</span>
            <span className="dsp-count">
              {index + 1}/{endpoints.length}
            </span>
          </>
        )}
      </button>
      {open && (
        <CompactModal
          title={t(onChain ? 'mobile.dspSwitcher.titleChain' : 'mobile.dspSwitcher.title')}
          body={t(onChain ? 'mobile.dspSwitcher.hintChain' : 'mobile.dspSwitcher.hint')}
          onClose={() => setOpen(false)}
          actions={
            <Button variant="ghost" onClick={() => setOpen(false)}>
              {t('mobile.common.close')}
            </Button>
          }
        >
          <div className="dsp-options">
            <Button
              fullWidth
              selected={onChain}
              onClick={() => {
                setOpen(false);
                navigate('/chain');
              }}
            >
              {t('mobile.dspSwitcher.chainName')}
            </Button>
            {endpoints.map((e, i) => (
              <Button
                key={e.endpointId}
                fullWidth
                selected={!onChain && e.endpointId === active?.endpointId}
                onClick={() => choose(e.endpointId)}
              >
                {e.displayName} · {i + 1}/{endpoints.length}
              </Button>
            ))}
          </div>
        </CompactModal>
      )}
    </div>
  );
}
