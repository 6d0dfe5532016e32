/**
 * The amplifier's own RTA at one measuring point: routes the RTA to the
 * tap's channel pair, takes the band stream, and turns its frames into an
 * averaged frame, peaks and a status. Several users may hold the route; the
 * last one to leave gives it back to the default (source 0, channels 1 and 2),
 * after a reconnect only once the amplifier is known and still on that route.
 */
import type { RtaLink, RtaModel, RtaRouteSetting } from '@/models';
import {
  RTA_TIMING,
  createBandAverager,
  holdPeaks,
  rtaRoute,
  rtaStatus,
  type RtaRoute,
  type RtaStatus,
  type RtaTap,
} from '../logic/rta';

/** What the tap needs of the engine beyond the RTA model: the band stream and the connection generation. */
export interface RtaBandSource {
  acquireRtaBandsStream?(): () => void;
  onRtaBands?(handler: (leftDb: number[], rightDb: number[]) => void): () => void;
  getState?(): { connectionGeneration?: number } | null;
}

export const hasBandStream = (
  engine: unknown,
): engine is Required<Pick<RtaBandSource, 'acquireRtaBandsStream' | 'onRtaBands'>> =>
  !!engine &&
  typeof (engine as RtaBandSource).acquireRtaBandsStream === 'function' &&
  typeof (engine as RtaBandSource).onRtaBands === 'function';

const DEFAULT_ROUTE = { source: 0, left: 0, right: 1 } as const;
interface RouteShare {
  users: number;
  /** The route last set, while it is ours to give back. */
  last: string | null;
  /** The link the route was last set on. */
  link: RtaLink | null;
  /** Stops a give-back that waits for the link to come back. */
  cancelWait: (() => void) | null;
}
const routeShares = new WeakMap<RtaModel, RouteShare>();
/** Connection generations that delivered frames, per engine. */
const framesSeen = new WeakMap<object, number>();

const giveBackFailed = (error: unknown) => console.warn('[useFirmwareRtaTap] giving the RTA route back failed:', error);
const sameRoute = (a: RtaRouteSetting, b: RtaRoute) =>
  a.source === b.sourceCode && a.left === b.left && a.right === b.right;

/**
 * Gives the route back after the link was established again: once the new
 * link's state is loaded, only on the same amplifier and only while the route
 * set is still in place.
 */
function giveBackAfterReconnect(model: RtaModel, share: RouteShare, route: RtaRoute, setOn: RtaLink): void {
  const { whenLoaded, readRouting, link } = model;
  if (!whenLoaded || !readRouting || !link) return;
  let cancelled = false;
  const stop = whenLoaded(() => {
    if (cancelled) return;
    share.cancelWait = null;
    const now = link();
    if (now.serial !== setOn.serial) {
      console.warn(
        `[useFirmwareRtaTap] the RTA route is not given back: amplifier ${now.serial} answers, the route was set on ${setOn.serial}`,
      );
      return;
    }
    readRouting()
      .then((current) => {
        if (cancelled || !sameRoute(current, route)) return undefined;
        return model.setRouting(DEFAULT_ROUTE.source, DEFAULT_ROUTE.left, DEFAULT_ROUTE.right);
      })
      .catch(giveBackFailed);
  });
  share.cancelWait = () => {
    cancelled = true;
    stop();
  };
}

/** Takes a share of the RTA route and sets it; the result lets go (giving the route back when last). */
export function holdRtaRoute(model: RtaModel, route: RtaRoute): { ready: Promise<void>; release(): void } {
  const share = routeShares.get(model) ?? { users: 0, last: null, link: null, cancelWait: null };
  routeShares.set(model, share);
  share.cancelWait?.();
  share.cancelWait = null;
  share.users += 1;
  const id = `${route.sourceCode}:${route.left}:${route.right}`;
  share.last = id;
  share.link = model.link?.() ?? null;
  let released = false;
  return {
    ready: model.setRouting(route.sourceCode, route.left, route.right),
    release() {
      if (released) return;
      released = true;
      share.users = Math.max(0, share.users - 1);
      if (share.users !== 0 || share.last !== id) return;
      share.last = null;
      const setOn = share.link;
      const now = model.link?.();
      if (setOn && now && (!now.up || now.generation !== setOn.generation)) {
        giveBackAfterReconnect(model, share, route, setOn);
        return;
      }
      model.setRouting(DEFAULT_ROUTE.source, DEFAULT_ROUTE.left, DEFAULT_ROUTE.right).catch(giveBackFailed);
    },
  };
}

