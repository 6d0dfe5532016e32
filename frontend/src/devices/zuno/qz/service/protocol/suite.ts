/**
 * Runs a list of protocol tests over the master and every A2B slave of the
 * chain, one after another, recording each result; a failure never stops the
 * run, only an abort does. Set-backs that did not land are collected and
 * named in the verdict.
 */
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import {
  clearActiveSlotNumbers,
  messageOf,
  RestoreError,
  type ProtocolSession,
  type ProtocolTest,
  type ProtocolTestContext,
} from './helpers';

export interface ProtocolTestResult {
  id: string;
  name: string;
  passed: boolean;
  durationMs: number;
  error?: string;
  restoreFailed?: boolean;
  left?: string;
}

export interface NodeReport {
  nodeLabel: string;
  nodeId: number | null;
  tests: ProtocolTestResult[];
  notRepeated: string[];
}

export interface SuiteNode {
  label: string;
  id: number | null;
}

/** Backs up each node's presets before the tests and puts them back afterwards. */
export interface PresetGuard {
  backup(
    controller: QzEngineController,
    node: SuiteNode,
    log: (text: string) => void,
    signal: AbortSignal,
  ): Promise<string>;
  restore(controller: QzEngineController, node: SuiteNode, json: string, log: (text: string) => void): Promise<void>;
}

export interface PresetGuardRecord {
  nodeLabel: string;
  nodeId: number | null;
  backedUp: true;
  restored: boolean;
  error?: string;
}

export interface SuiteRunOptions {
  controller: QzEngineController;
  /** The session behind the controller. */
  proto: ProtocolSession;
  tests: readonly ProtocolTest[];
  log: (text: string) => void;
  signal: AbortSignal;
  /** Receives the node reports as they grow (for live display). */
  onProgress?: (reports: readonly NodeReport[], done: number, total: number) => void;
  now?: () => number;
  wait?: ProtocolTestContext['wait'];
  /** With a guard, every node's presets are backed up first and restored whatever happens. */
  presetGuard?: PresetGuard;
  /** The first node's label ("Master" unless told). */
  rootLabel?: string;
  /** Whether the A2B slaves the first node reports are tested too (yes unless told). */
  chain?: boolean;
  /** Runs one test (for instance inside an exclusive transfer named after it). */
  runTest?: (test: ProtocolTest, run: () => Promise<void>) => Promise<void>;
  /** Hears which test on which node starts. */
  onTestStart?: (node: SuiteNode, test: ProtocolTest) => void;
}

export interface SuiteRunOutcome {
  reports: NodeReport[];
  failedRestores: string[];
  aborted: boolean;
  /** The verdict when anything failed (the step's failure text). */
  failure: string | null;
  /** The preset guard's record per node (empty without a guard). */
  presetGuard: PresetGuardRecord[];
}

const FIRST_SLAVE = 2;
const LAST_SLAVE = 254;

export function splitTestsForNode(
  tests: readonly ProtocolTest[],
  controller: { nodeId?: number },
): { run: ProtocolTest[]; notRepeated: string[] } {
  const id = controller.nodeId;
  if (typeof id === 'number' && id >= FIRST_SLAVE && id <= LAST_SLAVE) {
    return {
      run: tests.filter((t) => !t.addressesMaster),
      notRepeated: tests.filter((t) => t.addressesMaster).map((t) => t.id),
    };
  }
  return { run: [...tests], notRepeated: [] };
}

function restoreSuffix(failedRestores: string[]): string {
  if (failedRestores.length === 0) return '';
  return `; ${failedRestores.length} restore(s) did not land, the unit may hold test values — ${failedRestores.join('; ')}`;
}

const viewFor = (controller: QzEngineController, node: SuiteNode): QzEngineController =>
  node.id === null ? controller : (controller.withNodeId?.(node.id) ?? controller);

