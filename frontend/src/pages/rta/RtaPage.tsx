/**
 * The RTA page every family shows as its RTA view, and the stand-alone RTA
 * route: the vehicle profiles (VEHICLE) and the guided tuning hub (TUNING) on
 * targets with guided measurement, the measurement workspace with the live
 * analyzer, the measurement audio configuration (AUDIO) and the assistant
 * chat (AI) in tabs, in RTA focus mode while shown.
 */
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { AiAssistantPanel } from '@/ai';
import { analyzerWorkspaceSwitch } from '@/mcp';
import { useSemanticModel } from '@/sessions';
import { sharedAudioService } from '@/platform';
import { hostSignalService } from '@/measurement';
import type { RtaDevicePort } from './devicePort';
import { rtaFocus } from './focusStore';
import { enterMeasurementFocus } from './measurementFocus';
import { useMicGate } from './micGate';
import { RtaAudioConfigPanel } from './RtaAudioConfigPanel';
import { useAudioConfig } from './useAudioConfig';
import { WorkspacePage } from './workspace/WorkspacePage';
import { MeasurementHub } from './hub/MeasurementHub';
import { VehicleProfilePage } from './hub/VehicleProfilePage';
import './rta.css';

export type RtaTab = 'vehicle' | 'measurement' | 'workspace' | 'audio' | 'ai';
const TABS: { id: RtaTab; labelKey: string; guidedOnly?: boolean }[] = [
  { id: 'vehicle', labelKey: 'rtaSuite.tabs.vehicle', guidedOnly: true },
  { id: 'measurement', labelKey: 'rtaSuite.tabs.measurement', guidedOnly: true },
  { id: 'workspace', labelKey: 'rtaWorkspace.title' },
  { id: 'audio', labelKey: 'rta.tab.audio' },
  { id: 'ai', labelKey: 'rtaSuite.tabs.ai' },
];

/** The tabs shown: all on a guided target, else those not guided-only; only the workspace while the analyzer holds it. */
export function visibleRtaTabs(guided: boolean, analyzerWorkspace: boolean): RtaTab[] {
  if (analyzerWorkspace) return ['workspace'];
  return TABS.filter((x) => guided || !x.guidedOnly).map((x) => x.id);
}

/** The first tab: TUNING when shown, else the workspace when shown, else the first shown. */
export function initialRtaTab(visible: readonly RtaTab[]): RtaTab {
  if (visible.includes('measurement')) return 'measurement';
  if (visible.includes('workspace')) return 'workspace';
  return visible[0] ?? 'workspace';
}

interface GuidedTarget {
  measurement?: { level?: unknown };
}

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
  const target = useSemanticModel('createMeasurementTarget') as GuidedTarget | null;
  const guided = target?.measurement?.level === 'guided';
  const analyzerWorkspace = useSyncExternalStore(analyzerWorkspaceSwitch.subscribe, analyzerWorkspaceSwitch.get);
  const visible = visibleRtaTabs(guided, analyzerWorkspace);
  const [chosen, setSelected] = useState<RtaTab | null>(null);
  const selected = chosen && visible.includes(chosen) ? chosen : initialRtaTab(visible);
  const wasActive = useRef(false);
  const tab: RtaTab = focus.active && visible.includes(focus.view as RtaTab) ? (focus.view as RtaTab) : selected;
  const link = useSyncExternalStore(
    device ? device.subscribe : noDevice.subscribe,
    device ? () => `${device.connected()}:${device.generation()}` : () => 'false:0',
  );
  const [linkConnected, linkGeneration] = link.split(':');
  const gate = useMicGate({
    device,
    useZunoMic: audioConfig.config.useZunoMic,
    measurementTab: tab === 'workspace' || tab === 'measurement',
    connected: linkConnected === 'true',
    generation: Number(linkGeneration),
  });
  // Once shown, the measurement views stay mounted (their state survives tab changes).
  const [viewsMounted, setViewsMounted] = useState(false);
  const suiteTab = tab === 'workspace' || tab === 'measurement';
  const showViews = suiteTab && gate.open;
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
    rtaFocus.setAllowedViews(visible);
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
        {TABS.filter((x) => visible.includes(x.id)).map((x) => (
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
        <div hidden={!showViews || tab !== 'measurement'}>
          <MeasurementHub audioConfig={audioConfig.config} onViewWorkspace={() => select('workspace')} />
        </div>
      )}
      {viewsMounted && (
        <div hidden={!showViews || tab !== 'workspace'}>
          <WorkspacePage mode={mode} device={device} audioConfig={audioConfig.config} />
        </div>
      )}
      {tab === 'vehicle' && <VehicleProfilePage onContinue={() => select('measurement')} />}
      {suiteTab && !showViews && (
        <div className="zuno-rta-gate" data-testid="zuno-mic-gate">
          {gate.status === 'disconnected' ? (
            <p>{t('rtaSuite.panel.deviceRtaNotConnected')}</p>
          ) : gate.status === 'error' ? (
            <div role="alert" className="zuno-rta-alert">
              <p>{gate.error}</p>
              <button type="button" data-testid="zuno-mic-gate-retry" onClick={gate.retry}>
                {t('rtaSuite.guided.measure.retry')}
              </button>
            </div>
          ) : (
            <p>{t('rtaSuite.micAcquiring', { status: t('launcher.connecting') })}</p>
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
          {t('app.rtaLive.page.back')}
        </button>
        <h2>{t('app.rtaLive.page.title')}</h2>
      </header>
      <RtaPage onFocusExit={() => navigate('/', { replace: true })} />
    </div>
  );
}
