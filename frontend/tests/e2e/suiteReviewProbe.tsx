/**
 * The review screens of the guided run in a page of their own, for a walk in
 * Chromium: the timing analysis dialog (its analyses with the metric, method
 * and system-search lines, and its summary with the polarity check) and the
 * hub's stereo check after the L/R match, each on a solution of the kind the
 * solvers leave, and the run panels of `suiteRunPanels`, in the language the page address names (`?lang=de`). Served
 * by the development server only; never part of the product.
 */
import '@/styles/index.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { i18n, loadAllTextAreas } from '@/i18n';
import { generateLogGrid } from '@/measurement';
import { TimingAnalysisDialog } from '@/measurement/dialogs/TimingAnalysisDialog';
import { StereoCheckPanel } from '@/pages/rta/hub/StagePanels';
import { lrMatchReview } from '@/pages/rta/hub/lrMatchView';
import { RunPanelsProbe } from './suiteRunPanels';

const GRID = generateLogGrid(20, 20000, undefined, 12);
const take = (offset: number, tilt: number) => ({
  freq: GRID,
  magnitude: GRID.map((f) => offset - tilt * Math.log2(f / 1000) + 1.5 * Math.sin(Math.log2(f) * 2)),
});

const speakers = {
  0: { label: 'Tieftöner L', speakerType: 'WooferFL' },
  1: { label: 'Hochtöner L', speakerType: 'TweeterFL' },
  2: { label: 'Tieftöner R', speakerType: 'WooferFR' },
  3: { label: 'Hochtöner R', speakerType: 'TweeterFR' },
};

const curves = () => {
  const f = generateLogGrid(800, 6000, undefined, 24);
  const low = f.map((x) => -6 - 12 * Math.max(0, Math.log2(x / 2500)));
  const high = f.map((x) => -6 - 12 * Math.max(0, Math.log2(2500 / x)));
  const sum = low.map((l, i) => 20 * Math.log10(10 ** (l / 20) + 10 ** (high[i] / 20)));
  return {
    frequencyHz: f,
    lowMagnitudeDb: low,
    highMagnitudeDb: high,
    rawSumDb: sum.map((v) => v - 4),
    selectedSumDb: sum,
    coherentCeilingDb: sum.map((v) => v + 0.5),
    rawPhaseDifferenceDeg: f.map((x) => 120 - 40 * Math.log2(x / 2500)),
    selectedPhaseDifferenceDeg: f.map((x) => 10 * Math.log2(x / 2500)),
  };
};

const analysis = (id: string, low: number, high: number) => ({
  transitionId: id,
  lowChannelIndex: low,
  highChannelIndex: high,
  lpf: { freq: 2500, slope: 24, filterType: 'LinkwitzRiley' },
  hpf: { freq: 2500, slope: 24, filterType: 'LinkwitzRiley' },
  delayCorrectionMs: 0.1354,
  polarityToggle: true,
  overlapHz: [1800.4, 3400.6],
  measuredSupportHz: [60.2, 16000.7],
  rawMetrics: { summedMagnitude: { meanDeficitDb: 4.256 } },
  score: {
    value: 81.4,
    phaseAgreement: { meanAbsDeg: 21.44, p90AbsDeg: 47.06 },
    summedMagnitude: { meanDeficitDb: 0.512, worstDeficitDb: 2.345, worstHz: 2511.6 },
    levelBalance: { medianDb: 1.04, p90Db: 2.5 },
    subtractionProof: { depthDb: 18.26, nullHz: 2399.5, verdict: 'confirmed' },
    polarityMarginDb: 3.1,
    strategyComparison: {
      phasePrimary: { delayMs: 0.2, polarityToggle: true },
      impulsePrimary: { delayMs: 0.125, polarityToggle: true, rawDelayMs: 0.5, phasePlausible: true },
    },
  },
  curves: curves(),
});

const frontPolarity = {
  confidenceMarginDb: 3,
  handoffs: [
    {
      transitionId: '0:1',
      lowChannelIndex: 0,
      highChannelIndex: 1,
      handoffHz: 2512.4,
      overlapHz: [1800.2, 3400.8],
      relativePolarityInverted: true,
      toggleLowFromImpulse: false,
      polarityMarginDb: 4.234,
      normalScoreDb: -4.26,
      invertedScoreDb: -8.5,
    },
  ],
};

