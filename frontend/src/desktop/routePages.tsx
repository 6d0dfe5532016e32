/**
 * Route elements of the root router: guards, redirects and the pages of
 * other parts of the application. A page that is not part of this build
 * yet shows a short notice with the way back.
 */
import { lazy, Suspense, useEffect, type ComponentType, type LazyExoticComponent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, useNavigate, useParams } from 'react-router-dom';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { useGuiDevMode } from '@/firmware';
import {
  EndpointProvider,
  useEndpoint,
  fallbackPagesFamily,
  familyRtaPage,
  familyChainPage,
  familyPages,
  findFamilyLight,
  getFamilyPlugins,
} from '@/sessions';
import { FactoryWindowOffer } from './FactoryWindowOffer';
import { lazyPage } from './lazyPage';
import { PageLoading } from '@/ui';
import {
  backToLauncher,
  DEBUG_WINDOW,
  FACTORY_WINDOW_LABEL,
  isLauncherWindow,
  showLauncher,
  windowContext,
} from './windowFamilies';
import { useLeaveSessionGuard } from './session/leaveSession';
import { LauncherPage } from './launcher/LauncherPage';
import { connectionController } from './connection/controller';

// The device window's frame, loaded with the first device page (never by the launcher).
const FamilyAppFrame = lazy(() => import('./shell/FamilyAppFrame').then((m) => ({ default: m.FamilyAppFrame })));

/** "/": the launcher in the launcher window; any other window goes back to it. */
export function LauncherRoute() {
  const navigate = useNavigate();
  const ctx = windowContext();
  const launcher = !ctx || isLauncherWindow(ctx.label);
  useEffect(() => {
    if (!launcher) void backToLauncher((to, opts) => navigate(to, opts), ctx);
  }, [launcher]); // eslint-disable-line react-hooks/exhaustive-deps
  return launcher ? <LauncherPage /> : null;
}

/** The route prefix of a family (the fall-back family's when the family has none). */
export function familyPrefix(family: DeviceFamily): string {
  return getFamilyDescriptor(family).routePrefix || (fallbackPagesFamily()?.descriptor.routePrefix ?? '');
}

/** The stress profile of the hardware test runner, of the first family that has one. */
function stressTestRoute(): string | null {
  const tests = getFamilyPlugins()
    .map((p) => p.serviceTools?.hardwareTests)
    .find((t) => t?.profiles.some((profile) => profile.id === 'stress'));
  return tests ? `/debug/hw-test?family=${encodeURIComponent(tests.id)}&profile=stress` : null;
}

/** "/app": the current endpoint family's app page. */
export function AppRedirect() {
  const endpoint = useEndpoint();
  return <Navigate to={`${familyPrefix(endpoint.family)}/app`} replace />;
}

/** The app pages of a family that registers its own; the others show the frame with the device summary. */
function pagesOf(family: DeviceFamily): LazyExoticComponent<ComponentType> | null {
  const load = familyPages(family);
  return load ? lazyPage(load) : null;
}

/** The pages of one family, only while the current endpoint belongs to it. */
export function FamilyRoute({ family }: { family: DeviceFamily }) {
  const endpoint = useEndpoint();
  if (endpoint.family !== family) return <Navigate to="/app" replace />;
  const Pages = pagesOf(family);
  return (
    <EndpointProvider endpointId={endpoint.endpointId}>
      {Pages ? (
        <Suspense fallback={<PageLoading />}>
          <Pages />
        </Suspense>
      ) : (
        <Suspense fallback={<PageLoading />}>
          <FamilyAppFrame />
        </Suspense>
      )}
    </EndpointProvider>
  );
}

/** "/chain": the chain page of the current endpoint's family; without one, the app page. */
export function ChainRoute() {
  const endpoint = useEndpoint();
  const load = familyChainPage(endpoint.family);
  if (!load) return <Navigate to="/app" replace />;
  const Page = lazyPage(load);
  return (
    <EndpointProvider endpointId={endpoint.endpointId}>
      <Suspense fallback={<PageLoading />}>
        <Page />
      </Suspense>
    </EndpointProvider>
  );
}

/** A family-neutral page on the current endpoint ("/eq", "/mixer"). */
export function EndpointPage({ children }: { children: ReactNode }) {
  const endpoint = useEndpoint();
  return <EndpointProvider endpointId={endpoint.endpointId}>{children}</EndpointProvider>;
}

/** Service pages need developer mode. */
export function DevModeGuard({ children }: { children: ReactNode }) {
  return useGuiDevMode() ? <>{children}</> : <Navigate to="/app" replace />;
}

