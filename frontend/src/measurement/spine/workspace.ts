/**
 * The measurement workspace: the document with its defaults, measurement
 * records, filter sets, the device binding check, and the store with its
 * revision counter, subscribers and a persistence port so the workspace
 * survives a restart of the application.
 */
import { isFiniteNumber, isInteger, isObject, clone } from './json';
import { dropCachedSeries } from './workspaceSeries';

export const WORKSPACE_VIEWS = [
  'spl',
  'phase',
  'groupDelay',
  'distortion',
  'waterfall',
  'burstDecay',
  'impulse',
  'etc',
  'step',
] as const;
export type WorkspaceView = (typeof WORKSPACE_VIEWS)[number];

export interface AxisSettings {
  xMin: number;
  xMax: number;
  xLog: boolean;
  yMin: number;
  yMax: number;
  yAuto: boolean;
  yStep: number;
}

const axis = (
  xMin: number,
  xMax: number,
  xLog: boolean,
  yMin: number,
  yMax: number,
  yAuto: boolean,
  yStep: number,
): AxisSettings => ({
  xMin,
  xMax,
  xLog,
  yMin,
  yMax,
  yAuto,
  yStep,
});

export const DEFAULT_AXES: Readonly<Record<WorkspaceView, AxisSettings>> = Object.freeze({
  spl: axis(20, 20000, true, -45, 15, true, 5),
  phase: axis(20, 20000, true, -180, 180, false, 45),
  groupDelay: axis(20, 20000, true, -2, 8, true, 1),
  distortion: axis(20, 20000, true, -90, -10, false, 10),
  waterfall: axis(30, 16000, true, -40, 3, false, 5),
  burstDecay: axis(30, 16000, true, -40, 3, false, 5),
  impulse: axis(-2, 10, false, -1.1, 1.1, false, 0.25),
  etc: axis(-2, 60, false, -60, 3, false, 10),
  step: axis(-1, 20, false, -1.2, 1.2, false, 0.25),
});

export const DEFAULT_TARGET_CURVE_ID = 'zuno';

export function defaultDisplay(): Record<string, unknown> {
  return {
    view: 'spl',
    smoothing: '1/6',
    phaseMode: 'wrapped',
    gateMs: 0,
    gateWindow: 'tukey',
    absoluteLevel: false,
    showFilters: true,
    showUnfiltered: true,
    applyMicCal: true,
    targetCurveId: DEFAULT_TARGET_CURVE_ID,
    grid: true,
    legend: true,
    lineWidth: 2,
    palette: 'spectrum',
    colorMode: 'speaker',
    timeOrigin: 'peak',
    lockAxes: false,
    showCoherence: true,
    coherenceThreshold: 0.9,
    distortionUnit: 'dbc',
    distortionSeries: ['thd', 'h2', 'h3'],
    decayRender: 'stack3d',
    cabinBodyStyle: '',
    axes: clone(DEFAULT_AXES),
  };
}

export type MeasurementRecord = Record<string, unknown> & {
  id: string;
  kind: 'sweep' | 'wedeln';
  channelIndex: number;
};

export interface RtaWorkspace {
  schema: 1;
  records: MeasurementRecord[];
  plotted: string[];
  focusedId: string | null;
  display: Record<string, unknown>;
  alignment: Record<string, unknown>;
  phaseAlign: Record<string, unknown> & { crossoverSearch: Record<string, unknown> };
  capture: Record<string, unknown>;
  notes: string;
  captureCounter: number;
  recipeBindings: Record<string, string[]>;
  [extra: string]: unknown;
}

export function defaultWorkspace(): RtaWorkspace {
  return {
    schema: 1,
    records: [],
    plotted: [],
    focusedId: null,
    display: defaultDisplay(),
    alignment: {
      memberIds: [],
      referenceId: null,
      markerA: null,
      markerB: null,
      offsetsMs: {},
      snapToDeviceGrid: true,
    },
    phaseAlign: {
      mode: 'manual',
      memberIds: [],
      referenceId: null,
      offsetsMs: {},
      invert: {},
      gainsDb: {},
      trialFilters: {},
      focusHz: null,
      showSum: true,
      showSolverHint: true,
      crossoverSearch: {
        strategy: 'auto',
        secondHighId: null,
        minHz: 40,
        maxHz: 160,
        preferredHz: null,
        preferredLpHz: null,
        preferredHpHz: null,
        preferredLpSlope: null,
        preferredHpSlope: null,
        types: ['LinkwitzRiley', 'Butterworth'],
        slopes: [12, 18, 24, 30],
        allowAsymmetricCorners: true,
        allowAsymmetricSlopes: true,
        includePhaseEq: true,
        includeMagnitudeEq: true,
      },
    },
    capture: {
      channelIndex: null,
      kind: 'sweep',
      levelDbfs: -12,
      startFreq: 20,
      endFreq: 20000,
      lengthSamples: 524288,
      averages: 1,
      wedelnDurationS: 25,
      soloTarget: true,
      autoName: true,
    },
    notes: '',
    captureCounter: 0,
    recipeBindings: {},
  };
}