export interface TapView {
  status: RtaStatus;
  frame: number[] | null;
  peaks: number[] | null;
}

export interface TapOptions {
  model: RtaModel;
  engine: unknown;
  tap: RtaTap;
  sourceChannels: readonly number[];
  averaging: number;
  connected: () => boolean;
  onView(view: TapView): void;
  now?: () => number;
  setInterval?(fn: () => void, ms: number): unknown;
  clearInterval?(id: unknown): void;
}

/** Runs the tap until the result is called. */
export function runFirmwareRtaTap(o: TapOptions): () => void {
  const now = o.now ?? (() => performance.now());
  const set = o.setInterval ?? ((fn: () => void, ms: number) => globalThis.setInterval(fn, ms));
  const clear = o.clearInterval ?? ((id: unknown) => globalThis.clearInterval(id as ReturnType<typeof setInterval>));
  const route = rtaRoute(o.tap.source, o.tap.channel, o.sourceChannels);
  const generation = () => (o.engine as RtaBandSource).getState?.()?.connectionGeneration ?? 0;
  const engineKey = (o.engine ?? {}) as object;
  const startedAt = now();
  const hadFrames = framesSeen.get(engineKey) === generation();
  let confirmedAt: number | null = null;
  let routeFailed = false;
  let lastFrameAt: number | null = null;
  let pending: { at: number; levels: number[] } | null = null;
  let settled = false;
  const averager = createBandAverager(o.averaging);
  let shown: number[] | null = null;
  let peaks: number[] | null = null;

  const hold = holdRtaRoute(o.model, route);
  hold.ready.then(
    () => {
      confirmedAt = now();
    },
    (error: unknown) => {
      routeFailed = true;
      console.warn('[useFirmwareRtaTap] RTA routing failed:', error);
    },
  );
  const stream = hasBandStream(o.engine) ? o.engine : null;
  const releaseStream = stream?.acquireRtaBandsStream() ?? (() => undefined);
  const stopFrames =
    stream?.onRtaBands((left, right) => {
      pending = { at: now(), levels: [...(route.readRight ? right : left)] };
    }) ?? (() => undefined);

  const tick = () => {
    const t = now();
    if (confirmedAt !== null && !settled && t >= confirmedAt + RTA_TIMING.settleMs) {
      settled = true;
      averager.reset();
      peaks = null;
    }
    if (pending && confirmedAt !== null && pending.at >= confirmedAt + RTA_TIMING.ignoreMs) {
      const frame = pending;
      pending = null;
      lastFrameAt = frame.at;
      framesSeen.set(engineKey, generation());
      const averaged = averager.push(frame.levels);
      if (!shown || averaged.some((v, i) => v !== shown![i])) shown = averaged;
      if (settled) peaks = holdPeaks(peaks, averaged);
    } else if (pending && (confirmedAt === null || pending.at < confirmedAt + RTA_TIMING.ignoreMs)) {
      pending = null;
    }
    o.onView({
      status: rtaStatus({
        now: t,
        hasTap: true,
        connected: o.connected(),
        running: true,
        routeFailed,
        confirmedAt,
        startedAt,
        lastFrameAt,
        generationHadFrames: hadFrames,
      }),
      frame: shown,
      peaks,
    });
  };
  const id = set(tick, RTA_TIMING.pollMs);
  return () => {
    clear(id);
    stopFrames();
    releaseStream();
    hold.release();
  };
}
