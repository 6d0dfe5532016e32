import { describe, expect, it } from 'vitest';
import type { ProgressEntry } from '@/measurement/spine/pipeline';
import { newRun } from '@/measurement/spine/runFixtures';
import type { MeasurementRun, WriteIntent } from '@/measurement/spine/runTypes';
import { BASE_FACTS, decideNavigation, type NavFacts } from './flowNavigation';
import { crossoverLayerReset, levelBand, pinkNoiseRefusal, PINK_REFUSED_KEY } from './micCheck';
import {
  captureSettingsOf,
  levelReadout,
  median,
  meterBandWidths,
  meterPosition,
  micLevelOf,
  minQualityShown,
  noiseFloorClass,
  pushLevel,
} from './panels';
import { progressStrip } from './progressStrip';
import {
  BRAND_PRESETS,
  createVehicleProfileStore,
  newVehicleProfile,
  profileFromPreset,
  vehicleCardCounts,
  vehicleTags,
} from './vehicleProfiles';
import { writePlanChannelLine, writePlanSections, writeStatusKey } from './writePlan';

const entries = (n: number, active: number | null, complete = active ?? 0): ProgressEntry[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `s${i}`,
    stageId: `s${i}`,
    accepted: 0,
    required: 1,
    status: i === active ? 'active' : i < complete ? 'complete' : 'pending',
  }));

describe('progress strip', () => {
  it.each([
    // steps, active, complete before, shown (1-based), earlier, later, position
    [10, 5, 5, [5, 6, 7], 4, 3, '6 / 10'],
    [10, 0, 0, [1, 2, 3], 0, 7, '1 / 10'],
    [10, 9, 9, [8, 9, 10], 7, 0, '10 / 10'],
    [2, 1, 1, [1, 2], 0, 0, '2 / 2'],
    [10, null, 0, [1, 2, 3], 0, 7, '1 / 10'],
    [10, null, 4, [3, 4, 5], 2, 5, '4 / 10'],
  ])('%i steps, active %s, %i complete', (n, active, complete, shown, earlier, later, position) => {
    const strip = progressStrip(entries(n, active, complete));
    expect(strip.shown.map((s) => s.index + 1)).toEqual(shown);
    expect(strip.earlier).toHaveLength(earlier);
    expect(strip.later).toHaveLength(later);
    expect(strip.position).toBe(position);
  });

  it('fills complete steps plus 0.35 of the active one, at most 1, and counts units above one', () => {
    const list = entries(4, 2, 2);
    list[2] = { ...list[2], accepted: 3, required: 5 };
    const strip = progressStrip(list);
    expect(strip.fill).toBeCloseTo(2.35 / 4, 6);
    expect(strip.shown.find((s) => s.index === 2)?.units).toBe('3/5');
    expect(strip.shown.find((s) => s.index === 1)?.units).toBeNull();
    expect(progressStrip(entries(3, null, 3)).fill).toBe(1);
    expect(progressStrip([]).shown).toEqual([]);
  });

  it('labels the run phases with their progress texts and pipeline stages with the stage texts', () => {
    const strip = progressStrip([
      { id: 'setup', stageId: 'setup', label: 'Safety', accepted: 1, required: 1, status: 'complete' },
      { id: 'pre-eq-spatial', accepted: 0, required: 2, status: 'active' },
      { id: 'eq:2', stageId: 'eq', label: 'EQ', accepted: 0, required: 1, status: 'pending' },
    ]);
    expect(strip.shown.map((s) => s.labelKey)).toEqual([
      'rtaSuite.guided.progress.setup',
      'rtaSuite.guided.progress.pre-eq-spatial',
      'rtaSuite.pipeline.stage.eq',
    ]);
  });
});

