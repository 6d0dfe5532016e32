/**
 * Measurement-analysis tools: list stored measurements, sum them
 * acoustically, compare two, read phase and group delay, check polarity,
 * score a measurement against a target, and create target curves.
 */
import { complexSum, findOptimalDelay } from '@/measurement';
import { logGrid, roundDbList, roundFrequencies, roundList, roundPhases, roundTo } from '@/mcp/numeric';
import type { McpToolDefinition } from '@/mcp/types';
import { choiceWithDefault, numberWithDefault, optionalNumber } from '@/mcp/validators';
import { anchorTarget, measurementServices as services } from '@/tuning';
import {
  bandLevel,
  channelOf,
  interpolateTarget,
  measurementSelectorProps,
  onGrid,
  smoothedOnGrid,
  outputLabel,
  peakLevelOf,
  registerCustomTargetCurve,
  requireTargetCurve,
  selectForAnalysis,
  selectSeveral,
  wrapDeg,
  type CustomTargetCurve,
  type GridCurve,
} from './analysisCommon';
import { boolean, choice, deviceTool, integer, number, objectSchema, text } from './common';

const passive = { requiresConnection: false } as const;

const gridProps = (fminDefault: number, fmaxDefault: number, fmaxMin: number, ppo: number) => ({
  fmin: number(`Grid start in Hz (default ${fminDefault}, 5..1000).`, {
    default: fminDefault,
    minimum: 5,
    maximum: 1000,
  }),
  fmax: number(`Grid end in Hz (default ${fmaxDefault}, ${fmaxMin}..24000).`, {
    default: fmaxDefault,
    minimum: fmaxMin,
    maximum: 24000,
  }),
  pointsPerOctave: integer(`Grid points per octave (default ${ppo}, 3..48).`, {
    default: ppo,
    minimum: 3,
    maximum: 48,
  }),
});

const severalProps = {
  ids: text('Comma-separated measurement ids.'),
  channels: text('Comma-separated output channels (their newest top-level measurements).'),
  tag: text('With channels: only measurements carrying this tag.'),
};

const pairProps = {
  aId: integer('Measurement A by id.', { minimum: 0 }),
  aChannel: integer('Measurement A: the newest of this output channel.', { minimum: 0 }),
  bId: integer('Measurement B by id.', { minimum: 0 }),
  bChannel: integer('Measurement B: the newest of this output channel.', { minimum: 0 }),
  tag: text('With a channel: only measurements carrying this tag.'),
};

function rms(values: readonly number[]): number {
  return values.length === 0 ? 0 : Math.sqrt(values.reduce((a, v) => a + v * v, 0) / values.length);
}

const listTool = deviceTool({
  ...passive,
  name: 'zuno_list_measurements',
  description:
    'List the stored measurements (newest first) with id, name, type, channel, tags, position label, phase, parent/child role, points, frequency range and age — the ids the other tools take. Filter by channel, tag, type, top level only or with phase only.',
  inputSchema: objectSchema({
    channel: integer('Only this output channel.', { minimum: 0 }),
    tag: text('Only measurements carrying this tag.'),
    type: choice(['sweep', 'rta', 'frequency', 'impulse'], 'Only this type.'),
    topLevelOnly: boolean('Leave out the children of multi-mic sweeps.'),
    withPhaseOnly: boolean('Only measurements with phase.'),
  }),
  run(args) {
    const channel = optionalNumber(args, 'channel', { integer: true, min: 0 });
    const type =
      args.type === undefined || args.type === null
        ? undefined
        : choiceWithDefault(args, 'type', ['sweep', 'rta', 'frequency', 'impulse'] as const);
    const tag = typeof args.tag === 'string' && args.tag.trim() ? args.tag.trim() : undefined;
    const now = services().now();
    const found = services()
      .store()
      .query({ channel, tag, type, topLevelOnly: args.topLevelOnly === true })
      .filter((m) => args.withPhaseOnly !== true || m.hasPhase);
    return {
      count: found.length,
      measurements: found.map((m) => {
        const freq = m.data.frequencyResponse.freq;
        return {
          id: m.id,
          name: m.name,
          type: m.type,
          channel: channelOf(m),
          tags: Array.isArray(m.config.tags) ? m.config.tags : [],
          positionLabel: typeof m.config.positionLabel === 'string' ? m.config.positionLabel : null,
          hasPhase: m.hasPhase,
          role: m.isParent ? 'parent' : m.parentId !== null ? 'child' : 'single',
          parentId: m.parentId,
          childCount: m.childIds.length,
          points: freq.length,
          freqRangeHz: freq.length ? [roundTo(freq[0], 1), roundTo(freq[freq.length - 1], 1)] : null,
          ageSec: Math.max(0, Math.round((now - m.timestamp) / 1000)),
        };
      }),
    };
  },
});

