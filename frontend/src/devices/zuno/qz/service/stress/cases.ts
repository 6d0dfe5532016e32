/**
 * The stress suite's cases: the preset flash lifecycle (write, switch,
 * modify, delete, recreate, reboot, backup, restore), the full-data matrix
 * scenarios and the edge cases, run in order against one slot table.
 */
import {
  copyFixture,
  fixtureSummary,
  matrixFixture,
  standardFixture,
  STRESS_SLOTS,
  type StressFixture,
} from './fixtures';
import {
  backupCheck,
  changed,
  checkAborted,
  checkAllSlots,
  checkMarkers,
  checkOccupancy,
  emptySlotTable,
  equal,
  fullCheck,
  holds,
  restoreBackup,
  writeAndCheck,
  writeFixture,
  type SlotTable,
  type StressCaseResult,
  type StressContext,
} from './checks';
import { stressEdgeCases } from './edgeCases';
import { errorLine, runText } from '@/devices/zuno/qz/service/runText';

export interface StressOptions {
  /** Runs the low-level protocol sweep before the preset cases. */
  includeProtocolSweep: boolean;
  /** The protocol sweep, when this build has one; it returns how many protocol cases passed. */
  protocolSweep?: (ctx: StressContext) => Promise<number>;
}

interface StressCase {
  id: string;
  name: string;
  run: (ctx: StressContext, table: SlotTable) => Promise<string | void>;
}

/** The slots of the 50 matrix scenarios, in order (slot numbers from 1). */
export const MATRIX_SLOTS = [
  1, 3, 2, 4, 4, 1, 2, 3, 3, 4, 2, 1, 1, 2, 4, 3, 2, 4, 1, 3, 4, 3, 1, 2, 3, 1, 4, 2, 1, 4, 3, 2, 2, 3, 4, 1, 3, 4, 2,
  1, 4, 2, 3, 1, 1, 3, 4, 2, 3, 1,
];
const SWITCH_SEQUENCE = [1, 4, 2, 3, 4, 1, 3, 2, 1, 2, 3, 4, 3, 2, 1, 4];
const ENDURANCE_SEQUENCE = [1, 4, 1, 3, 2, 4, 3, 1, 2, 3, 4, 2];

const FULL = true;
const EMPTY = false;

/** The fixture the table holds for slot number `n` (from 1). */
function expected(table: SlotTable, n: number): StressFixture {
  const f = table[n - 1];
  holds(f, `missing expected fixture for slot ${n}`);
  return f;
}

async function markersOf(ctx: StressContext, table: SlotTable, slots: readonly number[], label: (n: number) => string) {
  for (const n of slots) {
    checkAborted(ctx.signal);
    await checkMarkers(ctx.getController(), expected(table, n), label(n));
  }
}

const occupancy = (ctx: StressContext, flags: boolean[], label: string) =>
  checkOccupancy(ctx.getController(), flags, label);

async function writeStandard(ctx: StressContext, table: SlotTable, slot: number, variant: number, label: string) {
  const f = standardFixture(ctx.getDsp(), slot - 1, variant);
  ctx.log(`write fixture ${fixtureSummary(f)}`);
  await writeAndCheck(ctx, table, f, label);
  return f;
}

/** Deletes a slot on the amplifier and in the table. */
async function resetSlot(ctx: StressContext, table: SlotTable, n: number): Promise<void> {
  await ctx.getController().resetSlot(n - 1);
  table[n - 1] = null;
}

