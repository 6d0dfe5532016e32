// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { TimingAnalysisDialog } from './TimingAnalysisDialog';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const freqs = [100, 200, 400];
const analysis = (id: string, low: number, high: number, score: number) => ({
  transitionId: id,
  lowChannelIndex: low,
  highChannelIndex: high,
  lpf: { freq: 2500, slope: 24, filterType: 'LinkwitzRiley' },
  hpf: { freq: 79.6, slope: 24, filterType: 'LinkwitzRiley' },
  delayCorrectionMs: 0.1234,
  polarityToggle: true,
  overlapHz: [1800.4, 3200.6],
  score: { value: score },
  curves: { frequencyHz: freqs, lowMagnitudeDb: [-3, -6, -9], highMagnitudeDb: [-9, -6, -3], selectedSumDb: [0, 0, 0] },
});
const speakers = { 0: { label: 'Woofer L' }, 1: { label: 'Tweeter L' }, 2: { label: 'Mid L' } };

describe('timing analysis dialog', () => {
  it('explains each transition: tabs with quality, hardware targets, a stopped search and the footer', () => {
    let closed = 0;
    render(
      <TimingAnalysisDialog
        open
        onClose={() => (closed += 1)}
        solution={{
          ok: false,
          channels: [{}],
          diagnostics: {
            explanation: { transitionAnalyses: [analysis('0:2', 0, 2, 71.6), analysis('2:1', 2, 1, 88)] },
          },
        }}
        speakers={speakers}
        trace={[{ id: 's1', percent: 40, stage: 'plan', label: 'LR 24', outcome: 'rejected', minimumScore: 65 }]}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'Crossover & phase · full solver explanation' })).toBeTruthy();
    expect(screen.getAllByText('Search stopped before a complete solution').length).toBeGreaterThan(0);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      'Woofer L → Mid L · 72 %',
      'Mid L → Tweeter L · 88 %',
    ]);
    const facts = screen.getByTestId('timing-analyses').textContent!;
    expect(facts).toContain('LP 2,500 Hz · 24 dB/oct LR');
    expect(facts).toContain('HP 80 Hz · 24 dB/oct LR');
    expect(facts).toContain('0.123 ms');
    expect(facts).toContain('180° flipped');
    expect(facts).toContain('1,800–3,201 Hz');
    expect(screen.getByTestId('timing-live').querySelector('[data-warning="true"]')!.textContent).toContain(
      'Gate 65 %',
    );
    fireEvent.click(screen.getAllByRole('tab')[1]);
    expect(screen.getAllByRole('tab')[1].getAttribute('aria-selected')).toBe('true');
    fireEvent.click(screen.getByTestId('timing-modal-close'));
    expect(closed).toBe(1);
  });

  it.each([
    ['invalid-speaker-topology', 'Reason: speaker positions or ways are not configured uniquely'],
    ['no-such-code', 'Reason: Phase/crossover solution blocked: no-such-code'],
    [undefined, 'Reason: no reason reported'],
  ])('tells why a search stopped (reason %s)', (reason, text) => {
    render(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        solution={{
          ok: false,
          reason,
          channels: [{}],
          diagnostics: { explanation: { transitionAnalyses: [analysis('0:2', 0, 2, 50)] } },
        }}
        speakers={speakers}
      />,
    );
    expect(screen.getByRole('alert').textContent).toBe(`Search stopped before a complete solution${text}`);
  });

  it('summarises a solution without analyses, lists the impulse peaks before a solve, and waits while solving', async () => {
    const { rerender } = render(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        solution={{ channels: [{ channelIndex: 0, delayMs: 1.5, polarityInverted: true }] }}
        speakers={speakers}
        resumeAutomatic
      />,
    );
    expect(screen.getByTestId('timing-summary').textContent).toContain('Woofer L: 1.500 ms · 180°');
    expect(screen.getByTestId('timing-summary').textContent).toContain('Polarity gate 2.4 dB');
    expect(screen.getByTestId('timing-modal-close').textContent).toBe('Got it · keep going');
    rerender(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        timingCaptures={{ 'out-1': { record: { id: 'r1', channelIndex: 0, speakerLabel: 'Woofer L' } } }}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'Impulse analysis · direct peaks' })).toBeTruthy();
    expect(screen.getByTestId('timing-peaks').textContent).toContain('Woofer L · reference');
    rerender(
      <TimingAnalysisDialog open onClose={() => undefined} solving progress={{ percent: 30, label: 'Plan 2' }} />,
    );
    expect(screen.getByTestId('timing-waiting').textContent).toContain('The first complete solution is being built');
    expect((screen.getByTestId('timing-modal-close') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('timing-modal-close').textContent).toBe('Berechnung läuft …');
  });
});