const sumTool = deviceTool({
  ...passive,
  name: 'zuno_sum_channels',
  description:
    "Acoustically (complex: magnitude + phase) sum N measurements taken at the SAME mic position into the predicted combined response — the real 'addition'. Use it for L+R (centre build-up / power response), woofer+tweeter through a crossover (flat = good, deep notch = phase problem), or the whole system. Select by ids (comma) OR channels (comma, +tag → latest top-level per channel). Each sweep is peak-centred, so separately-measured channels lose their relative arrival — set autoAlign:true for the best-achievable (delay/polarity-optimised) sum, or capture both in one shared / loopback-referenced sweep for the true as-played sum. Returns the summed magnitude + phase plus the summed-vs-loudest-source gain and any deep cancellation notch.",
  inputSchema: objectSchema({
    ...severalProps,
    autoAlign: boolean('Optimise delay and polarity of each added source.'),
    ...gridProps(20, 20000, 200, 12),
  }),
  run(args) {
    const sources = selectSeveral(args);
    if (sources.length < 2) throw new Error('provide at least 2 measurements to sum');
    const fmin = numberWithDefault(args, 'fmin', 20, 5, 1000);
    const fmax = numberWithDefault(args, 'fmax', 20000, 200, 24000);
    const grid = logGrid(fmin, fmax, numberWithDefault(args, 'pointsPerOctave', 12, 3, 48));
    const curves: GridCurve[] = sources.map((m) => {
      if (!m.hasPhase) {
        throw new Error(
          `measurement ${m.id} has no phase — acoustic summation needs phase (use a single-position zuno_run_sweep, not an energy average)`,
        );
      }
      return onGrid(m, grid);
    });
    const peaks = sources.map(peakLevelOf);
    if (peaks.every((p) => p !== null)) {
      const top = Math.max(...(peaks as number[]));
      curves.forEach((c, i) => (c.magnitude = c.magnitude.map((v) => v + (peaks[i] as number) - top)));
    }
    let sum: GridCurve = curves[0];
    const aligned: Array<{ source: number; delayMs: number; inverted: boolean }> = [];
    for (let k = 1; k < curves.length; k++) {
      const pair = {
        frequencies: grid,
        magnitudeADb: sum.magnitude,
        phaseADeg: sum.phase,
        magnitudeBDb: curves[k].magnitude,
        phaseBDeg: curves[k].phase,
      };
      let choice = { delayMs: 0, inverted: false };
      if (args.autoAlign === true) {
        let bestLevel = -Infinity;
        for (const inverted of [false, true]) {
          const delayMs = findOptimalDelay(pair, { invertB: inverted, freqFrom: fmin, freqTo: fmax });
          const level = bandLevel(
            grid,
            complexSum(pair, { delayBMs: delayMs, invertB: inverted }).magnitude,
            fmin,
            fmax,
          );
          if (level > bestLevel) {
            bestLevel = level;
            choice = { delayMs, inverted };
          }
        }
        aligned.push({ source: k, delayMs: roundTo(choice.delayMs, 3), inverted: choice.inverted });
      }
      const s = complexSum(pair, { delayBMs: choice.delayMs, invertB: choice.inverted });
      sum = { magnitude: s.magnitude, phase: s.phase };
    }
    const levels = curves.map((c) => bandLevel(grid, c.magnitude, fmin, fmax));
    const sumLevel = bandLevel(grid, sum.magnitude, fmin, fmax);
    let worst = 0;
    let worstHz = 0;
    grid.forEach((f, i) => {
      const loudest = Math.max(...curves.map((c) => c.magnitude[i]));
      const d = sum.magnitude[i] - loudest;
      if (d < worst) {
        worst = d;
        worstHz = f;
      }
    });
    return {
      sourceCount: sources.length,
      sources: sources.map((m, i) => ({ id: m.id, channel: channelOf(m), bandRmsDb: roundTo(levels[i], 1) })),
      aligned: args.autoAlign === true ? aligned : null,
      freq: roundFrequencies(grid),
      magnitudeDb: roundDbList(sum.magnitude),
      phaseDeg: roundPhases(sum.phase),
      summary: {
        sumBandRmsDb: roundTo(sumLevel, 1),
        gainVsLoudestDb: roundTo(sumLevel - Math.max(...levels), 1),
        worstCancellationDb: roundTo(worst, 1),
        worstCancellationHz: roundTo(worstHz, 1),
      },
      hint: '+~6 dB where two equal sources are in phase; gainVsLoudest near 0 or a deep worstCancellation means destructive summation — check polarity (zuno_check_polarity) / delay (zuno_solve_phase_delays).',
    };
  },
});

