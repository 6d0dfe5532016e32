/**
 * The application shell of a device window: sidebar and the top row of
 * panels (preset memories, volume, status, file manager) around the family's
 * page. A family without pages of its own shows its device summary there.
 */
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { DeviceInfoValue } from '@/models/semantics';
import { useDensityShortcuts } from '@/app/densityShortcuts';
import { useDeviceInfo, useEndpoint } from '@/sessions/familyHooks';
import { connectedEndpoints } from '@/sessions/registry';
import { useLinkLossWatch } from '@/desktop/connection/useLinkLossWatch';
import { FileManagerPanel } from './FileManagerPanel';
import { useHasModel } from './models';
import { PresetMemories } from './PresetMemories';
import { Sidebar, type SidebarEntry } from './Sidebar';
import { StatusPanel } from './StatusPanel';
import { VolumePanel } from './VolumePanel';
import { ChainSlaveDropNotices } from './ChainSlaveDropNotices';

export interface FamilyAppFrameProps {
  entries?: readonly SidebarEntry[];
  selected?: string | null;
  onSelect?: (type: string) => void;
  children?: ReactNode;
}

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

export function FamilyAppFrame({ entries = [], selected = null, onSelect = () => undefined, children }: FamilyAppFrameProps) {
  const { t } = useTranslation();
  const endpoint = useEndpoint();
  useLinkLossWatch();
  useDensityShortcuts();
  const hasPresets = useHasModel('createPresetStore');
  const hasGain = useHasModel('createGainModel');
  const hasTelemetry = useHasModel('createTelemetry');
  const hasInfo = useHasModel('createDeviceInfo');
  return (
    <div className="zuno-app-shell" data-family={endpoint.family}>
      {hasInfo && <Sidebar entries={entries} selected={selected} onSelect={onSelect} returnToLauncherOnDisconnect />}
      <div className="zuno-app-shell__main">
        <header className="zuno-app-shell__top">
          {hasPresets && <PresetMemories />}
          {hasGain && <VolumePanel />}
          {hasTelemetry && <StatusPanel />}
          {hasPresets && hasInfo && <FileManagerPanel />}
        </header>
        <ChainSlaveDropNotices />
        <main className="zuno-app-shell__page">{children ?? (hasInfo ? <DeviceSummary /> : null)}</main>
      </div>
    </div>
  );
}
