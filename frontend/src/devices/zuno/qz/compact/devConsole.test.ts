import { describe, expect, it } from 'vitest';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import type { ProtocolTest } from '@/devices/zuno/qz/service/protocol/helpers';
import { runProtocolSuite, type NodeReport } from '@/devices/zuno/qz/service/protocol/suite';
import { consoleExportName } from './DevConsolePage';
import {
  BATTERY_LOG_KEEP,
  batteryReport,
  batteryRoot,
  keptLog,
  MASTER_ONLY_TESTS,
  PHONE_LEFT_OUT,
  PHONE_TESTS,
} from './protoBattery';
import { runLineText } from '@/devices/zuno/qz/service/runText';

describe('the developer console export', () => {
  it('names the file by kind and time, with ":" and "." as "-" and cut to seconds', () => {
    const at = new Date('2026-12-18T09:07:05.123Z');
    expect(consoleExportName('log', at)).toBe('zuno-log-2026-12-18T09-07-05.txt');
    expect(consoleExportName('protocol-test', at)).toBe('zuno-protocol-test-2026-12-18T09-07-05.txt');
  });
});

describe('the protocol battery on the phone', () => {
  it('runs the 59 tests that change nothing lasting and leaves out the 9 others by id', () => {
    expect(PHONE_TESTS).toHaveLength(59);
    expect(PHONE_TESTS.some((x) => x.destructive)).toBe(false);
    expect(PHONE_LEFT_OUT.map((x) => x.id)).toContain('dspResetRecovery');
    expect(PHONE_LEFT_OUT).toHaveLength(9);
    expect(MASTER_ONLY_TESTS.length).toBeGreaterThan(0);
  });

  /** A chain whose master reports `slaves` (or fails to); the tests record where they ran and in which hold. */
  const run = async (role: string, slaves: number | Error) => {
    const asked: string[] = [];
    const ran: string[] = [];
    const held: string[] = [];
    const controller = {
      getA2BNodeCount: async () => {
        asked.push('count');
        if (slaves instanceof Error) throw slaves;
        return slaves;
      },
      withNodeId: (nodeId: number) => ({ nodeId }),
    } as unknown as QzEngineController;
    const probe = (id: string, master = false): ProtocolTest => ({
      id,
      name: id,
      description: id,
      category: 'read',
      addressesMaster: master,
      run: async (ctx) => void ran.push(`${id}@${ctx.controller.nodeId ?? 'root'}`),
    });
    const root = batteryRoot(role);
    const lines: string[] = [];
    const out = await runProtocolSuite({
      controller,
      proto: {} as never,
      tests: [probe('a'), probe('m', true)],
      rootLabel: root.label,
      chain: root.chain,
      log: (l) => lines.push(runLineText(l)),
      signal: new AbortController().signal,
      runTest: async (test, go) => {
        held.push(test.id);
        await go();
      },
    });
    return { asked, ran, held, lines, labels: out.reports.map((r) => r.nodeLabel) };
  };

  it.each([
    [
      'a master with two slaves',
      'master',
      2,
      ['Master', 'A2B Slave 0', 'A2B Slave 1'],
      ['a@root', 'm@root', 'a@2', 'a@3'],
      1,
    ],
    ['a master whose count fails', 'master', new Error('timeout'), ['Master'], ['a@root', 'm@root'], 1],
    ['a standalone DSP', 'device', 3, ['Device'], ['a@root', 'm@root'], 0],
    ['a slave', 'slave', 3, ['Slave'], ['a@root', 'm@root'], 0],
  ] as const)('%s: nodes, tests and count requests', async (_, role, slaves, labels, ran, asked) => {
    const r = await run(role, slaves);
    expect(r.labels).toEqual(labels);
    expect(r.ran).toEqual(ran);
    expect(r.asked).toHaveLength(asked);
    // Each test runs inside a hold named after it.
    expect(r.held).toEqual(ran.map((x) => x.split('@')[0]));
    expect(r.lines).toContain(`\n──── ${labels[0]}  ────`);
  });

  it('keeps the last 400 log lines', () => {
    const many = Array.from({ length: 390 }, (_, i) => `l${i}`);
    const kept = keptLog(many, ['x', 'y', 'z', ...Array.from({ length: 20 }, (_, i) => `n${i}`)]);
    expect(kept).toHaveLength(BATTERY_LOG_KEEP);
    expect(kept[0]).toBe('l13');
    expect(kept.at(-1)).toBe('n19');
    expect(keptLog(['a'], ['b'])).toEqual(['a', 'b']);
  });

  const reports: NodeReport[] = [
    {
      nodeLabel: 'Master',
      nodeId: null,
      tests: [
        { id: 'a', name: 'Version read', passed: true, durationMs: 12.4 },
        { id: 'b', name: 'Mute roundtrip', passed: false, durationMs: 40.6, error: 'mute=1 expected 0' },
      ],
      notRepeated: [],
    },
    {
      nodeLabel: 'A2B Slave 0',
      nodeId: 2,
      tests: [{ id: 'a', name: 'Version read', passed: true, durationMs: 8 }],
      notRepeated: ['keepAlive', 'badCRC'],
    },
  ];

  it.each([
    [false, 'Result: 2 passed, 1 failed'],
    [true, 'Result: 2 passed, 1 failed (stopped early)'],
  ])('writes the mobile report (stopped %s)', (stopped, result) => {
    const text = batteryReport({
      started: new Date('2026-12-18T09:07:05.123Z'),
      target: 'QZ Grand · Master · 4711',
      firmware: '26.10.1',
      transport: 'Bluetooth',
      reports,
      stopped,
      log: ['09:07:05.200  ✓ Version read (12 ms)', '09:07:06.000  Stopped.'],
    });
    const lines = text.split('\n');
    expect(lines.slice(0, 18)).toEqual([
      'ZUNO QZ protocol test battery (mobile)',
      'Started: 2026-12-18T09:07:05.123Z',
      'Target: QZ Grand · Master · 4711',
      'Firmware: 26.10.1',
      'Transport: Bluetooth',
      result,
      '',
      '== Master',
      'PASS  Version read  12 ms',
      'FAIL  Mute roundtrip  41 ms  mute=1 expected 0',
      '',
      '== A2B Slave 0 (node 0x2)',
      'PASS  Version read  8 ms',
      'Not repeated on this node (they address the master): keepAlive, badCRC',
      '',
      '== Left out on the phone',
      `SKIP  ${PHONE_LEFT_OUT[0].id}  ${PHONE_LEFT_OUT[0].reason}`,
      `SKIP  ${PHONE_LEFT_OUT[1].id}  ${PHONE_LEFT_OUT[1].reason}`,
    ]);
    expect(lines.slice(-3)).toEqual(['== Log', '09:07:05.200  ✓ Version read (12 ms)', '09:07:06.000  Stopped.']);
    expect(lines.filter((l) => l.startsWith('SKIP  '))).toHaveLength(9);
  });
});