const COMPARE_SMOOTHINGS = ['1/3', '1/6', '1/12', '1/24', 'none'] as const;

const compareTool = deviceTool({
  ...passive,
  name: 'zuno_compare_measurements',
  description:
    'Compare two measurements A and B (by aId/bId or aChannel/bChannel): the difference A − B on a log grid after smoothing, its maximum, mean and RMS, the phase difference where both carry phase, and a verdict (e.g. left/right match, before/after an EQ pass).',
  inputSchema: objectSchema({
    ...pairProps,
    smoothing: choice(COMPARE_SMOOTHINGS, 'Smoothing of both curves (default 1/6).', { default: '1/6' }),
    ...gridProps(20, 20000, 200, 12),
  }),
  async run(args) {
    const a = selectForAnalysis(args, 'a');
    const b = selectForAnalysis(args, 'b');
    const smoothing = typeof args.smoothing === 'string' ? args.smoothing : '1/6';
    const grid = logGrid(
      numberWithDefault(args, 'fmin', 20, 5, 1000),
      numberWithDefault(args, 'fmax', 20000, 200, 24000),
      numberWithDefault(args, 'pointsPerOctave', 12, 3, 48),
    );
    const [ca, cb] = await Promise.all([smoothedOnGrid(a, grid, smoothing), smoothedOnGrid(b, grid, smoothing)]);
    const diff = ca.magnitude.map((v, i) => v - cb.magnitude[i]);
    let maxAt = 0;
    diff.forEach((d, i) => {
      if (Math.abs(d) > Math.abs(diff[maxAt])) maxAt = i;
    });
    const max = roundTo(Math.abs(diff[maxAt] ?? 0), 1);
    const maxHz = roundTo(grid[maxAt] ?? 0, 1);
    const verdict =
      max <= 1.5
        ? 'well matched (within ±1.5 dB)'
        : max <= 3
          ? 'fair match (within ±3 dB)'
          : `mismatch up to ${max} dB around ${maxHz} Hz`;
    const phaseDiff =
      ca.phase.length && cb.phase.length ? roundPhases(ca.phase.map((p, i) => wrapDeg(p - cb.phase[i]))) : null;
    return {
      a: { id: a.id, name: a.name },
      b: { id: b.id, name: b.name },
      freq: roundFrequencies(grid),
      diffDb: roundDbList(diff),
      phaseDiffDeg: phaseDiff,
      summary: {
        maxAbsDiffDb: max,
        maxAbsDiffHz: maxHz,
        meanDiffDb: roundTo(diff.reduce((s, v) => s + v, 0) / (diff.length || 1), 1),
        rmsDiffDb: roundTo(rms(diff), 1),
        verdict,
      },
      hint: 'positive diffDb = A louder than B at that frequency.',
    };
  },
});

