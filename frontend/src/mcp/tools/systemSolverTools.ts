/**
 * Solver tools over the whole system: a speaker's characterisation, time
 * alignment by direct arrival, the crossover plan, the house-curve system EQ,
 * channel levels and phase-aligned delays. They read the newest sweep of
 * every channel from the window's measurements and write to the amplifier
 * only when asked to apply, after every check has passed.
 */
import { logGrid, roundTo } from '@/mcp/numeric';
import type { McpToolArgs, McpToolDefinition } from '@/mcp/types';
import { numberWithDefault } from '@/mcp/validators';
import {
  matchChannelLevels,
  type LevelMode,
  arrivalDelays,
  type ChannelDelay,
  type Plausibility,
  runSolverTask,
  analyzeSpeakerResponse,
  autoEq,
  type SpeakerResponse,
} from '@/tuning';
import { planCrossovers, type PlannerChannel } from '@/tuning/crossoverPlanner';
import { measurementServices as services, type Measurement, type PeqBand, type SolverMeasurement } from '@/tuning';
import {
  channelOf,
  filterView,
  hasResponse,
  measurementSelectorProps,
  onGrid,
  outputLabel,
  peakLevelOf,
  requireConnected,
  requireTargetCurve,
  selectForSolver,
  tagOf,
  targetIdOf,
  ticksOf,
} from './analysisCommon';
import { boolean, choice, confirmedWrite, deviceTool, objectSchema, text } from './common';
import type { ToolDsp } from './qzEngine';

// ── Shared steps ─────────────────────────────────────────────────────────────

/** Of the top-level sweeps (with the tag), newest first: the first one of each tagged channel. */
export function latestSweepPerChannel(tag: string | undefined): Array<{ channel: number; m: Measurement }> {
  const seen = new Map<number, Measurement>();
  for (const m of services().store().query({ topLevelOnly: true, type: 'sweep', tag })) {
    const channel = channelOf(m);
    if (channel !== null && !seen.has(channel)) seen.set(channel, m);
  }
  if (seen.size === 0)
    throw new Error('no channel-tagged sweep measurements — run zuno_run_sweep with a channel first');
  return [...seen.entries()].sort((a, b) => a[0] - b[0]).map(([channel, m]) => ({ channel, m }));
}

/** The output's speaker type, or null when it cannot be read or no speaker is connected. */
function speakerTypeOf(dsp: ToolDsp, channel: number): string | null {
  try {
    const type = dsp.getState().outputChannels[channel]?.speakerType;
    return typeof type === 'string' && type && type !== 'NotConnected' ? type : null;
  } catch {
    return null;
  }
}

/** The measured response's finite points, in the order of the frequency axis. */
function responseOf(m: Measurement): { freqs: number[]; magnitude: number[] } {
  const fr = m.data.frequencyResponse;
  const freqs: number[] = [];
  const magnitude: number[] = [];
  fr.freq.forEach((f, i) => {
    const v = fr.magnitude[i];
    if (Number.isFinite(f) && f > 0 && Number.isFinite(v)) {
      freqs.push(f);
      magnitude.push(v);
    }
  });
  return { freqs, magnitude };
}

/** The characterisation of one measured speaker; null when its response cannot be read. */
export function characterise(m: Measurement, speakerType: string): SpeakerResponse | null {
  if (!hasResponse(m)) return null;
  const { freqs, magnitude } = responseOf(m);
  return analyzeSpeakerResponse(magnitude, freqs, speakerType);
}

const range = (r: { lowHz: number; highHz: number }) => ({ lowHz: roundTo(r.lowHz, 1), highHz: roundTo(r.highHz, 1) });
const peaks = (list: SpeakerResponse['resonances']) =>
  list.map((p) => ({ rureriHz: roundTo(p.rureriHz, 1), amplitudeDb: roundTo(p.amplitudeDb, 1) }));