const analysesSolution = {
  ok: true,
  channels: [{ channelIndex: 0, delayMs: 1 }],
  diagnostics: {
    frontPolarity,
    explanation: { transitionAnalyses: [analysis('0:1', 0, 1), analysis('2:3', 2, 3)] },
    symmetry: { mode: 'mirror' },
    completeCandidateSearch: {
      planLimit: 1200,
      evaluatedPlanCount: 1500,
      selectedPlanIndex: 2,
      recoveredFromLocalBest: false,
      failures: [{ planIndex: 0, reason: 'delay-search-at-limit', transitionId: '0:1' }],
    },
    globalArrivalTiming: { applied: true, components: 3, reason: 'referenced-ir-components' },
  },
};

const summarySolution = {
  ok: true,
  channels: [
    { channelIndex: 0, delayMs: 1.0417, arrivalMs: 3.2104 },
    { channelIndex: 1, delayMs: 0.5208, arrivalMs: 2.7 },
    { channelIndex: 2, delayMs: 0.9375, arrivalMs: 3.25 },
    { channelIndex: 3, delayMs: 0.4167, arrivalMs: 2.75, polarityInverted: true },
  ],
  diagnostics: { frontPolarity, pipelineStages: ['impulse', 'polarity-check'] },
};

const polarityCheck = {
  plan: {
    handoffs: [
      { handoffId: 'h-left', label: 'Tieftöner → Hochtöner L', cornerHz: 2512.4, side: 'left' },
      { handoffId: 'h-right', label: 'Tieftöner → Hochtöner R', cornerHz: 2512.4, side: 'right' },
    ],
  },
  result: {
    marginDb: 3,
    changedChannelIndexes: [3],
    handoffs: [
      { handoffId: 'h-left', normalDb: -6.04, invertedDb: -1.2, deltaDb: 4.84, applied: 'keep', unifiedBy: 'measured' },
      { handoffId: 'h-right', normalDb: null, invertedDb: null, deltaDb: null, applied: 'flip', unifiedBy: 'mirror' },
    ],
  },
};

const lrMatch = {
  preview: {
    solutionId: 'lr-match-probe',
    channels: {},
    diagnostics: {
      analysis: {
        ok: true,
        targetCurveId: 'flat',
        band: { minHz: 60, maxHz: 12000 },
        metrics: {
          leftCorrectionRmsDb: 1.04,
          rightCorrectionRmsDb: 1.26,
          stereoMismatchRmsDb: 2.04,
          strongestOpposition: { hz: 1999.6, leftDb: -1.5, rightDb: 2.25, spreadDb: 3.75 },
          maximumBoostDb: 6,
          maximumCutDb: 12,
        },
      },
    },
  },
  records: { left: take(81, 1.5), right: take(79, 2) },
};

function Probe({ view }: { view: string }) {
  const [open, setOpen] = useState(true);
  if (view === 'run-panels') return <RunPanelsProbe />;
  if (view === 'stereo') {
    const review = lrMatchReview(lrMatch, [])!;
    return <StereoCheckPanel stereo={review.stereo!} />;
  }
  return (
    <TimingAnalysisDialog
      open={open}
      onClose={() => setOpen(false)}
      solution={view === 'summary' ? summarySolution : analysesSolution}
      speakers={speakers}
      polarityCheck={view === 'summary' ? polarityCheck : null}
      trace={[{ id: 's1', percent: 100, stage: 'complete', label: 'LR 24', outcome: 'accepted', minimumScore: 65 }]}
    />
  );
}

const query = new URLSearchParams(location.search);
const language = query.get('lang') === 'de' ? 'de' : 'en';
localStorage.setItem('zuno-language', language);
void i18n
  .changeLanguage(language)
  .then(() => loadAllTextAreas())
  .then(() => {
    document.documentElement.lang = language;
    createRoot(document.getElementById('root')!).render(<Probe view={query.get('view') ?? 'analyses'} />);
  });
