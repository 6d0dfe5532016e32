/**
 * The panels of a guided run that show its state without a capture: the
 * start check with the head-unit guide, the timing panel on a previewed
 * solution, the StageFocus card and the completion card of a finished run,
 * each on a run driven through its events. Part of the review probe page.
 */
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';
import {
  CHANNELS,
  eqSnapshot,
  newRun,
  runToTimingReady,
  runToVerifying,
  timingSolution,
} from '@/measurement/spine/runFixtures';
import { SetupPanel } from '@/pages/rta/hub/SetupPanel';
import { StageFocusCard, TimingPanel } from '@/pages/rta/hub/TimingPanels';
import { CompletionPanel } from '@/pages/rta/hub/CompletionPanel';

const labels: Record<number, string> = { 0: 'Tieftöner L', 1: 'Tieftöner R', 2: 'Subwoofer' };
const outputLabel = (output: number) => labels[output] ?? null;

const transitions = [
  { transitionId: 't1', lowChannelIndex: 2, highChannelIndex: 0, passed: true, score: { value: 58.35 } },
  { transitionId: 't2', lowChannelIndex: 0, highChannelIndex: 1, passed: true, score: { value: 77.5 } },
];

function timingRun(): MeasurementRun {
  const d = runToTimingReady();
  const base = timingSolution(d.run, [1.234, 0.5, 3.5]);
  d.send('timing-solution-previewed', {
    solution: {
      ...base,
      channels: (base.channels as Obj[]).map((c, i) => (i === 2 ? { ...c, polarityInverted: true } : c)),
      transitions,
      diagnostics: {
        ...(base.diagnostics as Obj),
        qualityGate: { requestedMinimumScore: 65, acceptedMinimumScore: 55 },
      },
    },
  });
  return d.run;
}

function finishedRun(): MeasurementRun {
  const d = runToVerifying();
  d.send('stage-focus-recorded', {
    result: {
      valid: true,
      verdict: 'improve',
      side: 'R',
      allpass: { freq: 1500, q: 1.4 },
      phaseRmsBeforeDeg: 38.25,
      phaseRmsAfterDeg: 11.5,
      basis: 'predicted-timing-ir-sum',
    },
    applied: true,
  });
  CHANNELS.forEach((c, i) => {
    const ids = d.start('verification-channel-started', { channelId: c.id });
    d.send(
      'verification-channel-accepted',
      {
        result: {
          measurementId: `v-${c.id}`,
          eqHardwareSnapshot: eqSnapshot(i),
          validation: { ok: true, passed: true, solutionId: 'timing-1', acceptanceMode: 'best-effort', transitions },
        },
      },
      ids,
    );
  });
  return d.run;
}

export function RunPanelsProbe() {
  const finished = finishedRun();
  return (
    <div data-testid="run-panels">
      <SetupPanel run={newRun()} vehicleName="Passat B8" headUnit />
      <TimingPanel run={timingRun()} outputLabel={outputLabel} />
      <StageFocusCard run={finished} />
      <CompletionPanel
        run={finished}
        outputLabel={outputLabel}
        busy={false}
        onRerun={() => undefined}
        onViewPeaks={() => undefined}
        onViewWorkspace={() => undefined}
      />
    </div>
  );
}
