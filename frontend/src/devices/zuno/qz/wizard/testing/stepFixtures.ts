/** Fixtures of the measurement step tests: the shell's props with recorded calls, and a head unit's pink-noise spectrum. */
import type { ChannelSpectrum } from '@/measurement';
import { emptyWizardConfig, type WizardConfig } from '../steps';
import type { StepProps } from '../ui/stepContext';

/** The step's props as the shell passes them; NEXT, BACK, lock and SKIP calls are recorded. */
export function stepProps(config: Partial<WizardConfig>) {
  const calls = { next: [] as boolean[], back: [] as boolean[], locked: [] as boolean[], skipped: 0 };
  let current: WizardConfig = {
    ...emptyWizardConfig(),
    inputLabels: ['FullRangeL', 'FullRangeR', 'SubL', 'NotConnected'],
    ...config,
  };
  const noop = () => undefined;
  const props = {
    get config() {
      return current;
    },
    update: (patch: Partial<WizardConfig>) => void (current = { ...current, ...patch }),
    onNext: noop,
    onBack: noop,
    onSkip: () => void calls.skipped++,
    onSkipStage: noop,
    setCanGoNext: (v: boolean) => void calls.next.push(v),
    setNextAction: noop,
    setBackAction: noop,
    setShowBack: (v: boolean) => void calls.back.push(v),
    setTitle: noop,
    setMeasurementLocked: (v: boolean) => void calls.locked.push(v),
  } as unknown as StepProps;
  return { props, calls, config: () => current };
}

/** Pink noise through a head unit band-limited to 50 Hz..14 kHz, with a bump of `bumpDb` at 2 kHz. */
export function headUnitSpectrum(bumpDb = 5): ChannelSpectrum {
  const frequencies = Array.from({ length: 4097 }, (_, i) => (i * 24000) / 4096);
  return {
    frequencies,
    magnitudeDb: frequencies.map((f) =>
      f <= 0
        ? -100
        : -10 * Math.log10(f / 1000) -
          40 -
          10 * Math.log10(1 + (50 / f) ** 8) -
          10 * Math.log10(1 + (f / 14000) ** 8) +
          bumpDb * Math.exp(-((Math.log2(f / 2000) / 0.4) ** 2)),
    ),
    referenceKind: 'analytic-pink',
    spectrumDomain: undefined,
    frameCount: 40,
    stabilityDb: 0.05,
    maxRmsDb: -18,
    clipped: false,
    elapsedMs: 5000,
  };
}
