/**
 * Solver tools: target curves, the parametric-EQ fit with its apply, the
 * crossover candidate check across positions, impulse analysis and the
 * subwoofer integration. They read the window's stored measurements and
 * write to the amplifier only when asked to apply.
 */
import { findFirstArrival, summarizeImpulse, complexSum, findOptimalDelay, type ResponsePair } from '@/measurement';
import { logGrid, roundDbList, roundFrequencies, roundTo } from '@/mcp/numeric';
import type { McpToolDefinition } from '@/mcp/types';
import { numberWithDefault, optionalNumber, requiredNumber } from '@/mcp/validators';
import { peqResponseDb, solvePeq, type PeqBand, anchorTarget, channelEqTarget } from '@/tuning';
import type { Measurement } from '@/tuning';
import type { McpToolArgs } from '@/mcp/types';
import {
  BUILT_IN_TARGETS,
  DELAY_BUDGET_TICKS,
  TICKS_PER_MS,
  filterView,
  requireConnected,
  ticksOf,
  bandLevel,
  channelOf,
  customTargetCurves,
  filterResponse,
  findTargetCurve,
  hasResponse,
  interpolateTarget,
  logSpaced,
  measurementSelectorProps,
  onGrid,
  smoothedOnGrid,
  overlapScore,
  peakLevelOf,
  positionPairs,
  requireTargetCurve,
  selectForSolver,
  targetIdOf,
  type GridCurve,
} from './analysisCommon';
import { boolean, choice, confirmedWrite, deviceTool, integer, number, objectSchema, text } from './common';
import type { ToolDsp } from './qzEngine';
import {
  characterizeSpeakerTool,
  solveCrossoversTool,
  solveGlobalEqTool,
  solveLevelsTool,
  solvePhaseDelaysTool,
  solveTimeAlignmentTool,
} from './systemSolverTools';

export { DELAY_BUDGET_TICKS };

const selectorProps = measurementSelectorProps;

/** Sums two responses on a grid with B delayed and maybe inverted. */
function pairOf(freq: readonly number[], a: GridCurve, b: GridCurve): ResponsePair {
  return {
    frequencies: freq,
    magnitudeADb: a.magnitude,
    phaseADeg: a.phase,
    magnitudeBDb: b.magnitude,
    phaseBDeg: b.phase,
  };
}

const addCurves = (a: GridCurve, b: GridCurve): GridCurve => ({
  magnitude: a.magnitude.map((v, i) => v + b.magnitude[i]),
  phase: a.phase.map((v, i) => v + b.phase[i]),
});

const labelText = (label: string | undefined, id: string): string => label ?? id;

// ── The tools ────────────────────────────────────────────────────────────────

const targetTools: McpToolDefinition[] = [
  deviceTool({
    name: 'zuno_list_target_curves',
    description:
      'List the target curves for zuno_auto_eq / zuno_score_target: the built-in ones ("zuno" house curve = default, "zuno_warm" = house curve with +2 dB bass, "harman", "flat", "free_field") and the custom ones made with zuno_create_target_curve.',
    requiresConnection: false,
    inputSchema: objectSchema({}),
    run() {
      return {
        curves: [
          ...BUILT_IN_TARGETS.map((value) => ({
            value,
            label: labelText(findTargetCurve(value)?.label, value),
          })),
          ...customTargetCurves().map((c) => ({ value: c.id, label: c.label, custom: true })),
        ],
      };
    },
  }),
  deviceTool({
    name: 'zuno_get_target_curve',
    description:
      'Read a target curve (id from zuno_list_target_curves): its breakpoints and its level sampled on a log grid.',
    requiresConnection: false,
    inputSchema: objectSchema(
      {
        curveId: text('Target curve id.'),
        fmin: number('Grid start in Hz (default 20, 5..1000).', { default: 20, minimum: 5, maximum: 1000 }),
        fmax: number('Grid end in Hz (default 20000, 1000..24000).', { default: 20000, minimum: 1000, maximum: 24000 }),
        pointsPerOctave: integer('Grid points per octave (default 12, 3..96).', {
          default: 12,
          minimum: 3,
          maximum: 96,
        }),
      },
      ['curveId'],
    ),
    run(args) {
      const id = typeof args.curveId === 'string' ? args.curveId : String(args.curveId ?? '');
      const curve = requireTargetCurve(id);
      const grid = logGrid(
        numberWithDefault(args, 'fmin', 20, 5, 1000),
        numberWithDefault(args, 'fmax', 20000, 1000, 24000),
        numberWithDefault(args, 'pointsPerOctave', 12, 3, 96),
      );
      return {
        curveId: id,
        label: curve.label,
        breakpoints: curve.points,
        freq: roundFrequencies(grid),
        targetDb: roundDbList(interpolateTarget(curve, grid)),
      };
    },
  }),
];

