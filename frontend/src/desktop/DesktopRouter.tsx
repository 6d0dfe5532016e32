/** The desktop shell's hash router: the root frame and the route table of every window. */
import { lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { HashRouter, Navigate, Route, Routes, useLocation } from 'react-router-dom';
import { DeviceFamily, getAllFamilies } from '@/catalog';
import { AllFamiliesLoaded } from '@/sessions';
import { PageLoading } from '@/ui';
import {
  AppRedirect,
  ChainRoute,
  DebugPage,
  DevModeGuard,
  DeviceRtaRoute,
  EndpointPage,
  FamilyRoute,
  LauncherRoute,
} from './routePages';
import { DisplayUpdateRoute, FirmwareUpdateRoute } from './FirmwareUpdateRoute';
import { RootFrame } from './RootFrame';
import { ReloadedSessionGuard } from './session/reloadedSession';
import './desktop.css';
import { withTexts } from '@/i18n';

// Pages other than the launcher load with their first visit, so that the
// launcher's window parses and keeps only what it shows.
function onDemand<P extends object>(load: () => Promise<ComponentType<P>>) {
  const Page = lazy(async () => ({ default: await load() }));
  return function OnDemandPage(props: P) {
    return (
      <Suspense fallback={<PageLoading />}>
        <Page {...props} />
      </Suspense>
    );
  };
}

const DemoPage = onDemand(async () => (await import('./launcher/DemoPage')).DemoPage);
const EqPage = onDemand(async () => (await import('@/pages/EqPage')).EqPage);
const MixerPage = onDemand(async () => (await import('@/pages/MixerPage')).MixerPage);
const RtaFocusRoutePage = onDemand(
  withTexts(['rta'], async () => (await import('@/pages/rta/RtaPage')).RtaFocusRoutePage),
);
const SessionPage = onDemand(async () => (await import('./session/SessionPage')).SessionPage);

export function DesktopRoutes() {
  return (
    <Routes>
      <Route path="/" element={<LauncherRoute />} />
      <Route path="/demo" element={<DemoPage />} />
      <Route path="/rta" element={<RtaFocusRoutePage />} />
      <Route path="/device-rta" element={<DeviceRtaRoute fallback={<RtaFocusRoutePage />} />} />
      <Route path="/session" element={<SessionPage />} />
      {getAllFamilies().map((d) => (
        <Route key={d.id} path={`${d.routePrefix}/*`} element={<FamilyRoute family={d.id as DeviceFamily} />} />
      ))}
      <Route path="/app" element={<AppRedirect />} />
      <Route path="/chain" element={<ChainRoute />} />
      <Route
        path="/eq"
        element={
          <EndpointPage>
            <EqPage />
          </EndpointPage>
        }
      />
      <Route
        path="/mixer"
        element={
          <EndpointPage>
            <MixerPage />
          </EndpointPage>
        }
      />
      <Route path="/update" element={<FirmwareUpdateRoute />} />
      <Route path="/display-update" element={<DisplayUpdateRoute />} />
      <Route path="/import-atf" element={<Navigate to="/app" replace />} />
      <Route
        path="/debug"
        element={
          <DevModeGuard>
            <DebugPage />
          </DevModeGuard>
        }
      />
      <Route
        path="/debug/:page"
        element={
          <DevModeGuard>
            <DebugPage />
          </DevModeGuard>
        }
      />
      <Route
        path="/factory-test"
        element={
          <DevModeGuard>
            <Navigate to="/debug/factory" replace />
          </DevModeGuard>
        }
      />
      <Route
        path="/inspector"
        element={
          <DevModeGuard>
            <Navigate to="/debug/inspector" replace />
          </DevModeGuard>
        }
      />
    </Routes>
  );
}

/** The launcher's routes: they read only what the families' light parts say. */
const LAUNCHER_PATHS: ReadonlySet<string> = new Set(['/', '/demo']);

/**
 * The launcher shows as soon as the families' light parts are registered;
 * any other page (a device's pages, a session or tool window, the service
 * tools) waits until every family's whole plugin has loaded. Opening a
 * device loads its family first.
 */
function FamiliesForRoute({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  return <AllFamiliesLoaded needed={!LAUNCHER_PATHS.has(pathname)}>{children}</AllFamiliesLoaded>;
}

export function DesktopRouter() {
  return (
    <HashRouter>
      <RootFrame>
        <ReloadedSessionGuard />
        <FamiliesForRoute>
          <DesktopRoutes />
        </FamiliesForRoute>
      </RootFrame>
    </HashRouter>
  );
}
