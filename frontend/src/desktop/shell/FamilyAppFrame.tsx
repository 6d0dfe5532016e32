/**
 * The application shell of a device window: sidebar and the top row of
 * panels (preset memories, volume, status, file manager) around the family's
 * page. Every family's app page renders inside it and passes what it adds
 * (menu, handlers, notices, dialogs); a family without pages of its own
 * shows its device summary there.
 */
import type { ReactNode } from 'react';
import type { DeviceInfoValue } from '@/models';
import { useDensityShortcuts } from '@/ui';
import { useDeviceInfo, useEndpoint, connectedEndpoints } from '@/sessions';
import { useLinkLossWatch } from '@/desktop/connection/useLinkLossWatch';
import { FileManagerPanel, type FileManagerProps } from './FileManagerPanel';
import { useHasModel } from './models';
import { PresetMemories } from './PresetMemories';
import { Sidebar, type SidebarEntry } from './Sidebar';
import { StatusPanel } from './StatusPanel';
import { VolumePanel } from './VolumePanel';
import { ChainSlaveDropNotices } from './ChainSlaveDropNotices';
import { RtaFocusBar, useRtaFocusActive } from '@/pages/rta/RtaFocusBar';

export interface FamilyAppFrameProps {
  /** The side menu of the family. */
  entries?: readonly SidebarEntry[];
  selected?: string | null;
  onSelect?: (type: string) => void;
  /** Opens the family's setup wizard from the side menu (no entry without). */
  onWizard?: () => void;
  /** A preset memory was chosen (the panel selects it itself without). */
  onPresetSelect?: (slot: number) => void;
  /** Export, import and autosave of the file manager. */
  fileManager?: FileManagerProps;
  /** More in the top row, after the panels (e.g. a hidden file input). */
  top?: ReactNode;
  /** The notices above the page; the dropped chain devices without. */
  notices?: ReactNode;
  /** Shown over the page (e.g. a debug panel). */
  overlay?: ReactNode;
  /** Dialogs of the family's page. */
  dialogs?: ReactNode;
  /** Another class and data attributes of the frame, for the family's styles and tests. */
  className?: string;
  data?: Record<string, string>;
  children?: ReactNode;
}

const dataAttributes = (data: Record<string, string> | undefined): Record<string, string> =>
  Object.fromEntries(Object.entries(data ?? {}).map(([k, v]) => [`data-${k}`, v]));

function DeviceSummary() {
  const info = useDeviceInfo() as DeviceInfoValue;
  const endpoints = connectedEndpoints();
  return (
    <div className="zuno-summary">
      <h1 className="zuno-summary__name" data-testid="device-name">
        {info.name}
      </h1>
      <p className="zuno-summary__facts">
        {[info.serial && `S/N ${info.serial}`, info.firmware && `FW ${info.firmware}`].filter(Boolean).join('  ·  ')}
      </p>
      <p className="zuno-summary__io">
        {info.analogInputs + info.digitalInputs} IN · {info.outputs} OUT
      </p>
      {endpoints.length > 1 && (
        <ul className="zuno-summary__chain">
          {endpoints.map((e) => (
            <li key={e.endpointId}>{e.displayName}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function FamilyAppFrame(props: FamilyAppFrameProps) {
  const {
    entries = [],
    selected = null,
    onSelect = () => undefined,
    onWizard,
    onPresetSelect,
    fileManager,
    top,
    notices,
    overlay,
    dialogs,
    className,
    data,
    children,
  } = props;
  const endpoint = useEndpoint();
  useLinkLossWatch();
  useDensityShortcuts();
  const hasPresets = useHasModel('createPresetStore');
  const hasGain = useHasModel('createGainModel');
  const hasTelemetry = useHasModel('createTelemetry');
  const hasInfo = useHasModel('createDeviceInfo');
  // While the measurement page holds focus, the family navigation gives way to the focus bar.
  const focused = useRtaFocusActive();
  return (
    <div
      className={className ? `zuno-app-shell ${className}` : 'zuno-app-shell'}
      data-family={endpoint.family}
      {...dataAttributes(data)}
    >
      {hasInfo && !focused && (
        <Sidebar
          entries={entries}
          selected={selected}
          onSelect={onSelect}
          onWizard={onWizard}
          returnToLauncherOnDisconnect
        />
      )}
      <div className="zuno-app-shell__main">
        {focused ? (
          <header className="zuno-app-shell__top">
            <RtaFocusBar />
          </header>
        ) : (
          <header className="zuno-app-shell__top">
            {hasPresets && <PresetMemories onSelect={onPresetSelect} />}
            {hasGain && <VolumePanel />}
            {hasTelemetry && <StatusPanel />}
            {hasPresets && hasInfo && <FileManagerPanel {...fileManager} />}
            {top}
          </header>
        )}
        {notices ?? <ChainSlaveDropNotices />}
        <main className="zuno-app-shell__page">{children ?? (hasInfo ? <DeviceSummary /> : null)}</main>
        {overlay}
      </div>
      {dialogs}
    </div>
  );
}