const phaseTool = deviceTool({
  ...passive,
  name: 'zuno_analyze_phase',
  description:
    'Read the unwrapped phase and group delay of several measurements (ids or channels) on a log grid, the phase of each at atFreq (default: the geometric middle of the band), and for every pair the relative phase there with a verdict (sums / partial / cancels).',
  inputSchema: objectSchema({
    ...severalProps,
    atFreq: number('Frequency of the phase read in Hz (default: the geometric mean of fmin and fmax).'),
    ...gridProps(20, 20000, 200, 6),
  }),
  run(args, dsp) {
    const sources = selectSeveral(args);
    const fmin = numberWithDefault(args, 'fmin', 20, 5, 1000);
    const fmax = numberWithDefault(args, 'fmax', 20000, 200, 24000);
    const at = numberWithDefault(args, 'atFreq', Math.sqrt(fmin * fmax), fmin, fmax);
    const grid = logGrid(fmin, fmax, numberWithDefault(args, 'pointsPerOctave', 6, 3, 48));
    let k = 0;
    grid.forEach((f, i) => {
      if (Math.abs(Math.log2(f / at)) < Math.abs(Math.log2(grid[k] / at))) k = i;
    });
    const channels = sources.map((m) => {
      if (!m.hasPhase) throw new Error(`measurement ${m.id} has no phase — use a single-position sweep`);
      const curve = onGrid(m, grid);
      const gd = m.groupDelay();
      const gdOnGrid = gd.delay.length
        ? onGrid(m.withData({ frequencyResponse: { freq: gd.freq, magnitude: gd.delay, phase: [] } }), grid).magnitude
        : [];
      const channel = channelOf(m);
      return {
        channel,
        id: m.id,
        label: outputLabel(dsp, channel),
        phaseAtFreqDeg: roundTo(curve.phase[k], 1),
        meanGroupDelayMs: roundTo(gdOnGrid.reduce((s, v) => s + v, 0) / (gdOnGrid.length || 1), 3),
        phaseDeg: roundPhases(curve.phase),
        groupDelayMs: roundList(gdOnGrid, 3),
      };
    });
    const pairs: Array<{ a: number; b: number; relPhaseDeg: number; verdict: string }> = [];
    for (let i = 0; i < channels.length; i++) {
      for (let j = i + 1; j < channels.length; j++) {
        const rel = roundTo(wrapDeg(channels[i].phaseAtFreqDeg - channels[j].phaseAtFreqDeg), 1);
        const mag = Math.abs(rel);
        pairs.push({
          a: channels[i].id,
          b: channels[j].id,
          relPhaseDeg: rel,
          verdict:
            mag <= 45
              ? 'in phase — sums well'
              : mag >= 135
                ? 'near anti-phase — cancels (flip polarity or adjust delay)'
                : 'partial — tighten delay',
        });
      }
    }
    return {
      atFreq: roundTo(grid[k], 1),
      freq: roundFrequencies(grid),
      channels,
      pairs,
      hint: 'group delay is the relative-timing read (flat = linear phase, an offset between channels = extra delay); relPhase near 0° at the crossover sums, near ±180° cancels.',
    };
  },
});