const merge = (base: Record<string, unknown>, over: unknown) => (isObject(over) ? { ...base, ...over } : base);

/** A loaded document over the defaults; bindings keep only existing records. */
export function normalizeWorkspace(doc: unknown): RtaWorkspace {
  const base = defaultWorkspace();
  const src = isObject(doc) ? clone(doc) : {};
  const ws: RtaWorkspace = { ...base, ...src } as RtaWorkspace;
  const display = merge(base.display, src.display);
  const axes: Record<string, unknown> = { ...(base.display.axes as Record<string, unknown>) };
  const given = isObject(src.display) && isObject(src.display.axes) ? src.display.axes : {};
  for (const view of WORKSPACE_VIEWS) axes[view] = merge(axes[view] as Record<string, unknown>, given[view]);
  display.axes = axes;
  ws.display = display;
  ws.alignment = merge(base.alignment, src.alignment);
  const phaseAlign = merge(base.phaseAlign, src.phaseAlign) as RtaWorkspace['phaseAlign'];
  phaseAlign.crossoverSearch = merge(
    base.phaseAlign.crossoverSearch,
    isObject(src.phaseAlign) ? src.phaseAlign.crossoverSearch : undefined,
  );
  ws.phaseAlign = phaseAlign;
  ws.capture = merge(base.capture, src.capture);
  ws.records = Array.isArray(src.records) ? (src.records.filter(isObject) as MeasurementRecord[]) : [];
  ws.plotted = Array.isArray(src.plotted) ? src.plotted.filter((id): id is string => typeof id === 'string') : [];
  const ids = new Set(ws.records.map((r) => r.id));
  const bindings: Record<string, string[]> = {};
  if (isObject(src.recipeBindings)) {
    for (const [key, list] of Object.entries(src.recipeBindings)) {
      if (!key || !Array.isArray(list)) continue;
      const kept = list.filter((id): id is string => typeof id === 'string' && ids.has(id));
      if (kept.length) bindings[key] = kept;
    }
  }
  ws.recipeBindings = bindings;
  ws.schema = 1;
  return ws;
}

// ------------------------------------------------------------- filter sets

/** The band types a record's filter set holds, and those without a gain. */
export const FILTER_MODES: readonly string[] = Object.freeze([
  'Parametric',
  'LowShelf',
  'HighShelf',
  'Notch',
  'Allpass',
]);
const GAINLESS = new Set(['Notch', 'Bandpass', 'Allpass']);
export const isGainlessMode = (mode: string): boolean => GAINLESS.has(mode);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const step = (v: number, s: number) => Math.round(v / s) * s;
const round = (v: number, digits: number) => Number(v.toFixed(digits));

let filterCounter = 0;
const nextFilterId = () => `f${++filterCounter}`;

export interface WorkspaceFilter {
  id: string;
  mode: string;
  freq: number;
  gain: number;
  q: number;
  enabled: boolean;
  note: string;
}

export function normalizeFilter(value: unknown): WorkspaceFilter {
  const f = isObject(value) ? value : {};
  const mode = FILTER_MODES.includes(f.mode as string) ? (f.mode as string) : 'Parametric';
  return {
    id: typeof f.id === 'string' && f.id ? f.id : nextFilterId(),
    mode,
    freq: clamp(isFiniteNumber(f.freq) ? f.freq : 1000, 20, 20000),
    gain: GAINLESS.has(mode) ? 0 : round(step(clamp(isFiniteNumber(f.gain) ? f.gain : 0, -24, 12), 0.1), 1),
    q: round(step(clamp(isFiniteNumber(f.q) ? f.q : 1, 0.1, 15), 0.01), 2),
    enabled: f.enabled !== false,
    note: typeof f.note === 'string' ? f.note : '',
  };
}

/** A record's filter set rebuilt through the clamps, or null. */
export function normalizeFilterSet(value: unknown): Record<string, unknown> | null {
  if (!isObject(value)) return null;
  return {
    id: typeof value.id === 'string' && value.id ? value.id : `fs${nextFilterId()}`,
    label: typeof value.label === 'string' ? value.label : '',
    createdAt: typeof value.createdAt === 'string' ? value.createdAt : null,
    origin: typeof value.origin === 'string' ? value.origin : 'manual',
    filters: Array.isArray(value.filters) ? value.filters.map(normalizeFilter) : [],
  };
}

// ------------------------------------------------------------- bindings

export interface DeviceBinding {
  model: number | string | null;
  deviceId: number | null;
  nodeId: number | null;
  serialNumber: string | null;
  presetSlot: number | null;
  connectionGeneration: number | null;
}

