/**
 * Page hooks over every family's engine: power-off events for the overlay
 * and the loading status (busy work with progress, else hydration) for the
 * loading overlay.
 */
import { useEffect, useRef, useState } from 'react';
import type { HydrationStatusModel } from '@/models';
import {
  getFamilyPlugins,
  subscribeEachFamily,
  useFamilyPluginsVersion,
  noticeSources,
  type BusyProgressView,
  type DeviceShutdownEvent,
  type FamilyEngine,
  type FamilyPlugin,
  currentEndpoint,
  onEngineEvents,
  placeholderEndpoint,
  subscribeSessions,
} from '@/sessions';

function engineOf(plugin: FamilyPlugin): FamilyEngine | null {
  try {
    return plugin.engine.current();
  } catch {
    return null;
  }
}

/** While mounted, calls the callback with every "shutdown" event of each family's engine. */
export function useDeviceShutdown(callback: (event: DeviceShutdownEvent) => void): void {
  const latest = useRef(callback);
  latest.current = callback;
  const families = useFamilyPluginsVersion();
  useEffect(() => {
    const stops = getFamilyPlugins().map(
      (p) => engineOf(p)?.on('shutdown', (event) => latest.current(event)) ?? (() => undefined),
    );
    return () => stops.forEach((stop) => stop());
  }, [families]);
}

export interface LoadingStatus {
  loading: boolean;
  progress: number;
  label?: string;
  labelKey?: string;
  labelParams?: Record<string, unknown>;
}

const statusModels = new WeakMap<object, HydrationStatusModel | null>();

/** The hydration status model of a family's engine, made once per engine. */
function statusModelOf(plugin: FamilyPlugin): HydrationStatusModel | null {
  const engine = engineOf(plugin);
  const make = plugin.engine.hydrationStatus;
  if (!engine || typeof engine !== 'object' || !make) return null;
  if (!statusModels.has(engine)) {
    const model = make(engine);
    statusModels.set(engine, model && typeof model.get === 'function' ? model : null);
  }
  return statusModels.get(engine) ?? null;
}

const IDLE: LoadingStatus = { loading: false, progress: 0 };
const NOT_BUSY: BusyProgressView = { active: false, progress: 0, label: '' };

/** The busy work of the first family that has some. */
function busyProgress(): BusyProgressView {
  const views = noticeSources('busyProgress').map((s) => s.get());
  return views.find((v) => v.active) ?? NOT_BUSY;
}

function subscribeBusyProgress(listener: () => void): () => void {
  return subscribeEachFamily(() => noticeSources('busyProgress'), listener);
}

/** The loading status the overlay shows (see the module comment for the order). */
export function currentLoadingStatus(plugins: FamilyPlugin[] = getFamilyPlugins()): LoadingStatus {
  const busy = busyProgress();
  if (busy.active)
    return { loading: true, progress: busy.progress, labelKey: busy.label, labelParams: busy.labelParams };
  // The placeholder family's shared engine comes last: it is there even while none of its devices is connected.
  const last = placeholderEndpoint().family;
  const ordered = [...plugins.filter((p) => p.key !== last), ...plugins.filter((p) => p.key === last)];
  for (const plugin of ordered) {
    const status = statusModelOf(plugin)?.get();
    if (status?.loading) return { ...status };
  }
  const own = plugins.find((p) => p.key === currentEndpoint().family);
  const status = own ? statusModelOf(own)?.get() : null;
  return status ? { ...status } : IDLE;
}

export const LOADING_REFRESH_MS = 250;

export function useDeviceLoading(): LoadingStatus {
  const [status, setStatus] = useState<LoadingStatus>(() => currentLoadingStatus());
  const families = useFamilyPluginsVersion();
  useEffect(() => {
    const refresh = () => setStatus(currentLoadingStatus());
    const stops: Array<() => void> = [subscribeBusyProgress(refresh), subscribeSessions(refresh)];
    for (const plugin of getFamilyPlugins()) {
      stops.push(onEngineEvents(engineOf(plugin), ['connected'], refresh));
      const model = statusModelOf(plugin);
      if (model?.subscribe) stops.push(model.subscribe(refresh));
    }
    refresh();
    return () => stops.forEach((stop) => stop());
  }, [families]);
  useEffect(() => {
    if (!status.loading) return undefined;
    const timer = setInterval(() => setStatus(currentLoadingStatus()), LOADING_REFRESH_MS);
    return () => clearInterval(timer);
  }, [status.loading]);
  return status;
}

/** The translated label of a status, else its plain label, else the fallback. */
export function loadingLabel(
  status: LoadingStatus,
  translate: (key: string, params?: Record<string, unknown>) => string,
  fallback: string,
): string {
  if (status.labelKey) return translate(status.labelKey, status.labelParams ?? {});
  if (status.label) return status.label;
  return fallback;
}