const polarityTool = deviceTool({
  ...passive,
  name: 'zuno_check_polarity',
  description:
    'Reverse-null polarity test of two drivers that overlap (A and B by id or channel): compares the level of A + B with A − B over the band; a clearly louder sum means in polarity, a louder difference means one driver is inverted. Also returns the best relative delay.',
  inputSchema: objectSchema({
    ...pairProps,
    fmin: number('Band start in Hz (default 80, 5..1000).', { default: 80, minimum: 5, maximum: 1000 }),
    fmax: number('Band end in Hz (default 8000, 200..24000).', { default: 8000, minimum: 200, maximum: 24000 }),
  }),
  run(args) {
    const a = selectForAnalysis(args, 'a');
    const b = selectForAnalysis(args, 'b');
    const fmin = numberWithDefault(args, 'fmin', 80, 5, 1000);
    const fmax = numberWithDefault(args, 'fmax', 8000, 200, 24000);
    if (!a.hasPhase || !b.hasPhase) {
      throw new Error('both measurements need phase for the reverse-null test (single-position sweeps)');
    }
    const grid = logGrid(fmin, fmax, 24);
    const ca = onGrid(a, grid);
    const cb = onGrid(b, grid);
    const pair = {
      frequencies: grid,
      magnitudeADb: ca.magnitude,
      phaseADeg: ca.phase,
      magnitudeBDb: cb.magnitude,
      phaseBDeg: cb.phase,
    };
    const sum = bandLevel(grid, complexSum(pair).magnitude, fmin, fmax);
    const difference = bandLevel(grid, complexSum(pair, { invertB: true }).magnitude, fmin, fmax);
    const d = sum - difference;
    const delay = findOptimalDelay(pair, { freqFrom: fmin, freqTo: fmax });
    const verdict =
      d >= 3
        ? 'in polarity (sum reinforces)'
        : d <= -3
          ? "likely INVERTED — flip one driver's polarity (zuno_set_output_phase phase:180)"
          : // eslint-disable-next-line no-restricted-syntax -- a tool result the assistant's model reads, not the page
            `ambiguous — sum≈difference: the pair is likely mis-aligned (bestRelativeDelayMs=${delay.toFixed(1)}) or the band too wide — time-align (zuno_solve_phase_delays), narrow fmin/fmax to the overlap, then re-check`;
    return {
      a: { id: a.id, name: a.name },
      b: { id: b.id, name: b.name },
      band: [fmin, fmax],
      sumLevelDb: roundTo(sum, 1),
      diffLevelDb: roundTo(difference, 1),
      sumMinusDiffDb: roundTo(d, 1),
      bestRelativeDelayMs: roundTo(delay, 2),
      verdict,
      hint: 'run after the drivers overlap (same band). If bestRelativeDelay is large, align timing then re-check.',
    };
  },
});

const BANDS: ReadonlyArray<[string, number, number]> = [
  ['bass', 20, 120],
  ['lowMid', 120, 500],
  ['mid', 500, 2000],
  ['presence', 2000, 6000],
  ['treble', 6000, 20000],
];