const isRealSerial = (serial: unknown) =>
  typeof serial === 'string' && serial.trim() !== '' && !/^0+$/.test(serial.trim());

/** The first field in which the current device differs from the expected one, or null. */
export function bindingMismatch(expected: DeviceBinding | null, current: DeviceBinding | null): string | null {
  if (!expected) return null;
  if (!current) return 'connection';
  if (expected.model !== null && expected.model !== undefined && expected.model !== current.model) return 'model';
  if (expected.serialNumber && String(expected.serialNumber) !== String(current.serialNumber ?? '')) return 'serial';
  if (isInteger(expected.nodeId) && expected.nodeId !== current.nodeId) return 'node';
  if (isInteger(expected.deviceId) && expected.deviceId !== current.deviceId) return 'device model';
  if (isInteger(expected.presetSlot) && expected.presetSlot !== current.presetSlot) return 'preset';
  if (
    !isRealSerial(expected.serialNumber) &&
    isInteger(expected.connectionGeneration) &&
    expected.connectionGeneration !== current.connectionGeneration
  ) {
    return 'connection generation';
  }
  return null;
}

// ----------------------------------------------------------------- store

export interface WorkspaceState {
  sessionId: string | null;
  workspace: RtaWorkspace;
  revision: number;
}

/** Where the workspace is kept between application starts. */
export interface WorkspacePersistence {
  load(): Promise<{ sessionId: string | null; workspace: unknown } | null>;
  save(state: { sessionId: string | null; workspace: RtaWorkspace }): Promise<void>;
}

const recordNumber = (id: unknown) => (typeof id === 'string' && /^m\d+$/.test(id) ? Number(id.slice(1)) : 0);

