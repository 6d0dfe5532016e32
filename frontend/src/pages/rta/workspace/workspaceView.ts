/**
 * What the workspace page shows of the measurement workspace: the record
 * library grouped by output, the badges of a record, the speakers that can be
 * simulated, and the target curve placed on the plotted measurements.
 */
import type { MeasurementRecord } from '@/measurement/spine/workspace';
import { plotSeries } from '@/measurement/spine/workspaceSeries';
import { anchorTarget, customTargetCurves, interpolateTarget, targetCurveById } from '@/tuning/targetCurves';
import type { SimSpeaker } from '@/measurement/workspace/simulatedCar';
import type { GraphMeasurement } from '../RtaGraph';
import type { WorkspaceTraces } from '../workspaceMeasurements';

export interface LibraryGroup {
  index: number;
  label: string;
  records: MeasurementRecord[];
}

export interface LibraryView {
  groups: LibraryGroup[];
  shown: number;
  total: number;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The records matching a search (name, speaker label or note, any case), grouped by output, newest first. */
export function libraryView(records: readonly MeasurementRecord[], query: string): LibraryView {
  const q = query.trim().toLowerCase();
  const hit = (r: MeasurementRecord) =>
    !q || [r.name, r.speakerLabel, r.note].some((field) => text(field).toLowerCase().includes(q));
  const shown = records.filter(hit);
  const groups = new Map<number, LibraryGroup>();
  for (const r of [...shown].reverse()) {
    const index = typeof r.channelIndex === 'number' ? r.channelIndex : 0;
    let group = groups.get(index);
    if (!group) groups.set(index, (group = { index, label: text(r.speakerLabel) || `OUT ${index + 1}`, records: [] }));
    group.records.push(r);
  }
  return { groups: [...groups.values()].sort((a, b) => a.index - b.index), shown: shown.length, total: records.length };
}

/** The badges of a record in the library: W spatial average, —φ sweep without phase, <n>f filters, E from a guided run. */
export function recordBadges(r: MeasurementRecord): string[] {
  const badges: string[] = [];
  if (r.kind === 'wedeln') badges.push('W');
  else if (!Array.isArray(r.phase) || r.phase.length === 0) badges.push('—φ');
  const filters = (r.filterSet as { filters?: unknown[] } | null)?.filters;
  if (Array.isArray(filters) && filters.length > 0) badges.push(`${filters.length}f`);
  if (r.source === 'measurement') badges.push('E');
  return badges;
}

/** A three-way car with a subwoofer: what is simulated when no device tells its speakers. */
export const DEFAULT_SIM_SPEAKERS: readonly SimSpeaker[] = Object.freeze([
  { outputIndex: 0, label: 'Tweeter FL', speakerType: 'TweeterFL' },
  { outputIndex: 1, label: 'Tweeter FR', speakerType: 'TweeterFR' },
  { outputIndex: 2, label: 'Midrange FL', speakerType: 'MidrangeFL' },
  { outputIndex: 3, label: 'Midrange FR', speakerType: 'MidrangeFR' },
  { outputIndex: 4, label: 'Woofer FL', speakerType: 'WooferFL' },
  { outputIndex: 5, label: 'Woofer FR', speakerType: 'WooferFR' },
  { outputIndex: 6, label: 'Subwoofer', speakerType: 'SubMono' },
]);

interface OutputChannelState {
  label?: unknown;
  speakerType?: unknown;
}

/** The device's connected outputs as speakers; the default car when the device tells none. */
export function speakersOf(outputs: readonly OutputChannelState[] | null | undefined): SimSpeaker[] {
  const list = (outputs ?? [])
    .map((o, i) => ({
      outputIndex: i,
      label: text(o.label) || `OUT ${i + 1}`,
      speakerType: text(o.speakerType) || null,
    }))
    .filter((s) => s.speakerType !== 'NotConnected');
  return list.length > 0 ? list : [...DEFAULT_SIM_SPEAKERS];
}

/**
 * The target curve on the frequencies of the primary plotted measurement
 * (the focused one, else the first visible), its mean over 300 Hz … 3 kHz
 * placed on that measurement's; none when off, unknown or nothing is plotted.
 */
export function graphTarget(
  targetId: unknown,
  measurements: readonly GraphMeasurement[],
  primaryId: string | null,
): { freq: number[]; magnitude: number[] } | null {
  if (typeof targetId !== 'string' || targetId === '' || targetId === 'off') return null;
  const curve = targetCurveById(targetId) ?? customTargetCurves().find((c) => c.id === targetId) ?? null;
  if (!curve) return null;
  const visible = measurements.filter((m) => m.visible && m.data.frequencyResponse?.freq.length);
  const primary = visible.find((m) => m.id === primaryId) ?? visible[0];
  const response = primary?.data.frequencyResponse;
  if (!response) return null;
  const values = interpolateTarget(curve, response.freq);
  return { freq: [...response.freq], magnitude: anchorTarget(values, response.magnitude, response.freq) };
}

/**
 * The traces with their magnitude as the workspace's SPL view shows it: the
 * display's smoothing, gate and filter set applied (the phase stays raw, on
 * the same frequencies).
 */
export function displayedTraces(
  traces: WorkspaceTraces,
  records: readonly MeasurementRecord[],
  display: Record<string, unknown>,
): WorkspaceTraces {
  const smoothing = typeof display.smoothing === 'string' ? display.smoothing : 'off';
  const gateMs = typeof display.gateMs === 'number' ? display.gateMs : 0;
  if (smoothing === 'off' && gateMs === 0 && display.showFilters === false) return traces;
  const byId = new Map(records.map((r) => [r.id, r]));
  return {
    ...traces,
    measurements: traces.measurements.map((m) => {
      const record = byId.get(m.id);
      const response = m.data.frequencyResponse;
      if (!record || !response) return m;
      const [spl] = plotSeries(record, 'spl', {
        smoothing,
        gateMs,
        gateWindow: typeof display.gateWindow === 'string' ? display.gateWindow : 'tukey',
        withFilters: display.showFilters !== false,
      });
      if (!spl?.freq || spl.freq.length !== response.freq.length) return m;
      return { ...m, data: { ...m.data, frequencyResponse: { ...response, magnitude: spl.values } } };
    }),
  };
}