const scoreTool = deviceTool({
  ...passive,
  name: 'zuno_score_target',
  description:
    'Score a measurement (measurementId or {channel, tag}) against a target curve anchored to it: 0..100 with a verdict, the largest and RMS deviation, and the mean deviation per band (bass, low-mid, mid, presence, treble).',
  inputSchema: objectSchema({
    ...measurementSelectorProps,
    targetCurveId: text('Target curve id (default "zuno").', { default: 'zuno' }),
    smoothing: text('Smoothing of the measurement (default "1/6").', { default: '1/6' }),
    fmin: number('Scored band start in Hz (default 30, 5..1000).', { default: 30, minimum: 5, maximum: 1000 }),
    fmax: number('Scored band end in Hz (default 16000, 1000..24000).', {
      default: 16000,
      minimum: 1000,
      maximum: 24000,
    }),
    anchorLo: number('Anchoring band start (default 300, 20..8000).', { default: 300, minimum: 20, maximum: 8000 }),
    anchorHi: number('Anchoring band end (default 3000, 50..20000).', { default: 3000, minimum: 50, maximum: 20000 }),
  }),
  async run(args) {
    const m = selectForAnalysis(args);
    const id = typeof args.targetCurveId === 'string' && args.targetCurveId ? args.targetCurveId : 'zuno';
    const curve = requireTargetCurve(id);
    const smoothing = typeof args.smoothing === 'string' ? args.smoothing : '1/6';
    const fmin = numberWithDefault(args, 'fmin', 30, 5, 1000);
    const fmax = numberWithDefault(args, 'fmax', 16000, 1000, 24000);
    const anchorLo = numberWithDefault(args, 'anchorLo', 300, 20, 8000);
    const anchorHi = numberWithDefault(args, 'anchorHi', 3000, 50, 20000);
    const grid = logGrid(20, 20000, 24);
    const measured = (await smoothedOnGrid(m, grid, smoothing)).magnitude;
    const target = anchorTarget(interpolateTarget(curve, grid), measured, grid, anchorLo, anchorHi);
    if (target.some((v) => !Number.isFinite(v))) throw new Error(`could not build target '${id}'`);
    const dev = measured.map((v, i) => v - target[i]);
    const within = (lo: number, hi: number) =>
      grid.flatMap((f, i) => (f >= Math.max(lo, fmin) && f <= Math.min(hi, fmax) ? [dev[i]] : []));
    const bands = Object.fromEntries(
      BANDS.map(([name, lo, hi]) => {
        const v = within(lo, hi);
        return [name, v.length ? roundTo(v.reduce((s, x) => s + x, 0) / v.length, 1) : 0];
      }),
    );
    let maxAt = -1;
    grid.forEach((f, i) => {
      if (f >= fmin && f <= fmax && (maxAt < 0 || Math.abs(dev[i]) > Math.abs(dev[maxAt]))) maxAt = i;
    });
    const w = rms(within(0, Infinity));
    const score = Math.min(100, Math.max(0, Math.round(100 - (w / 6) * 100)));
    const verdict =
      score >= 85
        ? 'excellent — on target'
        : score >= 70
          ? 'good — minor residual'
          : score >= 50
            ? 'fair — another auto-EQ pass recommended'
            : 'off target — re-check crossover / level / EQ';
    return {
      measurementId: m.id,
      targetCurveId: id,
      score,
      verdict,
      maxDeviationDb: maxAt < 0 ? 0 : roundTo(Math.abs(dev[maxAt]), 1),
      maxDeviationHz: maxAt < 0 ? 0 : roundTo(grid[maxAt], 1),
      rmsDeviationDb: roundTo(w, 1),
      bandDeviationDb: bands,
      hint: 'positive band deviation = measured above target (too loud) in that band; negative = too quiet.',
    };
  },
});

/** The voicing curve of the scalars, at 0.1 dB; a repeated frequency keeps the later value. */
export function voicingCurve(v: {
  bassGainDb: number;
  bassFreqHz: number;
  lowMidGainDb: number;
  presenceDb: number;
  trebleDb: number;
}): Array<{ hz: number; db: number }> {
  const shoulder = Math.min(120, Math.max(40, v.bassFreqHz));
  const tilt = (f: number) => (v.trebleDb * (Math.log10(f) - 3)) / (Math.log10(20000) - 3);
  const raw: Array<[number, number]> = [
    [20, v.bassGainDb],
    [shoulder, v.bassGainDb],
    [150, v.lowMidGainDb],
    [400, 0.3 * v.lowMidGainDb],
    [1000, 0],
    [3000, tilt(3000) + v.presenceDb],
    [6000, tilt(6000)],
    [10000, tilt(10000)],
    [20000, v.trebleDb],
  ];
  const byHz = new Map<number, number>();
  for (const [hz, db] of raw) byHz.set(hz, Math.round(db * 10) / 10 || 0);
  return [...byHz.entries()].sort((a, b) => a[0] - b[0]).map(([hz, db]) => ({ hz, db }));
}