function impulseRecord(m: Measurement, channel: number, label: string, speakerType?: string): SolverMeasurement | null {
  const ir = m.data.impulseResponse;
  const rate = m.data.sampleRate;
  if (!ir || ir.length === 0 || !rate) return null;
  const loopback = (m.data as { loopbackImpulse?: unknown }).loopbackImpulse;
  return {
    channelIndex: channel,
    speakerLabel: label,
    ...(speakerType ? { speakerType } : {}),
    result: {
      impulse_response: [...ir],
      sample_rate: rate,
      loopback_impulse: Array.isArray(loopback) ? [...(loopback as number[])] : null,
    },
  };
}

const plausibilityView = (p: Plausibility | null | undefined) =>
  p
    ? {
        ok: p.ok,
        fault: p.fault,
        channels: [...p.channels],
        chainSpreadMs: roundTo(p.chainSpreadMs, 1),
        arrivalSpreadMs: roundTo(p.arrivalSpreadMs, 1),
        overflowMs: roundTo(p.overflowMs, 1),
      }
    : null;

/** Refuses a timing plan the device cannot hold, saying whose fault it is. */
function refuseImplausible(p: Plausibility | null | undefined): void {
  if (!p || p.ok) return;
  const named = p.channels.length > 0 ? ` (${p.channels.join(', ')})` : '';
  const advice =
    p.fault === 'measurement'
      ? `Re-measure ${p.channels.length > 0 ? p.channels.join(', ') : 'the channels'}`
      : 'Fix the crossover plan';
  throw new Error(
    `cannot apply: timing plan is implausible — ${p.fault}${named}, ${roundTo(p.overflowMs, 1)} ms over the device's delay budget. ${advice}, then re-solve before applying.`,
  );
}

/** Checks the plan, then writes every channel's delay and waits for the amplifier to confirm. */
async function applyDelays(
  dsp: ToolDsp,
  signal: AbortSignal,
  rows: readonly ChannelDelay[],
  plausibility: Plausibility | null | undefined,
): Promise<void> {
  refuseImplausible(plausibility);
  requireConnected(dsp);
  const outputs = dsp.getState().outputChannels.length;
  for (const r of rows) {
    if (r.channelIndex >= outputs) throw new Error(`output channel ${r.channelIndex} out of range (0..${outputs - 1})`);
  }
  await confirmedWrite(dsp, signal, async () => {
    const written = await dsp.runHardwareWriteGroup('mcp:delays', () =>
      rows.map((r) => dsp.setOutputDelay(r.channelIndex, ticksOf(r.delayMs), false)),
    );
    await Promise.all(written);
  });
}

interface CharacterisedChannel {
  channel: number;
  m: Measurement;
  label: string;
  speakerType: string;
  traits: SpeakerResponse;
}

/** Every channel's newest sweep with its speaker type and a readable response. */
function characterisedChannels(dsp: ToolDsp, tag: string | undefined): CharacterisedChannel[] {
  return latestSweepPerChannel(tag).flatMap(({ channel, m }) => {
    const speakerType = speakerTypeOf(dsp, channel);
    if (!speakerType || !hasResponse(m)) return [];
    const traits = characterise(m, speakerType);
    return traits ? [{ channel, m, label: outputLabel(dsp, channel), speakerType, traits }] : [];
  });
}

function planFor(channels: readonly CharacterisedChannel[]) {
  const speakers: Record<number, PlannerChannel> = {};
  const traits: Record<
    number,
    { usableRange: SpeakerResponse['usableRange']; minus3dbRange: SpeakerResponse['minus3dbRange'] }
  > = {};
  for (const c of channels) {
    speakers[c.channel] = { speakerType: c.speakerType, speakerLabel: c.label };
    traits[c.channel] = { usableRange: c.traits.usableRange, minus3dbRange: c.traits.minus3dbRange };
  }
  return planCrossovers(speakers, traits);
}

const selectorProps = measurementSelectorProps;

// ── The tools ────────────────────────────────────────────────────────────────