function lifecycleCases(options: StressOptions): StressCase[] {
  const cases: StressCase[] = [
    {
      id: 'factory-empty',
      name: 'Factory reset left all preset slots empty',
      run: async (ctx) => {
        await occupancy(ctx, [EMPTY, EMPTY, EMPTY, EMPTY], 'factory-empty');
        return 'setupStatus reports 0/4 occupied';
      },
    },
  ];
  if (options.includeProtocolSweep)
    cases.push({
      id: 'protocol-sweep',
      name: 'Existing low-level QZ protocol sweep',
      run: async (ctx) => {
        holds(options.protocolSweep, 'protocol sweep is not available in this build');
        const n = await options.protocolSweep(ctx);
        return `${n} protocol cases passed`;
      },
    });
  cases.push(
    {
      id: 'write-four-slots',
      name: 'Write deterministic fixtures into slots 1..4',
      run: async (ctx, table) => {
        for (let n = 1; n <= STRESS_SLOTS; n++) {
          checkAborted(ctx.signal);
          const f = standardFixture(ctx.getDsp(), n - 1);
          ctx.log(`write fixture ${fixtureSummary(f)}`);
          table[n - 1] = f;
          await writeFixture(ctx, f);
          await ctx.getController().readSlot(n - 1);
          await checkMarkers(ctx.getController(), f, `slot ${n} after write`);
        }
        await occupancy(ctx, [FULL, FULL, FULL, FULL], 'write-four-slots');
        return '4/4 fixtures written, readSlot and direct markers verified';
      },
    },
    {
      id: 'switch-matrix',
      name: 'Switch across all preset slot transitions',
      run: async (ctx, table) => {
        await markersOf(ctx, table, SWITCH_SEQUENCE, (n) => `switch to slot ${n}`);
        return `${SWITCH_SEQUENCE.length} transitions verified`;
      },
    },
    {
      id: 'modify-slot-2',
      name: 'Modify slot 2 and prove the change persists',
      run: async (ctx, table) => {
        const f = copyFixture(expected(table, 2));
        f.presetName = 'LPMOD2';
        f.presetVolume = 103;
        f.outputs[0].outputLevel = -5;
        f.outputs[0].delay += 17;
        f.routing[0] = f.routing[0].map((_, c) => (c === 0 ? 25 : c === 3 ? 75 : 0));
        ctx.log(`write fixture ${fixtureSummary(f)}`);
        table[1] = f;
        await writeFixture(ctx, f);
        await checkMarkers(ctx.getController(), expected(table, 1), 'control switch to slot 1');
        await checkMarkers(ctx.getController(), f, 'modified slot 2');
        return fixtureSummary(f);
      },
    },
    {
      id: 'reset-preset-unsaved',
      name: 'Reset active RAM preset without saving, then reload flash',
      run: async (ctx, table) => {
        const c = ctx.getController();
        const slot2 = expected(table, 2);
        await c.loadSlot(1);
        await c.setMasterVolume(31);
        await c.resetPreset();
        changed(await c.getMasterVolume(), slot2.presetVolume, 'active RAM master volume after resetPreset');
        await checkMarkers(c, slot2, 'slot 2 reloaded from flash');
        return 'unsaved resetPreset did not clobber saved slot 2';
      },
    },
    {
      id: 'delete-slot-4-non-active',
      name: 'Delete slot 4 while slot 1 is active',
      run: async (ctx, table) => {
        await ctx.getController().loadSlot(0);
        await resetSlot(ctx, table, 4);
        await occupancy(ctx, [FULL, FULL, FULL, EMPTY], 'delete slot 4');
        await markersOf(ctx, table, [1], () => 'slot 1 after deleting slot 4');
        return 'slot 4 empty, slots 1..3 intact';
      },
    },
    {
      id: 'reboot-after-delete',
      name: 'Reboot after deleting slot 4 and verify flash state',
      run: async (ctx, table) => {
        await ctx.rebootAndReconnect('deleted slot 4');
        await occupancy(ctx, [FULL, FULL, FULL, EMPTY], 'after reboot');
        await markersOf(ctx, table, [1, 2, 3], (n) => `slot ${n} after reboot`);
        return 'deleted slot stayed empty across reboot';
      },
    },
    {
      id: 'recreate-slot-4',
      name: 'Recreate slot 4 after delete',
      run: async (ctx, table) => {
        const f = await writeStandard(ctx, table, 4, 9, 'recreated slot 4');
        await occupancy(ctx, [FULL, FULL, FULL, FULL], 'recreate slot 4');
        return fixtureSummary(f);
      },
    },
    {
      id: 'delete-active-slot-3',
      name: 'Delete the currently active slot 3 and recreate it',
      run: async (ctx, table) => {
        await ctx.getController().loadSlot(2);
        await resetSlot(ctx, table, 3);
        await occupancy(ctx, [FULL, FULL, EMPTY, FULL], 'delete active slot 3');
        await markersOf(ctx, table, [1], () => 'slot 1 after deleting active slot 3');
        await writeStandard(ctx, table, 3, 8, 'recreated slot 3');
        return 'active resetSlot path verified and slot 3 recreated';
      },
    },
    {
      id: 'reboot-all-slots',
      name: 'Reboot with all four slots occupied and verify markers',
      run: async (ctx, table) => {
        await ctx.rebootAndReconnect('all slots occupied');
        await checkAllSlots(ctx, table, 'after reboot');
        return 'all markers survived reboot';
      },
    },
    {
      id: 'overwrite-edge-slots',
      name: 'Overwrite slots 1 and 4 repeatedly and reboot',
      run: async (ctx, table) => {
        for (const [slot, variant] of [
          [1, 11],
          [4, 12],
          [1, 13],
          [4, 14],
        ])
          await writeStandard(ctx, table, slot, variant, `overwrite slot ${slot} variant ${variant}`);
        await checkAllSlots(ctx, table, 'after overwrites');
        await ctx.rebootAndReconnect('edge slots overwritten');
        await checkAllSlots(ctx, table, 'after overwrite reboot');
        return 'slots 1 and 4 overwritten twice; slots 2 and 3 stayed intact';
      },
    },
    {
      id: 'rapid-switch-endurance',
      name: 'Repeated switching endurance across all occupied slots',
      run: async (ctx, table) => {
        for (let r = 1; r <= 3; r++)
          await markersOf(ctx, table, ENDURANCE_SEQUENCE, (n) => `endurance round ${r} slot ${n}`);
        return `${3 * ENDURANCE_SEQUENCE.length} repeated transitions verified`;
      },
    },
    {
      id: 'preset-eq-filter-delay-routing-matrix-50',
      name: '50 full preset/EQ/filter/delay/routing write-read-reboot scenarios',
      run: async (ctx, table) => {
        equal(MATRIX_SLOTS.length, 50, 'matrix scenario count');
        let reboots = 0;
        for (let k = 1; k <= MATRIX_SLOTS.length; k++) {
          checkAborted(ctx.signal);
          const slot = MATRIX_SLOTS[k - 1];
          const f = matrixFixture(ctx.getDsp(), slot - 1, k - 1);
          ctx.onProgress(runText('stress.matrixProgress', { k, total: MATRIX_SLOTS.length, slot }));
          table[slot - 1] = f;
          await writeFixture(ctx, f);
          await ctx.getController().readSlot(slot - 1);
          await fullCheck(ctx.getController(), f, k - 1, `matrix ${k} slot ${slot}`);
          if (k % 10 === 0) {
            await ctx.rebootAndReconnect(`matrix scenario ${k}`);
            reboots++;
            await checkAllSlots(ctx, table, `matrix ${k} after reboot`);
            for (let p = 0; p < STRESS_SLOTS; p++) {
              const held = table[p];
              if (held) await fullCheck(ctx.getController(), held, k - 1 + p, `matrix ${k} reboot slot ${p + 1}`);
            }
          }
        }
        return `${MATRIX_SLOTS.length} full preset data scenarios verified with readbacks and ${reboots} intermediate reboots`;
      },
    },
  );
  return cases;
}