describe('flow navigation', () => {
  const nav = (f: Partial<NavFacts>) => decideNavigation({ ...BASE_FACTS, ...f });
  it.each<[string, Partial<NavFacts>, string | null, boolean | null, string[]]>([
    ['archive: nothing', { archive: true, stage: 'speakers' }, null, null, []],
    ['pending choice: only back', { pendingChoice: true, stage: 'speakers' }, null, null, []],
    ['speakers stage', { stage: 'speakers' }, 'complete-stage', true, []],
    ['safety card', { safetyShown: true }, 'start-measurement', true, []],
    ['safety card, recipe blocked', { safetyShown: true, recipeBlocked: true }, 'start-measurement', false, []],
    ['safety card while checking', { safetyShown: true, checking: true }, 'start-measurement', false, []],
    ['capture bucket', { phase: 'pre-eq-spatial-capture', bucket: 'preEq' }, 'run-capture', true, ['rerun-capture']],
    [
      'capture series running',
      { phase: 'pre-eq-spatial-capture', bucket: 'preEq', seriesRunning: true },
      'run-capture',
      false,
      ['pause-capture', 'rerun-capture'],
    ],
    [
      'post-EQ bucket',
      { phase: 'post-eq-spatial-capture', bucket: 'postEq' },
      'run-capture',
      true,
      ['rerun-capture', 'skip-post-eq'],
    ],
    [
      'survey done, no plan',
      { phase: 'pre-eq-spatial-ready' },
      'accept-crossover',
      true,
      ['apply-workshop', 'rerun-survey', 'view-workspace'],
    ],
    [
      'write crossover',
      { phase: 'crossover-plan-ready', planAccepted: true, stage: 'write-crossover' },
      'apply-crossover',
      true,
      [],
    ],
    [
      'EQ without preview',
      { phase: 'crossover-plan-ready', planAccepted: true, stage: 'eq' },
      'solve-eq',
      true,
      ['rerun-crossover'],
    ],
    [
      'EQ blocked by crossover',
      { phase: 'crossover-plan-ready', planAccepted: true, crossoverBlocksSolve: true },
      'solve-eq',
      false,
      ['rerun-crossover'],
    ],
    [
      'EQ preview at write-eq',
      { phase: 'eq-preview', planAccepted: true, eqPreview: true, stage: 'write-eq' },
      'apply-eq',
      true,
      ['open-eq-preview'],
    ],
    [
      'post-EQ ready',
      { phase: 'post-eq-spatial-ready', refineAvailable: true },
      'freeze-eq',
      true,
      ['refine-eq', 'rerun-post-eq'],
    ],
    ['timing fallback', { phase: 'timing-ready', timingFallback: true }, 'accept-timing-fallback', true, []],
    [
      'timing solve',
      { phase: 'timing-ready', stage: 'sweep' },
      'solve-timing',
      true,
      ['open-timing-analysis', 'rerun-timing'],
    ],
    [
      'timing write',
      { phase: 'timing-preview', stage: 'write-timing', timingSolution: true },
      'apply-timing',
      true,
      ['open-timing-analysis', 'rerun-timing'],
    ],
    ['report', { phase: 'verifying', stage: 'report' }, 'complete-report', true, []],
    ['preset finish', { phase: 'complete', stage: 'preset-finish' }, 'preset-save', true, ['preset-restore']],
    [
      'preset finish disconnected',
      { phase: 'complete', stage: 'preset-finish', connected: false },
      'preset-save',
      false,
      ['preset-restore'],
    ],
    ['complete: nothing', { phase: 'complete' }, null, null, []],
    ['operator stop', { phase: 'verifying', stage: 'manual-phase' }, 'complete-stage', true, []],
  ])('%s', (_name, facts, action, enabled, moreActions) => {
    const n = nav(facts);
    expect(n.next?.action ?? null).toBe(action);
    if (enabled !== null) expect(n.next?.enabled).toBe(enabled);
    expect(n.more.map((m) => m.action)).toEqual(moreActions);
  });

  it.each<[Partial<NavFacts>, string]>([
    [{ phase: 'pre-eq-spatial-capture', bucket: 'preEq', capturing: true }, 'captureBusy'],
    [{ phase: 'pre-eq-spatial-capture', bucket: 'preEq', seriesPaused: true }, 'captureResume'],
    [{ safetyShown: true, recipeBlocked: true }, 'recipeInvalid'],
    [{ phase: 'pre-eq-spatial-ready' }, 'crossover'],
    [{ phase: 'crossover-plan-ready', planAccepted: true, stage: 'write-crossover' }, 'writeCrossover'],
    [{ phase: 'crossover-plan-ready', planAccepted: true, stage: 'eq' }, 'eqSolve'],
    [{ phase: 'eq-preview', planAccepted: true, eqPreview: true, stage: 'write-eq' }, 'eqApply'],
    [
      { phase: 'eq-preview', planAccepted: true, eqPreview: true, stage: 'write-eq', eqReviewRequired: true },
      'eqReview',
    ],
    [{ phase: 'post-eq-spatial-ready' }, 'freeze'],
    [{ phase: 'timing-ready', timingFallback: true }, 'timingFallback'],
    [{ phase: 'timing-ready', stage: 'sweep' }, 'timingSolve'],
    [{ phase: 'timing-preview', stage: 'write-timing', timingSolution: true }, 'timingApply'],
    [{ phase: 'verifying', stage: 'polarity-check' }, 'polarityCheck'],
    [{ phase: 'verifying', stage: 'match-lr' }, 'matchLr'],
    [{ phase: 'verifying', stage: 'match-lr', lrPreview: true }, 'writeLr'],
    [{ phase: 'verifying', stage: 'match-lr', lrPreview: true, lrReviewRequired: true }, 'matchLrReview'],
    [{ phase: 'verifying', stage: 'report' }, 'report'],
    [{ phase: 'verifying', stage: 'manual-phase' }, 'continue'],
  ])('hints %o with %s', (facts, hint) => {
    expect(nav(facts).hintKey).toBe(`rtaSuite.guided.shell.hint.${hint}`);
  });

  it('labels Back with the flow shell text', () => {
    expect(nav({ stage: 'speakers', canRetreat: true }).back?.labelKey).toBe('rtaSuite.guided.shell.back');
  });

  it('offers Back only in draft and capability-ready when the pipeline can retreat', () => {
    expect(nav({ stage: 'speakers', canRetreat: true }).back?.action).toBe('retreat');
    expect(nav({ stage: 'speakers', canRetreat: false }).back).toBeNull();
    expect(nav({ phase: 'pre-eq-spatial-ready', canRetreat: true }).back).toBeNull();
    expect(nav({ safetyShown: true, canRetreat: true, checking: true }).back).toBeNull();
    expect(nav({ pendingChoice: true, canRetreat: true }).back?.enabled).toBe(true);
    expect(nav({ stage: 'speakers', canRetreat: true }).next?.payload).toEqual({ id: 'speakers' });
  });
});