export const characterizeSpeakerTool = deviceTool({
  name: 'zuno_characterize_speaker',
  description:
    "Characterise one measured speaker (measurementId or {channel, tag}): its reference level, usable range (-6 dB points) and -3 dB range, sensitivity over its natural band, and the strongest resonances and dips. Pass speakerType (e.g. 'TweeterFL', 'WooferFR', 'SubMono') to judge it within that speaker's natural band.",
  requiresConnection: false,
  inputSchema: objectSchema({
    ...selectorProps,
    speakerType: text("Speaker type, e.g. 'TweeterFL' or 'SubMono' (optional)."),
  }),
  run(args) {
    const m = selectForSolver(args);
    const speakerType =
      typeof args.speakerType === 'string' && args.speakerType.trim() ? args.speakerType.trim() : null;
    if (!hasResponse(m)) throw new Error(`measurement ${m.id} has no frequency response`);
    const c = characterise(m, speakerType ?? '');
    if (!c) return { measurementId: m.id, speakerType };
    return {
      measurementId: m.id,
      speakerType,
      refDb: roundTo(c.refDb, 1),
      anchorHz: roundTo(c.anchorHz, 1),
      anchorDb: roundTo(c.anchorDb, 1),
      usableRange: range(c.usableRange),
      minus3dbRange: range(c.minus3dbRange),
      sensitivityDb: roundTo(c.sensitivityDb, 1),
      sensitivityBand: range(c.sensitivityBand),
      resonances: peaks(c.resonances),
      dips: peaks(c.dips),
    };
  },
});

export const solveTimeAlignmentTool = deviceTool({
  name: 'zuno_solve_time_alignment',
  description:
    "Solve the output delays that make every channel's direct sound arrive together at the mic, from each channel's newest sweep (optionally with tag). The latest arrival is the reference (0 ms); the others are delayed to meet it. Returns per channel the delay in ms and device ticks (96 per ms), the measured arrival, and a plausibility check against the 13.5 ms delay budget. Set apply:true to write the delays (refused when the plan does not fit the device).",
  requiresConnection: false,
  inputSchema: objectSchema({
    tag: text('Only measurements carrying this tag.'),
    apply: boolean('Write the delays to the amplifier.'),
  }),
  async run(args, dsp, { signal }) {
    const records = latestSweepPerChannel(tagOf(args)).flatMap(({ channel, m }) => {
      const r = impulseRecord(m, channel, outputLabel(dsp, channel));
      return r ? [r] : [];
    });
    if (records.length === 0) throw new Error('the channel measurements have no impulse response for alignment');
    const solved = arrivalDelays(records);
    let applied = false;
    if (args.apply === true) {
      await applyDelays(dsp, signal, solved.perChannel, solved.plausibility);
      applied = true;
    }
    return {
      referenceChannel: solved.referenceChannel,
      perChannel: solved.perChannel.map((r) => ({
        channel: r.channelIndex,
        label: r.label,
        delayMs: roundTo(r.delayMs, 3),
        delayTicks: ticksOf(r.delayMs),
        arrivalMs: roundTo(r.arrivalMs, 3),
        isReference: r.isReference,
        delayClipped: r.delayClipped,
      })),
      applied,
      plausibility: plausibilityView(solved.plausibility),
    };
  },
});

export const solveCrossoversTool = deviceTool({
  name: 'zuno_solve_crossovers',
  description:
    "Plan the crossovers of the whole system from each channel's newest sweep (optionally with tag) and the speaker types set on the outputs: every speaker is characterised (usable range), the drivers are grouped by position and a transition frequency is chosen between neighbours. Returns the transitions and per channel the planned high-pass and low-pass. Set apply:true to write those filters.",
  requiresConnection: true,
  inputSchema: objectSchema({
    tag: text('Only measurements carrying this tag.'),
    apply: boolean('Write the planned filters to the amplifier.'),
  }),
  async run(args, dsp, { signal }) {
    const channels = characterisedChannels(dsp, tagOf(args));
    if (channels.length === 0) {
      throw new Error('no usable measurements (need a frequency response and a speaker type per channel)');
    }
    const plan = planFor(channels);
    let applied = false;
    if (args.apply === true) {
      requireConnected(dsp);
      const entries = Object.entries(plan.speakerXover);
      await confirmedWrite(dsp, signal, async () => {
        const written = await dsp.runHardwareWriteGroup('mcp:crossovers', () =>
          entries.flatMap(([key, x]) => {
            const ch = Number(key);
            return [
              ...(x.hpf ? [dsp.setOutputHPF(ch, { ...x.hpf })] : []),
              ...(x.lpf ? [dsp.setOutputLPF(ch, { ...x.lpf })] : []),
            ];
          }),
        );
        await Promise.all(written);
      });
      applied = true;
    }
    return { transitions: plan.transitions, speakerXover: plan.speakerXover, applied };
  },
});