function closingCases(): StressCase[] {
  return [
    {
      id: 'switch-1-to-4-change-delete-reboot',
      name: 'Switch 1->4, change slot 4, delete it, reboot',
      run: async (ctx, table) => {
        await markersOf(ctx, table, [1], () => 'start on slot 1');
        const f = copyFixture(expected(table, 4));
        f.presetName = 'LP4CHG';
        f.presetVolume = 111;
        f.outputs[0].delay += 29;
        await writeAndCheck(ctx, table, f, 'changed slot 4');
        await markersOf(ctx, table, [1], () => 'back to slot 1');
        await resetSlot(ctx, table, 4);
        await ctx.rebootAndReconnect('changed slot 4 deleted');
        await occupancy(ctx, [FULL, FULL, FULL, EMPTY], 'after delete reboot');
        await markersOf(ctx, table, [1, 2, 3], (n) => `slot ${n} after delete reboot`);
        return '1->4 switch, change, delete and reboot verified';
      },
    },
    {
      id: 'sparse-pattern-reboot',
      name: 'Delete slots 1 and 3, leave slots 2 and 4 occupied, then reboot',
      run: async (ctx, table) => {
        await writeStandard(ctx, table, 4, 10, 'sparse slot 4');
        await ctx.getController().loadSlot(3);
        await resetSlot(ctx, table, 1);
        await resetSlot(ctx, table, 3);
        await checkAllSlots(ctx, table, 'sparse');
        await ctx.rebootAndReconnect('sparse pattern');
        await checkAllSlots(ctx, table, 'sparse after reboot');
        return 'sparse 2/4 occupancy survived reboot';
      },
    },
    {
      id: 'sparse-backup-restore-clears-pollution',
      name: 'Restore sparse backup over polluted slots',
      run: async (ctx, table) => {
        const kept = await backupCheck(ctx, table, 'sparse restore source');
        const scratch: SlotTable = emptySlotTable();
        for (const [slot, variant] of [
          [1, 15],
          [2, 16],
          [3, 17],
        ])
          await writeAndCheck(ctx, scratch, standardFixture(ctx.getDsp(), slot - 1, variant), `pollute slot ${slot}`);
        await occupancy(ctx, [FULL, FULL, FULL, FULL], 'polluted');
        await restoreBackup(ctx, kept, 'sparse');
        await checkAllSlots(ctx, table, 'sparse restored');
        return 'empty slots 1 and 3 were cleared; occupied slots 2 and 4 were restored';
      },
    },
    {
      id: 'final-recreate-and-backup',
      name: 'Recreate missing slots and validate full backup markers',
      run: async (ctx, table) => {
        for (let i = 0; i < STRESS_SLOTS; i++)
          if (!table[i]) await writeStandard(ctx, table, i + 1, 20 + i, `final slot ${i + 1}`);
        await ctx.reconnect('refresh DSP state before final backup');
        await backupCheck(ctx, table, 'final stress');
        return 'backup markers match all four expected fixtures';
      },
    },
  ];
}

