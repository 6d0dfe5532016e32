/**
 * The routing matrices of a Quella processor: which of its seven route
 * families the pages show follows the operation mode, the stage and the
 * source chosen in the view state.
 */
import { PendingWrite, type RoutingModel } from '@/models';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import type { QuellaCapabilities } from '@/devices/quella/model/catalogue';
import { QuellaCommands as C, QuellaOperationMode, type RouteName } from '@/devices/quella/protocol/commands';
import type { RouteEntry } from '@/devices/quella/protocol/replies';
import type { QuellaDeviceState } from '@/devices/quella/session/state';
import { clampTo, live, quellaWrite } from './common';
import { onAnyChange } from './channels';
import { analogLabel, digitalLabels, outputLabel, stagingLabel, aliasCode } from './namespaces';
import { availableStages, effectiveStage, viewStateOf, type QuellaViewStateValue } from './viewState';

export interface RouteFamily {
  route: RouteName;
  rows: string[];
  cols: string[];
  maxSources: number | null;
  hintKey: string;
  /** The row's weights by column. */
  matrix: number[][];
  /** Sub-labels of the rows (the output aliases on the output stage). */
  rowCodes: (string | null)[];
}

const rowOf = (entries: readonly RouteEntry[], cols: number, offset = 0, into?: number[]): number[] => {
  const row = into ?? Array.from({ length: cols }, () => 0);
  for (const e of entries) if (e.src + offset < cols) row[e.src + offset] = e.rate;
  return row;
};

/** Whether the digital-only source applies (only with split routing). */
export const digitalOnlyActive = (caps: QuellaCapabilities, view: QuellaViewStateValue) =>
  view.digitalOnly && caps.hasSplitRouting;

export function routeFamily(
  caps: QuellaCapabilities,
  state: QuellaDeviceState,
  view: QuellaViewStateValue,
): RouteFamily {
  const digital = digitalLabels(state.digitalSource);
  const expert = state.operationMode === QuellaOperationMode.Expert;
  const stage = effectiveStage(view.routeStage, availableStages(caps, state.operationMode));
  const digitalOnly = digitalOnlyActive(caps, view);
  const outputs = state.outputs.map((_, i) => outputLabel(caps, i));
  const codes = state.outputs.map((o) => (o.alias ? aliasCode(o.alias) : null));
  const analog = (n: number) => Array.from({ length: n }, (_, i) => analogLabel(i));

  if (stage === 'staging') {
    const rows = state.expertS2.map((_, i) => stagingLabel(i));
    const none = rows.map(() => null);
    if (digitalOnly) {
      return {
        route: 'ExpertPart1DigitalRoute',
        rows,
        cols: digital,
        maxSources: 2,
        hintKey: 'jwxQuella.hint.stagingDigital',
        rowCodes: none,
        matrix: state.expertS2.map((x) => rowOf(x.digitalOnly, 2)),
      };
    }
    const e1 = caps.expertPart1AnalogInputs;
    return {
      route: 'ExpertPart1GeneralRoute',
      rows,
      cols: [...analog(e1), ...digital],
      maxSources: 2,
      hintKey: 'jwxQuella.hint.stagingBase',
      rowCodes: none,
      matrix: state.expertS2.map((x) => rowOf(x.route.digital, e1 + 2, e1, rowOf(x.route.analog, e1 + 2))),
    };
  }
  if (expert) {
    if (digitalOnly) {
      return {
        route: 'ExpertPart2DigitalRoute',
        rows: outputs,
        cols: digital,
        maxSources: null,
        hintKey: 'jwxQuella.hint.expertDigitalOnly',
        rowCodes: codes,
        matrix: state.outputs.map((o) => rowOf(o.expertDigitalOnly, 2)),
      };
    }
    const cols = caps.hasExpertS2
      ? Array.from({ length: caps.expertS2Inputs }, (_, i) => stagingLabel(i))
      : [
          ...analog(caps.expertPart1AnalogInputs),
          ...(caps.expertS1Channels > caps.expertPart1AnalogInputs ? digital : []),
        ];
    return {
      route: 'ExpertPart2GeneralRoute',
      rows: outputs,
      cols,
      maxSources: null,
      hintKey: caps.hasExpertS2 ? 'jwxQuella.hint.expertStaging' : 'jwxQuella.hint.expertBase',
      rowCodes: codes,
      matrix: state.outputs.map((o) => rowOf(o.expertRoute, cols.length)),
    };
  }
  if (digitalOnly) {
    return {
      route: 'DigitalRoute',
      rows: outputs,
      cols: digital,
      maxSources: null,
      hintKey: 'jwxQuella.hint.digitalOnly',
      rowCodes: codes,
      matrix: state.outputs.map((o) => rowOf(o.digitalOnlyRoute, 2)),
    };
  }
  const n = caps.analogInputs;
  return {
    route: 'GeneralRoute',
    rows: outputs,
    cols: [...analog(n), ...digital],
    maxSources: null,
    hintKey: 'jwxQuella.hint.standard',
    rowCodes: codes,
    matrix: state.outputs.map((o) => rowOf(o.generalRoute.digital, n + 2, n, rowOf(o.generalRoute.analog, n + 2))),
  };
}

export type QuellaRoutingModel = RoutingModel & {
  family(): RouteFamily | null;
  setWeightAsync(row: number, col: number, weight: number): Promise<boolean>;
};

export function createQuellaRoutingModel(engine: QuellaDSP): QuellaRoutingModel {
  const current = (): RouteFamily | null => {
    const now = live(engine);
    return now ? routeFamily(now.caps, now.state, viewStateOf(engine).get()) : null;
  };
  const setWeight = (row: number, col: number, weight: number): PendingWrite => {
    const f = current();
    if (!f || !f.matrix[row] || col < 0 || col >= f.cols.length || !Number.isFinite(weight))
      return PendingWrite.notMade('unsupported', `Quella: no routing cell ${row + 1}/${col + 1}`);
    const rate = clampTo(Math.round(weight), 0, 100);
    const rates = f.matrix[row].slice();
    const sources = rates.filter((r) => r > 0).length;
    if (f.maxSources !== null && rate > 0 && rates[col] === 0 && sources >= f.maxSources) {
      console.warn(`[Quella routing] ${f.rows[row]} already has ${sources} sources; remove one first`);
      return PendingWrite.notMade('unsupported', `${f.rows[row]} already has ${sources} sources; remove one first`);
    }
    rates[col] = rate;
    return quellaWrite(engine, `routing:${row}:${col}`, 'routing', [C.setRoute(f.route, row, rates)]);
  };
  const setWeightAsync = async (row: number, col: number, weight: number): Promise<boolean> =>
    (await setWeight(row, col, weight)).status !== 'refused';
  return {
    shape: 'full-matrix',
    get outputCount() {
      return current()?.rows.length ?? 0;
    },
    get inputCount() {
      return current()?.cols.length ?? 0;
    },
    get rowLabels() {
      return current()?.rows ?? [];
    },
    get colLabels() {
      return current()?.cols ?? [];
    },
    family: current,
    getMatrix: () => current()?.matrix ?? [],
    setWeight,
    setWeightAsync,
    async reset() {
      const f = current();
      if (!f) return;
      for (let row = 0; row < f.rows.length; row++) {
        const rates = f.cols.map((_, col) => (col === row ? 100 : 0));
        await quellaWrite(engine, `routing:reset:${row}`, 'routing', [C.setRoute(f.route, row, rates)]);
      }
    },
    subscribe: (listener) => onAnyChange(engine, listener),
  };
}
