/**
 * Edge cases of the stress suite: single parameters pushed to their limits,
 * preset names at their length limits and routing matrices of unusual shape,
 * each written into a slot and read back field by field.
 */
import {
  EQ_MODES,
  edgeFixture,
  FILTER_TYPES,
  fixtureSummary,
  LINK_TYPES,
  namedFixture,
  SLOPES,
  STRESS_SLOTS,
  type StressFixture,
} from './fixtures';
import {
  backupCheck,
  backupDetailCheck,
  checkActiveSlot,
  checkAllSlots,
  checkMarkers,
  checkOccupancy,
  equal,
  fieldChecks,
  fullCheck,
  holds,
  presetSettingsCheck,
  refillEmptySlots,
  restoreBackup,
  writeAndCheck,
  type SlotTable,
  type StressContext,
} from './checks';
import { QZ_FW_FEATURE_OUTPUT_PARALLEL_MAP, SetCmd } from '@/devices/zuno/qz/protocol/constants';

export interface StressEdgeCase {
  id: string;
  name: string;
  run: (ctx: StressContext, table: SlotTable) => Promise<string>;
}

const nn = (c: number): string => String(c).padStart(2, '0');

/** Writes the named fixture and checks that its slot's name reads back as given. */
function nameCase(c: number, id: string, name: string, slot: number, text: string): StressEdgeCase {
  return {
    id,
    name,
    run: async (ctx, table) => {
      const f = namedFixture(ctx.getDsp(), slot - 1, 200 + c, text);
      await writeAndCheck(ctx, table, f, `edge ${nn(c)} preset name`);
      const read = await ctx.getController().getSlotName(slot - 1);
      if (text.length === 8) equal(read.length, 8, `edge ${nn(c)} name length`);
      equal(read, text, `edge ${nn(c)} name`);
      return text;
    },
  };
}

/** An edge fixture with a change, written with its full check, then the given field checks. */
function fieldCase(
  c: number,
  id: string,
  name: string,
  slot: number,
  fixtureName: string,
  words: string,
  mutate: (f: StressFixture) => void,
  check: (ctx: StressContext, f: StressFixture, label: string) => Promise<void>,
  summary: string,
): StressEdgeCase {
  return {
    id,
    name,
    run: async (ctx, table) => {
      const f = edgeFixture(ctx.getDsp(), c, slot, fixtureName, mutate);
      await writeAndCheck(ctx, table, f, `edge ${nn(c)} ${words}`, 200 + c);
      await check(ctx, f, `edge ${nn(c)}`);
      return summary;
    },
  };
}

const each = <T>(list: T[], fn: (item: T, i: number) => void) => list.forEach(fn);
const routing = (f: StressFixture, cell: (row: number, col: number) => number) => {
  f.routing = f.routing.map((row, r) => row.map((_, col) => cell(r, col)));
};

/** The EQ frequency pattern of case `c`, output `o`, band `b`. */
export const eqPatternFreq = (c: number, o: number, b: number): number =>
  Math.min(20000, 20 + ((317 * c + 197 * o + 83 * b) % 19980));

/** Every band of every output gets the pattern frequency and the given gain, q and mode. */
function allBands(f: StressFixture, c: number, gain: number, q: number, mode: number | ((b: number) => number)) {
  f.outputs.forEach((o, i) => {
    o.eqBands = o.eqBands.map((_, b) => ({
      freq: eqPatternFreq(c, i, b),
      gain,
      q,
      mode: typeof mode === 'number' ? mode : mode(b),
    }));
  });
}

/** An EQ case: the all-bands change, then the listed outputs × bands read back. */
function eqCase(
  c: number,
  id: string,
  name: string,
  slot: number,
  fixtureName: string,
  mutate: (f: StressFixture) => void,
  outputs: number[],
  bands: number[],
  summary: string,
): StressEdgeCase {
  return fieldCase(
    c,
    id,
    name,
    slot,
    fixtureName,
    'output eq',
    mutate,
    (ctx, f, label) => fieldChecks.outputEq(ctx.getController(), f, outputs, bands, label),
    summary,
  );
}

const occupancy = (ctx: StressContext, flags: boolean[], label: string) =>
  checkOccupancy(ctx.getController(), flags, label);

async function resetSlot(ctx: StressContext, table: SlotTable, n: number): Promise<void> {
  await ctx.getController().resetSlot(n - 1);
  table[n - 1] = null;
}

