/**
 * The debug console: a header with the device badge and the way back, the
 * searchable tool menu grouped by device family, and the chosen tool.
 */
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation, useNavigate } from 'react-router-dom';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import type { DebugToolInfo } from '@/sessions';
import { getActiveEndpoint, sessionsVersion, subscribeSessions } from '@/sessions';
import { activeTool, debugCategories, searchTools, type DebugCategory } from './debugToolsModel';
import './debug.css';

export interface DebugShellProps {
  children?: ReactNode;
  /** Runs once on mount (the desktop hides the launcher window when this is the debug window). */
  onMount?: () => void;
  /** Brings the launcher forward and closes this window. */
  onLauncher: () => void;
  /** Closes this window. */
  onClose: () => void;
}

function DestructiveBadge() {
  const { t } = useTranslation();
  return (
    <span className="zuno-debug__bang" title={t('app.serviceTools.console.destructive')}>
      !
    </span>
  );
}

function DeviceBadge() {
  const { t } = useTranslation();
  useSyncExternalStore(subscribeSessions, sessionsVersion, sessionsVersion);
  const endpoint = getActiveEndpoint();
  if (!endpoint)
    return (
      <span className="zuno-debug__device" data-device="none">
        <span className="zuno-debug__dot" /> {t('app.serviceTools.console.noDevice')}
      </span>
    );
  const family = endpoint.family !== DeviceFamily.Unknown ? ` · ${getFamilyDescriptor(endpoint.family).name}` : '';
  return (
    <span className="zuno-debug__device" data-device="connected">
      <span className="zuno-debug__dot is-live" />{' '}
      {(endpoint.displayName || t('app.serviceTools.console.device')) + family}
    </span>
  );
}

function useToolText() {
  const { t } = useTranslation();
  return (tool: DebugToolInfo) => `${t(tool.labelKey)} ${t(tool.descriptionKey)}`;
}

export function DebugShell({ children, onMount, onLauncher, onClose }: DebugShellProps) {
  const { t } = useTranslation();
  const location = useLocation();
  const [search, setSearch] = useState('');
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const text = useToolText();
  useEffect(() => onMount?.(), []); // eslint-disable-line react-hooks/exhaustive-deps
  const all = debugCategories();
  const shown = searchTools(all, search, text);
  const active = activeTool(all, location.pathname, location.search);
  const searching = search.trim() !== '';
  const count = all.reduce((n, c) => n + c.tools.length, 0);
  const toggle = (key: string) =>
    setCollapsed((previous) => {
      const next = new Set(previous);
      if (!next.delete(key)) next.add(key);
      return next;
    });

  return (
    <div className="zuno-debug" data-page="debug">
      <header className="zuno-debug__head" data-drag-region="true">
        <div>
          <div className="zuno-debug__title">{t('app.serviceTools.console.title')}</div>
          <div className="zuno-debug__subtitle">
            {active ? t(active.labelKey) : t('app.serviceTools.console.overview')}
          </div>
        </div>
        <DeviceBadge />
        <button type="button" className="zuno-btn" onClick={onLauncher}>
          {t('app.serviceTools.console.launcher')}
        </button>
        <button type="button" className="zuno-btn" onClick={onClose}>
          {t('app.serviceTools.console.close')}
        </button>
      </header>
      <nav className="zuno-debug__menu">
        <input
          type="search"
          aria-label={t('app.serviceTools.console.search')}
          placeholder={t('app.serviceTools.console.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <Link to="/debug" className={`zuno-debug__link ${location.pathname === '/debug' ? 'is-active' : ''}`}>
          <span>◇</span> {t('app.serviceTools.console.overview')}
        </Link>
        {shown.map((c) => {
          const open = searching || !collapsed.has(c.key);
          return (
            <div key={c.key} className="zuno-debug__category" data-category={c.key}>
              <button
                type="button"
                className="zuno-debug__cathead"
                title={open ? t('app.serviceTools.console.collapse') : t('app.serviceTools.console.expand')}
                onClick={() => toggle(c.key)}
              >
                <span className="zuno-debug__dot" style={{ background: c.color }} /> {c.label.toUpperCase()}{' '}
                <span>{c.tools.length}</span> <span>{open ? '▾' : '▸'}</span>
              </button>
              {open &&
                c.tools.map((tool) => (
                  <Link
                    key={tool.id}
                    to={tool.route}
                    data-tool={tool.id}
                    className={`zuno-debug__link ${tool === active ? 'is-active' : ''}`}
                    style={tool === active ? { color: c.color, borderColor: c.color } : undefined}
                  >
                    <span>{tool.glyph}</span> {t(tool.labelKey)} {tool.destructive && <DestructiveBadge />}
                  </Link>
                ))}
            </div>
          );
        })}
        {shown.length === 0 && (
          <p className="zuno-debug__nomatch">{t('app.serviceTools.console.noMatch', { text: search })}</p>
        )}
        <footer className="zuno-debug__foot">{t('app.serviceTools.console.footer', { count })}</footer>
      </nav>
      <main className="zuno-debug__main">{children}</main>
    </div>
  );
}

export function DebugOverview() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const categories: DebugCategory[] = debugCategories();
  return (
    <div className="zuno-inspector" data-page="debug-overview">
      <h1>{t('app.serviceTools.console.heading')}</h1>
      <p>
        {t('app.serviceTools.console.introBefore')}
        <DestructiveBadge />
        {t('app.serviceTools.console.introAfter')}
      </p>
      {categories.map((c) => (
        <section key={c.key} className="zuno-debug__group">
          <h2>
            <span className="zuno-debug__dot" style={{ background: c.color }} /> {c.label.toUpperCase()}{' '}
            <small>{t('app.serviceTools.console.count', { count: c.tools.length })}</small>
          </h2>
          <div className="zuno-debug__cards">
            {c.tools.map((tool) => (
              <button
                key={tool.id}
                type="button"
                className="zuno-debug__card"
                style={{ ['--zuno-debug-tint' as string]: c.color }}
                onClick={() => navigate(tool.route)}
              >
                <span className="zuno-debug__glyph">{tool.glyph}</span>
                <strong>{t(tool.labelKey)}</strong>
                <code>{tool.route}</code>
                {tool.destructive && <DestructiveBadge />}
                <small>{t(tool.descriptionKey)}</small>
              </button>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}