describe('write plan', () => {
  const intent = (layer: WriteIntent['layer'], pass: number, status: WriteIntent['status']): WriteIntent => ({
    id: `w-${layer}-${pass}`,
    layer,
    pass,
    status,
    sourceStage: 'eq',
    at: null,
    solutionId: null,
    summary: '',
    channels: [],
  });
  it('groups intents by layer in the order crossover, EQ, timing', () => {
    const sections = writePlanSections([
      intent('timing', 1, 'proposed'),
      intent('eq', 1, 'superseded'),
      intent('eq', 2, 'written'),
    ]);
    expect(sections.map((s) => [s.layer, s.intents.length])).toEqual([
      ['crossover', 0],
      ['eq', 2],
      ['timing', 1],
    ]);
    expect(writeStatusKey('superseded')).toBe('rtaSuite.writeIntent.status.superseded');
  });
  it.each([
    ['timing', { channelIndex: 2, label: '', delayMs: 1.234, polarityInverted: true }, 'OUT 3', '1.23 ms · 180°'],
    ['timing', { channelIndex: 0, label: 'Tweeter L', delayMs: 0 }, 'Tweeter L', '0.00 ms · 0°'],
    [
      'crossover',
      {
        channelIndex: 0,
        label: 'Mid',
        highPass: { description: 'HP LR24 300 Hz' },
        lowPass: { description: 'LP LR24 3000 Hz' },
      },
      'Mid',
      'HP LR24 300 Hz · LP LR24 3000 Hz',
    ],
    ['eq', { channelIndex: 1, label: 'W', bands: [{ freq: 120, gain: -3, q: 2 }] }, 'W', '120 Hz -3.0 dB Q2'],
  ] as const)('%s line of %j', (layer, channel, label, text) => {
    expect(writePlanChannelLine(layer, channel)).toEqual({ label, text });
  });
});

