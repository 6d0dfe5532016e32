/**
 * The frame of every compact page: a head with the navigation, an optional
 * sub-navigation, the banners and the master volume bar, and a scrolling
 * body. The head folds away while the body scrolls down (not in full
 * screen, not in compact landscape, never while a modal is open).
 */
import '@/compact/compact.css';
import { createContext, useContext, useEffect, useRef, useState, type ComponentType, type ReactNode } from 'react';
import { useBreakpoint } from '@/compact/state/breakpoints';
import { useScrollRestore } from '@/compact/state/pageStateCache';
import { useCompactUi } from '@/compact/state/uiStore';
import { autoHideStep, SETTLE_MS, type AutoHideState } from './autoHide';
import { useModalOpen } from './backHandlers';

/** What the app root puts into every page head. */
export interface FrameHeadParts {
  /** Banners of the head (drawn after the nav items). */
  Banners?: ComponentType<{ hideMaster: boolean }>;
  /** The master volume bar, shown while connected or reconnecting. */
  MasterBar?: ComponentType;
}

export const FrameHeadContext = createContext<FrameHeadParts>({});

export interface PageFrameProps {
  nav?: ReactNode;
  subNav?: ReactNode;
  /** No banners. */
  fullScreen?: boolean;
  /** No firmware notice and no master bar. */
  hideMaster?: boolean;
  restoreScroll?: boolean;
  className?: string;
  children?: ReactNode;
}

export function PageFrame({
  nav,
  subNav,
  fullScreen = false,
  hideMaster = false,
  restoreScroll = true,
  className,
  children,
}: PageFrameProps) {
  const { Banners, MasterBar } = useContext(FrameHeadContext);
  const { connection } = useCompactUi();
  const landscape = useBreakpoint('compactLandscape');
  const modal = useModalOpen();
  const body = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);
  const [fold, setFold] = useState<AutoHideState>({ hidden: false, anchor: 0 });
  const mayFold = !fullScreen && !landscape && !modal;
  useScrollRestore(body, restoreScroll);

  useEffect(() => {
    const el = body.current;
    if (!el || !mayFold) {
      setFold({ hidden: false, anchor: el?.scrollTop ?? 0 });
      return undefined;
    }
    let quietUntil = performance.now() + SETTLE_MS;
    let frame = 0;
    let recheck: ReturnType<typeof setTimeout> | undefined;
    let state: AutoHideState = { hidden: false, anchor: el.scrollTop };
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const quiet = quietUntil - performance.now();
        if (quiet > 0) {
          state = { ...state, anchor: el.scrollTop };
          // Where the body came to rest counts once the head has settled: back at the top, the head shows again.
          clearTimeout(recheck);
          recheck = setTimeout(onScroll, quiet);
          return;
        }
        const next = autoHideStep(state, {
          position: el.scrollTop,
          overflow: el.scrollHeight - el.clientHeight,
          barHeight: head.current?.offsetHeight ?? 0,
        });
        if (next.hidden !== state.hidden) quietUntil = performance.now() + SETTLE_MS;
        state = next;
        setFold(next);
      });
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      el.removeEventListener('scroll', onScroll);
      cancelAnimationFrame(frame);
      clearTimeout(recheck);
    };
  }, [mayFold]);

  useEffect(() => {
    const h = head.current;
    if (h) h.style.setProperty('--fold-h', `${h.offsetHeight}px`);
  });

  const showMaster = !hideMaster && MasterBar && (connection === 'connected' || connection === 'reconnecting');
  const classes = ['page'];
  if (fold.hidden && mayFold) classes.push('is-folded');
  if (landscape) classes.push('is-landscape');
  if (className) classes.push(className);
  return (
    <div className={classes.join(' ')}>
      <div className="page-head" ref={head}>
        {nav}
        {!landscape && subNav}
        {!fullScreen && Banners && <Banners hideMaster={hideMaster} />}
        {showMaster && <MasterBar />}
        {landscape && subNav}
      </div>
      <div className="page-body" ref={body}>
        {children}
      </div>
    </div>
  );
}