/** A page that other parts of the application provide. */
export function PendingPage({ title, titleKey }: { title?: string; titleKey?: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  // Back to the launcher ends a session window's session: unsaved edits are asked about first.
  const leave = useLeaveSessionGuard();
  const back = async () => {
    if (await leave.confirmLeave()) await backToLauncher((to, opts) => navigate(to, opts));
  };
  return (
    <div className="zuno-launcher zuno-pending" data-page="pending">
      <section className="zuno-launcher__body">
        <h1>{titleKey ? t(titleKey) : title}</h1>
      </section>
      <footer className="zuno-launcher__foot">
        <button type="button" className="zuno-btn" onClick={() => void back()}>
          {t('session.backToLauncher')}
        </button>
      </footer>
      {leave.dialog}
    </div>
  );
}

const debugPages = {
  RegisterInspector: lazy(async () => ({
    default: (await import('@/pages')).RegisterInspector,
  })),
  HardwareTestCenter: lazy(async () => ({
    default: (await import('@/pages')).HardwareTestCenter,
  })),
  DebugShell: lazy(async () => ({ default: (await import('@/pages')).DebugShell })),
  DebugOverview: lazy(async () => ({ default: (await import('@/pages')).DebugOverview })),
};

/** Opens the family's first demo device in this window. */
const openFamilyDemo = async (family: DeviceFamily): Promise<void> => {
  const card = findFamilyLight(family)?.demo?.devices[0];
  await connectionController.connectDemo(family, card?.connect ?? {});
};

/** The debug and factory-test windows hide the launcher while they are open. */
async function hideLauncherBehindDebug(ctx = windowContext()): Promise<void> {
  if (ctx?.label !== DEBUG_WINDOW.label && ctx?.label !== FACTORY_WINDOW_LABEL) return;
  const main = await ctx.windows.getByLabel('main').catch(() => null);
  await main?.hide().catch(() => undefined);
}

/** Closes this window; without the host (or when that fails) the web view closes itself. */
async function closeThisWindow(ctx = windowContext()): Promise<void> {
  try {
    // eslint-disable-next-line zuno/no-literal-text -- caught below: the web view closes itself
    if (!ctx) throw new Error('no host window');
    await ctx.windows.current().close();
  } catch {
    window.close();
  }
}

function DebugTool({ page }: { page: string | undefined }) {
  const { t } = useTranslation();
  if (page === undefined) return <debugPages.DebugOverview />;
  if (page === 'hw-test') return <debugPages.HardwareTestCenter />;
  if (page === 'inspector')
    return (
      <debugPages.RegisterInspector
        connectUsb={() => connectionController.connectHardware()}
        openDemo={openFamilyDemo}
      />
    );
  const Tool = familyDebugPage(page);
  if (Tool && page === 'factory')
    return (
      <>
        <FactoryWindowOffer />
        <Tool />
      </>
    );
  if (Tool) return <Tool />;
  return <PendingPage title={t('app.debug.pageTitle', { page })} />;
}

/** The page a family registers for a debug-console tool at `/debug/<page>`. */
function familyDebugPage(page: string) {
  for (const plugin of getFamilyPlugins())
    for (const tool of plugin.serviceTools?.debugTools ?? [])
      if (tool.page && tool.route.split('?')[0] === `/debug/${page}`) return tool.page;
  return null;
}

export function DebugPage() {
  const { page } = useParams();
  const stress = page === 'hw-stress' ? stressTestRoute() : null;
  if (stress) return <Navigate to={stress} replace />;
  return (
    <Suspense fallback={<PageLoading />}>
      <debugPages.DebugShell
        onMount={() => void hideLauncherBehindDebug()}
        onLauncher={() => void showLauncher().finally(() => closeThisWindow())}
        onClose={() => void closeThisWindow()}
      >
        <Suspense fallback={<PageLoading />}>
          <DebugTool page={page} />
        </Suspense>
      </debugPages.DebugShell>
    </Suspense>
  );
}

/** "/device-rta": the current endpoint family's RTA view, or the RTA page without a device. */
export function DeviceRtaRoute({ fallback }: { fallback: ReactNode }) {
  const endpoint = useEndpoint();
  const load = familyRtaPage(endpoint.family);
  if (!load) return <>{fallback}</>;
  const Page = lazyPage(load);
  return (
    <EndpointProvider endpointId={endpoint.endpointId}>
      <Suspense fallback={<PageLoading />}>
        <Page />
      </Suspense>
    </EndpointProvider>
  );
}