/** The whole case list in run order. */
export function stressCaseList(options: StressOptions): StressCase[] {
  const edges = stressEdgeCases();
  equal(edges.length, 50, 'live preset edge case count');
  return [
    ...lifecycleCases(options),
    ...edges.map((c) => ({
      ...c,
      run: (ctx: StressContext, table: SlotTable) => {
        ctx.onProgress(runText('stress.caseProgress', { id: c.id, name: c.name }));
        return c.run(ctx, table);
      },
    })),
    ...closingCases(),
  ];
}

/** Runs every case in order; the first failing case ends the run with its error. */
export async function runStressCases(ctx: StressContext, options: StressOptions): Promise<StressCaseResult[]> {
  const table = emptySlotTable();
  const results: StressCaseResult[] = [];
  for (const c of stressCaseList(options)) {
    checkAborted(ctx.signal);
    ctx.onCaseStart(c.id, c.name);
    ctx.log(runText('stress.caseStart', { id: c.id, name: c.name }));
    const started = Date.now();
    try {
      const summary = (await c.run(ctx, table)) || 'OK';
      const result: StressCaseResult = {
        id: c.id,
        name: c.name,
        status: 'passed',
        durationMs: Math.round(Date.now() - started),
        detail: summary,
      };
      results.push(result);
      ctx.onCaseResult(result);
      ctx.log(runText('stress.casePassed', { id: c.id, summary }));
    } catch (error) {
      const message = errorLine(error);
      const result: StressCaseResult = {
        id: c.id,
        name: c.name,
        status: 'failed',
        durationMs: Math.round(Date.now() - started),
        detail: message,
      };
      ctx.onCaseResult(result);
      ctx.log(runText('stress.caseFailed', { id: c.id, reason: message }));
      throw error;
    }
  }
  return results;
}
