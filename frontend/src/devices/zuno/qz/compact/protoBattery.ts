/**
 * The protocol battery as the phone runs it: only the tests that change
 * nothing lasting, on the focused DSP and (on a master) on every A2B slave
 * it reports; the nodes it runs on, its kept log and its text report.
 */
import { QZ_DESTRUCTIVE_TEST_REASONS, QZ_NON_DESTRUCTIVE_TESTS } from '@/devices/zuno/qz/service/protocol/catalogue';
import type { NodeReport } from '@/devices/zuno/qz/service/protocol/suite';
import { runLineText } from '@/devices/zuno/qz/service/runText';

/** The tests the phone runs. */
export const PHONE_TESTS = QZ_NON_DESTRUCTIVE_TESTS;

/** The desktop tests the phone leaves out, with the reason each may leave something changed. */
export const PHONE_LEFT_OUT: ReadonlyArray<{ id: string; reason: string }> = Object.entries(
  QZ_DESTRUCTIVE_TEST_REASONS,
).map(([id, reason]) => ({ id, reason }));

/** The ids of the phone's tests that speak to the master's session and are not repeated on a slave. */
export const MASTER_ONLY_TESTS: readonly string[] = PHONE_TESTS.filter((x) => x.addressesMaster).map((x) => x.id);

/** How many log lines the page keeps. */
export const BATTERY_LOG_KEEP = 400;

/** The log with the new lines, cut to its last `keep` lines. */
export const keptLog = (log: readonly string[], lines: readonly string[], keep = BATTERY_LOG_KEEP): string[] =>
  [...log, ...lines].slice(-keep);

/** The focused DSP's place in the chain: an A2B role, or "device" when it is unknown. */
export type ChainRole = 'master' | 'slave' | 'standalone' | 'device' | string;

/**
 * The first node of a run by the focused DSP's role: "Master" on a master,
 * otherwise its node word; only a master's slaves are tested as well.
 */
export function batteryRoot(role: ChainRole): { label: string; chain: boolean } {
  if (role === 'master') return { label: 'Master', chain: true };
  return { label: role === 'slave' ? 'Slave' : 'Device', chain: false };
}

/** "(node 0x2)" for a slave node, nothing for the focused DSP. */
export const nodeIdText = (id: number | null): string => (id === null ? '' : ` (node 0x${id.toString(16)})`);

export interface NodeTally {
  passed: number;
  failed: number;
  total: number;
}

export function tallyOf(reports: readonly NodeReport[]): NodeTally {
  const tests = reports.flatMap((r) => r.tests);
  const passed = tests.filter((x) => x.passed).length;
  return { passed, failed: tests.length - passed, total: tests.length };
}

export interface BatteryReportInput {
  started: Date;
  /** The DSP's name and serial. */
  target: string;
  firmware: string;
  transport: 'Bluetooth' | 'USB';
  reports: readonly NodeReport[];
  stopped: boolean;
  log: readonly string[];
}

const ms = (durationMs: number) => `${Math.round(durationMs)} ms`;

/** The exported report of a run. */
export function batteryReport(r: BatteryReportInput): string {
  const all = tallyOf(r.reports);
  const lines = [
    'ZUNO QZ protocol test battery (mobile)',
    `Started: ${r.started.toISOString()}`,
    `Target: ${r.target}`,
    `Firmware: ${r.firmware || '—'}`,
    `Transport: ${r.transport}`,
    `Result: ${all.passed} passed, ${all.failed} failed${r.stopped ? ' (stopped early)' : ''}`,
    '',
  ];
  for (const node of r.reports) {
    lines.push(`== ${node.nodeLabel}${nodeIdText(node.nodeId)}`);
    for (const x of node.tests)
      lines.push(
        x.passed
          ? `PASS  ${x.name}  ${ms(x.durationMs)}`
          : `FAIL  ${x.name}  ${ms(x.durationMs)}  ${runLineText(x.error ?? '')}`,
      );
    if (node.notRepeated.length > 0)
      lines.push(`Not repeated on this node (they address the master): ${node.notRepeated.join(', ')}`);
    lines.push('');
  }
  lines.push('== Left out on the phone', ...PHONE_LEFT_OUT.map((x) => `SKIP  ${x.id}  ${x.reason}`), '');
  lines.push('== Log', ...r.log);
  return lines.join('\n');
}
