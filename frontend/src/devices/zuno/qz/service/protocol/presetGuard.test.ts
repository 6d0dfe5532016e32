import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { linkController } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { parseBackupFile } from '@/devices/zuno/qz/files/backupFile';
import type { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import { createDemoQZConnection, type DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import { runUnit } from '@/devices/zuno/qz/service/factory/fixture';
import { normaliseAgainstSetup, protocolPresetGuard, readBackFailure } from './presetGuard';
import { protocolTestsA2bStep } from './step';
import { runLineText } from '@/devices/zuno/qz/service/runText';

let link: DemoQZConnection;
let controller: QZDSPController;

beforeEach(async () => {
  for (const level of ['log', 'info', 'warn', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
  link = createDemoQZConnection('qz_grand', ['qz_grand'], { random: seededRandom(5) });
  await link.connectSerial({ portName: 'demo', baudRate: 0 });
  controller = linkController(link, new CommandLog());
});
afterEach(async () => {
  controller.destroy();
  await link.disconnect();
  vi.restoreAllMocks();
});

const slave = () => link.chain.slaves[0];
const slotNames = (dev: typeof link.master) => dev.slots.map((s) => s.name);
const asController = () => controller as unknown as QzEngineController;

describe('the protocol preset guard', () => {
  it('counts a slot the backup holds but the amplifier marks unused as empty, keeping its name', () => {
    const doc = {
      presets: [
        { occupied: true, name: 'A', preset: {} },
        { occupied: true, name: 'B', preset: {} },
      ],
      integrity: { algo: 'crc16-ccitt', value: 1 },
    } as never;
    const out = normaliseAgainstSetup(doc, { slotsUsed: [true, false], slotsUsedCount: 1, activeSlot: 0 });
    expect(out.presets[1]).toEqual({ occupied: false, name: 'B', preset: null });
    expect(out.integrity?.value).not.toBe(1);
  });

  it('names at most five differing settings, cutting long values and marking absent ones', () => {
    const long = { name: 'a very long preset name that goes on and on' };
    const mismatches = [
      { path: 'p0', expected: long, actual: 1 },
      { path: 'p1', expected: 2 },
      ...[2, 3, 4, 5, 6].map((i) => ({ path: `p${i}`, expected: i, actual: -i })),
    ];
    expect(readBackFailure({ mismatchCount: 0, mismatches: [] })).toBeNull();
    expect(readBackFailure({ mismatchCount: 7, mismatches: mismatches as never })).toBe(
      'read-back differs from the backup in 7 setting(s): p0: expected {"name":"a very long preset name that…, read 1; ' +
        'p1: expected 2, read —; p2: expected 2, read -2; p3: expected 3, read -3; p4: expected 4, read -4; and 2 more',
    );
  });

  it('runs all 68 tests over master and slave between backups and read-back restores of both', async () => {
    const namesBefore = [slotNames(link.master), slotNames(slave())];
    const volumesBefore = [
      link.master.slots.map((s) => s.outputAttenuation.slice()),
      slave().slots.map((s) => s.outputAttenuation.slice()),
    ];
    const run = await runUnit([protocolTestsA2bStep], {
      getController: asController,
      io: {
        listSerialDevices: async () => [],
        guessFamily: () => null,
        connectPort: async () => undefined,
        disconnect: async () => undefined,
        ble: null,
      },
      signal: new AbortController().signal,
      ask: async () => null,
      onChange: () => undefined,
    });
    const step = run.steps[0];
    expect(step.error).toBeNull();
    expect(run.verdict).toBe('passed');
    expect(step.log.map((l) => runLineText(l))).toEqual(
      expect.arrayContaining([
        'backing up the presets of Master…',
        '✓ presets of Master backed up',
        '✓ presets of A2B Slave 0 backed up',
        '✓ presets of Master restored and read back',
        '✓ presets of A2B Slave 0 restored and read back',
        '── Master: 68/68 passed',
        '── A2B Slave 0: 46/46 passed',
      ]),
    );
    expect(
      step.log
        .map((l) => runLineText(l))
        .some((l) => /^ {2}read-back matches the backup \(\d+ preset\(s\) checked\)$/.test(l)),
    ).toBe(true);
    // The persistence tests overwrite every slot; the guard put the stored presets back.
    expect([slotNames(link.master), slotNames(slave())]).toEqual(namesBefore);
    expect([link.master.slots.map((s) => s.outputAttenuation), slave().slots.map((s) => s.outputAttenuation)]).toEqual(
      volumesBefore,
    );
  }, 120_000);

  it('fails the restore with the settings the node read back differently', async () => {
    const lines: string[] = [];
    const node = { label: 'A2B Slave 0', id: 2 };
    const json = await protocolPresetGuard.backup(
      asController(),
      node,
      (l) => lines.push(runLineText(l)),
      new AbortController().signal,
    );
    expect(lines.some((l) => /^ {2}\d of 4 preset slot\(s\) in use$/.test(l))).toBe(true);
    const doc = parseBackupFile(json);
    // The slave now holds another off delay, and its view acknowledges the stored one without keeping it.
    slave().global.offDelay[0] = 9;
    const lying = Object.assign(Object.create(controller) as QZDSPController, {
      withNodeId: (id: number) => Object.assign(controller.withNodeId(id), { setOffDelay: async () => undefined }),
    });
    await expect(
      protocolPresetGuard.restore(lying as unknown as QzEngineController, node, json, (l) =>
        lines.push(runLineText(l)),
      ),
    ).rejects.toThrow('read-back differs from the backup in 1 setting(s): global.offDelay: expected 5, read 9');
    expect(doc.global.offDelay).toBe(5);
  }, 60_000);
});