describe('vehicle profiles', () => {
  it('has every brand preset with the workshop defaults and its mountings', () => {
    expect(BRAND_PRESETS).toHaveLength(23);
    const porsche = BRAND_PRESETS.find((p) => p.id === 'porsche-door-3way')!;
    expect(porsche.sizes).toEqual({ woofer: '20cm', midrange: '8cm', tweeter: '28mm' });
    expect(porsche.mounting).toEqual({ woofer: 'door', midrange: 'door', tweeter: 'apillar' });
    expect(BRAND_PRESETS.find((p) => p.id === 'bmw-underseat-3way')!.mounting.woofer).toBe('underseat');
  });

  it('makes a profile from a preset: sizes per output by role, none for subwoofers', () => {
    const bmw = BRAND_PRESETS[0];
    const p = profileFromPreset('v1', bmw, [
      { outputIndexes: [0, 1], speakerType: 'tweeter' },
      { outputIndexes: [2], speakerType: 'woofer_left' },
      { outputIndexes: [6, 7], speakerType: 'subwoofer' },
      { outputIndexes: [8], speakerType: 'fullrange' },
    ]);
    expect(p.driverSizesByChannel).toEqual({ 0: '28mm', 1: '28mm', 2: 'underseat-bmw-mb' });
    expect(p.workshop).toEqual({
      subTimingLast: true,
      lpOffWooferTimingSweeps: true,
      preferDeepMidrange: true,
      eqStrategy: 'driver',
      monoSubFrontRear: false,
    });
    expect(vehicleCardCounts({ ...p, driverSizesByChannel: { ...p.driverSizesByChannel, 9: 'unknown' } }, 2)).toEqual({
      saved: 2,
      measurements: 0,
      sized: 3,
      mounted: 3,
    });
  });

  it('maps a preset onto outputs typed as the amplifier names them (WooferFL, TweeterFR, SubMono)', () => {
    const vw = BRAND_PRESETS.find((p) => p.id === 'vw-door-3way')!;
    const p = profileFromPreset('v1', vw, [
      { outputIndexes: [0], speakerType: 'TweeterFL' },
      { outputIndexes: [1], speakerType: 'MidrangeFR' },
      { outputIndexes: [2], speakerType: 'WooferFL' },
      { outputIndexes: [3], speakerType: 'SubMono' },
    ]);
    expect(p.driverSizesByChannel).toEqual({ 0: '25mm', 1: '10cm', 2: '16cm' });
  });

  it('tags the EQ strategy, a mono sub and the deep midrange', () => {
    const p = newVehicleProfile('v');
    expect(vehicleTags(p)).toEqual(['rtaSuite.hub.eqDriver', 'app.rtaSuite.hub.vehicle.tag.deepMidrange']);
    p.workshop = { ...p.workshop, eqStrategy: 'flank', monoSubFrontRear: true, preferDeepMidrange: false };
    expect(vehicleTags(p)).toEqual(['rtaSuite.hub.eqFlank', 'rtaSuite.vehicle.monoSub']);
  });

  it('keeps profiles in storage and survives a damaged entry', () => {
    const mem = new Map<string, string>();
    const storage = {
      getItem: (k: string) => mem.get(k) ?? null,
      setItem: (k: string, v: string) => void mem.set(k, v),
    };
    const store = createVehicleProfileStore(storage);
    store.saveVehicleProfile(newVehicleProfile('a', 'Golf'));
    expect(createVehicleProfileStore(storage).getActiveVehicleProfile()?.name).toBe('Golf');
    mem.set('zuno-rta-vehicle-profiles-v1', '{broken');
    expect(createVehicleProfileStore(storage).getState().profiles).toEqual([]);
  });
});