describe('timing analysis of mirrored transitions', () => {
  const withScore = (id: string, low: number, high: number, extra: object) => ({
    ...analysis(id, low, high, 80),
    measuredSupportHz: [1500.2, 4100.7],
    rawMetrics: { summedMagnitude: { meanDeficitDb: 4.256 } },
    score: {
      value: 80,
      phaseAgreement: { meanAbsDeg: 21.44, p90AbsDeg: 47.06 },
      summedMagnitude: { meanDeficitDb: 0.512, worstDeficitDb: 2.345, worstHz: 2511.6 },
      levelBalance: { medianDb: 1.04 },
      subtractionProof: { depthDb: 18.26, nullHz: 2399.5, verdict: 'clear' },
      polarityMarginDb: 3.1,
      spatialCompromise: {
        positions: [
          { positionId: 'driver', value: 84, meanDeficitDb: 0.5, p90AbsPhaseDeg: 30.04, additionAdvantageDb: 6.2 },
          { positionId: 'passenger', value: 71.6, meanDeficitDb: 1.234, p90AbsPhaseDeg: 52, additionAdvantageDb: 4 },
          { positionId: 'rear', value: 80, meanDeficitDb: 0.8, p90AbsPhaseDeg: 41, additionAdvantageDb: 5 },
        ],
      },
      ...extra,
    },
  });
  const mirrored = {
    0: { label: 'Woofer L', speakerType: 'WooferFL' },
    1: { label: 'Tweeter L', speakerType: 'TweeterFL' },
    2: { label: 'Woofer R', speakerType: 'WooferFR' },
    3: { label: 'Tweeter R', speakerType: 'TweeterFR' },
  };
  const solution = {
    channels: [{}],
    diagnostics: {
      explanation: {
        transitionAnalyses: [
          withScore('0:1', 0, 1, {
            strategyComparison: {
              selected: 'impulse-primary',
              phasePrimary: { delayMs: 0.2, polarityToggle: false },
              impulsePrimary: {
                delayMs: 0.125,
                polarityToggle: true,
                p90AbsPhaseDeg: 131.2,
                phasePlausible: false,
                rawDelayMs: 0.5,
                filterDelayCorrectionMs: -0.375,
              },
            },
          }),
          withScore('2:3', 2, 3, { strategyComparison: { phasePrimary: { delayMs: 0.3 }, impulsePrimary: null } }),
        ],
      },
    },
  };

  it('shows both sides, compares the methods and gives the reasons; German too', async () => {
    render(<TimingAnalysisDialog open onClose={() => undefined} solution={solution} speakers={mirrored} />);
    expect(screen.getByTestId('timing-side-left').textContent).toContain('Woofer L → Tweeter L: 0.123 ms · 180°');
    expect(screen.getByTestId('timing-side-right').textContent).toContain('Quality 80 % · P90 phase 47°');
    const methods = () => screen.getByTestId('timing-methods').textContent!;
    expect(methods()).toContain('0.125 ms · 180°');
    expect(methods()).toContain('P90 phase 131.2° (conflicting) · peak spacing 0.500 ms');
    const findings = screen.getByTestId('timing-findings').textContent!;
    expect(findings).toContain('Chosen delay0.123 ms');
    expect(findings).toContain('Inversion proof18.3 dB (clear)');
    const why = screen.getByTestId('timing-why').textContent!;
    expect(why).toContain('from 1,500 to 4,101 Hz; they overlap from 1,800 to 3,201 Hz');
    expect(why).toContain('falls from 4.26 dB as measured to 0.51 dB');
    expect(why).toContain('The result holds over 3 listening positions.');
    expect([...screen.getByTestId('timing-metrics').querySelectorAll('li')].map((li) => li.textContent)).toEqual([
      'Mean deficit 0.51 dB',
      'Worst point 2.35 dB at 2,512 Hz',
      'Phase mean 21.4° · P90 47.1° (smaller is better)',
      'Level balance median 1.0 dB · P90 0.0 dB',
      'Inversion null 18.3 dB at 2,400 Hz',
      'Polarity margin 3.10 dB Chosen direction is clearer',
    ]);
    expect(screen.getByTestId('timing-strategy-impulse').textContent).toBe(
      'Impulse result: 0.125 ms · 180°P90 phase 131.2° (conflicting) · peak spacing 0.500 ms with filter delay correction -0.375 ms',
    );
    expect(screen.getByTestId('timing-strategy-phase').textContent).toBe('Phase result: 0.200 ms · 0°P90 47.1°');
    expect([...screen.getByTestId('timing-positions').querySelectorAll('li')].map((li) => li.textContent)).toEqual([
      'driver: score 84 % · deficit 0.50 dB · P90 30.0° · addition 6.20 dB',
      'passenger: score 72 % · deficit 1.23 dB · P90 52.0° · addition 4.00 dB · Weakest position',
      'rear: score 80 % · deficit 0.80 dB · P90 41.0° · addition 5.00 dB',
    ]);
    fireEvent.click(screen.getByTestId('timing-side-right'));
    expect(screen.getByRole('tab', { selected: true }).textContent).toContain('Woofer R → Tweeter R');
    expect(methods()).toContain('not reliable');
    expect(methods()).toContain('No safe direct peak');
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('timing-why').textContent).toContain('über 3 Hörpositionen');
    expect(screen.getByTestId('timing-methods').textContent).toContain('nicht verlässlich');
  });
});