const FREE_BAND_DB = 0.01;

export const solveGlobalEqTool = deviceTool({
  name: 'zuno_solve_global_eq',
  description:
    "Compute a gentle broadband 'house-curve' system EQ from an all-channels-on (L+R) room measurement against a target curve — the final pass after per-channel tuning. Returns correction bands {freq,gainDb,q} on the fixed 30-band grid (boost kept stingy, cut generous). Address the measurement by id or {channel, tag}. These bands are meant to be appended identically (phase-neutral) to each channel's free EQ slots. Set apply:true to write them into the FREE (unused, gain≈0) EQ bands of applyChannels (comma-separated; default ALL output channels) in one call — existing EQ bands are left untouched, so run your per-channel zuno_auto_eq FIRST, then append the house curve. Reports any bands skipped on channels with too few free slots.",
  requiresConnection: false,
  inputSchema: objectSchema({
    ...selectorProps,
    targetCurveId: text('Target curve id (default "zuno").', { default: 'zuno' }),
    maxBoostDb: {
      type: 'number',
      description: 'Largest boost in dB (default 3, 0..12).',
      default: 3,
      minimum: 0,
      maximum: 12,
    },
    maxCutDb: {
      type: 'number',
      description: 'Largest cut in dB (default 6, 0..24).',
      default: 6,
      minimum: 0,
      maximum: 24,
    },
    apply: boolean('Append the bands to the free EQ bands of the channels.'),
    applyChannels: text('Comma-separated output channels (default: all outputs).'),
  }),
  async run(args, dsp, { signal }) {
    const m = selectForSolver(args);
    const targetId = targetIdOf(args);
    const maxBoostDb = numberWithDefault(args, 'maxBoostDb', 3, 0, 12);
    const maxCutDb = numberWithDefault(args, 'maxCutDb', 6, 0, 24);
    if (!hasResponse(m)) throw new Error(`measurement ${m.id} has no frequency response`);
    requireTargetCurve(targetId);
    const grid = logGrid(20, 20000, 24);
    const measured = onGrid(m, grid).magnitude;
    const bands = autoEq(measured, grid, { curveId: targetId, maxBoostDb, maxCutDb });
    let appliedChannels: Array<{ channel: number; written: number; skipped: number }> | null = null;
    if (args.apply === true) appliedChannels = await appendToFreeBands(dsp, signal, args, bands);
    return {
      measurementId: m.id,
      targetCurveId: targetId,
      bandCount: bands.length,
      filters: bands.map(filterView),
      applied: appliedChannels !== null,
      appliedChannels,
      hint:
        appliedChannels !== null
          ? 'appended to free EQ slots; verify with zuno_run_sweep + zuno_score_target. Channels showing skipped>0 had too few free bands — clear unused EQ first or reduce the house-curve detail.'
          : "set apply:true to append automatically, or write them by hand with zuno_set_output_eq_band into each channel's free bands / a shared sub-bus",
    };
  },
});

