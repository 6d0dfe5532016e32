import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import {
  crossoverBounds,
  driverSizeOptions,
  isUpperDriver,
  placementEffect,
  placementTextKey,
  planCrossovers,
  protectionMinimum,
  splitSpeakerType,
  subSide,
  subsonicHint,
  type ChannelCharacteristics,
  type PlannerChannel,
} from './crossoverPlanner';

const de = createUiTranslator('de');
const en = createUiTranslator('en');
const tDe = (key: string, values?: Record<string, unknown>) => de.t(key, values ?? {});
const tEn = (key: string, values?: Record<string, unknown>) => en.t(key, values ?? {});

type Row = [type: string, label: string, low: number | null, high: number | null];
function system(rows: readonly Row[]) {
  const channels: Record<number, PlannerChannel> = {};
  const characteristics: Record<number, ChannelCharacteristics> = {};
  rows.forEach(([speakerType, speakerLabel, lowHz, highHz], index) => {
    channels[index] = { speakerType, speakerLabel };
    characteristics[index] = { usableRange: { lowHz, highHz } };
  });
  return { channels, characteristics };
}

describe('speaker types', () => {
  it.each([
    ['TweeterFL', 'tweeter', 'FL', true],
    ['wooferrr', 'woofer', 'RR', false],
    ['MidrangeRureri', 'midrange', 'Rureri', true],
    ['ComponentRureri', 'component', 'Rureri', true],
    ['ComponentFL', 'component', 'FL', false],
    ['WooferRureri', 'woofer', 'Rureri', false],
    ['SubFront', 'subfront', null, false],
  ] as const)('%s → base %s, position %s, upper %s', (type, base, position, upper) => {
    expect(splitSpeakerType(type)).toEqual({ base, position });
    expect(isUpperDriver(type)).toBe(upper);
  });

  it('protects drivers by size, class and position', () => {
    expect(protectionMinimum('TweeterFL', null)).toBe(2500);
    expect(protectionMinimum('TweeterFL', '28mm')).toBe(2000);
    expect(protectionMinimum('WooferRL', '20cm')).toBe(80);
    expect(protectionMinimum('SubRear', '12in')).toBe(25);
    expect(protectionMinimum('SubRear', '8in')).toBe(30);
    expect(protectionMinimum('MidrangeFL', 'unknown')).toBe(25);
    expect(crossoverBounds('SubFront', 'WooferFL', '12in', '16cm')).toEqual({ min: 60, max: 60 * 2 ** (1 / 3) });
    expect(crossoverBounds('WooferFL', 'MidrangeFL', 'underseat-bmw-mb', '10cm')).toEqual({ min: 150, max: 250 });
    expect(driverSizeOptions('MidrangeFR')).toEqual(['5cm', '8cm', '10cm', 'unknown']);
    expect(driverSizeOptions('CoaxialFL')).toEqual([]);
    expect(subsonicHint('WooferFL', '16cm')).toBe(48);
    expect(placementEffect('dash', 'WooferFL').biasOct).toBe(0);
    expect(placementTextKey('roof')).toBe('rtaSuite.placement.unknown');
  });

  it.each([
    ['SubFront', 'SUB FRONT L', -1],
    ['SubFront', 'SUB FRONT R', 1],
    ['SubRear', 'SUB REAR', 0],
    ['SubFront', 'Sub right', 1],
    ['SubMono', 'Subwoofer', 0],
    ['SubFR', 'anything', 1],
  ] as const)('side of %s "%s" is %i', (type, label, side) => {
    expect(subSide(type, label)).toBe(side);
  });
});