function residual(freq: readonly number[], diff: readonly number[], fMin: number, fMax: number) {
  const inside = freq.flatMap((f, i) => (f >= fMin && f <= fMax ? [diff[i]] : []));
  if (inside.length === 0) return { max: 0, rms: 0 };
  return {
    max: roundTo(Math.max(...inside.map(Math.abs)), 1),
    rms: roundTo(Math.sqrt(inside.reduce((a, v) => a + v * v, 0) / inside.length), 1),
  };
}

const autoEqTool = deviceTool({
  name: 'zuno_auto_eq',
  description:
    "Compute a parametric-EQ correction (peaking bands) that fits a measurement to a target curve — the same greedy solver the guided measurement flow uses. Address the measurement by measurementId OR {channel, tag}. Returns the proposed filters {freq,gainDb,q} plus a residual summary (max/RMS deviation, before vs after). targetCurveId defaults to 'zuno', the house curve (see zuno_list_target_curves). Set apply:true to write the bands to an output channel in ONE call (clears the remaining EQ bands unless clearRest:false); the target channel is applyChannel, or the measurement's tagged channel.",
  requiresConnection: false,
  inputSchema: objectSchema({
    ...selectorProps,
    targetCurveId: text('Target curve id (default "zuno").', { default: 'zuno' }),
    numBands: integer('Most bands to use (default 15, 1..30).', { default: 15, minimum: 1, maximum: 30 }),
    maxBoostDb: number('Largest boost in dB (default 12, 0..24).', { default: 12, minimum: 0, maximum: 24 }),
    maxCutDb: number('Largest cut in dB (default 24, 0..24).', { default: 24, minimum: 0, maximum: 24 }),
    fMin: number('Lowest corrected frequency (default 30, 10..1000).', { default: 30, minimum: 10, maximum: 1000 }),
    fMax: number('Highest corrected frequency (default 16000, 1000..24000).', {
      default: 16000,
      minimum: 1000,
      maximum: 24000,
    }),
    anchorLo: number('Target anchoring band start in Hz (default 300, 20..8000).', {
      default: 300,
      minimum: 20,
      maximum: 8000,
    }),
    anchorHi: number('Target anchoring band end in Hz (default 3000, 50..20000).', {
      default: 3000,
      minimum: 50,
      maximum: 20000,
    }),
    apply: boolean('Write the bands to the amplifier.'),
    applyChannel: integer('Output channel to write (default: the measurement channel).', { minimum: 0 }),
    clearRest: boolean('Set the gain of the bands after the solution to 0 (default true).'),
    crossoverAware: boolean("Build the target from the output's own high-pass and low-pass."),
  }),
  async run(args, dsp, { signal }) {
    const m = selectForSolver(args);
    const targetId = targetIdOf(args);
    const numBands = numberWithDefault(args, 'numBands', 15, 1, 30);
    const maxBoostDb = numberWithDefault(args, 'maxBoostDb', 12, 0, 24);
    const maxCutDb = numberWithDefault(args, 'maxCutDb', 24, 0, 24);
    const fMin = numberWithDefault(args, 'fMin', 30, 10, 1000);
    const fMax = numberWithDefault(args, 'fMax', 16000, 1000, 24000);
    const anchorLo = numberWithDefault(args, 'anchorLo', 300, 20, 8000);
    const anchorHi = numberWithDefault(args, 'anchorHi', 3000, 50, 20000);
    if (!hasResponse(m)) throw new Error(`measurement ${m.id} has no frequency response`);
    const grid = logGrid(20, 20000, 24);
    const measured = (await smoothedOnGrid(m, grid, '1/3')).magnitude;
    const curve = requireTargetCurve(targetId);
    const aware = args.crossoverAware === true ? crossoverAwareTarget(dsp, args, m, targetId, grid, measured) : null;
    const target = aware ?? anchorTarget(interpolateTarget(curve, grid), measured, grid, anchorLo, anchorHi);
    const bands = solvePeq(measured, target, grid, { numBands, fMin, fMax, maxBoostDb, maxCutDb });
    const eq = peqResponseDb(bands, grid);
    const before = residual(
      grid,
      measured.map((v, i) => v - target[i]),
      fMin,
      fMax,
    );
    const after = residual(
      grid,
      measured.map((v, i) => v + eq[i] - target[i]),
      fMin,
      fMax,
    );
    let appliedChannel: number | null = null;
    if (args.apply === true) {
      requireConnected(dsp);
      const channel = optionalNumber(args, 'applyChannel') ?? channelOf(m);
      if (channel === null || channel === undefined) {
        throw new Error('apply: pass applyChannel (or take the measurement on a tagged channel)');
      }
      const outputs = dsp.getState().outputChannels.length;
      if (!Number.isInteger(channel) || channel < 0 || channel >= outputs) {
        throw new Error(`applyChannel ${channel} out of range (0..${outputs - 1})`);
      }
      await writeBands(dsp, signal, channel, bands, args.clearRest !== false);
      appliedChannel = channel;
    }
    return {
      measurementId: m.id,
      targetCurveId: targetId,
      bandCount: bands.length,
      filters: bands.map(filterView),
      residual: { maxDbBefore: before.max, maxDbAfter: after.max, rmsDbBefore: before.rms, rmsDbAfter: after.rms },
      crossoverAware: aware !== null,
      applied: appliedChannel !== null,
      appliedChannel,
    };
  },
});