/** Band k of the solution into the k-th free band (gain below 0.01 dB) of each channel; used bands stay. */
async function appendToFreeBands(dsp: ToolDsp, signal: AbortSignal, args: McpToolArgs, bands: readonly PeqBand[]) {
  requireConnected(dsp);
  const outputs = dsp.getState().outputChannels;
  const list = typeof args.applyChannels === 'string' ? args.applyChannels.trim() : '';
  let channels = outputs.map((_, i) => i);
  if (list) {
    channels = [
      ...new Set(
        list
          .split(',')
          .map((p) => p.trim())
          .filter((p) => /^\d+$/.test(p))
          .map(Number)
          .filter((c) => c < outputs.length),
      ),
    ];
    if (channels.length === 0) throw new Error(`applyChannels: no valid output channels (0..${outputs.length - 1})`);
  }
  const plan = channels.map((channel) => {
    const free = outputs[channel].eqBands.flatMap((b, k) => (Math.abs(b.gain) < FREE_BAND_DB ? [k] : []));
    const count = Math.min(free.length, bands.length);
    return { channel, slots: free.slice(0, count), written: count, skipped: bands.length - count };
  });
  await confirmedWrite(dsp, signal, async () => {
    const written = await dsp.runHardwareWriteGroup('mcp:global-eq', () =>
      plan.flatMap((p) =>
        p.slots.map((slot, k) =>
          dsp.setOutputEQBand(
            p.channel,
            slot,
            { freq: bands[k].f0, gain: bands[k].gainDb, q: bands[k].Q, mode: 'Parametric' },
            false,
          ),
        ),
      ),
    );
    await Promise.all(written);
  });
  return plan.map(({ channel, written, skipped }) => ({ channel, written, skipped }));
}

const LEVEL_MODES: readonly LevelMode[] = ['quietest', 'target', 'lr'];

export const solveLevelsTool = deviceTool({
  name: 'zuno_solve_levels',
  description:
    "Match the channel levels from each channel's newest sweep (optionally with tag): every speaker's sensitivity is read in its own band (plus the capture's peak level), then cut-only trims (never a boost) are computed — mode 'target' (default) follows the target curve's balance between the speaker bands, 'quietest' brings all to the quietest channel, 'lr' matches each left/right pair. Set apply:true to write the output levels.",
  requiresConnection: false,
  inputSchema: objectSchema({
    tag: text('Only measurements carrying this tag.'),
    mode: choice(LEVEL_MODES, 'How to match (default "target").', { default: 'target' }),
    targetCurveId: text('Target curve for mode "target" (default "zuno").'),
    apply: boolean('Write the output levels to the amplifier.'),
  }),
  async run(args, dsp, { signal }) {
    const mode: LevelMode = LEVEL_MODES.includes(args.mode as LevelMode) ? (args.mode as LevelMode) : 'target';
    const targetCurveId = typeof args.targetCurveId === 'string' && args.targetCurveId ? args.targetCurveId : undefined;
    const channels = latestSweepPerChannel(tagOf(args)).flatMap(({ channel, m }) => {
      const speakerType = speakerTypeOf(dsp, channel) ?? '';
      const traits = characterise(m, speakerType);
      if (!traits || !Number.isFinite(traits.sensitivityDb)) return [];
      return [
        {
          channelIndex: channel,
          label: outputLabel(dsp, channel),
          speakerType,
          sensitivityDb: traits.sensitivityDb + (peakLevelOf(m) ?? 0),
          usableRange: traits.usableRange,
        },
      ];
    });
    if (channels.length === 0) throw new Error('no usable measurements (need a frequency response per channel)');
    const solved = matchChannelLevels(channels, { mode, ...(targetCurveId ? { targetCurveId } : {}) });
    let applied = false;
    if (args.apply === true) {
      requireConnected(dsp);
      const outputs = dsp.getState().outputChannels.length;
      const rows = solved.perChannel.filter((r) => r.channelIndex < outputs);
      await confirmedWrite(dsp, signal, async () => {
        const written = await dsp.runHardwareWriteGroup('mcp:levels', () =>
          rows.map((r) => dsp.setOutputLevel(r.channelIndex, r.levelDb, false)),
        );
        await Promise.all(written);
      });
      applied = true;
    }
    return {
      mode: solved.mode,
      perChannel: solved.perChannel.map((r) => ({
        channel: r.channelIndex,
        label: r.label,
        sensitivityDb: roundTo(r.sensitivityDb, 1),
        levelDb: r.levelDb,
      })),
      applied,
    };
  },
});

