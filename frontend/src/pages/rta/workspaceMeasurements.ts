/**
 * The measurements of the measurement workspace as the RTA graph draws them:
 * sweeps with magnitude, phase (radians) and impulse response, spatial
 * averages with magnitude only. The plotted list decides what is visible,
 * the focused record is the primary trace.
 */
import { useEffect, useState } from 'react';
import {
  createWorkspaceStore,
  type RtaWorkspace,
  type WorkspaceStore,
  defaultWorkspacePersistence,
} from '@/measurement';
import { MEASUREMENT_PALETTE } from '@/tuning';
import type { ViewMode } from './graphMath';
import type { GraphMeasurement } from './RtaGraph';

const numbers = (v: unknown): number[] | undefined =>
  Array.isArray(v) && v.length > 0 && v.every((x) => typeof x === 'number') ? (v as number[]) : undefined;

export interface WorkspaceTraces {
  measurements: GraphMeasurement[];
  primaryMeasurementId: string | null;
}

export function workspaceTraces(ws: Pick<RtaWorkspace, 'records' | 'plotted' | 'focusedId'>): WorkspaceTraces {
  const plotted = new Set(ws.plotted);
  const measurements: GraphMeasurement[] = [];
  ws.records.forEach((r, i) => {
    const freq = numbers(r.freq);
    const magnitude = numbers(r.magnitude);
    if (!freq || !magnitude) return;
    const phase = numbers(r.phase);
    const impulse = numbers(r.impulse);
    measurements.push({
      id: r.id,
      color: typeof r.color === 'string' && r.color ? r.color : MEASUREMENT_PALETTE[i % MEASUREMENT_PALETTE.length],
      visible: plotted.size > 0 ? plotted.has(r.id) : r.visible !== false,
      data: {
        frequencyResponse: { freq, magnitude, ...(phase ? { phase } : {}) },
        phaseUnit: 'rad',
        ...(impulse ? { impulseResponse: impulse } : {}),
        ...(typeof r.sampleRate === 'number' ? { sampleRate: r.sampleRate } : {}),
      },
    });
  });
  const focused = measurements.find((m) => m.id === ws.focusedId);
  return { measurements, primaryMeasurementId: focused?.id ?? null };
}

/** The views that have something to draw: magnitude always, the others when a visible trace carries their data. */
export function drawableViews(measurements: readonly GraphMeasurement[]): Set<ViewMode> {
  const views = new Set<ViewMode>(['freq']);
  for (const m of measurements) {
    if (!m.visible) continue;
    if (m.data.frequencyResponse?.phase?.length) views.add('phase').add('gd');
    if (m.data.impulseResponse?.length) views.add('impulse');
  }
  return views;
}

let shared: WorkspaceStore | null = null;
let restored: Promise<unknown> | null = null;

/** The window's measurement workspace, loaded from where it is kept between starts. */
export function rtaWorkspaceStore(): WorkspaceStore {
  if (!shared) {
    shared = createWorkspaceStore({
      persistence: defaultWorkspacePersistence(),
      onPersistError: (e) => console.warn('[RtaPage] workspace could not be stored:', e),
    });
  }
  restored ??= shared.restore().catch((e) => console.warn('[RtaPage] workspace could not be loaded:', e));
  return shared;
}

/** The workspace's traces, kept current. */
export function useWorkspaceTraces(store: WorkspaceStore | null = rtaWorkspaceStore()): WorkspaceTraces {
  const [traces, setTraces] = useState<WorkspaceTraces>(() =>
    store ? workspaceTraces(store.getState().workspace) : { measurements: [], primaryMeasurementId: null },
  );
  useEffect(() => {
    if (!store) return undefined;
    setTraces(workspaceTraces(store.getState().workspace));
    return store.subscribe((s) => setTraces(workspaceTraces(s.workspace)));
  }, [store]);
  return traces;
}