const VOICING = ['bassGainDb', 'bassFreqHz', 'lowMidGainDb', 'presenceDb', 'trebleDb'] as const;

const createTargetTool = deviceTool({
  ...passive,
  name: 'zuno_create_target_curve',
  description:
    'Create (or replace) a custom target curve, kept across sessions: either from breakpoints ("hz:db,hz:db,…") or from voicing scalars (bassGainDb 0..12, bassFreqHz 40..120, lowMidGainDb -3..6, presenceDb -6..6, trebleDb -20..3; the others at their defaults 6, 80, 2.5, 0, -12). Use the returned id as targetCurveId.',
  inputSchema: objectSchema({
    id: text('Curve id (default "custom:" + a time stamp).'),
    label: text('Display name (default: the id).'),
    points: text('Breakpoints "hz:db" separated by commas, e.g. "20:6,80:5,1000:0,20000:-9".'),
    bassGainDb: number('Bass shelf gain (0..12).', { minimum: 0, maximum: 12 }),
    bassFreqHz: number('Bass shoulder frequency (40..120).', { minimum: 40, maximum: 120 }),
    lowMidGainDb: number('Low-mid gain (-3..6).', { minimum: -3, maximum: 6 }),
    presenceDb: number('Presence at 3 kHz (-6..6).', { minimum: -6, maximum: 6 }),
    trebleDb: number('Treble at 20 kHz (-20..3).', { minimum: -20, maximum: 3 }),
  }),
  run(args) {
    const id =
      typeof args.id === 'string' && args.id.trim() ? args.id.trim() : `custom:${services().now().toString(36)}`;
    const label = typeof args.label === 'string' && args.label.trim() ? args.label.trim() : id;
    let points: Array<{ hz: number; db: number }>;
    let voicing: Record<string, number> | undefined;
    if (typeof args.points === 'string' && args.points.trim()) {
      points = args.points.split(',').map((piece) => {
        const [hz, db] = piece.split(':').map((s) => Number(s.trim()));
        if (piece.split(':').length !== 2 || !Number.isFinite(hz) || !Number.isFinite(db)) {
          throw new Error(`bad breakpoint '${piece}' — expected 'hz:db'`);
        }
        return { hz, db };
      });
      points.sort((a, b) => a.hz - b.hz);
      if (points.length < 2) throw new Error("provide at least 2 breakpoints, e.g. '20:6,20000:-9'");
    } else if (VOICING.some((k) => typeof args[k] === 'number')) {
      const scalars = {
        bassGainDb: numberWithDefault(args, 'bassGainDb', 6, 0, 12),
        bassFreqHz: numberWithDefault(args, 'bassFreqHz', 80, 40, 120),
        lowMidGainDb: numberWithDefault(args, 'lowMidGainDb', 2.5, -3, 6),
        presenceDb: numberWithDefault(args, 'presenceDb', 0, -6, 6),
        trebleDb: numberWithDefault(args, 'trebleDb', -12, -20, 3),
      };
      voicing = scalars;
      points = voicingCurve(scalars);
    } else {
      throw new Error("provide either points ('hz:db,…') or the voicing scalars (bassGainDb, trebleDb, …)");
    }
    const curve: CustomTargetCurve = { id, label, custom: true, points, ...(voicing ? { voicing } : {}) };
    registerCustomTargetCurve(curve);
    return {
      id,
      label,
      breakpointCount: points.length,
      points,
      hint: 'use this id as targetCurveId in zuno_auto_eq, zuno_solve_global_eq or zuno_score_target.',
    };
  },
});

/** Registry group: the measurement-analysis tools, in listing order. */
export const mcpMeasurementTools: readonly McpToolDefinition[] = [
  listTool,
  sumTool,
  compareTool,
  phaseTool,
  polarityTool,
  scoreTool,
  createTargetTool,
];