/** Band k of the solution into band k of the channel; later bands flattened unless told otherwise. */
async function writeBands(
  dsp: ToolDsp,
  signal: AbortSignal,
  channel: number,
  bands: readonly PeqBand[],
  clearRest: boolean,
): Promise<void> {
  const slots = dsp.getState().outputChannels[channel].eqBands.length;
  await confirmedWrite(dsp, signal, async () => {
    const written = await dsp.runHardwareWriteGroup('mcp:auto-eq', () => {
      const all: Promise<void>[] = [];
      for (let k = 0; k < slots; k++) {
        if (k < bands.length) {
          all.push(
            dsp.setOutputEQBand(
              channel,
              k,
              { freq: bands[k].f0, gain: bands[k].gainDb, q: bands[k].Q, mode: 'Parametric' },
              false,
            ),
          );
        } else if (clearRest) {
          all.push(dsp.setOutputEQBand(channel, k, { gain: 0 }, false));
        }
      }
      return all;
    });
    await Promise.all(written);
  });
}

/**
 * The target shaped by the output's own high-pass and low-pass, for the
 * channel to apply to (or the measurement's); null whenever it cannot be
 * built (no channel, no device, a failed read), and the plain target is used.
 */
function crossoverAwareTarget(
  dsp: ToolDsp,
  args: McpToolArgs,
  m: Measurement,
  targetId: string,
  grid: readonly number[],
  measured: readonly number[],
): number[] | null {
  try {
    const channel = optionalNumber(args, 'applyChannel') ?? channelOf(m);
    if (channel === null || channel === undefined || !dsp.isHardwareConnected()) return null;
    const output = dsp.getState().outputChannels[channel];
    if (!output) return null;
    const crossover = output.xoverBypass ? null : { hpf: output.hpf, lpf: output.lpf };
    return (
      channelEqTarget(targetId, grid, measured, crossover, { speakerType: String(output.speakerType ?? '') })?.target ??
      null
    );
  } catch {
    return null;
  }
}