/** Runs the tests on the master and each A2B slave; resolves with the reports and the verdict. */
export async function runProtocolSuite(options: SuiteRunOptions): Promise<SuiteRunOutcome> {
  const { controller, log, signal, presetGuard } = options;
  const nodes: SuiteNode[] = [{ label: options.rootLabel ?? 'Master', id: null }];
  if (options.chain ?? true) {
    try {
      const n = await controller.getA2BNodeCount();
      log(`A2B inventory: ${n} slave(s) on the chain`);
      for (let i = 0; i < n; i++) nodes.push({ label: `A2B Slave ${i}`, id: FIRST_SLAVE + i });
    } catch (error) {
      log(`A2B inventory not available (${messageOf(error)}) — testing master only`);
    }
  }
  if (!presetGuard) return { ...(await runTests(options, nodes)), presetGuard: [] };

  const records: PresetGuardRecord[] = [];
  const backups: string[] = [];
  for (const node of nodes) {
    if (signal.aborted) throw new Error('aborted');
    log(`backing up the presets of ${node.label}…`);
    try {
      backups.push(await presetGuard.backup(viewFor(controller, node), node, log, signal));
    } catch (error) {
      if (signal.aborted) throw new Error('aborted');
      const message = messageOf(error);
      log(`!!! PRESET BACKUP FAILED on ${node.label}: ${message}`);
      throw new Error(`PRESET BACKUP FAILED on ${node.label}: ${message}. No test was run and nothing was changed.`);
    }
    records.push({ nodeLabel: node.label, nodeId: node.id, backedUp: true, restored: false });
    log(`✓ presets of ${node.label} backed up`);
  }
  let outcome: Omit<SuiteRunOutcome, 'presetGuard'>;
  try {
    outcome = await runTests(options, nodes);
  } catch (error) {
    outcome = { reports: [], failedRestores: [], aborted: signal.aborted, failure: messageOf(error) };
  }
  if (outcome.aborted) log('stopped — restoring the presets before ending');
  const failedGuards: string[] = [];
  for (const [i, record] of records.entries()) {
    const node = nodes[i];
    log(`restoring the presets of ${node.label}…`);
    try {
      await presetGuard.restore(viewFor(controller, node), node, backups[i], log);
      record.restored = true;
      log(`✓ presets of ${node.label} restored and read back`);
    } catch (error) {
      record.error = messageOf(error);
      log(`!!! PRESET RESTORE FAILED on ${node.label}: ${record.error}`);
      failedGuards.push(`${node.label}: ${record.error}`);
    }
  }
  if (failedGuards.length === 0) return { ...outcome, presetGuard: records };
  const failure =
    `PRESET RESTORE FAILED on ${failedGuards.length} node(s) — ${failedGuards.join('; ')}. ` +
    'These nodes may still hold test presets; factory-reset them before they ship.' +
    (outcome.failure ? ` The tests had ended with: ${outcome.failure}` : '');
  return { ...outcome, failure, presetGuard: records };
}

async function runTests(options: SuiteRunOptions, nodes: SuiteNode[]): Promise<Omit<SuiteRunOutcome, 'presetGuard'>> {
  const { controller, proto, tests, log, signal } = options;
  const now = options.now ?? (() => performance.now());
  const plans = nodes.map((node) => {
    const c = viewFor(controller, node);
    return { node, c, ...splitTestsForNode(tests, c) };
  });
  const total = plans.reduce((sum, p) => sum + p.run.length, 0);
  const reports: NodeReport[] = [];
  const failedRestores: string[] = [];
  let done = 0;
  let failed = 0;
  const stop = () => ({
    reports,
    failedRestores,
    aborted: true,
    failure: `aborted${restoreSuffix(failedRestores)}`,
  });

  for (const { node, c, run, notRepeated } of plans) {
    if (signal.aborted) return stop();
    log(`\n──── ${node.label} ${node.id === null ? '' : `(node 0x${node.id.toString(16)})`} ────`);
    clearActiveSlotNumbers();
    const report: NodeReport = { nodeLabel: node.label, nodeId: node.id, tests: [], notRepeated };
    reports.push(report);
    if (notRepeated.length)
      log(`  ${notRepeated.length} test(s) that address the master are not repeated on this node`);
    for (const test of run) {
      if (signal.aborted) return stop();
      options.onTestStart?.(node, test);
      const t0 = now();
      const go = () =>
        test.run({
          controller: c,
          proto,
          log: (text) => log(`  [${test.id}] ${text}`),
          signal,
          wait: options.wait,
        });
      try {
        await (options.runTest ? options.runTest(test, go) : go());
        const durationMs = now() - t0;
        log(`✓ ${test.name} (${Math.round(durationMs)} ms)`);
        report.tests.push({ id: test.id, name: test.name, passed: true, durationMs });
      } catch (error) {
        const durationMs = now() - t0;
        const message = messageOf(error);
        log(`✗ ${test.name} — ${message}`);
        const result: ProtocolTestResult = { id: test.id, name: test.name, passed: false, durationMs, error: message };
        if (error instanceof RestoreError) {
          const left = error.left || 'a test value may be left';
          log(`!!! RESTORE FAILED on ${node.label}: ${left}`);
          result.restoreFailed = true;
          result.left = left;
          failedRestores.push(`${test.id} on ${node.label}: ${left}`);
        }
        report.tests.push(result);
        failed++;
      }
      done++;
      options.onProgress?.(reports, done, total);
    }
    const passed = report.tests.filter((t) => t.passed).length;
    const bad = report.tests.length - passed;
    log(`── ${node.label}: ${passed}/${report.tests.length} passed${bad ? `, ${bad} FAILED` : ''}`);
  }
  const failure =
    failed > 0 ? `${failed}/${done} tests failed across ${nodes.length} node(s)${restoreSuffix(failedRestores)}` : null;
  return { reports, failedRestores, aborted: false, failure };
}