describe('timing analysis: polarity, system search, summary details and the peak list', () => {
  const frontPolarity = {
    confidenceMarginDb: 3,
    handoffs: [
      {
        transitionId: 'h1',
        lowChannelIndex: 0,
        highChannelIndex: 1,
        handoffHz: 2512.4,
        overlapHz: [1800.2, 3400.8],
        relativePolarityInverted: true,
        toggleLowFromImpulse: false,
        polarityMarginDb: 1.234,
        normalScoreDb: -4.26,
        invertedScoreDb: -3.03,
      },
      {
        transitionId: 'h2',
        lowChannelIndex: 2,
        highChannelIndex: 3,
        handoffHz: 80,
        relativePolarityInverted: false,
        toggleLowFromImpulse: true,
        polarityMarginDb: 5,
        normalScoreDb: -9,
        invertedScoreDb: -4,
        unifiedFromMirror: { strongMarginDb: 5 },
      },
    ],
    skipped: [{ transitionId: 'h3', reason: 'no-overlap' }],
  };

  it('explains a handoff below the gate, the system search and its rejected plans', () => {
    render(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        speakers={speakers}
        solution={{
          channels: [{}],
          diagnostics: {
            frontPolarity,
            explanation: { transitionAnalyses: [analysis('h1', 0, 1, 80)] },
            completeCandidateSearch: {
              planLimit: 12,
              evaluatedPlanCount: 4,
              selectedPlanIndex: 2,
              recoveredFromLocalBest: true,
              failures: [{ planIndex: 0, reason: 'delay-search-at-limit', transitionId: 'h1' }],
            },
            globalArrivalTiming: { mode: 'single-phase-component', components: 1 },
          },
        }}
      />,
    );
    const polarity = screen.getByTestId('timing-polarity').textContent!;
    expect(polarity).toContain('The direct impulses point opposite ways.');
    expect(polarity).toContain('Sum over 1,800–3,401 Hz: as measured -4.3 dB, inverted -3.0 dB.');
    expect(polarity).toContain(
      'The sum’s lead of 1.23 dB stays below the threshold of 3.0 dB, so the impulse finding stands.',
    );
    expect(polarity).toContain('Mirror not needed');
    const search = screen.getByTestId('timing-search').textContent!;
    expect(screen.getByTestId('timing-search-plans').textContent).toBe('Plans evaluated: 4 · Plan limit 12');
    expect(screen.getByTestId('timing-search-selected').textContent).toBe(
      'Selected plan: #3 · recovered from the local best',
    );
    expect(screen.getByTestId('timing-search-facts').textContent).toBe(
      'Stereo symmetryoffBasismeasured complex responsesSum referencecoherent ceiling',
    );
    expect(search).toContain('Global arrival timing not needed');
    expect(search).toContain('Rejected plans (1)');
    expect(search).toContain('Plan 1:');
  });

  it('details the summary: channel origins, handoffs with tabs, refinements and sub attachments', () => {
    render(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        speakers={{ ...speakers, 3: { label: 'Sub' } }}
        solution={{
          channels: [
            { channelIndex: 0, delayMs: 1, arrivalMs: 3.2104 },
            { channelIndex: 1, delayMs: 0, estimate: { confidence: 'low' } },
            { channelIndex: 2, delayMs: 0.5, directPeakReliable: false },
            { channelIndex: 3, delayMs: 2, speakerType: 'SubFront' },
          ],
          diagnostics: {
            pipelineStages: ['impulse', 'sub-phase'],
            frontPolarity,
            frontDelayRefinement: {
              refinements: [
                {
                  channelIndex: 1,
                  transitionId: 'h1',
                  handoffHz: 2500,
                  accepted: true,
                  deltaMs: 0.0625,
                  netGainDb: 0.81,
                },
                { channelIndex: 2, transitionId: 'h2', handoffHz: 80, accepted: false, deltaMs: 0 },
              ],
            },
            subPhaseAttachments: [
              {
                subChannelIndex: 3,
                wooferChannelIndex: 0,
                relationMs: 4.5,
                frontWaitMs: 1,
                subDelayMs: 0,
                marginDb: 2.44,
                overlapHz: [40, 90],
              },
            ],
          },
        }}
      />,
    );
    const channels = screen.getByTestId('timing-summary-channels').textContent!;
    expect(channels).toContain('Woofer L: 1.000 ms · 0° (impulse arrival 3.210 ms)');
    expect(channels).toContain('estimated from the handoff phase (uncertain — please check)');
    expect(channels).toContain('(no direct impulse peak)');
    expect(channels).toContain('(sub: set by phase overlap)');
    expect(screen.getByTestId('timing-summary').textContent).toContain('From: Impulse delay → ');
    expect(screen.getByTestId('timing-summary-handoff').textContent).toContain(
      'below the threshold — the impulse finding stands',
    );
    fireEvent.click(screen.getByRole('tab', { name: 'h2' }));
    expect(screen.getByTestId('timing-summary-handoff').textContent).toContain('from the mirrored side');
    expect(screen.getByTestId('timing-polarity').textContent).toContain(
      'polarity is turned against the impulse finding',
    );
    fireEvent.click(screen.getByRole('tab', { name: 'h3' }));
    expect(screen.getByTestId('timing-polarity').textContent).toContain('Not checked:');
    const refinements = screen.getByTestId('timing-summary-refinements').textContent!;
    expect(refinements).toContain('+0.063 ms · moved · net 0.81 dB');
    expect(refinements).toContain('±0.000 ms · kept');
    expect(screen.getByTestId('timing-summary-subs').textContent).toContain('Sub → Woofer L: 4.500 ms');
    expect(screen.getByTestId('timing-summary-subs').textContent).toContain('margin +2.4 dB · overlap 40–90 Hz');
  });

  it.each([
    {
      lang: 'en',
      skipped: /^h3: not checked \(.+\)$/,
      note: 'The subwoofer was attached again after the front changed.',
    },
    {
      lang: 'de',
      skipped: /^h3: nicht geprüft \(.+\)$/,
      note: 'Der Subwoofer wurde nach der Änderung der Front neu angebunden.',
    },
  ])('names a skipped handoff and a sub attached again in the summary ($lang)', async ({ lang, skipped, note }) => {
    await act(async () => void (await i18n.changeLanguage(lang)));
    const solution = (reattached: boolean) => ({
      channels: [
        { channelIndex: 0, delayMs: 1 },
        { channelIndex: 3, delayMs: 2, speakerType: 'SubFront' },
      ],
      diagnostics: {
        frontPolarity,
        polarityRefinement: { subReattachment: { applied: reattached } },
        subPhaseAttachments: [{ subChannelIndex: 3, wooferChannelIndex: 0, relationMs: 4.5 }],
      },
    });
    const view = render(
      <TimingAnalysisDialog open onClose={() => undefined} speakers={speakers} solution={solution(true)} />,
    );
    expect(screen.getByTestId('timing-summary-reattached').textContent).toBe(note);
    fireEvent.click(screen.getByRole('tab', { name: 'h3' }));
    expect(screen.getByTestId('timing-summary-handoff').textContent).toMatch(skipped);
    view.rerender(
      <TimingAnalysisDialog open onClose={() => undefined} speakers={speakers} solution={solution(false)} />,
    );
    expect(screen.queryByTestId('timing-summary-reattached')).toBeNull();
  });

  it('lets a peak be corrected in the peak list before a solve, and locks it once written', () => {
    const impulse = Array.from({ length: 2000 }, (_, i) => (i === 480 ? 1 : 0));
    const captures = {
      'out-1': { record: { id: 'r1', channelIndex: 0, speakerLabel: 'Woofer L', sampleRate: 48000, impulse } },
    };
    const overrides: [string, number | null][] = [];
    const analyse = () => ({
      sampleRate: 48000,
      peakSample: 480,
      arrivalMs: 10,
      automaticPeakValue: 1,
      referencePeakSample: 0,
      polaritySign: 1,
      manualPeakApplied: false,
    });
    const view = render(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        timingCaptures={captures}
        analyseImpulse={analyse}
        onPeakOverride={(id, s) => overrides.push([id, s])}
      />,
    );
    expect(screen.getByTestId('impulse-row-r1').textContent).toContain('Woofer L · reference');
    expect(screen.queryByText('Write delay')).toBeNull();
    expect((screen.getByTestId('impulse-edit') as HTMLInputElement).disabled).toBe(false);
    view.rerender(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        solution={{ channels: [{ channelIndex: 0, delayMs: 0 }] }}
        timingCaptures={captures}
        analyseImpulse={analyse}
        timingWritten
        onPeakOverride={(id, s) => overrides.push([id, s])}
      />,
    );
    expect(screen.getByText('Written — the peaks are locked.')).toBeTruthy();
    expect((screen.getByTestId('impulse-edit') as HTMLInputElement).disabled).toBe(true);
  });
});