const FILTER_TYPES = ['Butterworth', 'LinkwitzRiley', 'Bessel', 'Chebyshev'] as const;

const evaluateCrossoverTool = deviceTool({
  name: 'zuno_evaluate_crossover',
  description:
    "Score a crossover candidate for a low+high driver pair ACROSS ALL measured mic positions — the multi-mic best-compromise check. Per position it band-limits the low driver (LPF) and the high driver (HPF) at fc, finds the best relative delay + polarity, sums them acoustically and scores flatness through the overlap (100 = flat). Returns a per-position score plus the mean and the WORST position. Call it for several fc/slope candidates and pick the highest worstScore = the crossover that's the best compromise everywhere. Needs both channels measured at the same positions (zuno_run_sweep_multi with the same micIds + tag).",
  requiresConnection: false,
  inputSchema: objectSchema(
    {
      lowChannel: integer('Output channel of the low driver.', { minimum: 0 }),
      highChannel: integer('Output channel of the high driver.', { minimum: 0 }),
      fc: number('Crossover frequency in Hz (20..20000).', { minimum: 20, maximum: 20000 }),
      slope: integer('Slope in dB/oct (default 24).', { enum: [12, 18, 24, 30], default: 24 }),
      filterType: choice(FILTER_TYPES, 'Filter family (default Butterworth).', { default: 'Butterworth' }),
      tag: text('Only measurements carrying this tag.'),
      autoDelay: boolean('Search the best delay and polarity per position (default true).'),
      overlapOctaves: number('Half width of the scored overlap in octaves (default 1.5, 0.5..3).', {
        default: 1.5,
        minimum: 0.5,
        maximum: 3,
      }),
    },
    ['lowChannel', 'highChannel', 'fc'],
  ),
  run(args) {
    const low = requiredNumber(args, 'lowChannel', { integer: true, min: 0 });
    const high = requiredNumber(args, 'highChannel', { integer: true, min: 0 });
    const fc = numberWithDefault(args, 'fc', 2000, 20, 20000);
    const slope = numberWithDefault(args, 'slope', 24);
    const filterType = typeof args.filterType === 'string' ? args.filterType : 'Butterworth';
    if (!(FILTER_TYPES as readonly string[]).includes(filterType)) {
      throw new Error(`filterType must be one of: ${FILTER_TYPES.join(', ')}`);
    }
    const ov = numberWithDefault(args, 'overlapOctaves', 1.5, 0.5, 3);
    const tag = typeof args.tag === 'string' && args.tag.trim() ? args.tag.trim() : undefined;
    const autoDelay = args.autoDelay !== false;
    const pairs = positionPairs(low, high, tag, 'oldest');
    if (pairs.length === 0) {
      throw new Error(
        'need per-position sweeps (with phase) for both channels — measure each with zuno_run_sweep_multi using the same micIds + tag',
      );
    }
    const grid = logSpaced(Math.max(10, fc / 8), Math.min(24000, fc * 8), 256);
    const lo = fc / 2 ** ov;
    const hi = fc * 2 ** ov;
    const filter = { freq: fc, slope, filterType, q: 0.707, bypass: false };
    const lp = filterResponse(filter, false, grid);
    const hp = filterResponse(filter, true, grid);
    const positions = pairs.map(({ position, a, b }) => {
      const pair = pairOf(grid, addCurves(onGrid(a, grid), lp), addCurves(onGrid(b, grid), hp));
      let best = { score: overlapScore(grid, complexSum(pair).magnitude, lo, hi), delayMs: 0, invert: false };
      if (autoDelay) {
        let first = true;
        for (const invert of [false, true]) {
          const delayMs = findOptimalDelay(pair, { invertB: invert, freqFrom: lo, freqTo: hi });
          const score = overlapScore(grid, complexSum(pair, { delayBMs: delayMs, invertB: invert }).magnitude, lo, hi);
          if (first || score > best.score) best = { score, delayMs, invert };
          first = false;
        }
      }
      return { position, score: roundTo(best.score, 1), delayMs: roundTo(best.delayMs, 3), invertHigh: best.invert };
    });
    let worst = positions[0];
    for (const p of positions) if (p.score < worst.score) worst = p;
    return {
      lowChannel: low,
      highChannel: high,
      fc,
      slope,
      filterType,
      positionCount: positions.length,
      meanScore: roundTo(positions.reduce((s, p) => s + p.score, 0) / positions.length, 1),
      worstScore: worst.score,
      worstPosition: worst.position,
      positions,
      hint: 'higher score = flatter sum (100 = ideal). Compare several fc/slope candidates; pick the highest worstScore for the best compromise across all positions.',
    };
  },
});

