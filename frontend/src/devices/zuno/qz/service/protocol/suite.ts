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
import {
  abortedError,
  errorLine,
  runError,
  runText,
  testNameLine,
  type RunLine,
  type RunLog,
  type RunText,
} from '@/devices/zuno/qz/service/runText';

export interface ProtocolTestResult {
  id: string;
  name: string;
  passed: boolean;
  durationMs: number;
  /** The failure, rendered in the user's language where shown. */
  error?: RunLine;
  restoreFailed?: boolean;
  left?: RunLine;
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
  backup(controller: QzEngineController, node: SuiteNode, log: RunLog, signal: AbortSignal): Promise<string>;
  restore(controller: QzEngineController, node: SuiteNode, json: string, log: RunLog): Promise<void>;
}

export interface PresetGuardRecord {
  nodeLabel: string;
  nodeId: number | null;
  backedUp: true;
  restored: boolean;
  error?: RunLine;
}

export interface SuiteRunOptions {
  controller: QzEngineController;
  /** The session behind the controller. */
  proto: ProtocolSession;
  tests: readonly ProtocolTest[];
  log: RunLog;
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
  /** The set-backs that did not land, one line each. */
  failedRestores: RunText[];
  aborted: boolean;
  /** The verdict when anything failed (the step's failure text, rendered where shown). */
  failure: RunText | null;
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

/** The names the suite's own callers give the first node, and their texts. */
const ROOT_TEXTS: Readonly<Record<string, string>> = {
  Master: 'protocol.node.master',
  Slave: 'protocol.node.slave',
  Device: 'protocol.node.device',
};

/** A node as a value of a line: the first node under its label's text, a chain slave by its index. */
export function nodeText(node: SuiteNode): RunLine {
  if (node.id !== null) return runText('protocol.node.chainSlave', { index: node.id - FIRST_SLAVE });
  const known = ROOT_TEXTS[node.label];
  return known ? runText(known) : node.label;
}

/** The lines joined with "; " (each in the language it is shown in). */
const joined = (lines: readonly RunLine[]): RunLine =>
  lines.reduce<RunLine>(
    (all, line, i) => (i === 0 ? line : runText('protocol.joined', { first: all, next: line })),
    '',
  );

/** The verdict with the set-backs that did not land named after it. */
function withRestores(verdict: RunText, failedRestores: RunText[]): RunText {
  if (failedRestores.length === 0) return verdict;
  return runText('protocol.verdictRestores', {
    verdict,
    count: failedRestores.length,
    restores: joined(failedRestores),
  });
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
      log(runText('protocol.inventory', { count: n }));
      for (let i = 0; i < n; i++) nodes.push({ label: `A2B Slave ${i}`, id: FIRST_SLAVE + i });
    } catch (error) {
      log(runText('protocol.inventoryUnavailable', { reason: errorLine(error) }));
    }
  }
  if (!presetGuard) return { ...(await runTests(options, nodes)), presetGuard: [] };

  const records: PresetGuardRecord[] = [];
  const backups: string[] = [];
  for (const node of nodes) {
    if (signal.aborted) throw abortedError();
    log(runText('protocol.backingUp', { node: nodeText(node) }));
    try {
      backups.push(await presetGuard.backup(viewFor(controller, node), node, log, signal));
    } catch (error) {
      if (signal.aborted) throw abortedError();
      const message = messageOf(error);
      const values = { node: nodeText(node), reason: errorLine(error) };
      log(runText('protocol.backupFailedLine', values));
      throw runError(
        'protocol.backupFailed',
        values,
        `PRESET BACKUP FAILED on ${node.label}: ${message}. No test was run and nothing was changed.`,
      );
    }
    records.push({ nodeLabel: node.label, nodeId: node.id, backedUp: true, restored: false });
    log(runText('protocol.backedUp', { node: nodeText(node) }));
  }
  let outcome: Omit<SuiteRunOutcome, 'presetGuard'>;
  try {
    outcome = await runTests(options, nodes);
  } catch (error) {
    const failure = runText('protocol.cause', { cause: errorLine(error) });
    outcome = { reports: [], failedRestores: [], aborted: signal.aborted, failure };
  }
  if (outcome.aborted) log(runText('protocol.stoppedRestoring'));
  const failedGuards: RunText[] = [];
  for (const [i, record] of records.entries()) {
    const node = nodes[i];
    log(runText('protocol.restoring', { node: nodeText(node) }));
    try {
      await presetGuard.restore(viewFor(controller, node), node, backups[i], log);
      record.restored = true;
      log(runText('protocol.restored', { node: nodeText(node) }));
    } catch (error) {
      record.error = errorLine(error);
      log(runText('protocol.guardRestoreFailedLine', { node: nodeText(node), reason: record.error }));
      failedGuards.push(runText('protocol.nodeFailure', { node: nodeText(node), reason: record.error }));
    }
  }
  if (failedGuards.length === 0) return { ...outcome, presetGuard: records };
  const guards = { count: failedGuards.length, nodes: joined(failedGuards) };
  const failure = outcome.failure
    ? runText('protocol.guardFailedAfter', { ...guards, tests: outcome.failure })
    : runText('protocol.guardFailed', guards);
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
  const failedRestores: RunText[] = [];
  let done = 0;
  let failed = 0;
  const stop = () => ({
    reports,
    failedRestores,
    aborted: true,
    failure: withRestores(runText('aborted'), failedRestores),
  });

  for (const { node, c, run, notRepeated } of plans) {
    if (signal.aborted) return stop();
    log(
      node.id === null
        ? runText('protocol.nodeHeading', { node: nodeText(node) })
        : runText('protocol.nodeHeadingId', { node: nodeText(node), id: `0x${node.id.toString(16)}` }),
    );
    clearActiveSlotNumbers();
    const report: NodeReport = { nodeLabel: node.label, nodeId: node.id, tests: [], notRepeated };
    reports.push(report);
    if (notRepeated.length) log(runText('protocol.notRepeated', { count: notRepeated.length }));
    for (const test of run) {
      if (signal.aborted) return stop();
      options.onTestStart?.(node, test);
      const t0 = now();
      const go = () =>
        test.run({
          controller: c,
          proto,
          log: (line) =>
            log(
              typeof line === 'string'
                ? `  [${test.id}] ${line}`
                : runText('protocol.testLine', { test: test.id, line }),
            ),
          signal,
          wait: options.wait,
        });
      try {
        await (options.runTest ? options.runTest(test, go) : go());
        const durationMs = now() - t0;
        log(runText('protocol.testPassed', { test: testNameLine(test), ms: Math.round(durationMs) }));
        report.tests.push({ id: test.id, name: test.name, passed: true, durationMs });
      } catch (error) {
        const durationMs = now() - t0;
        const message = errorLine(error);
        log(runText('protocol.testFailed', { test: testNameLine(test), reason: message }));
        const result: ProtocolTestResult = { id: test.id, name: test.name, passed: false, durationMs, error: message };
        if (error instanceof RestoreError) {
          const left = error.left || runText('protocol.valueMayBeLeft');
          log(runText('protocol.restoreFailedLine', { node: nodeText(node), reason: left }));
          result.restoreFailed = true;
          result.left = left;
          failedRestores.push(runText('protocol.restoreOnNode', { test: test.id, node: nodeText(node), left }));
        }
        report.tests.push(result);
        failed++;
      }
      done++;
      options.onProgress?.(reports, done, total);
    }
    const passed = report.tests.filter((t) => t.passed).length;
    const bad = report.tests.length - passed;
    const tally = { node: nodeText(node), passed, total: report.tests.length, failed: bad };
    log(runText(bad ? 'protocol.nodeTallyFailed' : 'protocol.nodeTally', tally));
  }
  const failure =
    failed > 0
      ? withRestores(runText('protocol.verdict', { failed, done, count: nodes.length }), failedRestores)
      : null;
  return { reports, failedRestores, aborted: false, failure };
}
