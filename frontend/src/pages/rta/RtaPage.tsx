/**
 * The RTA page every family shows as its RTA view, and the stand-alone RTA
 * route: the measurement workspace with the live analyzer, the measurement audio configuration
 * (AUDIO) and the assistant chat (AI) in tabs, in RTA focus mode while shown.
 */
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { AiAssistantPanel } from '@/ai';
import { sharedAudioService } from '@/platform/services';
import { hostSignalService } from '@/measurement/host/hostSignalService';
import type { RtaDevicePort } from './devicePort';
import { rtaFocus } from './focusStore';
import { enterMeasurementFocus } from './measurementFocus';
import { useMicGate } from './micGate';
import { RtaAudioConfigPanel } from './RtaAudioConfigPanel';
import { useAudioConfig } from './useAudioConfig';
import { WorkspacePage } from './workspace/WorkspacePage';
import './rta.css';

export type RtaTab = 'workspace' | 'audio' | 'ai';
const TABS: { id: RtaTab; labelKey: string }[] = [
  { id: 'workspace', labelKey: 'rtaLive.page.tabs.workspace' },
  { id: 'audio', labelKey: 'rtaLive.page.tabs.audio' },
  { id: 'ai', labelKey: 'rtaSuite.tabs.ai' },
];

let mountedPages = 0;
const noDevice = { subscribe: () => () => undefined };

export interface RtaPageProps {
  onFocusExit?: () => void;
  device?: RtaDevicePort | null;
  mode?: 'input' | 'output';
}

export function RtaPage({ onFocusExit, device = null, mode = 'input' }: RtaPageProps) {
  const { t } = useTranslation();
  const audioConfig = useAudioConfig();
  const focus = useSyncExternalStore(rtaFocus.subscribe, rtaFocus.get);
  const [selected, setSelected] = useState<RtaTab>('workspace');
  const wasActive = useRef(false);
  const tab: RtaTab = focus.active && TABS.some((x) => x.id === focus.view) ? (focus.view as RtaTab) : selected;
  const link = useSyncExternalStore(
    device ? device.subscribe : noDevice.subscribe,
    device ? () => `${device.connected()}:${device.generation()}` : () => 'false:0',
  );
  const [linkConnected, linkGeneration] = link.split(':');
  const gate = useMicGate({
    device,
    useZunoMic: audioConfig.config.useZunoMic,
    measurementTab: tab === 'workspace',
    connected: linkConnected === 'true',
    generation: Number(linkGeneration),
  });
  // Once shown, the measurement views stay mounted (their state survives tab changes).
  const [viewsMounted, setViewsMounted] = useState(false);
  const showViews = tab === 'workspace' && gate.open;
  if (showViews && !viewsMounted) setViewsMounted(true);

  useLayoutEffect(() => {
    if (focus.leaving) return; // an earlier page's focus is still being restored
    if (focus.active) {
      wasActive.current = true;
      return;
    }
    if (wasActive.current) {
      wasActive.current = false;
      onFocusExit?.();
      return;
    }
    rtaFocus.setAllowedViews(TABS.map((x) => x.id));
    enterMeasurementFocus(selected, { signal: hostSignalService(), audio: sharedAudioService(), device });
  });

  useEffect(() => {
    mountedPages += 1;
    return () => {
      mountedPages -= 1;
      queueMicrotask(() => {
        if (mountedPages > 0) return;
        rtaFocus.exit().then(
          (failures) => {
            for (const f of failures) console.warn(`[RtaPage] RTA focus restore "${f.id}" failed on unmount:`, f.error);
          },
          (error) => rtaFocus.recordRestoreError('rta-page-unmount', error),
        );
      });
    };
  }, []);

  const select = (id: RtaTab) => {
    setSelected(id);
    rtaFocus.showView(id);
  };

  return (
    <div className="zuno-rta-page" data-testid="rta-page">
      <nav className="zuno-rta-tabs" role="tablist">
        {TABS.map((x) => (
          <button
            key={x.id}
            type="button"
            role="tab"
            data-testid={`rta-tab-${x.id}`}
            aria-selected={tab === x.id}
            className={tab === x.id ? 'is-active' : undefined}
            onClick={() => select(x.id)}
          >
            {t(x.labelKey)}
          </button>
        ))}
      </nav>
      {viewsMounted && (
        <div hidden={!showViews}>
          <WorkspacePage mode={mode} device={device} audioConfig={audioConfig.config} />
        </div>
      )}
      {tab === 'workspace' && !showViews && (
        <div className="zuno-rta-gate" data-testid="zuno-mic-gate">
          {gate.status === 'disconnected' ? (
            <p>{t('rtaLive.page.notConnected')}</p>
          ) : gate.status === 'error' ? (
            <div role="alert" className="zuno-rta-alert">
              <p>{gate.error}</p>
              <button type="button" data-testid="zuno-mic-gate-retry" onClick={gate.retry}>
                {t('rtaLive.page.retry')}
              </button>
            </div>
          ) : (
            <p>{t('rtaLive.page.micConnecting')}</p>
          )}
        </div>
      )}
      {tab === 'audio' && <RtaAudioConfigPanel audioConfig={audioConfig} />}
      {tab === 'ai' && <AiAssistantPanel />}
    </div>
  );
}

/** The stand-alone RTA route: the page alone, full size; when focus ends it goes back to "/". */
export function RtaFocusRoutePage() {
  const navigate = useNavigate();
  const { t } = useTranslation();
  return (
    <div className="zuno-rta-focus">
      <header className="zuno-rta-focus__head">
        <button type="button" onClick={() => navigate('/', { replace: true })}>
          {t('rtaLive.page.back')}
        </button>
        <h2>{t('rtaLive.page.title')}</h2>
      </header>
      <RtaPage onFocusExit={() => navigate('/', { replace: true })} />
    </div>
  );
}