const analyzeImpulseTool = deviceTool({
  name: 'zuno_analyze_impulse',
  description:
    'Analyse the impulse response of a single-position sweep (measurementId or {channel, tag}): first arrival and peak time, pre/post energy ratio (direct sound vs reflections) and the in-cabin decay time t60.',
  requiresConnection: false,
  inputSchema: objectSchema(selectorProps),
  run(args) {
    const m = selectForSolver(args);
    const ir = m.data.impulseResponse;
    const rate = m.data.sampleRate;
    if (!ir || ir.length === 0 || !rate) {
      throw new Error(`measurement ${m.id} has no impulse response — use a single-position sweep`);
    }
    const summary = summarizeImpulse(ir, rate);
    if (!summary) throw new Error(`could not analyze the impulse of measurement ${m.id}`);
    return {
      measurementId: m.id,
      sampleRate: rate,
      firstArrivalMs: roundTo((findFirstArrival(ir) / rate) * 1000, 3),
      peakMs: roundTo(summary.peakMs, 3),
      prePostRatioDb: Number.isFinite(summary.ratioDb) ? roundTo(summary.ratioDb, 1) : null,
      t60Ms: Number.isFinite(summary.t60Ms) && summary.t60Ms > 0 ? roundTo(summary.t60Ms, 1) : null,
      hint: 'high prePostRatioDb = clean direct sound; low/negative = strong reflections or pre-ringing. t60Ms is the in-cabin decay estimate. Compare channels — large decay wants reflection treatment, not just EQ.',
    };
  },
});

interface SubCandidate {
  invert: boolean;
  delayMs: number;
  scores: number[];
  worst: number;
  mean: number;
}

