/** Valid payloads for driving a measurement run in tests. */
import { reduceMeasurementRun } from './reducer';
import { createMeasurementRun } from './run';
import type { MeasurementRun, Obj } from './runTypes';

export const CHANNELS = [
  { id: 'out-1', label: 'Woofer FL' },
  { id: 'out-2', label: 'Woofer FR' },
  { id: 'out-3', label: 'Sub', role: 'subwoofer' },
];

export function capabilityReport(run: MeasurementRun, overrides: Obj = {}): Obj {
  const channels: Obj = {};
  for (const c of run.requiredChannels) {
    channels[c.id] = {
      spatialCaptureSupported: true,
      timingMethods: ['ir-arrival', 'phase-overlap'],
      protection: { safe: true, lowHz: 20, highHz: 20000, maxStimulusDbfs: -6 },
    };
  }
  return {
    spatialCaptureSupported: true,
    timingSweepSupported: true,
    transactionalApplySupported: true,
    readbackSupported: true,
    restoreSupported: true,
    deviceBinding: { model: 'DSP-8', serialNumber: 'ZX123', presetSlot: 0, connectionGeneration: 1 },
    protectionRevision: 'prot-1',
    audio: {
      sourceMode: 'pc',
      loopbackProbe: { verified: true },
      timingReference: { kind: 'electrical-loopback', signalVerified: true },
    },
    channels,
    ...overrides,
  };
}

export function eqSnapshot(channelIndex: number, presetSlot = 0, activeMask = 0b101): Obj {
  return {
    channelIndex,
    presetSlot,
    eqsBypass: false,
    activeMask,
    slots: Array.from({ length: 30 }, (_, i) => ({
      slotIndex: i,
      active: ((activeMask >>> i) & 1) === 1,
      freq: 100 + i * 100,
      gain: 0,
      q: 1,
      wireType: 0,
      mode: 'Parametric',
    })),
  };
}

export function coverage(run: MeasurementRun): Obj {
  const out: Obj = {};
  run.requiredChannels.forEach((_, i) => (out[`out-${i + 1}`] = eqSnapshot(i)));
  return out;
}

export const eqSolution = (id = 'eq-1'): Obj => ({
  solutionId: id,
  scope: 'eq-only',
  protectionRevision: 'prot-1',
  channels: { 0: { channelIndex: 0, eqBands: [{ freq: 100, gain: -3, q: 2, mode: 'Parametric' }] } },
});

export const receipt = (transactionId: string, extra: Obj = {}): Obj => ({
  transactionId,
  appliedSnapshotId: `${transactionId}-applied`,
  readbackSnapshotId: `${transactionId}-readback`,
  readbackMatches: true,
  ...extra,
});

const filter = (freq: number) => ({ freq, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false });

export function timingSolution(run: MeasurementRun, delays: number[] = [1, 2, 0], id = 'timing-1'): Obj {
  return {
    solutionId: id,
    alignmentBasis: 'frequency-domain',
    distanceDerived: false,
    channels: run.requiredChannels.map((_, i) => ({
      channelIndex: i,
      delayMs: delays[i] ?? 0,
      polarityInverted: false,
      xoverBypass: false,
      eqsBypass: false,
      hpf: filter(80),
      lpf: filter(i === 2 ? 80 : 20000),
    })),
    transitions: [],
    diagnostics: { runId: run.runId, eqGeneration: run.generation, pipelineStages: ['phase'] },
  };
}

/** A driver that fills in the envelope fields. */
export function driver(initial: MeasurementRun) {
  let run = initial;
  let n = 0;
  const send = (type: string, payload: Obj = {}, extra: Obj = {}) => {
    run = reduceMeasurementRun(run, {
      type,
      runId: run.runId,
      generation: run.generation,
      payload,
      at: `2026-01-01T00:00:${String(n++ % 60).padStart(2, '0')}Z`,
      ...extra,
    });
    return run;
  };
  let op = 0;
  const start = (type: string, payload: Obj = {}) => {
    op += 1;
    const ids = { operationId: `op-${op}`, attemptId: `att-${op}` };
    send(type, payload, ids);
    return ids;
  };
  return {
    get run() {
      return run;
    },
    send,
    start,
  };
}

export function newRun(draft: Obj = {}): MeasurementRun {
  return createMeasurementRun('run-1', CHANNELS, draft, '2026-01-01T00:00:00Z');
}

/** Drives a run to crossover-plan-ready (pre-EQ captures in, plan accepted, no EQ yet), returning the driver. */
export function runToPlanReady(draft: Obj = {}) {
  const d = driver(newRun(draft));
  let ids = d.start('capability-check-started');
  d.send('capability-check-succeeded', { report: capabilityReport(d.run) }, ids);
  d.send('pre-eq-spatial-capture-started');
  for (const c of CHANNELS) {
    ids = d.start('spatial-capture-started', { stage: 'pre-eq', channelId: c.id });
    d.send('spatial-capture-accepted', { result: { measurementId: `pre-${c.id}`, protectionRevision: 'prot-1' } }, ids);
  }
  d.send('crossover-plan-accepted', { transitionGuidance: { '0:1': { strategy: 'auto' } } });
  return d;
}

/** Drives a run to post-eq-spatial-capture (EQ written, no post-EQ capture yet), returning the driver. */
export function runToPostEqCapture(draft: Obj = {}) {
  const d = runToPlanReady(draft);
  d.send('eq-solution-previewed', { solution: eqSolution() });
  const ids = d.start('eq-apply-started', { transactionId: 'tx-eq', beforeSnapshotId: 'before-eq' });
  d.send('eq-apply-succeeded', receipt('tx-eq'), ids);
  return d;
}

/** Drives a run to post-eq-spatial-ready (EQ written, post-EQ captures in), returning the driver. */
export function runToPostEqReady(draft: Obj = {}) {
  const d = runToPostEqCapture(draft);
  let ids: { operationId: string; attemptId: string };
  for (const c of CHANNELS) {
    ids = d.start('spatial-capture-started', { stage: 'post-eq', channelId: c.id });
    d.send(
      'spatial-capture-accepted',
      { result: { measurementId: `post-${c.id}`, protectionRevision: 'prot-1' } },
      ids,
    );
  }
  return d;
}

/** Drives a run to timing-ready (all timing captures in), returning the driver. */
export function runToTimingReady(draft: Obj = {}) {
  const d = runToPostEqReady(draft);
  let ids: { operationId: string; attemptId: string };
  d.send('eq-frozen', { snapshotId: 'frozen-1', hardwareSnapshots: coverage(d.run) });
  d.send('timing-capture-started');
  CHANNELS.forEach((c, i) => {
    ids = d.start('timing-channel-started', { channelId: c.id });
    const result: Obj = {
      measurementId: `t-${c.id}`,
      method: c.role === 'subwoofer' ? 'phase-overlap' : 'ir-arrival',
      eqHardwareSnapshot: eqSnapshot(i),
      protectionRevision: 'prot-1',
    };
    if (c.role === 'subwoofer') result.referenceChannelId = 'out-1';
    d.send('timing-channel-accepted', { result }, ids);
  });
  return d;
}

/** Drives a run to the verifying phase, returning the driver. */
export function runToVerifying(draft: Obj = {}) {
  const d = runToTimingReady(draft);
  d.send('timing-solution-previewed', { solution: timingSolution(d.run) });
  const ids = d.start('timing-apply-started', { transactionId: 'tx-t', beforeSnapshotId: 'before-t' });
  d.send('timing-apply-succeeded', receipt('tx-t', { eqHardwareTargets: coverage(d.run) }), ids);
  return d;
}