interface PhaseSolveResult {
  method: string;
  referenceChannel: number | null;
  perChannel: ChannelDelay[];
  plausibility: Plausibility;
  transitions: Array<{
    lowChannel: number;
    highChannel: number;
    fc: number;
    relDelayMs?: number;
    invertPolarity?: boolean;
    notchDepthDb?: number;
    verdict?: string;
  }>;
}

const orNull = (v: number | undefined, decimals: number) =>
  typeof v === 'number' && Number.isFinite(v) ? roundTo(v, decimals) : null;

export const solvePhaseDelaysTool = deviceTool({
  name: 'zuno_solve_phase_delays',
  description:
    "Solve phase-aligned output delays for the whole system from each channel's newest sweep WITH impulse (optionally with tag): the crossover plan gives the transitions between neighbouring drivers, each transition's relative delay and polarity are solved so the two drivers sum in phase through the crossover, and the results are chained into one delay per channel. Returns per channel the delay (ms and ticks), per transition the relative delay, polarity flip, notch depth and verdict, and a plausibility check against the 13.5 ms delay budget. Set apply:true to write the delays (polarity flips are reported, not written).",
  requiresConnection: true,
  inputSchema: objectSchema({
    tag: text('Only measurements carrying this tag.'),
    apply: boolean('Write the delays to the amplifier.'),
  }),
  async run(args, dsp, { signal }) {
    const found = latestSweepPerChannel(tagOf(args)).flatMap(({ channel, m }) => {
      const speakerType = speakerTypeOf(dsp, channel);
      const label = outputLabel(dsp, channel);
      const record = impulseRecord(m, channel, label, speakerType ?? undefined);
      if (!record) return [];
      const traits = speakerType ? characterise(m, speakerType) : null;
      return [
        { record, characterised: traits ? { channel, m, label, speakerType: speakerType as string, traits } : null },
      ];
    });
    if (found.length === 0) throw new Error('the channel measurements have no impulse data for phase alignment');
    const plan = planFor(found.flatMap((f) => (f.characterised ? [f.characterised] : [])));
    const solved = (await runSolverTask(
      'solvePhaseAlignedDelays',
      [
        found.map((f) => f.record),
        plan.transitions,
        { crossoverPlan: { speakerXover: plan.speakerXover }, topologyTransitions: plan.transitions, allpass: false },
      ],
      { signal },
    )) as PhaseSolveResult;
    let applied = false;
    if (args.apply === true) {
      await applyDelays(dsp, signal, solved.perChannel, solved.plausibility);
      applied = true;
    }
    const labels = new Map(found.map((f) => [f.record.channelIndex, f.record.speakerLabel]));
    return {
      method: solved.method,
      referenceChannel: solved.referenceChannel,
      perChannel: solved.perChannel.map((r) => ({
        channel: r.channelIndex,
        label: labels.get(r.channelIndex) ?? r.label,
        delayMs: roundTo(r.delayMs, 3),
        delayTicks: ticksOf(r.delayMs),
        isReference: r.isReference,
      })),
      transitions: solved.transitions.map((t) => ({
        low: t.lowChannel,
        high: t.highChannel,
        fc: roundTo(t.fc, 1),
        relDelayMs: orNull(t.relDelayMs, 3),
        invertPolarity: t.invertPolarity === true,
        notchDepthDb: orNull(t.notchDepthDb, 1),
        verdict: t.verdict ?? null,
      })),
      applied,
      plausibility: plausibilityView(solved.plausibility),
      polarityHint:
        'for a transition with invertPolarity:true, flip the high driver via zuno_set_output_phase { channel: <high>, phase: 180 }',
    };
  },
});

export const systemSolverTools: McpToolDefinition[] = [
  characterizeSpeakerTool,
  solveTimeAlignmentTool,
  solveCrossoversTool,
  solveGlobalEqTool,
  solveLevelsTool,
  solvePhaseDelaysTool,
];
