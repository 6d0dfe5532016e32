/**
 * The compact developer console: the service console of the desktop window
 * in the compact frame, one tab at a time — the link's traffic log, engine
 * events and state, the focused DSP's debug, mute, A2B role, manufacturing
 * identity and factory reset, its power state, the feature gates, the
 * Bluetooth module, the panel's font, the register inspector and the
 * protocol test battery. While the font upload runs the other tabs wait and
 * the power polling pauses.
 */
import '@/devices/zuno/qz/pages/debug/debugPanel.css';
import './rcPanel.css';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { BackButton, NavBar, PageFrame } from '@/compact';
import { DeviceFamily } from '@/catalog';
import { commandLog } from '@/devices/commandLog';
import { HardwareTestCenter, RegisterInspector } from '@/pages';
import { useEndpoint, useEngineEvents, useFamilyEngine } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { BtDebugTab, useBtFeed } from '@/devices/zuno/qz/pages/debug/BtDebugTab';
import { EventsTab, FeaturesTab, ProtocolTab, StateTab } from '@/devices/zuno/qz/pages/debug/LogTabs';
import { FocusedState, QzDeviceTools } from '@/devices/zuno/qz/pages/debug/QzToolsTab';
import { RcFontSection } from '@/devices/zuno/qz/pages/debug/RcFontSection';

export const CONSOLE_TABS = [
  'log',
  'events',
  'state',
  'device',
  'power',
  'features',
  'bt',
  'rc',
  'inspect',
  'proto',
] as const;
export type ConsoleTab = (typeof CONSOLE_TABS)[number];
/** Tabs that talk to the amplifier, offered only while it is connected. */
const DEVICE_TABS = new Set<ConsoleTab>(['device', 'power', 'bt', 'rc']);

export default function DevConsolePage() {
  const { t } = useTranslation();
  const engine = useFamilyEngine(DeviceFamily.QZ) as DSP | null;
  return (
    <PageFrame
      nav={<NavBar title={t('mobile.debug.title')} left={<BackButton to="/preferences" />} />}
      className="page-dev-console"
    >
      {engine && <Console engine={engine} />}
    </PageFrame>
  );
}

function Console({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const endpoint = useEndpoint();
  useEngineEvents(engine, ['connected', 'stateLoaded']);
  const feed = useBtFeed(engine);
  const [tab, setTab] = useState<ConsoleTab>('log');
  const [uploading, setUploading] = useState(false);
  const uploadAbort = useRef<(() => void) | null>(null);
  const connected = engine.connected;
  // Leaving the console stops a running font upload.
  useEffect(() => () => uploadAbort.current?.(), []);
  const shown: ConsoleTab = !connected && DEVICE_TABS.has(tab) ? 'log' : tab;
  const toLauncher = async () => navigate('/launcher');

  return (
    <div className="tab-body zuno-qzdebug dev-console" data-console-tab={shown}>
      <nav className="zuno-qzdebug__tabs dev-console-tabs" role="tablist" aria-label={t('mobile.debug.title')}>
        {CONSOLE_TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={shown === id}
            disabled={(uploading && id !== 'rc') || (!connected && DEVICE_TABS.has(id))}
            onClick={() => setTab(id)}
          >
            {t(`mobile.debug.tab.${id}`)}
          </button>
        ))}
      </nav>
      <div className="zuno-qzdebug__body dev-console-body">
        {shown === 'log' && <ProtocolTab log={commandLog} />}
        {shown === 'events' && <EventsTab log={commandLog} />}
        {shown === 'state' && <StateTab engine={engine} />}
        {shown === 'features' && <FeaturesTab engine={engine} />}
        {shown === 'device' && (
          <div className="zuno-qzdebug__tab zuno-qzdebug__list zuno-qzdebug__tools">
            <QzDeviceTools engine={engine} endpoint={endpoint} />
          </div>
        )}
        {shown === 'power' && (
          <div className="zuno-qzdebug__tab zuno-qzdebug__list zuno-qzdebug__tools">
            <FocusedState engine={engine} suspended={uploading} />
          </div>
        )}
        {shown === 'bt' && <BtDebugTab engine={engine} feed={feed} />}
        {/* Kept mounted while its upload runs: the other tabs are locked meanwhile. */}
        {(shown === 'rc' || uploading) && (
          <div className="zuno-qzdebug__tab zuno-qzdebug__list" hidden={shown !== 'rc'}>
            <RcFontSection
              engine={engine}
              onUploadChange={(abort) => {
                uploadAbort.current = abort;
                setUploading(abort !== null);
              }}
            />
          </div>
        )}
        {shown === 'inspect' && <RegisterInspector connectUsb={toLauncher} openDemo={toLauncher} />}
        {shown === 'proto' && <HardwareTestCenter />}
      </div>
    </div>
  );
}