describe('microphone check pink noise', () => {
  const at = (stages: string[], cursor: number): MeasurementRun => ({
    ...newRun(),
    pipeline: {
      recipeId: 'r',
      label: 'r',
      stages: stages.map((id) => ({ id })),
      cursor,
      history: [],
      graph: null,
      choices: {},
      pendingChoice: null,
    },
  });
  it.each([
    ['before any reset', ['speakers', 'mic-check', 'preset-save'], 1, false],
    ['after a crossover reset', ['preset-save', 'mic-check', 'write-crossover'], 1, true],
    ['after the crossover was written again', ['preset-save', 'write-crossover', 'mic-check'], 2, false],
    ['without a pipeline', null, 0, false],
  ] as const)('%s', (_name, stages, cursor, reset) => {
    const run = stages ? at([...stages], cursor) : newRun();
    expect(crossoverLayerReset(run)).toBe(reset);
    expect(pinkNoiseRefusal(run, false)).toBe(reset ? PINK_REFUSED_KEY : null);
  });
  it('asks to play the track in head-unit mode', () => {
    expect(pinkNoiseRefusal(null, true)).toBe('rtaSuite.guided.oem.playPink');
  });
});

describe('guided panel readings', () => {
  it.each([
    [Number.NaN, 'dead'],
    [-80, 'dead'],
    [-79.9, 'quiet'],
    [-42.1, 'quiet'],
    [-42, 'ok'],
    [-18.1, 'ok'],
    [-18, 'hot'],
    [-6, 'clip'],
    [3, 'clip'],
  ] as const)('level %s reads %s', (v, band) => {
    expect(levelBand(v)).toBe(band);
  });
  it.each([
    [null, 'unset'],
    [Number.NaN, 'unset'],
    [-50, 'good'],
    [-45, 'noisy'],
    [-42, 'noisy'],
    [-41, 'loud'],
  ] as const)('floor %s is %s', (f, cls) => {
    expect(noiseFloorClass(f)).toBe(cls);
  });
  it('places the needle on the 90 dB span and reads out one decimal', () => {
    expect([-100, -90, -45, 0, 6].map(meterPosition)).toEqual([0, 0, 50, 100, 100]);
    expect(meterBandWidths().map((b) => Math.round(b.percent * 10) / 10)).toEqual([11.1, 42.2, 26.7, 13.3, 6.7]);
    const one = (n: number) => n.toFixed(1);
    expect([null, -Infinity, -90, -89.94, -12].map((v) => levelReadout(v, one))).toEqual([
      '—',
      '—',
      '—',
      '-89.9 dBFS',
      '-12.0 dBFS',
    ]);
  });
  it('takes the median of the last twelve microphone levels, never the loopback', () => {
    let w: number[] = [];
    for (let i = 1; i <= 14; i++) w = pushLevel(w, -i);
    expect(w).toHaveLength(12);
    expect(median(w)).toBe(-8.5);
    expect(median([])).toBeNull();
    expect(micLevelOf({ left: -20, right: -3, channels: [-20, -3] }, 0, 1)).toBe(-20);
    expect(micLevelOf({ left: -20, right: -3 }, 1, 0)).toBe(-3);
    expect(micLevelOf({ left: -20, right: -3 }, 1, 1)).toBeNull();
  });
  it('normalises the capture settings and shows 65 as the minimum quality by default', () => {
    expect(captureSettingsOf({})).toEqual({ durationS: 25, sweepLengthSamples: 524288, levelDbfs: -12 });
    expect(captureSettingsOf({ wedelnDurationS: 40, sweepLengthSamples: 131072, levelDbfs: -7 })).toEqual({
      durationS: 40,
      sweepLengthSamples: 131072,
      levelDbfs: -6,
    });
    expect(captureSettingsOf({ durationS: 30, sweepLengthSamples: 1000 }).durationS).toBe(25);
    expect([undefined, 50, 85].map(minQualityShown)).toEqual([65, 65, 85]);
  });
});
