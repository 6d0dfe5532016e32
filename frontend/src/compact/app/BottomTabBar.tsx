/** The bottom tab bar of a family that has one: input, output, routing, presets, config. */
import { useTranslation } from 'react-i18next';
import { NavLink, useLocation } from 'react-router-dom';
import { usePresetDirty } from '@/compact/pages';
import { useCompactUi } from '@/compact/state/uiStore';
import { pluginOfSlug } from './familyOf';

interface Tab {
  id: string;
  label: string;
  to: string;
  activeOn: readonly string[];
}

export const TABS: readonly Tab[] = [
  {
    id: 'input',
    label: 'mobile.nav.input',
    to: '/input-tuning',
    activeOn: ['/input-select', '/input-setting', '/input-tuning', '/input-level'],
  },
  {
    id: 'output',
    label: 'mobile.nav.output',
    to: '/output-setting',
    activeOn: ['/output-select', '/output-setting', '/advance-tuning'],
  },
  { id: 'routing', label: 'mobile.nav.routing', to: '/routing', activeOn: ['/routing'] },
  {
    id: 'presets',
    label: 'mobile.nav.devices',
    to: '/manager-preset',
    activeOn: ['/manager-preset', '/mp', '/import-atf'],
  },
  {
    id: 'config',
    label: 'mobile.nav.config',
    to: '/preferences',
    activeOn: [
      '/preferences',
      '/spdif',
      '/bt',
      '/rc',
      '/source-detect',
      '/led1',
      '/mcu-update',
      '/display-update',
      '/wizard',
      '/debug-log',
    ],
  },
];

const HIDDEN_ON = new Set(['/', '/launcher', '/wizard', '/connect']);

/** Whether a path is one of the tab's (equal, or below it). */
export const tabActive = (tab: Tab, path: string): boolean =>
  tab.activeOn.some((p) => path === p || path.startsWith(`${p}/`));

const ICONS: Record<string, string> = {
  input: 'M4 12h4l3-7 4 14 3-7h2',
  output: 'M4 9h4l5-4v14l-5-4H4zM17 8a5 5 0 0 1 0 8',
  routing: 'M4 6h6l4 12h6M4 18h6l4-12h6',
  presets: 'M5 4h14v16H5zM9 8h6M9 12h6M9 16h4',
  config: 'M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8M12 2v3M12 19v3M2 12h3M19 12h3',
};

export function BottomTabBar({ family }: { family: string | null }) {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const { connection } = useCompactUi();
  const dirty = usePresetDirty();
  const shown =
    !!pluginOfSlug(family)?.compact?.tabBar &&
    (connection === 'connected' || connection === 'reconnecting') &&
    !HIDDEN_ON.has(pathname);
  if (!shown) return null;
  return (
    <nav className="tabbar" aria-label={t('mobile.nav.primary')}>
      {TABS.map((tab) => {
        const active = tabActive(tab, pathname);
        return (
          <NavLink
            key={tab.id}
            to={tab.to}
            className={`tab${active ? ' is-active' : ''}`}
            aria-current={active ? 'page' : undefined}
          >
            <svg viewBox="0 0 24 24" width={22} height={22} aria-hidden="true" className="tab-icon">
              <path d={ICONS[tab.id]} />
            </svg>
            <span>{t(tab.label)}</span>
            {tab.id === 'presets' && dirty && <span className="unsaved-dot" aria-label={t('mobile.common.unsaved')} />}
          </NavLink>
        );
      })}
    </nav>
  );
}
