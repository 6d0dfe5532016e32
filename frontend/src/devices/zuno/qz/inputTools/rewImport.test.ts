/** The REW EQ table import into the simulated QZ amplifier, through the QZ EQ model. */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { vi } from 'vitest';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { QZ_SEMANTICS_TABLE as T } from '@/devices/zuno/qz/semantics';
import { importRewEqTable, type RewBand } from '@/measurement';
import type { EqChainModel, EqScope } from '@/models';
import { qzImportGuard } from './RewPasteImport';

let rig: EngineRig;
let chain: EqChainModel;
const inp = (channel: number): EqScope => ({ kind: 'per-input', channel });
const out = (channel: number): EqScope => ({ kind: 'per-output', channel });
const pk = (freq: number, gainDb: number, q = 2): RewBand => ({ filterType: 'Parametric', freq, gainDb, q });
const bandsOf = (scope: EqScope) =>
  Array.from({ length: chain.getBandCount(scope) }, (_, i) => chain.getBand(scope, i)!);

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  chain = T.createEqChain(rig.engine);
  await settle(chain.ensureLoaded(inp(0)));
  await settle(chain.ensureLoaded(out(0)));
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('REW EQ import into the QZ amplifier', () => {
  it('overwrites slot by slot, clears rows without gain and reports rows past the channel', async () => {
    const slots = chain.getBandCount(inp(0));
    // An old filter in slot 3 (index 2) that the table's 0 dB row must not leave active.
    await settle(chain.setBand(inp(0), 2, { ...chain.defaultBand(inp(0), 2), gainDb: 5, q: 3 }));
    const rows = Array.from({ length: slots + 2 }, (_, i) => pk(100 + 50 * i, i === 2 ? 0 : -1 - i / 10));
    const result = await settle(importRewEqTable(chain, inp(0), { bands: rows }, 'overwrite'));
    expect(result.rolledBack).toBe(false);
    expect(result.applied).toBe(slots - 1);
    expect(result.skipped).toBe(2);
    expect(result.errors.map((e) => e.text)).toEqual([`2 bands skipped (device has only ${slots} slots)`]);
    const after = bandsOf(inp(0));
    expect(after[0]).toMatchObject({ freq: 100, gainDb: -1 });
    expect(after[2].gainDb).toBe(0);
    expect(after[slots - 1]).toMatchObject({ freq: 100 + 50 * (slots - 1) });
    // What the amplifier itself holds: the model re-reads it after a reload.
    await settle(rig.engine.loadInputEQ(0));
    expect(bandsOf(inp(0)).map((b) => b.gainDb)).toEqual(after.map((b) => b.gainDb));
  });

  it('appends into the empty slots only and counts what did not fit', async () => {
    const slots = chain.getBandCount(out(0));
    for (let i = 0; i < slots - 2; i++)
      await settle(chain.setBand(out(0), i, { ...chain.defaultBand(out(0), i), gainDb: 1 }));
    const before = bandsOf(out(0));
    const result = await settle(
      importRewEqTable(
        chain,
        out(0),
        { bands: [pk(200, -2), pk(300, 0), pk(400, -3), pk(500, 2), pk(600, 1), pk(700, 1)] },
        'append',
      ),
    );
    expect(result).toMatchObject({ applied: 2, skipped: 3, rolledBack: false });
    expect(result.errors.map((e) => e.text)).toEqual(['3 bands skipped (no empty slots left)']);
    const after = bandsOf(out(0));
    expect(after.slice(0, slots - 2)).toEqual(before.slice(0, slots - 2));
    expect(after[slots - 2]).toMatchObject({ freq: 200, gainDb: -2 });
    expect(after[slots - 1]).toMatchObject({ freq: 400, gainDb: -3 });
  });

  it('rolls every written slot back when the amplifier refuses a write', async () => {
    await settle(chain.setBand(inp(1), 0, { ...chain.defaultBand(inp(1), 0), gainDb: 4 }));
    const before = bandsOf(inp(1));
    let writes = 0;
    const result = await settle(
      importRewEqTable(chain, inp(1), { bands: [pk(100, -2), pk(200, -3), pk(300, -4)] }, 'overwrite', {
        guard: () => {
          // The third band's write is refused.
          if (++writes === 5) rig.sim.failCommand(CMD_SET, SetCmd.InputEQ, ResponseStatus.InvalidParameter, 1);
          return null;
        },
      }),
    );
    expect(result.rolledBack).toBe(true);
    expect(result.applied).toBe(0);
    expect(result.errors.map((e) => e.key)).toEqual(['app.inputTools.rew.slotFailed', 'app.inputTools.rew.rolledBack']);
    expect(result.errors[0].text).toMatch(/^Slot 2: /);
    expect(bandsOf(inp(1))).toEqual(before);
    await settle(rig.engine.loadInputEQ(1));
    expect(bandsOf(inp(1)).map((b) => [b.freq, b.gainDb])).toEqual(before.map((b) => [b.freq, b.gainDb]));
  });

  it('stops and restores when the preset changes or the amplifier reconnects mid-import', async () => {
    const before = bandsOf(inp(0));
    const t = (key: string) => key;
    const guard = qzImportGuard(rig.engine, t);
    expect(guard()).toBeNull();
    let checks = 0;
    const result = await settle(
      importRewEqTable(chain, inp(0), { bands: [pk(100, -2), pk(200, -3)] }, 'overwrite', {
        guard: () => {
          if (++checks === 3) rig.engine.getState().selectedPreset += 1;
          return guard();
        },
      }),
    );
    expect(result.rolledBack).toBe(true);
    expect(result.errors[0]).toMatchObject({
      key: 'app.inputTools.rew.aborted',
      text: 'app.inputTools.rew.presetChanged',
    });
    rig.engine.getState().selectedPreset -= 1;
    expect(bandsOf(inp(0))).toEqual(before);
    rig.engine.getState().connectionGeneration += 1;
    expect(guard()).toBe('app.inputTools.rew.connectionChanged');
    await advance(10);
  });
});