const alignSubwooferTool = deviceTool({
  name: 'zuno_align_subwoofer',
  description:
    "Integrate a subwoofer with the main speakers across the crossover — finds the sub LEVEL trim, relative DELAY and POLARITY that maximise the acoustic summation of sub+main through the overlap (the hardest part of a car tune, and the one zuno_evaluate_crossover doesn't set: the level). Both channels must be measured at the SAME position(s) WITH phase (zuno_run_sweep passing channel, or zuno_run_sweep_multi with the same micIds + tag). Uses peakLevelDb to recover the true sub-vs-main loudness. Multi-position aware: picks the single polarity+delay that's the best compromise across all positions, then the level trim that matches the sub to the mains in the overlap. apply writes the sub level (+ polarity if a flip helps, + the relative delay unless applyDelay:false). NB on separately captured sweeps the delay is the best PHASE alignment, not absolute time-of-flight — for the true acoustic delay use a loopback or zuno_solve_phase_delays, then re-check with zuno_sum_channels.",
  requiresConnection: false,
  inputSchema: objectSchema(
    {
      subChannel: integer('Output channel of the subwoofer.', { minimum: 0 }),
      mainChannel: integer('Output channel of the main speaker it meets.', { minimum: 0 }),
      fc: number('Crossover frequency in Hz (default 80, 20..500).', { default: 80, minimum: 20, maximum: 500 }),
      overlapOctaves: number('Half width of the overlap in octaves (default 1, 0.5..3).', {
        default: 1,
        minimum: 0.5,
        maximum: 3,
      }),
      tag: text('Only measurements carrying this tag.'),
      maxLevelTrimDb: number('Largest level trim in dB (default 12, 0..24).', { default: 12, minimum: 0, maximum: 24 }),
      apply: boolean('Write the result to the amplifier.'),
      applyDelay: boolean('Also write the delay (default true).'),
    },
    ['subChannel', 'mainChannel'],
  ),
  async run(args, dsp, { signal }) {
    const sub = args.subChannel;
    const main = args.mainChannel;
    if (
      !Number.isInteger(sub) ||
      !Number.isInteger(main) ||
      sub === main ||
      (sub as number) < 0 ||
      (main as number) < 0
    ) {
      throw new Error('provide distinct integer subChannel and mainChannel');
    }
    const subCh = sub as number;
    const mainCh = main as number;
    const fc = numberWithDefault(args, 'fc', 80, 20, 500);
    const ov = numberWithDefault(args, 'overlapOctaves', 1, 0.5, 3);
    const maxTrim = numberWithDefault(args, 'maxLevelTrimDb', 12, 0, 24);
    const tag = typeof args.tag === 'string' && args.tag.trim() ? args.tag.trim() : undefined;
    const pairs = positionPairs(subCh, mainCh, tag, 'newest');
    if (pairs.length === 0) {
      throw new Error(
        'need per-position sweeps WITH phase for both the sub and the main channel — measure each with zuno_run_sweep (pass channel) or zuno_run_sweep_multi (same micIds + tag)',
      );
    }
    const grid = logSpaced(Math.max(10, fc / 8), Math.min(24000, fc * 8), 256);
    const lo = fc / 2 ** ov;
    const hi = fc * 2 ** ov;
    let levelMatched = true;
    const raised = (m: (typeof pairs)[number]['a']) => {
      const peak = peakLevelOf(m);
      if (peak === null) levelMatched = false;
      const c = onGrid(m, grid);
      return { magnitude: c.magnitude.map((v) => v + (peak ?? 0)), phase: c.phase };
    };
    const positions = pairs.map((p) => ({ position: p.position, sub: raised(p.a), main: raised(p.b) }));
    const trims = positions.map(
      (p) => bandLevel(grid, p.main.magnitude, lo, hi) - bandLevel(grid, p.sub.magnitude, lo, hi),
    );
    const trim = Math.max(-maxTrim, Math.min(maxTrim, trims.reduce((a, b) => a + b, 0) / trims.length));
    const scoreAll = (trimDb: number, delayMs: number, invert: boolean) =>
      positions.map((p) => {
        const subCurve = { magnitude: p.sub.magnitude.map((v) => v + trimDb), phase: p.sub.phase };
        const sum = complexSum(pairOf(grid, p.main, subCurve), { delayBMs: delayMs, invertB: invert });
        return overlapScore(grid, sum.magnitude, lo, hi);
      });
    let best: SubCandidate | null = null;
    for (const invert of [false, true]) {
      for (let k = -100; k <= 100; k++) {
        const delayMs = k / 10;
        const scores = scoreAll(trim, delayMs, invert);
        const worst = Math.min(...scores);
        const mean = scores.reduce((a, b) => a + b, 0) / scores.length;
        if (!best || worst > best.worst || (worst === best.worst && mean > best.mean)) {
          best = { invert, delayMs, scores, worst, mean };
        }
      }
    }
    const win = best as SubCandidate;
    const beforeScores = scoreAll(0, 0, false);
    const ticks = ticksOf(Math.abs(win.delayMs));
    const delayChannel = win.delayMs === 0 ? null : win.delayMs > 0 ? subCh : mainCh;
    let applied = false;
    if (args.apply === true) {
      requireConnected(dsp);
      const outputs = dsp.getState().outputChannels;
      for (const ch of [subCh, mainCh]) {
        if (ch >= outputs.length) throw new Error(`output channel ${ch} out of range (0..${outputs.length - 1})`);
      }
      const writeDelay = args.applyDelay !== false && ticks > 0 && delayChannel !== null;
      const resulting = new Map([
        [subCh, outputs[subCh].delay + (writeDelay && delayChannel === subCh ? ticks : 0)],
        [mainCh, outputs[mainCh].delay + (writeDelay && delayChannel === mainCh ? ticks : 0)],
      ]);
      if (writeDelay) {
        // eslint-disable-next-line no-restricted-syntax -- a tool result the assistant's model reads, not the page
        const ms = (t: number) => (t / TICKS_PER_MS).toFixed(2);
        for (const [ch, total] of resulting) {
          if (total <= DELAY_BUDGET_TICKS) continue;
          const what =
            ch === delayChannel
              ? `channel ${ch} would need ${ms(total)} ms of delay`
              : `channel ${ch} already carries ${ms(total)} ms of delay`;
          throw new Error(
            `cannot apply: ${what} — ${ms(total - DELAY_BUDGET_TICKS)} ms more than the ${ms(DELAY_BUDGET_TICKS)} ms delay budget. Clear the delay channel ${ch} already carries, or delay the other side of the crossover instead (applyDelay:false writes level and polarity only).`,
          );
        }
      }
      const level = Math.max(-60, Math.min(12, outputs[subCh].outputLevel + trim));
      const phase = win.invert ? (outputs[subCh].phase === 0 ? 180 : 0) : outputs[subCh].phase;
      await confirmedWrite(dsp, signal, async () => {
        const written = await dsp.runHardwareWriteGroup('mcp:sub-align', () => [
          dsp.setOutputLevel(subCh, level, false),
          ...(win.invert ? [dsp.setOutputPhase(subCh, phase)] : []),
          ...(writeDelay && delayChannel !== null
            ? [dsp.setOutputDelay(delayChannel, resulting.get(delayChannel) as number, false)]
            : []),
        ]);
        await Promise.all(written);
      });
      applied = true;
    }
    const mean = (v: number[]) => roundTo(v.reduce((a, b) => a + b, 0) / v.length, 1);
    return {
      subChannel: subCh,
      mainChannel: mainCh,
      fc,
      overlapBandHz: [roundTo(lo, 1), roundTo(hi, 1)],
      positionCount: positions.length,
      levelMatched,
      recommendation: {
        subLevelTrimDb: roundTo(trim, 1),
        invertSubPolarity: win.invert,
        relativeDelayMs: roundTo(win.delayMs, 1),
        delayChannel,
        delayTicks: ticks,
      },
      score: {
        beforeMean: mean(beforeScores),
        beforeWorst: roundTo(Math.min(...beforeScores), 1),
        afterMean: mean(win.scores),
        afterWorst: roundTo(win.worst, 1),
        perPosition: positions.map((p, i) => ({
          position: p.position,
          before: roundTo(beforeScores[i], 1),
          after: roundTo(win.scores[i], 1),
        })),
      },
      applied,
      hint: levelMatched
        ? "verify the result: re-measure sub+main (zuno_run_sweep) and zuno_sum_channels them. If the delay didn't help, the sweeps may lack true inter-channel timing — use a loopback or zuno_solve_phase_delays."
        : 'no peakLevelDb on these captures, so the level trim assumes equal capture gain — re-measure sub+main in one session (or with a loopback) for a trustworthy trim. Polarity and delay are still valid.',
    };
  },
});

/** Registry group: the solver tools, in listing order. */
export const mcpSolverTools: readonly McpToolDefinition[] = [
  ...targetTools,
  autoEqTool,
  characterizeSpeakerTool,
  solveTimeAlignmentTool,
  solveCrossoversTool,
  evaluateCrossoverTool,
  solveGlobalEqTool,
  solveLevelsTool,
  solvePhaseDelaysTool,
  analyzeImpulseTool,
  alignSubwooferTool,
];