describe('planCrossovers', () => {
  it('crosses a front woofer and tweeter at the geometric mean of their overlap', () => {
    const { channels, characteristics } = system([
      ['WooferFL', 'WO FL', 40, 4000],
      ['TweeterFL', 'HT FL', 2000, 20000],
    ]);
    const plan = planCrossovers(channels, characteristics, {}, {}, {}, { t: tDe });
    expect(plan.transitions).toHaveLength(1);
    expect(plan.transitions[0]).toMatchObject({
      groupId: 'FL',
      lowChannel: 0,
      highChannel: 1,
      fc: 2828,
      slope: 24,
      filterType: 'LinkwitzRiley',
      warning: null,
    });
    expect(plan.speakerXover[0].lpf).toEqual({
      freq: 2828,
      slope: 24,
      filterType: 'LinkwitzRiley',
      q: 0.707,
      bypass: false,
    });
    expect(plan.speakerXover[1].hpf?.freq).toBe(2828);
    expect(plan.speakerXover[0].hpf?.freq).toBe(40);
  });

  it('lowers the crossover of a dash-mounted lower driver and says why, in either language', () => {
    const { channels, characteristics } = system([
      ['MidrangeFL', 'MT FL', 300, 9000],
      ['TweeterFL', 'HT FL', 3500, 20000],
    ]);
    const plan = planCrossovers(channels, characteristics, { 0: 'dash' }, {}, {}, { t: tDe });
    // upper edge 9000 lowered to 4000: √(3500·4000)·2^-0.4 ≈ 2836, above the tweeter minimum.
    expect(plan.transitions[0].fc).toBe(Math.round(Math.sqrt(3500 * 4000) * 2 ** -0.4));
    expect(plan.transitions[0].warning).toBe('Einbauort: fc abgesenkt');
    const english = planCrossovers(channels, characteristics, { 0: 'dash' }, {}, {}, { t: tEn });
    expect(english.transitions[0].warning).toBe('Mounting place: fc lowered');
  });

  it('warns about gaps, missing edges and the protection limit', () => {
    const { channels, characteristics } = system([
      ['WooferFL', 'WO FL', 40, 1000.4],
      ['MidrangeFL', 'MT FL', 1500.6, 6000],
      ['TweeterFL', 'HT FL', null, 20000],
    ]);
    const plan = planCrossovers(channels, characteristics, {}, {}, {}, { t: tDe });
    expect(plan.transitions.map((tr) => tr.warning)).toEqual([
      'Lücke zwischen WO FL (bis 1000 Hz) und MT FL (ab 1501 Hz)',
      'HT FL ohne klaren -6 dB Tiefpunkt — fc von MT FL übernommen',
    ]);
    expect(plan.transitions[0].fc).toBe(Math.round(Math.sqrt(1000.4 * 1500.6)));
    // midrange without an upper edge, tweeter without a lower one: the default below a tweeter.
    const none = system([
      ['MidrangeFL', 'MT FL', 300, null],
      ['TweeterFL', 'HT FL', null, 20000],
    ]);
    const fallback = planCrossovers(none.channels, none.characteristics, {}, {}, { 1: '20mm' }, { t: tDe });
    expect(fallback.transitions[0].fc).toBe(4000);
    expect(fallback.transitions[0].warning).toBe(
      'Beide Speaker ohne klaren Pass-Band — Default-fc verwendet · auf Speaker-Schutz-Grenze gesetzt (4000 Hz)',
    );
  });

  it('never gives a 10 cm rear woofer a high-pass below 80 Hz, and without subs starts each position at its low edge', () => {
    const { channels, characteristics } = system([
      ['WooferRL', 'WO RL', 50, 3000],
      ['WooferFL', 'WO FL', 45, 3000],
    ]);
    const plan = planCrossovers(channels, characteristics, {}, {}, { 0: '10cm' }, { t: tDe });
    expect(plan.speakerXover[0].hpf?.freq).toBe(80);
    expect(plan.speakerXover[1].hpf?.freq).toBe(45);
    expect(plan.speakerXover[0].lpf?.freq).toBe(3000);
  });

  it('couples left and right tweeters to one frequency', () => {
    // Planned 3,000 Hz on the left and 3,400 Hz on the right (different sizes keep the copied ranges apart).
    const { channels, characteristics } = system([
      ['MidrangeFL', 'MT FL', 200, 3000],
      ['TweeterFL', 'HT FL', 3000, 20000],
      ['MidrangeFR', 'MT FR', 200, 3000],
      ['TweeterFR', 'HT FR', 3000, 20000],
    ]);
    const plan = planCrossovers(channels, characteristics, {}, {}, { 1: '28mm', 3: '20mm' }, { t: tDe });
    // The right pair is clamped up to its 20 mm tweeter's 4,000 Hz: geometric mean of 3,000 and 4,000.
    const mean = Math.round(Math.sqrt(3000 * 4000));
    expect([1, 3].map((i) => plan.speakerXover[i].hpf?.freq)).toEqual([mean, mean]);
    expect([0, 2].map((i) => plan.speakerXover[i].lpf?.freq)).toEqual([mean, mean]);
    const left = plan.transitions.find((tr) => tr.groupId === 'FL')!;
    expect(left).toMatchObject({
      fc: mean,
      lrLinkedHz: mean,
      warningBase: null,
      benign: true,
      warning: `L/R gekoppelt auf ${mean} Hz`,
    });
    const right = plan.transitions.find((tr) => tr.groupId === 'FR')!;
    expect(right.warningBase).toBe('auf Speaker-Schutz-Grenze gesetzt (4000 Hz)');
    expect(right.warning).toBe(`auf Speaker-Schutz-Grenze gesetzt (4000 Hz) · L/R gekoppelt auf ${mean} Hz`);
  });

  it('ends tweeters planned at 3,000 and 3,400 Hz at 3,194 Hz on both sides', () => {
    const { channels, characteristics } = system([
      ['MidrangeFL', 'MT FL', 200, 2960],
      ['TweeterFL', 'HT FL', 2960, 20000],
      ['MidrangeFR', 'MT FR', 200, 2960],
      ['TweeterFR', 'HT FR', 2960, 20000],
    ]);
    // Left: 2,960 raised to the 25 mm tweeter's 3,000; right: an A-pillar midrange lifts it by 0.2 octave to 3,400.
    const plan = planCrossovers(channels, characteristics, { 2: 'apillar' }, {}, { 1: '25mm' }, { t: tEn });
    expect([1, 3].map((i) => plan.speakerXover[i].hpf?.freq)).toEqual([3194, 3194]);
    expect([0, 2].map((i) => plan.speakerXover[i].lpf?.freq)).toEqual([3194, 3194]);
    expect(plan.transitions.map((tr) => [tr.groupId, tr.fc, tr.lrLinkedHz])).toEqual([
      ['FL', 3194, 3194],
      ['FR', 3194, 3194],
    ]);
    expect(plan.transitions[0].warningBase).toBe('set to the speaker protection limit (3000 Hz)');
    expect(plan.transitions[1].warning).toBe('Mounting place: fc raised · L/R linked at 3194 Hz');
  });

  it('hands the subwoofer over to the lowest driver of each position and adds a subsonic filter for a ported box', () => {
    const { channels, characteristics } = system([
      ['WooferFL', 'WO FL', 50, 3000],
      ['WooferFR', 'WO FR', 50, 3000],
      ['SubFront', 'SUB FRONT L', 25, 90],
      ['SubFront', 'SUB FRONT R', 25, 90],
    ]);
    const plan = planCrossovers(
      channels,
      characteristics,
      {},
      { 2: 'ported', 3: 'sealed' },
      { 0: '16cm', 1: '16cm' },
      { t: tEn },
    );
    // woofer bounds [60, 60·2^(1/3) ≈ 75.6]: ceiling 75.6, floor 60, target √(90·50) ≈ 67 → 67.
    const lp = Math.round(Math.sqrt(90 * 50));
    expect(plan.speakerXover[2].lpf?.freq).toBe(lp);
    expect(plan.speakerXover[3].lpf?.freq).toBe(lp);
    expect(plan.speakerXover[0].hpf?.freq).toBe(lp);
    const handoffs = plan.transitions.filter((tr) => tr.subHandoff);
    expect(handoffs.map((tr) => [tr.groupId, tr.lowChannel, tr.highChannel, tr.fc, tr.benign])).toEqual([
      ['Sub-FL', 2, 0, lp, true],
      ['Sub-FR', 3, 1, lp, true],
    ]);
    expect(handoffs[0].warning).toBe(`Sub/Woofer handoff linked at ${lp} Hz`);
    // 16 cm front woofer: subsonic hint round(60 / 2^(1/3)) = 48 Hz, 24 dB Butterworth on the ported sub only.
    expect(plan.speakerXover[2].hpf).toEqual({
      freq: 48,
      slope: 24,
      filterType: 'Butterworth',
      q: 0.707,
      bypass: false,
    });
    expect(plan.speakerXover[3].hpf).toBeUndefined();
  });

  it('skips the subsonic filter when the sub low-pass is at or below its corner, and reports split handoff filters', () => {
    const { channels, characteristics } = system([
      ['WooferFL', 'WO FL', 30, 3000],
      ['SubFront', 'SUB', 20, 40],
      ['WooferRL', 'WO RL', 30, 3000],
    ]);
    const plan = planCrossovers(channels, characteristics, {}, { 1: 'ported' }, { 0: '16cm' }, { t: tEn });
    // ceiling 75.6; rear minimum 80 > ceiling: the rear woofer is unreachable; floor = 60; lp = 60.
    expect(plan.speakerXover[1].lpf?.freq).toBe(60);
    expect(plan.speakerXover[1].hpf?.freq).toBe(48);
    expect(plan.speakerXover[2].hpf?.freq).toBe(80);
    expect(plan.transitions.filter((tr) => tr.subHandoff).map((tr) => tr.groupId)).toEqual(['Sub-FL']);

    // Without a woofer size the corner comes from the sub's own -3 dB edge (ported: × 0.95), or there is none.
    const unsized = planCrossovers(channels, characteristics, {}, { 1: 'ported' }, {}, { t: tEn });
    expect(unsized.speakerXover[1].lpf?.freq).toBe(80);
    expect(unsized.speakerXover[1].hpf).toBeUndefined();
    const measured = planCrossovers(
      channels,
      { ...characteristics, 1: { usableRange: { lowHz: 20, highHz: 40 }, minus3dbRange: { lowHz: 30, highHz: 35 } } },
      {},
      { 1: 'freeair' },
      {},
      { t: tEn },
    );
    expect(measured.speakerXover[1].hpf).toEqual({
      freq: 27,
      slope: 12,
      filterType: 'Butterworth',
      q: 0.707,
      bypass: false,
    });
  });

  it('matches subwoofers to sides by the position suffix of the label', () => {
    const { channels, characteristics } = system([
      ['WooferFL', 'WO FL', 50, 3000],
      ['WooferFR', 'WO FR', 50, 3000],
      ['SubRear', 'SUB REAR L', 25, 90],
      ['SubFront', 'SUB FRONT R', 25, 90],
    ]);
    const plan = planCrossovers(channels, characteristics, {}, {}, {}, { t: tEn });
    const handoffs = plan.transitions.filter((tr) => tr.subHandoff);
    expect(handoffs.map((tr) => [tr.groupId, tr.lowLabel])).toEqual([
      ['Sub-FL', 'SUB REAR L'],
      ['Sub-FR', 'SUB FRONT R'],
    ]);
  });

  it('gives every sub an 80 Hz low-pass when no position has a driver, and protects unpaired tweeters', () => {
    const { channels, characteristics } = system([
      ['SubMono', 'SUB', 20, 120],
      ['TweeterRureri', 'HT C', 1800, 20000],
    ]);
    const plan = planCrossovers(channels, characteristics, {}, {}, {}, { t: tEn });
    expect(plan.speakerXover[0].lpf?.freq).not.toBeUndefined();
    expect(plan.speakerXover[1].hpf?.freq).toBe(2500);
    const only = system([['SubMono', 'SUB', 20, 120]]);
    expect(planCrossovers(only.channels, only.characteristics, {}, {}, {}, { t: tEn }).speakerXover[0].lpf?.freq).toBe(
      80,
    );
  });

  it('ignores channels without a usable range', () => {
    const plan = planCrossovers(
      { 0: { speakerType: 'WooferFL', speakerLabel: 'WO' }, 1: { speakerType: 'TweeterFL', speakerLabel: 'HT' } },
      { 0: { usableRange: { lowHz: 40, highHz: 4000 } }, 1: { minus3dbRange: { lowHz: 2000, highHz: 20000 } } },
      {},
      {},
      {},
      { t: tEn },
    );
    expect(plan.transitions).toEqual([]);
    expect(Object.keys(plan.speakerXover)).toEqual(['0']);
  });
});
