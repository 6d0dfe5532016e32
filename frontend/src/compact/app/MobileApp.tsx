/**
 * The compact UI's root: starts the family listeners, reads the kept
 * choices, wires the native shell (status bar, splash, hardware back
 * button), asks before unloading with unsaved preset edits, and shows the
 * open family's route table with the tab bar, the root effects, the overlays
 * and the back guard around it.
 */
import { lazy, Suspense, useEffect, useMemo, useRef, type ReactNode } from 'react';
import { HashRouter, useNavigate } from 'react-router-dom';
import type { DirtyStateModel } from '@/models';
import { useModelChanges, useSemanticModel } from '@/sessions';
import { compactPages } from '@/compact/pages';
import { dispatchBack } from '@/compact/frame/backHandlers';
import { NavSwitcherContext } from '@/compact/frame/NavBar';
import { FrameHeadContext, type FrameHeadParts } from '@/compact/frame/PageFrame';
import { nativeRegistry } from '@/compact/native/plugins';
import { CompactRoutes } from '@/compact/routes/CompactRoutes';
import type { CompactPageSet } from '@/compact/routes/pageSet';
import { START_PAGES } from '@/compact/start';
import { compactUiStore, useCompactUi } from '@/compact/state/uiStore';
import { compactTransport } from '@/compact/transport/compactTransport';
import { BackGuard } from './BackGuard';
import { BottomTabBar } from './BottomTabBar';
import { DspSwitcher } from './DspSwitcher';
import { startFamilyListeners } from './familyListeners';
import { pluginOfSlug, useRouteKey } from './familyOf';
import { PreviewApp } from './PreviewApp';
import { MasterVolumeBar } from './MasterVolumeBar';
import { RootEffects } from './RootEffects';
import { HeadBanners } from './banners/HeadBanners';
import { Overlays } from './overlays/Overlays';
import '@/compact/compact.css';

const PAGES: CompactPageSet = { ...compactPages, ...START_PAGES };

const HEAD: FrameHeadParts = { Banners: HeadBanners, MasterBar: MasterVolumeBar };

async function nativeBoot(onBack: () => void): Promise<(() => void) | void> {
  const { plugins } = nativeRegistry();
  try {
    await plugins.StatusBar?.setOverlaysWebView({ overlay: true });
    await plugins.StatusBar?.setStyle({ style: 'dark' });
    await plugins.SplashScreen?.hide({ fadeOutDuration: 300 });
  } catch (error) {
    console.warn('[mobile] native shell boot failed:', error);
  }
  const handle = await plugins.App?.addListener('backButton', onBack).catch(() => undefined);
  return handle ? () => void handle.remove() : undefined;
}

/** The back action: the newest handler may consume it; otherwise one step back. */
function useBackButton(): () => void {
  const navigate = useNavigate();
  return useMemo(
    () => () => {
      void dispatchBack().then((consumed) => {
        if (!consumed && window.history.length > 1) navigate(-1);
      });
    },
    [navigate],
  );
}

function useUnloadGuard(): void {
  const dirty = useSemanticModel('createDirtyStateModel') as DirtyStateModel | null;
  useModelChanges(dirty);
  const isDirty = !!dirty && dirty.supportsDirtyCheck() && dirty.isDirty();
  useEffect(() => {
    if (!isDirty) return undefined;
    const ask = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', ask);
    return () => window.removeEventListener('beforeunload', ask);
  }, [isDirty]);
}

function Root({ children }: { children?: ReactNode }) {
  const back = useBackButton();
  useEffect(() => {
    const store = compactUiStore();
    const transport = compactTransport();
    const stop = startFamilyListeners({
      store,
      busy: () => transport.busy(),
      engineLossHandler: () => transport.engineLossHandler(),
    });
    void store.hydrate();
    let stopBack: (() => void) | void;
    let unmounted = false;
    void nativeBoot(back).then((s) => {
      if (unmounted) s?.();
      else stopBack = s;
    });
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) back();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      unmounted = true;
      stop();
      stopBack?.();
      window.removeEventListener('keydown', onKey);
    };
  }, [back]);
  useUnloadGuard();
  return <>{children}</>;
}

/** The family shown: the store's, or the last one while none is open (so a page does not flip during a reconnect). */
function useShownFamily(): string | null {
  const { family } = useCompactUi();
  const last = useRef<string | null>(family);
  if (family !== null) last.current = family;
  return family ?? last.current;
}

function FamilySwitch() {
  const family = useShownFamily();
  const routeKey = useRouteKey();
  const plugin = pluginOfSlug(family);
  const loadApp = plugin?.compact?.app;
  const FamilyApp = useMemo(() => (loadApp ? lazy(loadApp) : null), [loadApp]);
  return (
    <>
      <div className="compact-routes" data-family={family ?? ''}>
        {FamilyApp ? (
          <Suspense fallback={null}>
            <FamilyApp key={routeKey} launcher={PAGES.launcher} connect={PAGES.connect} presets={PAGES.presets} />
          </Suspense>
        ) : plugin?.compact?.preview ? (
          <PreviewApp key={routeKey} plugin={plugin} pages={PAGES} />
        ) : (
          <CompactRoutes key={routeKey} pages={PAGES} />
        )}
      </div>
      <BottomTabBar family={family} />
      <RootEffects hasWizard={!!PAGES.wizard} />
      <Overlays />
      <BackGuard setupPending={false} />
    </>
  );
}

const switcher = () => <DspSwitcher />;

/** The entry point of the compact UI. */
export function MobileApp() {
  return (
    <HashRouter>
      <FrameHeadContext.Provider value={HEAD}>
        <NavSwitcherContext.Provider value={switcher}>
          <Root>
            <div className="compact-root" data-shell="mobile">
              <FamilySwitch />
            </div>
          </Root>
        </NavSwitcherContext.Provider>
      </FrameHeadContext.Provider>
    </HashRouter>
  );
}