const xovers = (ctx: StressContext, f: StressFixture, label: string) =>
  fieldChecks.xovers(ctx.getController(), f, label);
const routingOf = (ctx: StressContext, f: StressFixture, label: string) =>
  fieldChecks.routing(ctx.getController(), f, label);

/** High-pass values rotate through `list` by output, low-pass values the same shifted by `lpfShift`. */
function xoverRotation(
  c: number,
  id: string,
  name: string,
  slot: number,
  fixtureName: string,
  key: 'slope' | 'filterType',
  list: readonly number[],
  lpfShift: number,
  summary: string,
): StressEdgeCase {
  const rotate = (f: StressFixture) =>
    each(f.outputs, (o, i) => {
      o.hpf[key] = list[i % list.length];
      o.lpf[key] = list[(i + lpfShift) % list.length];
    });
  return fieldCase(c, id, name, slot, fixtureName, `xover ${key}`, rotate, xovers, summary);
}

/** The source-detect table of value v. */
export function sourceDetectTable(v: number) {
  return Array.from({ length: 4 }, (_, i) => ({
    threshold: [0, v & 255, (v + i) & 255, 32 + i],
    hold: [0, 0, (3 * v + i) & 255, 64 + i],
    decay: [0, 0, 0, (5 * v + i) & 255],
  }));
}

/** The firmware's parallel pairs (first outputs) for a device id: all five on id 2, else CH1+2 and CH3+4. */
export const firmwarePairs = (deviceId: number): number[] => (deviceId === 2 ? [0, 2, 4, 6, 8] : [0, 2]);

const PAIR_POSITIONS = 10;
const INVALID_PARAMETER = 0x03;

/** The parallel output map: the typed round trip, then raw frames the firmware must take or refuse. */
const bridgedPairsCase: StressEdgeCase = {
  id: 'edge-22-output-bridged-pairs',
  name: "Parallel output pairs round-trip and follow the firmware's pair rules",
  run: async (ctx, table) => {
    const dsp = ctx.getDsp();
    const outputs = dsp.deviceSpec.outputs;
    const pairs = outputs.bridgeable ? [...outputs.bridgePairs] : [];
    const f = edgeFixture(dsp, 22, 1, 'BRIDGE', (x) => {
      each(x.outputs, (o) => (o.bridged = 0));
      pairs.forEach((w, j) => {
        x.outputs[w].bridged = j % 2 === 0 ? 1 : 2;
        x.outputs[w + 1].bridged = j % 2 === 0 ? 2 : 1;
      });
    });
    await writeAndCheck(ctx, table, f, 'edge 22 bridged pairs', 222);
    const c = ctx.getController();
    const slot = f.presetSlot;
    const readBridged = async (label: string, want: number[]) => {
      const read = await c.getOutputBridged(slot);
      want.forEach((v, i) => equal(read[i], v, `${label} output${i}`));
    };
    const fixtureMap = f.outputs.slice(0, PAIR_POSITIONS).map((o) => o.bridged);
    await readBridged('edge 22', fixtureMap);
    const pairsText = `${pairs.length ? pairs.map((w) => `CH${w + 1}+${w + 2}`).join(', ') : 'no pair'} round-trip`;
    let summary: string;
    try {
      const hs = await c.handshake();
      const features = hs.firmwareFeatures ?? 0;
      equal(dsp.getState().firmwareFeatures, features, 'edge 22 engine fw_features (handshake payload[18])');
      if ((features & QZ_FW_FEATURE_OUTPUT_PARALLEL_MAP) === 0) {
        const reason = `fw_features 0x${features.toString(16).padStart(2, '0')}`;
        ctx.log(`edge 22: capability absent (${reason}) — legacy round trip only`);
        summary = `${pairsText}; parallel-map capability absent (${reason})`;
      } else {
        const deviceId = hs.initial.familyModelHint;
        const allowed = firmwarePairs(deviceId);
        equal(
          pairs.join(','),
          allowed.join(','),
          `edge 22 the engine's pairs = the firmware's pairs for Device_ID ${deviceId}`,
        );
        let last = fixtureMap;
        let stored = 0;
        let refused = 0;
        const frame = async (what: string, at: number, a: number, b: number, accept: boolean) => {
          const values = new Array<number>(PAIR_POSITIONS).fill(0);
          values[at] = a;
          values[at + 1] = b;
          const status = await c.setStatus(SetCmd.OutputBridged, [slot, ...values]);
          if (accept) {
            equal(status, 0, `edge 22 ${what} ACK`);
            await readBridged(`edge 22 ${what} readback`, values);
            last = values;
            stored++;
          } else {
            equal(status, INVALID_PARAMETER, `edge 22 ${what} refused`);
            await readBridged(`edge 22 ${what} refused, readback unchanged`, last);
            refused++;
          }
        };
        for (let p = 0; p < 5; p++) {
          const name = `CH${2 * p + 1}+${2 * p + 2}`;
          if (allowed.includes(2 * p)) {
            await frame(`${name} 1/2`, 2 * p, 1, 2, true);
            await frame(`${name} 2/1`, 2 * p, 2, 1, true);
          } else await frame(`${name} 1/2 (not a pair of this model)`, 2 * p, 1, 2, false);
        }
        await frame('CH1+2 1/1', 0, 1, 1, false);
        await frame('CH1+2 2/2', 0, 2, 2, false);
        await frame('CH1 value 3', 0, 3, 0, false);
        await frame('CH1+2 half pair 1/0', 0, 1, 0, true);
        summary = `${pairsText}; parallel map: ${stored} frames stored, ${refused} refused with 0x03`;
      }
    } finally {
      await c.setOutputBridged(slot, fixtureMap);
      await readBridged('edge 22 restored', fixtureMap);
    }
    return summary;
  },
};

