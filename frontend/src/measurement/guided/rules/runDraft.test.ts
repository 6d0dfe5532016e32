import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { capabilityReport, newRun } from '@/measurement/spine/runFixtures';
import { reduceMeasurementRun } from '@/measurement/spine/reducer';
import {
  crossoverFilterText,
  defaultRunDraft,
  eqBandBudget,
  fnv1a32,
  groupSpeakers,
  levelGroupMembers,
  mutedSelectedOutputs,
  preflightBlockerTexts,
  protectionRevision,
  requiredChannelOf,
  restoreStatus,
  speakerGroupKey,
  speakerGroups,
  splitErrorText,
  updateOuterFilter,
  updateSpeakerSelection,
} from './runDraft';

const en = createUiTranslator('en');
const de = createUiTranslator('de');

describe('draft and channels', () => {
  it('starts from the defaults with the default recipe', () => {
    const d = defaultRunDraft();
    expect(d).toMatchObject({
      wedelnDurationS: 25,
      sweepLengthSamples: 524288,
      levelDbfs: -12,
      stereoSystemVerification: true,
    });
    expect(d.crossover).toMatchObject({ maxAbsDelayMs: 18, minimumScore: 65, hpSlopes: [24] });
    expect(d.pipeline).toBeTruthy();
  });

  it('groups a front and a rear subwoofer into one mono entry only when both exist', () => {
    const speakers = [
      { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer FL' },
      { channelIndex: 6, speakerType: 'SubFront', label: 'Sub front' },
      { channelIndex: 7, speakerType: 'SubRear', label: 'Sub rear' },
    ];
    const entries = groupSpeakers(speakers, ['subfront+subrear']);
    const mono = entries.find((e) => e.isMonoGroup)!;
    expect(mono).toMatchObject({
      id: 'out-7',
      speakerType: 'SubMono',
      channelIndexes: [6, 7],
      label: 'Sub front + Sub rear',
    });
    expect(requiredChannelOf(mono)).toEqual({
      id: 'out-7',
      label: 'Sub front + Sub rear',
      role: 'subwoofer',
      timingMethod: 'phase-overlap',
      channelIndexes: [6, 7],
    });
    expect(groupSpeakers(speakers.slice(0, 2), ['subfront+subrear']).some((e) => e.isMonoGroup)).toBe(false);
  });

  it('refuses to deselect the last speaker that is not a subwoofer', () => {
    const speakers = [
      { channelIndex: 0, speakerType: 'WooferFL' },
      { channelIndex: 1, speakerType: 'Sub' },
    ];
    expect(updateSpeakerSelection(speakers, {}, speakers[0], false)).toEqual({
      error: 'rtaSuite.guided.error.subNeedsReference',
    });
    expect(updateSpeakerSelection(speakers, { selectedChannelIndexes: [0] }, speakers[0], false)).toEqual({
      error: 'rtaSuite.guided.error.needSpeaker',
    });
    expect(updateSpeakerSelection(speakers, {}, speakers[1], false)).toEqual({ selectedChannelIndexes: [0] });
  });

  it('shares a driver size between mirrored woofers', () => {
    expect(speakerGroupKey('WooferFL')).toBe(speakerGroupKey('WooferFR'));
    expect(speakerGroupKey('SubRear', { monoSubFrontRear: true })).toBe('sub:front-rear-mono');
  });

  it('gives a midrange high-pass without a frequency 80 Hz, slope 12, Butterworth', () => {
    const out = updateOuterFilter({}, { channelIndex: 2, speakerType: 'MidrangeFL' }, 'hpf', { mode: 'custom' });
    expect(out['2'].hpf).toEqual({ freq: 80, slope: 12, filterType: 'Butterworth', q: 0.707, bypass: false });
    expect(updateOuterFilter(out, { channelIndex: 2, speakerType: 'MidrangeFL' }, 'hpf', { mode: 'measured' })).toEqual(
      {},
    );
    expect(crossoverFilterText({ freq: 80, slope: 24, filterType: 'LinkwitzRiley' }, 'HP')).toBe('HP 80 Hz / 24 dB LR');
    expect(crossoverFilterText(null, 'LP')).toBe('LP offen');
  });
});

describe('checks and texts', () => {
  it('never splits a 179-character text, nor one whose first ": " comes at 150', () => {
    expect(splitErrorText('a'.repeat(100) + ': ' + 'b'.repeat(77)).details).toBeNull();
    expect(splitErrorText('a'.repeat(150) + ': ' + 'b'.repeat(48)).details).toBeNull();
    expect(splitErrorText('Summary: ' + 'x'.repeat(200))).toEqual({ summary: 'Summary', details: 'x'.repeat(200) });
  });

  it('hashes with FNV-1a and ignores the order of the plans', () => {
    expect(fnv1a32('')).toBe(0x811c9dc5);
    expect(fnv1a32('a')).toBe(0xe40c292c);
    expect(fnv1a32('foobar')).toBe(0xbf9cf968);
    const a = protectionRevision({
      'out-1': { spatial: { version: 'v2' }, timing: { version: 1 } },
      'out-2': { spatial: { version: 'v2' } },
    });
    const b = protectionRevision({
      'out-2': { spatial: { version: 'v2' } },
      'out-1': { timing: { version: 1 }, spatial: { version: 'v2' } },
    });
    expect(a).toBe(b);
    expect(a).toMatch(/^measurement-protection-v2-[0-9a-f]{8}$/);
  });

  it('lists the start blockers with the audio ones first and in both languages', () => {
    let run = newRun();
    run = reduceMeasurementRun(run, {
      type: 'capability-check-started',
      runId: run.runId,
      generation: run.generation,
      operationId: 'op',
      attemptId: 'a',
      payload: {},
    });
    const report = capabilityReport(run, {
      readbackSupported: false,
      audio: { sourceMode: 'pc', blockers: ['source-mode-pc-required'] },
    });
    run = reduceMeasurementRun(run, {
      type: 'capability-check-succeeded',
      runId: run.runId,
      generation: run.generation,
      operationId: 'op',
      attemptId: 'a',
      payload: { report },
    });
    expect(preflightBlockerTexts(run, en)).toEqual([
      'For automatic phase: set the source to PC via USB Audio',
      'DSP hardware state cannot be read back safely',
    ]);
    expect(preflightBlockerTexts(run, de)[0]).toBe('Für die automatische Phase: Quelle auf PC über USB-Audio stellen');
    expect(restoreStatus(run)).toEqual({ status: 'not-attempted' });
  });

  it('budgets 20 EQ bands and reserves 10 for an L/R match stage', () => {
    const run = newRun();
    const budget = eqBandBudget(run);
    expect(budget.eqSolveMaxBands).toBe(20);
    const hasLr = (run.pipeline?.graph?.nodes ?? []).some((n) => n.stageId === 'match-lr');
    expect(budget.lrMatchReserveBands).toBe(hasLr ? 10 : 0);
  });

  it('groups speakers by shared driver size and lists the L/R level groups and muted outputs', () => {
    const speakers = [
      { channelIndex: 3, speakerType: 'TweeterFR', label: 'Tweeter FR' },
      { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer FL' },
      { channelIndex: 2, speakerType: 'TweeterFL', label: 'Tweeter FL' },
      { channelIndex: 1, speakerType: 'WooferFR' },
      { channelIndex: 4, speakerType: 'WooferRL', label: 'Woofer RL' },
      { channelIndex: 6, speakerType: 'SubFront', label: 'Sub front' },
      { channelIndex: 7, speakerType: 'SubRear', label: 'Sub rear' },
    ];
    const summary = (options: { monoSubFrontRear?: boolean }) =>
      speakerGroups(speakers, options).map((g) => [g.key, g.base, g.label, g.channelIndexes]);
    expect(summary({})).toEqual([
      ['tweeter:front', 'Tweeter', 'Tweeter FL + Tweeter FR', [2, 3]],
      ['woofer:front', 'Woofer', 'Woofer FL + OUT 2', [0, 1]],
      ['woofer:rear', 'Woofer', 'Woofer RL', [4]],
      ['sub:subfront', 'SubFront', 'Sub front', [6]],
      ['sub:subrear', 'SubRear', 'Sub rear', [7]],
    ]);
    expect(summary({ monoSubFrontRear: true }).at(-1)).toEqual([
      'sub:front-rear-mono',
      'SubFront',
      'Sub front + Sub rear',
      [6, 7],
    ]);

    const members = (id: string) => {
      const r = levelGroupMembers({ id, memberChannelIndexes: [0, 1, 2, 4, 6] }, speakers);
      return [r.channelIndexes, r.memberLabels];
    };
    expect(members('left')).toEqual([
      [0, 2],
      ['Woofer FL', 'Tweeter FL'],
    ]);
    expect(members('right')).toEqual([[1], ['OUT 2']]);
    expect(members('all')).toEqual([
      [0, 1, 2, 6],
      ['Woofer FL', 'Tweeter FL', 'OUT 2', 'Sub front'],
    ]);

    const entries = [
      { id: 'out-1', label: 'Woofer FL', channelIndex: 0 },
      { id: 'out-7', label: '', channelIndexes: [6, 7] },
    ];
    expect(mutedSelectedOutputs({ mutes: { 0: false, 6: true, 7: true } }, entries)).toEqual([
      { channelIndex: 6, label: 'out-7' },
      { channelIndex: 7, label: 'out-8' },
    ]);
    expect(mutedSelectedOutputs(null, entries)).toEqual([]);
  });
});
