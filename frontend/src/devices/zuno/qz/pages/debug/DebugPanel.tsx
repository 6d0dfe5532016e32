/**
 * The QZ debug panel, docked at the bottom of the QZ app in developer mode:
 * protocol log, engine events, engine state and feature gates, and for a
 * connected amplifier its service tools and the Bluetooth diagnostics.
 */
import './debugPanel.css';
import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { DeviceFamily } from '@/catalog';
import { commandLog } from '@/devices/commandLog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { useEndpoint, useEngineEvents } from '@/sessions';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { BtDebugTab, useBtFeed } from './BtDebugTab';
import { btTabOffered, PANEL_INITIAL_PX, PANEL_MAX_PX, PANEL_MIN_PX } from './debugLogic';
import { EventsTab, FeaturesTab, ProtocolTab, StateTab } from './LogTabs';
import { QzToolsTab } from './QzToolsTab';

export type DebugTab = 'PROTOCOL' | 'EVENTS' | 'STATE' | 'FEATURES' | 'QZ' | 'BT';

/** The tabs on offer: the four always, QZ with a connected amplifier, BT while its A2DP link is connected. */
export function offeredTabs(qzConnected: boolean, a2dp: number | null): DebugTab[] {
  const tabs: DebugTab[] = ['PROTOCOL', 'EVENTS', 'STATE', 'FEATURES'];
  if (qzConnected) tabs.push('QZ');
  if (qzConnected && btTabOffered(a2dp)) tabs.push('BT');
  return tabs;
}

const clampHeight = (px: number) => Math.min(PANEL_MAX_PX, Math.max(PANEL_MIN_PX, Math.round(px)));

function useWindowSize() {
  const [size, setSize] = useState(() => ({ w: window.innerWidth, h: window.innerHeight }));
  useEffect(() => {
    const onResize = () => setSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return size;
}

export function QzDebugPanel({ onClose }: { onClose(): void }) {
  const { t } = useTranslation();
  const endpoint = useEndpoint();
  const engine = useQzEngine() as DSP;
  useEngineEvents(engine, ['connected', 'stateLoaded']);
  const feed = useBtFeed(engine);
  const size = useWindowSize();
  const [height, setHeight] = useState(PANEL_INITIAL_PX);
  const [minimised, setMinimised] = useState(false);
  const [tab, setTab] = useState<DebugTab>('PROTOCOL');
  const uploadAbort = useRef<(() => void) | null>(null);
  const drag = useRef<{ y: number; height: number } | null>(null);

  const qzConnected = endpoint.family === DeviceFamily.QZ && engine.connected;
  const tabs = offeredTabs(qzConnected, feed.a2dp);
  const shown: DebugTab = tabs.includes(tab) ? tab : 'PROTOCOL';
  // A tab that is no longer offered gives way to PROTOCOL for good.
  useEffect(() => {
    if (shown !== tab) setTab(shown);
  }, [shown, tab]);

  const close = () => {
    uploadAbort.current?.();
    onClose();
  };

  const onEdgeDown = (e: PointerEvent<HTMLDivElement>) => {
    drag.current = { y: e.clientY, height };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onEdgeMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d) setHeight(clampHeight(d.height + (d.y - e.clientY)));
  };

  return (
    <div
      className={`zuno-qzdebug${minimised ? ' is-minimised' : ''}`}
      role="region"
      aria-label={t('app.qzService.debug.title')}
      data-testid="qz-debug-panel"
      style={minimised ? undefined : { height }}
    >
      <div
        className="zuno-qzdebug__edge"
        role="separator"
        aria-orientation="horizontal"
        aria-valuemin={PANEL_MIN_PX}
        aria-valuemax={PANEL_MAX_PX}
        aria-valuenow={height}
        onPointerDown={onEdgeDown}
        onPointerMove={onEdgeMove}
        onPointerUp={() => (drag.current = null)}
      />
      <header className="zuno-qzdebug__head">
        <nav className="zuno-qzdebug__tabs" role="tablist">
          {tabs.map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={shown === id}
              onClick={() => {
                setTab(id);
                setMinimised(false);
              }}
            >
              {t(`app.qzService.debug.tab.${id}`)}
            </button>
          ))}
        </nav>
        <span className="zuno-qzdebug__size">{`${size.w} x ${size.h}`}</span>
        <button
          type="button"
          aria-label={minimised ? t('app.qzService.debug.restore') : t('app.qzService.debug.minimise')}
          onClick={() => setMinimised((m) => !m)}
        >
          {minimised ? '+' : '-'}
        </button>
        <button type="button" aria-label={t('app.qzService.debug.close')} onClick={close}>
          X
        </button>
      </header>
      {!minimised && (
        <div className="zuno-qzdebug__body">
          {shown === 'PROTOCOL' && <ProtocolTab log={commandLog} />}
          {shown === 'EVENTS' && <EventsTab log={commandLog} />}
          {shown === 'STATE' && <StateTab engine={engine} />}
          {shown === 'FEATURES' && <FeaturesTab engine={engine} />}
          {shown === 'QZ' && (
            <QzToolsTab
              engine={engine}
              endpoint={endpoint}
              onUploadChange={(abort) => {
                uploadAbort.current = abort;
              }}
            />
          )}
          {shown === 'BT' && <BtDebugTab engine={engine} feed={feed} />}
        </div>
      )}
    </div>
  );
}