export function createWorkspaceStore(
  options: { persistence?: WorkspacePersistence | null; onPersistError?: (error: unknown) => void } = {},
) {
  let state: WorkspaceState = { sessionId: null, workspace: defaultWorkspace(), revision: 0 };
  let counter = 0;
  const listeners = new Set<(s: WorkspaceState) => void>();
  let saving: Promise<void> = Promise.resolve();

  const persist = () => {
    const persistence = options.persistence;
    if (!persistence) return;
    const snapshot = { sessionId: state.sessionId, workspace: state.workspace };
    saving = saving.then(() => persistence.save(snapshot)).catch((error) => options.onPersistError?.(error));
  };
  const set = (next: Omit<WorkspaceState, 'revision'>) => {
    state = { ...next, revision: state.revision + 1 };
    persist();
    for (const listener of [...listeners]) listener(state);
  };
  const update = (fn: (ws: RtaWorkspace) => RtaWorkspace) => {
    const next = fn(state.workspace);
    if (next !== state.workspace) set({ sessionId: state.sessionId, workspace: next });
  };
  const setPhaseAlignEntry = (field: 'offsetsMs' | 'invert' | 'gainsDb', id: string, value: unknown) =>
    update((ws) => {
      const current = isObject(ws.phaseAlign[field]) ? (ws.phaseAlign[field] as Record<string, unknown>) : {};
      return { ...ws, phaseAlign: { ...ws.phaseAlign, [field]: { ...current, [id]: value } } };
    });
  const raiseCounter = (records: readonly { id?: unknown }[]) => {
    for (const r of records) counter = Math.max(counter, recordNumber(r.id));
  };

  const store = {
    getState: () => state,
    subscribe(listener: (s: WorkspaceState) => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** Resolves when every change so far is stored. */
    flush: () => saving,
    /** Loads the stored workspace (if any) at start. */
    async restore(): Promise<boolean> {
      const stored = await options.persistence?.load();
      if (!stored) return false;
      store.loadWorkspace(stored.sessionId, stored.workspace);
      return true;
    },
    loadWorkspace(sessionId: string | null, doc: unknown): void {
      if (sessionId !== null && sessionId === state.sessionId) return;
      const workspace = normalizeWorkspace(doc);
      raiseCounter(workspace.records);
      set({ sessionId, workspace });
    },
    updateWorkspace: update,
    setDisplay: (fields: Record<string, unknown>) => update((ws) => ({ ...ws, display: { ...ws.display, ...fields } })),
    setView: (view: WorkspaceView) => update((ws) => ({ ...ws, display: { ...ws.display, view } })),
    setAxes: (view: WorkspaceView, axes: Partial<AxisSettings> | 'reset') =>
      update((ws) => {
        const all = { ...(ws.display.axes as Record<string, AxisSettings>) };
        all[view] = axes === 'reset' ? { ...DEFAULT_AXES[view] } : { ...all[view], ...axes };
        return { ...ws, display: { ...ws.display, axes: all } };
      }),
    addRecord(record: Partial<MeasurementRecord>): MeasurementRecord {
      const stored = {
        ...record,
        id: typeof record.id === 'string' && record.id ? record.id : `m${++counter}`,
      } as MeasurementRecord;
      raiseCounter([stored]);
      update((ws) => ({
        ...ws,
        records: [...ws.records, stored],
        plotted: ws.plotted.includes(stored.id) ? ws.plotted : [...ws.plotted, stored.id],
        focusedId: stored.id,
        captureCounter: ws.captureCounter + 1,
      }));
      return stored;
    },
    updateRecord: (id: string, fields: Record<string, unknown>) => {
      dropCachedSeries(id);
      update((ws) => ({
        ...ws,
        records: ws.records.map((r) => (r.id === id ? ({ ...r, ...fields, id } as MeasurementRecord) : r)),
      }));
    },
    setFilterSet: (id: string, filterSet: unknown) => {
      dropCachedSeries(id);
      update((ws) => ({
        ...ws,
        records: ws.records.map((r) => (r.id === id ? { ...r, filterSet: normalizeFilterSet(filterSet) } : r)),
      }));
    },
    removeRecord(id: string): void {
      dropCachedSeries(id);
      update((ws) => {
        const drop = (list: unknown) => (Array.isArray(list) ? list.filter((x) => x !== id) : []);
        const bindings: Record<string, string[]> = {};
        for (const [key, list] of Object.entries(ws.recipeBindings)) {
          const kept = list.filter((x) => x !== id);
          if (kept.length) bindings[key] = kept;
        }
        const search = ws.phaseAlign.crossoverSearch;
        return {
          ...ws,
          records: ws.records.filter((r) => r.id !== id),
          plotted: ws.plotted.filter((x) => x !== id),
          focusedId: ws.focusedId === id ? null : ws.focusedId,
          alignment: {
            ...ws.alignment,
            memberIds: drop(ws.alignment.memberIds),
            referenceId: ws.alignment.referenceId === id ? null : ws.alignment.referenceId,
          },
          phaseAlign: {
            ...ws.phaseAlign,
            memberIds: drop(ws.phaseAlign.memberIds),
            referenceId: ws.phaseAlign.referenceId === id ? null : ws.phaseAlign.referenceId,
            crossoverSearch: { ...search, secondHighId: search.secondHighId === id ? null : search.secondHighId },
          },
          recipeBindings: bindings,
        };
      });
    },
    setPlotted: (ids: readonly string[]) => update((ws) => ({ ...ws, plotted: [...new Set(ids)] })),
    togglePlotted: (id: string) =>
      update((ws) => ({
        ...ws,
        plotted: ws.plotted.includes(id) ? ws.plotted.filter((x) => x !== id) : [...ws.plotted, id],
      })),
    focus: (id: string | null) => update((ws) => ({ ...ws, focusedId: id })),
    /**
     * Binds a recipe node to the records it passes on (the measurement an
     * operator chose for a "use" block). Only ids of stored records are kept,
     * each once; a binding left empty is removed.
     */
    setRecipeBinding: (nodeId: string, ids: readonly string[]) =>
      update((ws) => {
        const known = new Set(ws.records.map((r) => r.id));
        const kept = [...new Set(ids)].filter((id) => known.has(id));
        const { [nodeId]: _old, ...rest } = ws.recipeBindings;
        return { ...ws, recipeBindings: kept.length ? { ...rest, [nodeId]: kept } : rest };
      }),
    mergeCapture: (fields: Record<string, unknown>) =>
      update((ws) => ({ ...ws, capture: { ...ws.capture, ...fields } })),
    mergeAlignment: (fields: Record<string, unknown>) =>
      update((ws) => ({ ...ws, alignment: { ...ws.alignment, ...fields } })),
    mergePhaseAlign: (fields: Record<string, unknown>) =>
      update((ws) => ({
        ...ws,
        phaseAlign: { ...ws.phaseAlign, ...fields, crossoverSearch: ws.phaseAlign.crossoverSearch },
      })),
    mergeCrossoverSearch: (fields: Record<string, unknown>) =>
      update((ws) => ({
        ...ws,
        phaseAlign: { ...ws.phaseAlign, crossoverSearch: { ...ws.phaseAlign.crossoverSearch, ...fields } },
      })),
    /** One record's phase-alignment offset (ms), polarity inversion or gain (dB). */
    setPhaseAlignOffset: (id: string, ms: number) => setPhaseAlignEntry('offsetsMs', id, Number.isFinite(ms) ? ms : 0),
    setPhaseAlignInvert: (id: string, invert: boolean) => setPhaseAlignEntry('invert', id, invert === true),
    setPhaseAlignGain: (id: string, db: number) => setPhaseAlignEntry('gainsDb', id, Number.isFinite(db) ? db : 0),
  };
  return store;
}

export type WorkspaceStore = ReturnType<typeof createWorkspaceStore>;
