/** The app sidebar: brand logo (developer unlock), page menu, setup wizard and the connection button. */
import {
  AudioWaveform,
  Circle,
  Clock,
  Cpu,
  Gauge,
  LogIn,
  LogOut,
  Maximize2,
  Mic,
  Network,
  Radio,
  Settings,
  SlidersHorizontal,
  Sparkles,
} from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import type { DeviceInfoValue } from '@/models';
import { useDeviceInfo, useEndpoint, findFamilyLight } from '@/sessions';
import { getFamilyDescriptor } from '@/catalog';
import { connectionController } from '@/desktop/connection/controller';
import { useLeaveSessionGuard } from '@/desktop/session/leaveSession';
import { returnToLauncher } from './returnToLauncher';
import { BrandLogo } from './BrandLogo';

export type StandardEntryType =
  'input' | 'output' | 'parameter' | 'masterEq' | 'delay' | 'rta' | 'measure' | 'settings' | 'signal' | 'routing';

export type SidebarEntry =
  | { kind: 'standard'; type: StandardEntryType; labelKey: string }
  | ({
      kind: 'specialty';
      type: string;
      pane: { icon?: ReactNode };
    } & (
      { /** The label's text key. */ labelKey: string; label?: undefined } | { label: string; labelKey?: undefined }
    ));

const ICONS: Record<StandardEntryType, typeof Circle> = {
  input: LogIn,
  output: LogOut,
  parameter: SlidersHorizontal,
  masterEq: AudioWaveform,
  delay: Clock,
  rta: Gauge,
  measure: Mic,
  settings: Settings,
  signal: Radio,
  routing: Network,
};

export interface SidebarProps {
  selected: string | null;
  onSelect(type: string): void;
  onWizard?: () => void;
  entries: readonly SidebarEntry[];
  returnToLauncherOnDisconnect?: boolean;
}

export function Sidebar({ selected, onSelect, onWizard, entries, returnToLauncherOnDisconnect = false }: SidebarProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const info = useDeviceInfo() as DeviceInfoValue;
  const family = useEndpoint().family;
  const hasUpdatePage = !!findFamilyLight(family)?.firmware?.updatePage;
  const hasRtaPage = !!findFamilyLight(family)?.measurement?.rtaPage;
  const leave = useLeaveSessionGuard();
  const onConnection = async () => {
    if (!info.connected) {
      navigate('/');
      return;
    }
    // Disconnecting ends the session: unsaved edits are asked about first.
    if (!(await leave.confirmLeave())) return;
    if (returnToLauncherOnDisconnect) void returnToLauncher(navigate);
    else void connectionController.disconnectDevice();
  };
  return (
    <nav className="zuno-sidebar">
      <BrandLogo className="zuno-sidebar__logo" />
      <ul className="zuno-sidebar__menu">
        {entries.map((entry) => {
          const Icon = entry.kind === 'standard' ? ICONS[entry.type] : null;
          const label = entry.kind === 'standard' || entry.labelKey !== undefined ? t(entry.labelKey) : entry.label;
          return (
            <li key={entry.type}>
              <button
                type="button"
                className={`zuno-sidebar__item ${selected === entry.type ? 'is-selected' : ''}`}
                aria-current={selected === entry.type}
                onClick={() => onSelect(entry.type)}
              >
                {Icon ? (
                  <Icon aria-hidden="true" />
                ) : entry.kind === 'specialty' ? (
                  (entry.pane.icon ?? <Circle aria-hidden="true" />)
                ) : null}
                <span>{label}</span>
              </button>
            </li>
          );
        })}
      </ul>
      {onWizard && (
        <button type="button" className="zuno-sidebar__item" onClick={onWizard}>
          <Sparkles aria-hidden="true" />
          <span>{t('sidebar.wizard')}</span>
        </button>
      )}
      {hasRtaPage && (
        <button
          type="button"
          className="zuno-sidebar__item"
          data-testid="sidebar-measurement-suite"
          onClick={() => navigate('/device-rta')}
        >
          <Maximize2 aria-hidden="true" />
          <span>{t('app.rtaLive.page.fullWindow')}</span>
        </button>
      )}
      {hasUpdatePage && (
        <button
          type="button"
          className="zuno-sidebar__item"
          onClick={() => navigate(`/update?family=${getFamilyDescriptor(family).slug}`)}
        >
          <Cpu aria-hidden="true" />
          <span>{t('app.firmware.menu')}</span>
        </button>
      )}
      <button
        type="button"
        className={`zuno-sidebar__connection ${info.connected ? 'is-connected' : ''}`}
        onClick={() => void onConnection()}
      >
        <span className="zuno-dot" aria-hidden="true" />
        <span>{t(info.connected ? 'sidebar.connected' : 'sidebar.connect')}</span>
      </button>
      {leave.dialog}
    </nav>
  );
}
