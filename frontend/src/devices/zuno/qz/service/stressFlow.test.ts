import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { closeEngineRig, openEngineRig, settle, type EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { parseBackupFile } from '@/devices/zuno/qz/files/backupFile';
import { runStressFlow, type FlowListener, type FlowStep, type Mismatch } from './liveFlow';
import type { StressCaseResult } from './stress/checks';
import { rigLiveLink } from './testing/stressRig';

interface Recorder extends FlowListener {
  steps: Map<string, Omit<FlowStep, 'label'>>;
  lines: string[];
  cases: StressCaseResult[];
  captures: Map<string, string>;
  found: Mismatch[];
}

function recorder(): Recorder {
  const r: Recorder = {
    steps: new Map(),
    lines: [],
    cases: [],
    captures: new Map(),
    found: [],
    step: (id, status, detail) => r.steps.set(id, { id, status, detail }),
    log: (t) => r.lines.push(t),
    progress: () => undefined,
    captured: (k, json) => r.captures.set(k, json),
    mismatches: (list) => (r.found = list),
    caseResult: (c) => (
      r.cases.push(c),
      process.env.STRESS_DEBUG && process.stderr.write(`${c.id} ${c.status} ${c.detail}\n`)
    ),
  };
  return r;
}

let rig: EngineRig;

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('hardware stress suite on the simulated amplifier', () => {
  it('runs every case, restores the safety backup and proves it with a comparison', async () => {
    const listener = recorder();
    const written: Array<[string, string]> = [];
    rig.sim.factoryResetSlots = [false, false, false, false];
    const link = rigLiveLink(rig);
    const out = await settle(
      runStressFlow(
        {
          link,
          listener,
          signal: new AbortController().signal,
          writeBackup: async (name, json) => (written.push([name, json]), `/backups/${name}`),
        },
        { includeProtocolSweep: false },
      ),
      3_600_000,
      500,
    );
    const failed = listener.cases.find((c) => c.status === 'failed');
    expect(failed?.detail ?? out.error).toBe('');
    expect(out.result).toBe('passed');
    expect(written[0][0]).toMatch(/^zuno-stress-safety-backup-.+\.vuvuzo1$/);
    expect(parseBackupFile(written[0][1]).presets).toHaveLength(4);
    expect(listener.steps.get('compare')).toMatchObject({ status: 'passed' });
  }, 900_000);
});
