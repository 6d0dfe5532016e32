/**
 * The compact developer console: the service console of the desktop window
 * in the compact frame, one tab at a time — the link's traffic log, engine
 * events and state, the focused DSP's debug, mute, A2B role, manufacturing
 * identity and factory reset, its power state, the feature gates, the
 * Bluetooth module, the panel's font, the register inspector and the
 * protocol test battery (only its tests that change nothing lasting). While
 * the font upload or the battery runs the other tabs wait and the power
 * polling pauses.
 */
import '@/devices/zuno/qz/pages/debug/debugPanel.css';
import './rcPanel.css';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { BackButton, NavBar, PageFrame } from '@/compact';
import { DeviceFamily } from '@/catalog';
import { commandLog } from '@/devices/commandLog';
import { RegisterInspector } from '@/pages';
import { saveFileBytes } from '@/platform';
import { useEndpoint, useEngineEvents, useFamilyEngine } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { BtDebugTab, useBtFeed } from '@/devices/zuno/qz/pages/debug/BtDebugTab';
import { EventsTab, FeaturesTab, ProtocolTab, StateTab, type ExportText } from '@/devices/zuno/qz/pages/debug/LogTabs';
import { FocusedState, QzDeviceTools } from '@/devices/zuno/qz/pages/debug/QzToolsTab';
import { RcFontSection } from '@/devices/zuno/qz/pages/debug/RcFontSection';
import { ProtoBatteryTab } from './ProtoBatteryTab';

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
const DEVICE_TABS = new Set<ConsoleTab>(['device', 'power', 'bt', 'rc', 'proto']);

/** "zuno-" + kind + "-" + the ISO time with ":" and "." as "-", cut to 19 characters, + ".txt". */
export const consoleExportName = (kind: string, at: Date): string =>
  `zuno-${kind}-${at.toISOString().replace(/[:.]/g, '-').slice(0, 19)}.txt`;

/** Saves a tab's text through the platform's save-file operation; a failure is only logged. */
export const exportConsoleText = (kind: Parameters<ExportText>[0] | 'protocol-test', text: string): void => {
  saveFileBytes(new TextEncoder().encode(text), {
    defaultPath: consoleExportName(kind, new Date()),
    filters: [{ name: 'Text', extensions: ['txt'] }],
    mimeType: 'text/plain',
  }).catch((error: unknown) => console.warn('[DebugPanel]', kind, 'export failed:', error));
};

export default function DevConsolePage() {
  const { t } = useTranslation();
  const engine = useFamilyEngine(DeviceFamily.QZ) as DSP | null;
  return (
    <PageFrame
      nav={<NavBar title={t('app.mobile.debug.title')} left={<BackButton to="/preferences" />} />}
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
  const [battery, setBattery] = useState(false);
  /** The tab whose long run holds the others (the font upload or the protocol battery). */
  const holding: ConsoleTab | null = uploading ? 'rc' : battery ? 'proto' : null;
  const uploadAbort = useRef<(() => void) | null>(null);
  const connected = engine.connected;
  // Leaving the console stops a running font upload.
  useEffect(() => () => uploadAbort.current?.(), []);
  const shown: ConsoleTab = !connected && DEVICE_TABS.has(tab) ? 'log' : tab;
  const toLauncher = async () => navigate('/launcher');

  return (
    <div className="tab-body zuno-qzdebug dev-console" data-console-tab={shown}>
      <nav className="zuno-qzdebug__tabs dev-console-tabs" role="tablist" aria-label={t('app.mobile.debug.title')}>
        {CONSOLE_TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={shown === id}
            disabled={(holding !== null && id !== holding) || (!connected && DEVICE_TABS.has(id))}
            onClick={() => setTab(id)}
          >
            {t(`app.mobile.debug.tab.${id}`)}
          </button>
        ))}
      </nav>
      <div className="zuno-qzdebug__body dev-console-body">
        {shown === 'log' && <ProtocolTab log={commandLog} onExport={exportConsoleText} byType />}
        {shown === 'events' && <EventsTab log={commandLog} onExport={exportConsoleText} />}
        {shown === 'state' && <StateTab engine={engine} onExport={exportConsoleText} />}
        {shown === 'features' && <FeaturesTab engine={engine} />}
        {shown === 'device' && (
          <div className="zuno-qzdebug__tab zuno-qzdebug__list zuno-qzdebug__tools">
            <QzDeviceTools engine={engine} endpoint={endpoint} phoneWording />
          </div>
        )}
        {shown === 'power' && (
          <div className="zuno-qzdebug__tab zuno-qzdebug__list zuno-qzdebug__tools">
            <FocusedState engine={engine} suspended={holding !== null} />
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
        {(shown === 'proto' || battery) && (
          <div className="zuno-qzdebug__tab zuno-qzdebug__list" hidden={shown !== 'proto'}>
            <ProtoBatteryTab
              engine={engine}
              endpoint={endpoint}
              onExport={exportConsoleText}
              onRunningChange={setBattery}
            />
          </div>
        )}
      </div>
    </div>
  );
}
