/**
 * Edge cases of the stress suite: single parameters pushed to their limits,
 * preset names at their length limits and routing matrices of unusual shape,
 * each written into a slot and read back field by field.
 */
import { edgeFixture, namedFixture, STRESS_SLOTS, type StressFixture } from './fixtures';
import {
  checkActiveSlot,
  checkAllSlots,
  equal,
  fieldChecks,
  writeAndCheck,
  type SlotTable,
  type StressContext,
} from './checks';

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
  ];
}