describe('timing analysis: metric, strategy and system lines, and the polarity check', () => {
  const scored = (extra: object) => ({
    ...analysis('0:1', 0, 1, 70),
    score: {
      value: 70,
      summedMagnitude: { meanDeficitDb: 1.5, worstDeficitDb: 4.125, worstHz: 1999.6 },
      polarityMarginDb: 0.8,
      polarityLowConfidence: true,
      subtractionProof: { depthDb: 12.5, nullHz: 2400, verdict: 'confirmed' },
      strategyComparison: {
        phasePrimary: { delayMs: 0.25, polarityToggle: true },
        impulsePrimary: { delayMs: 0.5, polarityToggle: false, rawDelayMs: 0.75, phasePlausible: true },
      },
      ...extra,
    },
  });
  const solution = {
    channels: [{}],
    diagnostics: {
      explanation: { transitionAnalyses: [scored({})] },
      symmetry: { mode: 'mirror' },
      completeCandidateSearch: { planLimit: 1200, evaluatedPlanCount: 1500, selectedPlanIndex: 0 },
      globalArrivalTiming: { applied: true, components: 3, reason: 'referenced-ir-components' },
    },
  };

  it.each([
    {
      lang: 'en',
      plans: 'Plans evaluated: 1,500 · Plan limit 1,200',
      selected: 'Selected plan: the base plan · local best kept',
      facts: 'Stereo symmetryactiveBasismeasured complex responsesSum referencecoherent ceiling',
      global: 'Global arrival timing applied (3 components · loopback-referenced impulses of all components)',
      margin: 'Polarity margin 0.80 dB Low confidence — arrival time taken into account',
      worst: 'Worst point 4.13 dB at 2,000 Hz',
      impulse: 'Impulse result: 0.500 ms · 0°Peak spacing 0.750 ms · plausible',
      verdict: '12.5 dB (confirmed)',
    },
    {
      lang: 'de',
      plans: 'Geprüfte Pläne: 1.500 · Plan-Grenze 1.200',
      selected: 'Gewählter Plan: der Grundplan · lokales Optimum behalten',
      facts: 'Stereo-SymmetrieaktivGrundlagegemessene komplexe AntwortenSummenbezugkohärente Obergrenze',
      global: /^Globale Eintreffzeit angewandt \(3 Komponenten · .+\)$/,
      margin: 'Polaritätsabstand 0,80 dB Geringe Sicherheit – Ankunftszeit berücksichtigt',
      worst: 'Schlechtester Punkt 4,13 dB bei 2.000 Hz',
      impulse: /^Impulsergebnis: 0,500 ms · 0°Spitzenabstand 0,750 ms · plausibel$/,
      verdict: '12,5 dB (bestätigt)',
    },
  ])('words each line on its own, in the page language ($lang)', async (c) => {
    await act(async () => void (await i18n.changeLanguage(c.lang)));
    render(<TimingAnalysisDialog open onClose={() => undefined} solution={solution} speakers={speakers} />);
    expect(screen.getByTestId('timing-search-plans').textContent).toBe(c.plans);
    expect(screen.getByTestId('timing-search-selected').textContent).toBe(c.selected);
    expect(screen.getByTestId('timing-search-facts').textContent).toBe(c.facts);
    expect(screen.getByTestId('timing-search-global').textContent).toMatch(c.global);
    expect(screen.getByTestId('timing-metric-margin').textContent).toBe(c.margin);
    expect([...screen.getByTestId('timing-metrics').querySelectorAll('li')].map((li) => li.textContent)).toContain(
      c.worst,
    );
    expect(screen.getByTestId('timing-strategy-impulse').textContent).toMatch(c.impulse);
    // the inversion proof's verdict is a solver code, shown in the page's language
    expect(screen.getByTestId('timing-findings').textContent).toContain(c.verdict);
    expect(screen.getByTestId('timing-why').textContent).toContain(c.verdict.replace(/^[\d.,]+ dB /, ''));
  });

  const check = {
    plan: {
      handoffs: [
        { handoffId: 'h1', label: 'Woofer → Tweeter L', cornerHz: 2512.4, side: 'left' },
        { handoffId: 'h2', label: 'Woofer → Tweeter R', cornerHz: 2512.4, side: 'right' },
      ],
    },
    result: {
      marginDb: 3,
      changedChannelIndexes: [1],
      handoffs: [
        { handoffId: 'h1', normalDb: -6.04, invertedDb: -1.2, deltaDb: 4.84, applied: 'flip', unifiedBy: 'measured' },
        { handoffId: 'h2', normalDb: null, invertedDb: null, deltaDb: null, applied: 'flip', unifiedBy: 'mirror' },
      ],
    },
  };
  const summarySolution = (diagnostics: object) => ({ channels: [{ channelIndex: 0, delayMs: 1 }], diagnostics });

  it('lists the polarity check per handoff with its gate, from the run or from the solution', async () => {
    const view = render(
      <TimingAnalysisDialog open onClose={() => undefined} solution={summarySolution({})} polarityCheck={check} />,
    );
    const rows = () => [...screen.getByTestId('timing-summary-check').querySelectorAll('li')].map((l) => l.textContent);
    expect(rows()).toEqual([
      'Woofer → Tweeter L · 2,512 Hz: invert · left · +4.8 dB',
      'Woofer → Tweeter R · 2,512 Hz: invert · right · – · from the mirrored side',
    ]);
    expect(screen.getByText('Polarity check')).toBeTruthy();
    expect(screen.getByTestId('timing-summary-check-gate').textContent).toBe('Polarity gate 3.0 dB');
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(rows()[0]).toBe('Woofer → Tweeter L · 2.512 Hz: invertieren · links · +4,8 dB');
    await act(async () => void (await i18n.changeLanguage('en')));
    // a solution refined by the check outside a run carries it in its diagnostics; without a margin the gate is 2.4 dB
    view.rerender(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        solution={summarySolution({
          polarityCheck: { handoffs: [{ handoffId: 'h9', deltaDb: -0.3, applied: 'keep' }] },
        })}
      />,
    );
    expect(rows()).toEqual(['h9: keep · −0.3 dB']);
    expect(screen.getByTestId('timing-summary-check-gate').textContent).toBe('Polarity gate 2.4 dB');
    view.rerender(<TimingAnalysisDialog open onClose={() => undefined} solution={summarySolution({})} />);
    expect(screen.queryByTestId('timing-summary-check')).toBeNull();
  });
});
