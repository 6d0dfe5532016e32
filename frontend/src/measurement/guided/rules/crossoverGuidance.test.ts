import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import {
  buildCrossoverGuidance,
  crossoverPlanBlock,
  filterTargetsForOutput,
  type GuidanceSpeaker,
  mirroredGroups,
  setMirroredEntry,
  speakerTopology,
  subHandoffGroupDelayMs,
  workshopGuidance,
} from './crossoverGuidance';

const en = createUiTranslator('en');
const sp = (
  channelIndex: number,
  speakerType: string,
  label = speakerType,
  driverSizeId?: string,
): GuidanceSpeaker => ({
  channelIndex,
  speakerType,
  label,
  driverSizeId,
});
const keys = (list: { key: string }[]) => list.map((t) => t.key).sort();

describe('speaker topology', () => {
  it('gives two woofer-to-tweeter and two sub-to-woofer transitions, the front pair one mirrored group', () => {
    const speakers = [
      sp(0, 'WooferFL', 'Woofer FL'),
      sp(1, 'TweeterFL', 'Tweeter FL'),
      sp(2, 'WooferFR', 'Woofer FR'),
      sp(3, 'TweeterFR', 'Tweeter FR'),
      sp(4, 'Sub'),
    ];
    const { transitions, error } = speakerTopology(speakers);
    expect(error).toBeNull();
    expect(keys(transitions)).toEqual(['0:1', '2:3', '4:0', '4:2']);
    const wt = mirroredGroups(transitions).find((g) => g.keys.includes('0:1'))!;
    expect(wt.keys).toEqual(['0:1', '2:3']);
    expect(wt.label).toBe('Woofer → Tweeter L/R');
  });

  it('refuses two woofers at one position', () => {
    expect(speakerTopology([sp(0, 'WooferFL'), sp(1, 'WooferFL')]).error).toBe('invalid-speaker-topology');
  });

  it('routes a front and a rear subwoofer to their heads, and refuses two of one kind', () => {
    const heads = [sp(0, 'WooferFL'), sp(1, 'WooferFR'), sp(2, 'CoaxRL'), sp(3, 'CoaxRR')];
    const { transitions } = speakerTopology([...heads, sp(6, 'SubFront'), sp(7, 'SubRear')]);
    expect(keys(transitions)).toEqual(['6:0', '6:1', '7:2', '7:3']);
    expect(speakerTopology([...heads, sp(6, 'SubFront'), sp(7, 'SubFront')]).error).toBe('ambiguous-multi-sub-routing');
    expect(speakerTopology([...heads, sp(6, 'Sub'), sp(7, 'Sub')]).error).toBe('ambiguous-multi-sub-routing');
  });
});

describe('guidance', () => {
  it("an operator range on the left and a workshop range on the right both become the operator's", () => {
    const speakers = [sp(0, 'WooferFL'), sp(1, 'TweeterFL'), sp(2, 'WooferFR'), sp(3, 'TweeterFR')];
    const { transitions } = speakerTopology(speakers);
    const operator = { '0:1': { strategy: 'range' as const, source: 'operator', minHz: 2600, maxHz: 3000 } };
    const g = buildCrossoverGuidance({
      transitions,
      speakers,
      operatorGuidance: operator,
      translator: en,
    }).transitionGuidance;
    expect(g['2:3']).toMatchObject({ source: 'operator', minHz: 2600, maxHz: 3000 });
    expect(g['0:1']).toEqual(g['2:3']);
    const set = setMirroredEntry({}, transitions, '2:3', {
      strategy: 'fixed',
      preferredLpHz: 2500,
      preferredHpHz: 2500,
    });
    expect(set['0:1']).toMatchObject({ strategy: 'fixed', source: 'operator' });
  });

  it('gives a rear fill way a high-pass window from the front sub handoff of 90 Hz', () => {
    const speakers = [sp(0, 'WooferFL'), sp(1, 'CoaxRL'), sp(2, 'Sub')];
    const { transitions } = speakerTopology(speakers);
    const operator = {
      '2:0': { strategy: 'fixed' as const, source: 'operator', preferredLpHz: 90, preferredHpHz: 90 },
    };
    const g = buildCrossoverGuidance({
      transitions,
      speakers,
      operatorGuidance: operator,
      translator: en,
    }).transitionGuidance;
    expect(g['2:1'].minHz).toBe(90);
    expect(g['2:1'].preferredHpHz).toBe(90);
    expect(g['2:1'].reason).toContain('90 Hz');
  });

  it('moves a window whose end lies below its start to start + 200 Hz', () => {
    const speakers = [sp(0, 'WooferFL'), sp(1, 'TweeterFL', 'Tweeter FL', '28mm')];
    const { transitions } = speakerTopology(speakers);
    const { transitionGuidance } = workshopGuidance({
      transitions,
      speakers,
      catalogue: { sizeLimit: () => 2100, maxUpperFc: () => 2000 },
      translator: en,
    });
    expect(transitionGuidance['0:1']).toMatchObject({ minHz: 2100, maxHz: 2300, source: 'workshop-guidance' });
  });

  it('turns guidance into the filter targets of an output', () => {
    const speakers = [sp(0, 'WooferFL'), sp(1, 'MidrangeFL'), sp(2, 'TweeterFL'), sp(3, 'CoaxRL')];
    const { transitions } = speakerTopology(speakers);
    const guidance = {
      '0:1': {
        strategy: 'range' as const,
        source: 'workshop-guidance',
        minHz: 200,
        maxHz: 400,
        preferredLpHz: 250,
        preferredHpHz: 250,
      },
      '1:2': {
        strategy: 'range' as const,
        source: 'workshop-guidance',
        minHz: 2000,
        maxHz: 4000,
        preferredLpHz: 2500,
        preferredHpHz: 2500,
      },
    };
    expect(filterTargetsForOutput(1, transitions, guidance, { lpSlopes: [12, 24] }, speakers)).toEqual({
      hp: { freq: 250, slope: 24, filterType: 'LinkwitzRiley' },
      lp: { freq: 2500, slope: 24, filterType: 'Butterworth' },
    });
    expect(filterTargetsForOutput(3, transitions, guidance, {}, speakers).hp).toEqual({
      freq: 80,
      slope: 24,
      filterType: 'LinkwitzRiley',
    });
    expect(subHandoffGroupDelayMs(80, 0.5)).toBe(2.36);
  });

  it("checks the crossover-plan block's inputs and proposes guidance", () => {
    const block = crossoverPlanBlock(undefined, en);
    expect(block.validate({})[0]).toEqual({ code: 'missing-speakers', message: 'Crossover plan needs speakers' });
    const speakers = [sp(0, 'WooferFL'), sp(1, 'TweeterFL')];
    expect(block.validate({ speakers })[0].code).toBe('missing-measurements');
    expect(block.validate({ speakers: [sp(0, 'WooferFL'), sp(1, 'WooferFL')], measurements: [{}] })[0]).toEqual({
      code: 'invalid-speaker-topology',
      message: 'Speaker topology: speaker positions or ways are not configured uniquely',
    });
    const out = block.solve!({ speakers, measurements: [{}], settings: {} });
    expect(out).toMatchObject({ source: 'workshop', topologyError: null });
    expect(Object.keys(out.transitionGuidance as object)).toEqual(['0:1']);
  });
});
