import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { closeEngineRig, openEngineRig, settle, type EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { parseBackupFile } from '@/devices/zuno/qz/files/backupFile';
import { CMD_SET, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  runIntegrityFlow,
  runStressFlow,
  type FlowDeps,
  type FlowListener,
  type FlowStep,
  type Mismatch,
} from './liveFlow';
import type { StressCaseResult } from './stress/checks';
import { rigLiveLink } from './testing/stressRig';
import { runLineText, type RunLine } from '@/devices/zuno/qz/service/runText';

interface Recorder extends FlowListener {
  steps: Map<string, Omit<FlowStep, 'label'>>;
  lines: string[];
  cases: StressCaseResult[];
  captures: Map<string, string>;
  found: Mismatch[];
}

/** A run's outcome as the page shows it. */
const shown = (out: { result: string; error: RunLine }) => ({ result: out.result, error: runLineText(out.error) });

function recorder(onLine: (text: string) => void = () => undefined): Recorder {
  const r: Recorder = {
    steps: new Map(),
    lines: [],
    cases: [],
    captures: new Map(),
    found: [],
    step: (id, status, detail) => r.steps.set(id, { id, status, detail: runLineText(detail) }),
    log: (t) => (r.lines.push(runLineText(t)), onLine(runLineText(t))),
    progress: () => undefined,
    captured: (k, json) => r.captures.set(k, json),
    mismatches: (list) => (r.found = list),
    caseResult: (c) => r.cases.push({ ...c, detail: runLineText(c.detail) }),
  };
  return r;
}

let rig: EngineRig;
let written: Array<[string, string]>;

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  // This firmware wipes every slot on a factory reset.
  rig.sim.factoryResetSlots = [false, false, false, false];
  written = [];
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

function deps(listener: Recorder, abort = new AbortController()): FlowDeps {
  return {
    link: rigLiveLink(rig),
    listener,
    signal: abort.signal,
    writeBackup: async (name, json) => (written.push([name, json]), `/backups/${name}`),
  };
}

/** The amplifier's slots as a comparable text (names and one level per slot). */
async function slotsOf(): Promise<string> {
  if (!rig.engine.getController()) await rigLiveLink(rig).open();
  const doc = parseBackupFile(await rig.engine.createBackup({ unsavedEdits: 'discard' }));
  return JSON.stringify(
    doc.presets.map((p) => (p.occupied ? [p.preset?.presetName, p.preset?.outputs[0].outputLevel] : null)),
  );
}

describe('hardware stress suite on the simulated amplifier', () => {
  it('runs every case, restores the safety backup and proves it with a comparison', async () => {
    // Real time with short waits: the simulated amplifier answers at once, so this runs fastest unmocked.
    vi.useRealTimers();
    const listener = recorder();
    const out = await runStressFlow(
      { ...deps(listener), timings: { rebootWaitMs: 10, connectWindowMs: 30_000 } },
      { includeProtocolSweep: false },
    );
    expect(listener.cases.find((c) => c.status === 'failed')?.detail ?? runLineText(out.error)).toBe('');
    expect(out.result).toBe('passed');
    expect(listener.cases.map((c) => c.id)).toEqual(
      expect.arrayContaining([
        'factory-empty',
        'preset-eq-filter-delay-routing-matrix-50',
        'final-recreate-and-backup',
      ]),
    );
    expect(listener.cases.find((c) => c.id === 'preset-eq-filter-delay-routing-matrix-50')?.detail).toBe(
      '50 full preset data scenarios verified with readbacks and 5 intermediate reboots',
    );
    expect(listener.steps.get('suite')?.detail).toBe(`${listener.cases.length} case(s) passed`);
    expect(listener.cases.filter((c) => c.id.startsWith('edge-'))).toHaveLength(50);
    expect(listener.cases.find((c) => c.id === 'edge-22-output-bridged-pairs')?.detail).toBe(
      'CH1+2, CH3+4, CH5+6, CH7+8, CH9+10 round-trip; parallel map: 11 frames stored, 3 refused with 0x03',
    );
    expect(written[0][0]).toMatch(/^zuno-stress-safety-backup-.+\.vuvuzo1$/);
    expect(listener.steps.get('compare')).toMatchObject({
      status: 'passed',
      detail: 'Original backup restored byte-for-byte except exportedAt',
    });
    expect([...listener.captures.keys()]).toEqual(['safety', 'stress', 'validation']);
  }, 900_000);

  it('cancelled during the cases still restores the safety backup and compares it', async () => {
    const abort = new AbortController();
    const before = await settle(slotsOf());
    const listener = recorder((line) => {
      if (line.startsWith('PASS switch-matrix')) abort.abort();
    });
    const out = await settle(runStressFlow(deps(listener, abort), { includeProtocolSweep: false }), 600_000, 1000);
    expect(shown(out)).toEqual({ result: 'cancelled', error: 'Cancelled' });
    expect(listener.cases.map((c) => c.id)).toEqual(['factory-empty', 'write-four-slots', 'switch-matrix']);
    expect(listener.lines).toContain('Attempting safety restore after failure/cancel');
    expect(listener.lines).toContain('Safety restore after failure/cancel succeeded');
    expect(listener.steps.get('compare')?.status).toBe('passed');
    expect(await settle(slotsOf())).toBe(before);
  }, 120_000);

  it('stops at the first failing case, lists no later case and restores the unit', async () => {
    const before = await settle(slotsOf());
    // The amplifier refuses the first preset name of the case: writing the fixtures fails.
    const listener = recorder((line) => {
      if (line.startsWith('CASE write-four-slots')) rig.sim.failCommand(CMD_SET, SetCmd.SlotName, 3, 1);
    });
    const out = await settle(runStressFlow(deps(listener), { includeProtocolSweep: false }), 600_000, 1000);
    expect(out.result).toBe('failed');
    expect(listener.cases.map((c) => [c.id, c.status])).toEqual([
      ['factory-empty', 'passed'],
      ['write-four-slots', 'failed'],
    ]);
    expect(listener.steps.get('suite')?.status).toBe('failed');
    expect(listener.lines.some((l) => l.startsWith('FAIL write-four-slots: '))).toBe(true);
    expect(await settle(slotsOf())).toBe(before);
  }, 120_000);

  it('starts nothing destructive when the safety backup cannot be written to disk', async () => {
    const listener = recorder();
    const d = { ...deps(listener), writeBackup: () => Promise.reject(new Error('disk full')) };
    const out = await settle(runStressFlow(d, { includeProtocolSweep: false }));
    expect(runLineText(out.error)).toMatch(/^could not write the safety backup to disk: disk full/);
    expect(listener.steps.get('factory')).toBeUndefined();
    expect(rig.sim.global.usedSlots[0]).toBe(true);
  });
});

describe('backup/restore integrity test on the simulated amplifier', () => {
  it('passes when the restored amplifier holds the initial backup', async () => {
    const listener = recorder();
    const out = await settle(runIntegrityFlow(deps(listener)), 600_000, 1000);
    expect(shown(out)).toEqual({ result: 'passed', error: '' });
    expect(listener.lines).toContain('Integrity compare passed: initial and validation backups match');
    expect(written[0][0]).toMatch(/^zuno-integrity-initial-backup-.+\.vuvuzo1$/);
    expect(listener.steps.get('factory')?.detail).toBe('Reset command accepted, USB link dropped');
  }, 120_000);

  it('fails with the differing path when a level comes back different', async () => {
    const listener = recorder();
    const d = deps(listener);
    const importBackup = rig.engine.importBackup.bind(rig.engine);
    // A restore fault: the amplifier stores another level for the first output of the first preset.
    let level = 0;
    rig.engine.importBackup = (doc, options) => {
      const changed = structuredClone(doc);
      level = changed.presets[0].preset!.outputs[0].outputLevel;
      changed.presets[0].preset!.outputs[0].outputLevel = level - 3;
      return importBackup(changed, options);
    };
    const out = await settle(runIntegrityFlow(d), 600_000, 1000);
    expect(listener.found).toEqual([
      { path: 'presets[0].preset.outputs[0].outputLevel', expected: level, actual: level - 3 },
    ]);
    expect(shown(out)).toEqual({ result: 'failed', error: 'Integrity check failed with 1 mismatch(es)' });
    expect(listener.steps.get('compare')).toMatchObject({ status: 'failed', detail: '1 mismatch(es)' });
    expect(listener.captures.get('initial')).toBeTruthy();
  }, 120_000);

  it('cancelled during the reboot wait ends cancelled with the log line "Cancelled"', async () => {
    const abort = new AbortController();
    const listener = recorder();
    const run = runIntegrityFlow(deps(listener, abort));
    while (listener.steps.get('restore-connect')?.status !== 'running') await vi.advanceTimersByTimeAsync(100);
    abort.abort();
    const out = await settle(run);
    expect(shown(out)).toEqual({ result: 'cancelled', error: '' });
    expect(listener.lines.at(-1)).toBe('Cancelled');
    expect(listener.steps.get('restore-connect')?.status).toBe('running');
  }, 60_000);
});