/** The edge cases this suite runs, in order. */
export function stressEdgeCases(): StressEdgeCase[] {
  return [
    nameCase(1, 'edge-01-preset-name-8-chars', 'Preset name with exactly 8 characters', 1, 'EIGHT888'),
    nameCase(2, 'edge-02-preset-name-7-chars', 'Preset name with exactly 7 characters', 2, 'SEVEN77'),
    nameCase(3, 'edge-03-preset-name-1-char', 'Preset name with one character', 3, 'Z'),
    nameCase(4, 'edge-04-preset-name-symbols', 'Preset name with digits and safe ASCII symbols', 4, 'N1-_!9?'),
    {
      id: 'edge-05-identical-names-all-slots',
      name: 'Identical preset names across all slots keep slot identity',
      run: async (ctx, table) => {
        for (let s = 1; s <= STRESS_SLOTS; s++)
          await writeAndCheck(
            ctx,
            table,
            namedFixture(ctx.getDsp(), s - 1, 205 + s - 1, 'SAME888'),
            `edge 05 same name slot ${s}`,
          );
        await checkAllSlots(ctx, table, 'edge 05');
        return '4 slots share SAME888 with distinct slot state';
      },
    },
    {
      id: 'edge-06-overwrite-active-slot-1',
      name: 'Overwrite active slot 1 and keep it active',
      run: async (ctx, table) => {
        await ctx.getController().loadSlot(0);
        await writeAndCheck(ctx, table, namedFixture(ctx.getDsp(), 0, 206, 'ACT1OW'), 'edge 06 overwrite active');
        await checkActiveSlot(ctx.getController(), 0, 'edge 06');
        return 'slot 1 remained active after overwrite';
      },
    },
    {
      id: 'edge-07-delete-slot-1-while-slot-4-active',
      name: 'Delete slot 1 while slot 4 is active and reboot',
      run: async (ctx, table) => {
        await refillEmptySlots(ctx, table, 207, 'edge 07');
        await ctx.getController().loadSlot(3);
        await resetSlot(ctx, table, 1);
        await ctx.rebootAndReconnect('edge 07 slot 1 deleted');
        await occupancy(ctx, [false, true, true, true], 'edge 07');
        await checkActiveSlot(ctx.getController(), 3, 'edge 07');
        await writeAndCheck(ctx, table, namedFixture(ctx.getDsp(), 0, 207, 'RECR1'), 'edge 07 recreate slot 1');
        return 'slot 4 stayed active; slot 1 recreated';
      },
    },
    {
      id: 'edge-08-delete-active-slot-fallback',
      name: 'Delete active slot and fall back to the next occupied slot',
      run: async (ctx, table) => {
        await refillEmptySlots(ctx, table, 208, 'edge 08');
        await ctx.getController().loadSlot(3);
        await resetSlot(ctx, table, 4);
        await occupancy(ctx, [true, true, true, false], 'edge 08');
        await checkActiveSlot(ctx.getController(), 0, 'edge 08');
        const first = table[0];
        holds(first, 'edge 08: missing expected slot 1');
        await checkMarkers(ctx.getController(), first, 'edge 08 fallback slot 1');
        await ctx.rebootAndReconnect('edge 08 active slot deleted');
        await checkActiveSlot(ctx.getController(), 0, 'edge 08 after reboot');
        await writeAndCheck(ctx, table, namedFixture(ctx.getDsp(), 3, 208, 'RECR4'), 'edge 08 recreate slot 4');
        return 'slot 1 became active after deleting active slot 4 and survived reboot';
      },
    },
    {
      id: 'edge-09-delete-all-slots-reboot-empty',
      name: 'Delete all slots, reboot, and verify empty setup state',
      run: async (ctx, table) => {
        for (let n = 1; n <= STRESS_SLOTS; n++) await resetSlot(ctx, table, n);
        await ctx.rebootAndReconnect('edge 09 all slots deleted');
        await occupancy(ctx, [false, false, false, false], 'edge 09');
        await refillEmptySlots(ctx, table, 209, 'edge 09');
        await checkAllSlots(ctx, table, 'edge 09');
        return 'empty reboot verified and all slots recreated';
      },
    },
    {
      id: 'edge-10-alternate-delete-recreate-edge-slots',
      name: 'Alternate delete and recreate slots 1 and 4',
      run: async (ctx, table) => {
        for (const [index, slot] of [1, 4, 1, 4].entries()) {
          await resetSlot(ctx, table, slot);
          await occupancy(
            ctx,
            table.map((f) => f !== null),
            `edge 10 delete slot ${slot}`,
          );
          await writeAndCheck(
            ctx,
            table,
            namedFixture(ctx.getDsp(), slot - 1, 210 + index, `ALT${slot}REC`),
            `edge 10 recreate slot ${slot}`,
          );
        }
        return 'slots 1 and 4 survived alternating delete/recreate';
      },
    },
    {
      id: 'edge-11-import-immediately-after-reconnect',
      name: 'Import preset immediately after reconnect',
      run: async (ctx, table) => {
        await ctx.reconnect('edge 11 import right after reconnect');
        const f = namedFixture(ctx.getDsp(), 1, 211, 'FASTIMP');
        await writeAndCheck(ctx, table, f, 'edge 11 fast import');
        return fixtureSummary(f);
      },
    },
    {
      id: 'edge-12-repeat-import-into-cleared-slot',
      name: 'Repeated imports into a freshly cleared slot',
      run: async (ctx, table) => {
        await resetSlot(ctx, table, 3);
        for (const r of [0, 1])
          await writeAndCheck(ctx, table, namedFixture(ctx.getDsp(), 2, 212 + r, `CLR${r}IMP`), `edge 12 import ${r}`);
        return 'cleared slot accepted two immediate imports';
      },
    },
    fieldCase(
      13,
      'edge-13-output-gain-min',
      'All output gains at minimum',
      1,
      'OGMIN',
      'output gain min',
      (f) => each(f.outputs, (o) => (o.outputLevel = -60)),
      (ctx, f, label) => fieldChecks.levels(ctx.getController(), f, label),
      'all outputs read raw 0',
    ),
    fieldCase(
      14,
      'edge-14-output-gain-max',
      'All output gains at maximum',
      1,
      'OGMAX',
      'output gain max',
      (f) => each(f.outputs, (o) => (o.outputLevel = 12)),
      (ctx, f, label) => fieldChecks.levels(ctx.getController(), f, label),
      'all outputs read raw 144',
    ),
    fieldCase(
      15,
      'edge-15-output-input-mute-alternating',
      'Alternating output and input mute flags',
      2,
      'OMUTES',
      'mutes',
      (f) => {
        each(f.outputs, (o, i) => (o.mute = i % 2 === 0));
        each(f.inputs, (o, i) => (o.mute = i % 2 === 1));
      },
      async (ctx, f, label) => {
        await fieldChecks.mutes(ctx.getController(), f, label);
        await fieldChecks.inputMutes(ctx.getController(), f, label);
      },
      'alternating output and true input mute flags read back',
    ),
    fieldCase(
      16,
      'edge-16-output-phase-inverted',
      'All output phases inverted',
      2,
      'PHASE180',
      'phase inverted',
      (f) => each(f.outputs, (o) => (o.phase = 180)),
      (ctx, f, label) => fieldChecks.phases(ctx.getController(), f, label),
      'all output phases read inverted',
    ),
    fieldCase(
      17,
      'edge-17-output-delay-zero',
      'All output delays at zero',
      3,
      'DLYZERO',
      'delay zero',
      (f) => each(f.outputs, (o) => (o.delay = 0)),
      (ctx, f, label) => fieldChecks.delays(ctx.getController(), f, label),
      'all output delays read zero',
    ),
    fieldCase(
      18,
      'edge-18-output-delay-max',
      'All output delays at maximum',
      3,
      'DLYMAX',
      'delay max',
      (f) => each(f.outputs, (o) => (o.delay = 1300)),
      (ctx, f, label) => fieldChecks.delays(ctx.getController(), f, label),
      'all output delays read 1300',
    ),
    fieldCase(
      19,
      'edge-19-output-distance-extremes',
      'Output distance zero and high alternating values',
      4,
      'DISTEDGE',
      'distance extremes',
      (f) => (f.outputDistance = f.outputs.map((_, i) => (i % 2 === 0 ? 0 : 500))),
      (ctx, f, label) => fieldChecks.distances(ctx.getController(), f, label),
      'output distances read back at 0/500',
    ),
    {
      id: 'edge-20-output-delay-groups-rotating',
      name: 'Output delay groups rotate across all groups',
      run: async (ctx, table) => {
        const f = edgeFixture(ctx.getDsp(), 20, 4, 'ODLYGRP', (x) => each(x.outputs, (o, i) => (o.delayGroup = i % 6)));
        await writeAndCheck(ctx, table, f, 'edge 20 delay groups', 220);
        const backup = await backupCheck(ctx, table, 'edge 20');
        backupDetailCheck(backup, f, 'edge 20');
        return 'backup detail verified; delay groups and delay bypass are kept by the editor, the amplifier stores neither';
      },
    },
    fieldCase(
      21,
      'edge-21-output-link-types-rotating',
      'Output link types rotate across all supported masks',
      1,
      'OLINKS',
      'link types',
      (f) => each(f.outputs, (o, i) => (o.linkType = LINK_TYPES[i % 6])),
      (ctx, f, label) => fieldChecks.links(ctx.getController(), f, label),
      'all output link masks read back',
    ),
    bridgedPairsCase,
    eqCase(
      23,
      'edge-23-output-eq-flat',
      'All output EQ bands flat',
      2,
      'OEQFLAT',
      (f) => allBands(f, 23, 0, 1, 0),
      [0, 5, 11],
      [0, 14, 15, 29],
      'sampled output EQ bands flat',
    ),
    eqCase(
      24,
      'edge-24-output-eq-max-boost',
      'All output EQ bands at maximum boost',
      2,
      'OEQBOOST',
      (f) => allBands(f, 24, 12, 1.2, 0),
      [1, 6, 10],
      [0, 10, 20, 29],
      'sampled output EQ bands read +12 dB',
    ),
    eqCase(
      25,
      'edge-25-output-eq-max-cut',
      'All output EQ bands at maximum cut',
      3,
      'OEQCUT',
      (f) => allBands(f, 25, -24, 1.3, 0),
      [2, 7, 9],
      [0, 11, 21, 29],
      'sampled output EQ bands read -24 dB',
    ),
    eqCase(
      26,
      'edge-26-output-eq-low-frequency',
      'Output EQ frequencies near lower bound',
      3,
      'OEQLOWF',
      (f) => each(f.outputs, (o) => (o.eqBands = o.eqBands.map((_, b) => ({ freq: 20 + b, gain: 0, q: 1, mode: 0 })))),
      [0, 3, 8],
      [0, 1, 2, 3],
      'low output EQ frequencies read back',
    ),
    eqCase(
      27,
      'edge-27-output-eq-high-frequency',
      'Output EQ frequencies near upper bound',
      4,
      'OEQHIGH',
      (f) =>
        each(f.outputs, (o) => (o.eqBands = o.eqBands.map((_, b) => ({ freq: 20000 - b, gain: 0, q: 1, mode: 0 })))),
      [0, 4, 11],
      [0, 1, 2, 3],
      'high output EQ frequencies read back',
    ),
    eqCase(
      28,
      'edge-28-output-eq-q-min-max',
      'Output EQ Q values alternate min and max',
      4,
      'OEQQEDGE',
      (f) =>
        f.outputs.forEach((o, i) => {
          o.eqBands = o.eqBands.map((_, b) => ({
            freq: eqPatternFreq(28, i, b),
            gain: 0,
            q: b % 2 === 0 ? 0.1 : 15,
            mode: 0,
          }));
        }),
      [1, 5, 9],
      [0, 1, 28, 29],
      'output EQ Q min/max read back',
    ),
    eqCase(
      29,
      'edge-29-output-eq-mode-rotation',
      'Output EQ mode types rotate across bands',
      1,
      'OEQMODES',
      (f) => allBands(f, 29, 0, 1, (b) => EQ_MODES[b % 7]),
      [0, 6, 11],
      [0, 1, 2, 8, 9, 10, 11],
      'output EQ modes read back',
    ),
    {
      id: 'edge-30-output-eq-bypass-toggle',
      name: 'Output EQ bypass flags toggle across channels',
      run: async (ctx, table) => {
        const f = edgeFixture(ctx.getDsp(), 30, 2, 'OEQBYP', (x) =>
          each(x.outputs, (o, i) => (o.eqsBypass = i % 3 === 0)),
        );
        await writeAndCheck(ctx, table, f, 'edge 30 eq bypass', 230);
        const c = ctx.getController();
        const slot = f.presetSlot;
        const old = await c.getOutputEQBypass(slot);
        f.outputs.forEach((o, i) => equal(old[i], o.eqsBypass, `edge 30 output${i} eq bypass`));
        const i = Math.min(5, f.outputs.length - 1);
        const flipped = old.map((v, k) => (k === i ? !v : v));
        await c.setOutputEQBypass(slot, flipped);
        const live = await c.getOutputEQBypass(slot);
        flipped.forEach((v, k) => equal(live[k], v, `edge 30 live toggle output${i} eq bypass`));
        await c.setOutputEQBypass(slot, old);
        const back = await c.getOutputEQBypass(slot);
        old.forEach((v, k) => equal(back[k], v, `edge 30 restored output${i} eq bypass`));
        return 'output EQ bypass flags and one-channel live toggle read back';
      },
    },
    {
      id: 'edge-31-output-eq-switch-away-back',
      name: 'EQ data survives preset switch away and back',
      run: async (ctx, table) => {
        const f = edgeFixture(ctx.getDsp(), 31, 2, 'OEQSWCH', (x) => allBands(x, 31, 3, 2.2, 1));
        await writeAndCheck(ctx, table, f, 'edge 31 eq', 231);
        const first = table[0];
        holds(first, 'edge 31: missing expected slot 1');
        await checkMarkers(ctx.getController(), first, 'edge 31 switch away');
        await checkMarkers(ctx.getController(), f, 'edge 31 switch back');
        await fieldChecks.outputEq(ctx.getController(), f, [2, 8], [0, 12, 29], 'edge 31');
        return 'EQ values survived slot transition';
      },
    },
    {
      id: 'edge-32-output-eq-backup-detail',
      name: 'Output EQ data is represented in backup',
      run: async (ctx, table) => {
        const f = edgeFixture(ctx.getDsp(), 32, 3, 'OEQBKUP', (x) => allBands(x, 32, -3, 3.4, 2));
        await writeAndCheck(ctx, table, f, 'edge 32 eq', 232);
        const backup = await backupCheck(ctx, table, 'edge 32');
        const p = backup.presets[f.presetSlot]?.preset;
        holds(p, `backup slot ${f.presetSlot + 1} has no preset payload`);
        for (const o of [0, 5, 11])
          for (const b of [0, 14, 29])
            for (const key of ['freq', 'gain', 'q', 'mode'] as const)
              equal(
                p.outputs[o]?.eqBands[b]?.[key],
                f.outputs[o].eqBands[b][key],
                `edge 32 backup output${o} band${b} ${key}`,
              );
        return 'sampled output EQ backup data matched';
      },
    },
    fieldCase(
      33,
      'edge-33-hpf-frequency-min-max',
      'HPF frequencies cover minimum and maximum',
      3,
      'HPFFREQ',
      'hpf extremes',
      (f) => each(f.outputs, (o, i) => (o.hpf.freq = i % 2 === 0 ? 0 : 20000)),
      xovers,
      'HPF frequency extremes read back',
    ),
    fieldCase(
      34,
      'edge-34-lpf-frequency-min-max',
      'LPF frequencies cover minimum and maximum',
      4,
      'LPFFREQ',
      'lpf extremes',
      (f) => each(f.outputs, (o, i) => (o.lpf.freq = i % 2 === 0 ? 0 : 20000)),
      xovers,
      'LPF frequency extremes read back',
    ),
    xoverRotation(
      35,
      'edge-35-xover-slope-rotation',
      'HPF and LPF slopes rotate across supported values',
      4,
      'XSLOPES',
      'slope',
      SLOPES,
      2,
      'xover slopes read back',
    ),
    xoverRotation(
      36,
      'edge-36-xover-filter-type-rotation',
      'HPF and LPF filter types rotate across supported values',
      1,
      'XFTYPES',
      'filterType',
      FILTER_TYPES,
      1,
      'xover filter types read back',
    ),
    fieldCase(
      37,
      'edge-37-xover-bypass-toggle',
      'Xover bypass flags toggle across channels',
      1,
      'XBYPASS',
      'xover bypass',
      (f) =>
        each(f.outputs, (o, i) => {
          o.xoverBypass = i % 2 === 0;
          o.hpf.bypass = o.xoverBypass;
          o.lpf.bypass = o.xoverBypass;
        }),
      async (ctx, f, label) => {
        const read = await ctx.getController().getOutputXoverBypass(f.presetSlot);
        f.outputs.forEach((o, i) => equal(read[i], o.xoverBypass, `${label} output${i} xover bypass`));
      },
      'xover bypass flags read back',
    ),
    fieldCase(
      38,
      'edge-38-xover-q-min-max',
      'Xover Q values alternate min and max',
      2,
      'XQEDGE',
      'xover q',
      (f) =>
        each(f.outputs, (o, i) => {
          o.hpf.q = i % 2 === 0 ? 0.5 : 1.9;
          o.lpf.q = i % 2 === 0 ? 1.9 : 0.5;
        }),
      xovers,
      'xover Q values read back',
    ),
    {
      id: 'edge-39-xover-after-overwrite',
      name: 'Filter data survives overwriting the same slot',
      run: async (ctx, table) => {
        const old = edgeFixture(ctx.getDsp(), 390, 2, 'XOLD', (x) =>
          each(x.outputs, (o) => {
            o.hpf.freq = 80;
            o.lpf.freq = 8000;
          }),
        );
        await writeAndCheck(ctx, table, old, 'edge 39 old xover', 239);
        const f = edgeFixture(ctx.getDsp(), 39, 2, 'XNEW', (x) =>
          each(x.outputs, (o, i) => {
            o.hpf.freq = 100 + i;
            o.lpf.freq = 9000 + 10 * i;
          }),
        );
        await writeAndCheck(ctx, table, f, 'edge 39 new xover', 239);
        await xovers(ctx, f, 'edge 39');
        return 'overwritten slot contains new filter data';
      },
    },
    {
      id: 'edge-40-xover-after-slot-switch',
      name: 'Filter data survives active slot switch',
      run: async (ctx, table) => {
        const f = edgeFixture(ctx.getDsp(), 40, 3, 'XSWITCH', (x) =>
          each(x.outputs, (o, i) => {
            o.hpf.freq = 50 + 7 * i;
            o.lpf.freq = 15000 - 17 * i;
          }),
        );
        await writeAndCheck(ctx, table, f, 'edge 40 xover', 240);
        const first = table[0];
        holds(first, 'edge 40: missing expected slot 1');
        await checkMarkers(ctx.getController(), first, 'edge 40 switch away');
        await checkMarkers(ctx.getController(), f, 'edge 40 switch back');
        await xovers(ctx, f, 'edge 40');
        return 'filter data survived slot transition';
      },
    },
    fieldCase(
      41,
      'edge-41-routing-one-input-all-outputs',
      'Routing one input to all outputs',
      4,
      'RONEIN',
      'routing one input',
      (f) => routing(f, (_, col) => (col === 0 ? 100 : 0)),
      (ctx, f, label) => fieldChecks.routing(ctx.getController(), f, label),
      'input 1 routed to every output',
    ),
    fieldCase(
      42,
      'edge-42-routing-all-inputs-one-output',
      'Routing all inputs to one output',
      4,
      'RONEOUT',
      'routing one output',
      (f) => routing(f, (row) => (row === 0 ? 8 : 0)),
      (ctx, f, label) => fieldChecks.routing(ctx.getController(), f, label),
      'all inputs routed to output 1',
    ),
    fieldCase(
      43,
      'edge-43-routing-zero-matrix',
      'Routing matrix with all routes at zero',
      1,
      'RZERO',
      'routing zero',
      (f) => routing(f, () => 0),
      (ctx, f, label) => fieldChecks.routing(ctx.getController(), f, label),
      'zero routing matrix read back',
    ),
    fieldCase(
      44,
      'edge-44-routing-one-to-one',
      'Routing exactly one input per output at 100 percent',
      1,
      'R1TO1',
      'routing one to one',
      (f) => routing(f, (r, col) => (col === r % 12 ? 100 : 0)),
      (ctx, f, label) => fieldChecks.routing(ctx.getController(), f, label),
      'one-to-one routing matrix read back',
    ),
    fieldCase(
      45,
      'edge-45-routing-three-tap-mix',
      'Routing multiple input taps per output',
      2,
      'R3TAPS',
      'routing three taps',
      (f) => routing(f, (o, col) => (col === o % 12 ? 50 : col === (o + 3) % 12 ? 30 : col === (o + 7) % 12 ? 20 : 0)),
      (ctx, f, label) => fieldChecks.routing(ctx.getController(), f, label),
      'three-tap routing rows read back',
    ),
    fieldCase(
      46,
      'edge-46-routing-digital-inputs-only',
      'Routing digital inputs only',
      2,
      'RDIGI',
      'routing digital',
      (f) => routing(f, (r, col) => (col === 10 + (r % 2) ? 100 : 0)),
      (ctx, f, label) => fieldChecks.routing(ctx.getController(), f, label),
      'digital-only routing read back',
    ),
    fieldCase(
      47,
      'edge-47-routing-analog-inputs-only',
      'Routing analog inputs only',
      3,
      'RANALG',
      'routing analog',
      (f) => routing(f, (r, col) => (col === r % 10 ? 100 : 0)),
      (ctx, f, label) => fieldChecks.routing(ctx.getController(), f, label),
      'analog-only routing read back',
    ),
    {
      id: 'edge-48-routing-change-immediately-after-reboot',
      name: 'Routing can change immediately after reboot',
      run: async (ctx, table) => {
        await ctx.rebootAndReconnect('edge 48 routing right after reboot');
        const f = edgeFixture(ctx.getDsp(), 48, 3, 'RBOOT', (x) =>
          routing(x, (o, col) => (col === (o + 1) % 12 ? 100 : 0)),
        );
        await writeAndCheck(ctx, table, f, 'edge 48 routing after reboot', 248);
        await routingOf(ctx, f, 'edge 48');
        return 'routing write after reboot read back';
      },
    },
    {
      id: 'edge-49-backup-restore-four-over-one',
      name: 'Restore four-slot backup over a one-slot device state',
      run: async (ctx, table) => {
        await refillEmptySlots(ctx, table, 249, 'edge 49');
        const kept = await backupCheck(ctx, table, 'edge 49 source');
        for (const n of [2, 3, 4]) await resetSlot(ctx, table, n);
        await occupancy(ctx, [true, false, false, false], 'edge 49 one slot');
        await restoreBackup(ctx, kept, 'edge 49');
        kept.presets.forEach((entry, i) => {
          if (!entry.occupied || !entry.preset) return;
          table[i] = {
            ...entry.preset,
            presetSlot: i,
            version: 1,
            exportedAt: kept.exportedAt,
            deviceModel: kept.deviceModel,
          };
        });
        await checkAllSlots(ctx, table, 'edge 49 restored');
        return 'four occupied slots restored over one-slot target';
      },
    },
    {
      id: 'edge-50-reconnect-recovery-around-import',
      name: 'Reconnect recovery around preset import',
      run: async (ctx, table) => {
        await ctx.reconnect('edge 50 before import');
        const f = edgeFixture(ctx.getDsp(), 50, 4, 'RECOVER', (x) => {
          x.sourceDetect = sourceDetectTable(50);
          x.presetVolumeMode = 2;
          x.presetStartVolume = 96;
          x.usbHostVolumeDisabled = true;
          x.analogInputType = 1;
          x.digitalForce = 4;
          x.digitalPriority = 6;
        });
        await writeAndCheck(ctx, table, f, 'edge 50 recover', 250);
        await presetSettingsCheck(ctx.getController(), f, 'edge 50');
        await ctx.reconnect('edge 50 after import');
        await fullCheck(ctx.getController(), f, 250, 'edge 50 after reconnect');
        return 'reconnect before and after import preserved preset state';
      },
    },
  ];
}
