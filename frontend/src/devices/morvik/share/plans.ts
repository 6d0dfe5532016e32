/**
 * What a validated share file and the factory baseline write to the
 * amplifier: lists of acknowledged parameter writes, built only from known
 * blocks and layouts, with notes for what is deliberately not sent.
 */
import { MorvikEqType, MorvikParam } from '../protocol/params';
import { writeU16 } from '../protocol/payloads';
import type { AckedCommand, AckedCommandList } from '../transport/ackedCommands';
import type { MorvikControllerState } from '../engine/state';
import { FILE_EQ_TYPE, fileTypeCode, type EqBandBlock, type PresetBlocks } from './blocks';

const CHANNEL_GROUPS: ReadonlyArray<readonly number[]> = [[1, 2], [3, 4], [5, 6], [7], [8]];
const bitOf = (channel: number): number => 1 << (channel - 1);
const groupName = (g: readonly number[]): string => g.map((c) => `CH${c}`).join('+');

const WIRE_EQ_TYPE: Record<number, MorvikEqType> = {
  [FILE_EQ_TYPE.peaking]: MorvikEqType.Peaking,
  [FILE_EQ_TYPE.lowShelf]: MorvikEqType.LowShelf,
  [FILE_EQ_TYPE.highShelf]: MorvikEqType.HighShelf,
};

function crossoverCommands(
  x: NonNullable<PresetBlocks['crossover']>,
  commands: AckedCommand[],
  skipped: string[],
): void {
  const [hi, lo] = x.freqGroups;
  const [hiSlope, loSlope, mode] = x.byteGroups;
  const fields: Array<[string, number, (c: number) => number[]]> = [
    ['hiFreq', MorvikParam.HiFreq, (c) => writeU16(hi[c - 1])],
    ['hiSlope', MorvikParam.HiSlope, (c) => [0, hiSlope[c - 1]]],
    ['loFreq', MorvikParam.LoFreq, (c) => writeU16(lo[c - 1])],
    ['loSlope', MorvikParam.LoSlope, (c) => [0, loSlope[c - 1]]],
    ['mode', MorvikParam.HighLowPassMode, (c) => [0, mode[c - 1]]],
  ];
  for (const group of CHANNEL_GROUPS) {
    for (const [name, id, tail] of fields) {
      if (group.length === 1) {
        commands.push({ id, label: `${name} CH${group[0]}`, payload: [bitOf(group[0]), ...tail(group[0])] });
        continue;
      }
      const [a, b] = group;
      if (tail(a).join() === tail(b).join()) {
        commands.push({ id, label: `${name} ${groupName(group)}`, payload: [bitOf(a) | bitOf(b), ...tail(a)] });
      } else {
        commands.push({ id, label: `${name} CH${a}`, payload: [bitOf(a), ...tail(a)] });
        commands.push({ id, label: `${name} CH${b}`, payload: [bitOf(b), ...tail(b)] });
        skipped.push(
          `${name} CH${a}/CH${b} differ, so the write cannot use the pair mask the maker's tool always sends; it will not take if that pair is linked`,
        );
      }
    }
  }
}

function delayCommands(
  d: NonNullable<PresetBlocks['delayDistance']>,
  commands: AckedCommand[],
  skipped: string[],
): void {
  commands.push({
    id: MorvikParam.BulkDelayDistance,
    label: 'delays',
    payload: [0, 255, ...d.groups[1].flatMap(writeU16)],
  });
  if (d.groups[0].some((v) => v !== 0)) {
    skipped.push(
      `0xAF first group [${d.groups[0].join(', ')}] was not applied: its meaning is unknown and the maker's tool leaks it into ChMuteState`,
    );
  }
}

function eqCommands(
  outputEq: EqBandBlock[],
  inputEq: EqBandBlock[],
  commands: AckedCommand[],
  skipped: string[],
): void {
  let odd = 0;
  const add = (bands: EqBandBlock[], id: number, prefix: string, channels: number): void => {
    for (const band of bands) {
      const type = WIRE_EQ_TYPE[band.tailRaw[2]];
      if (!type || band.channelIndex >= channels) {
        odd++;
        continue;
      }
      commands.push({
        id,
        label: `${prefix} EQ CH${band.channelIndex + 1} b${band.bandIndex + 1}`,
        payload: [
          1 << band.channelIndex,
          band.bandIndex + 1,
          ...writeU16(band.freqRaw),
          ...writeU16(band.gainRaw),
          band.tailRaw[0],
          band.tailRaw[1],
          type,
        ],
      });
    }
  };
  add(outputEq, MorvikParam.ChEqState, 'out', 8);
  add(inputEq, MorvikParam.InEqState, 'in', 8);
  if (odd > 0)
    skipped.push(
      `${odd} EQ band(s) carry a filter-type byte outside the 14/15/16 the format defines, so they were left alone rather than guessed at`,
    );
}

/** The writes that replay a validated file; blocks that are absent are not written. */
export function buildReplayPlan(blocks: PresetBlocks): AckedCommandList {
  const commands: AckedCommand[] = [];
  const skipped: string[] = [];
  if (blocks.speakerAssign)
    commands.push({
      id: MorvikParam.SpeakerAssign,
      label: 'SpeakerAssign',
      payload: blocks.speakerAssign.pairs.flat(),
    });
  if (blocks.crossover) crossoverCommands(blocks.crossover, commands, skipped);
  if (blocks.inputMatrix) {
    blocks.inputMatrix.groups.forEach((g, i) => {
      commands.push({
        id: MorvikParam.AInputSetupPercent,
        label: `analog mix CH${i + 1}`,
        payload: [1 << i, ...g.slice(0, 6)],
      });
      commands.push({
        id: MorvikParam.DInputSetupPercent,
        label: `digital mix CH${i + 1}`,
        payload: [1 << i, g[6], g[7]],
      });
    });
  }
  if (blocks.flags) {
    const b = blocks.flags.bytes;
    commands.push(
      { id: MorvikParam.ExtControlSwitch, label: 'ext control', payload: [0, b[0] ? 1 : 0] },
      { id: MorvikParam.MaxInputLevel, label: 'max input level', payload: [0, b[1]] },
      { id: MorvikParam.MaxOutputLevel, label: 'max output level', payload: [0, b[2]] },
      { id: MorvikParam.SpdifControl, label: 'spdif control', payload: [0, b[3]], matchOn: 'value' },
      { id: MorvikParam.DacFilter, label: 'dac filter', payload: [0, b[5]] },
    );
    skipped.push("0xC7 byte 4 (input source) not replayed: the maker's tool writes nonsense there");
  }
  if (blocks.levels) {
    const b = blocks.levels.bytes;
    for (let c = 0; c < 8; c++)
      commands.push({ id: MorvikParam.CH1Level + c, label: `level CH${c + 1}`, payload: [0, b[c]] });
    for (let i = 0; i < 4; i++)
      commands.push({ id: MorvikParam.InputLevel, label: `input level ${i}`, payload: [i, b[8 + i]] });
    commands.push({ id: MorvikParam.MainVolume, label: 'main volume', payload: [0, b[12]] });
    commands.push({ id: MorvikParam.SubLevel, label: 'sub level', payload: [0, b[13]] });
  }
  if (blocks.delayDistance) delayCommands(blocks.delayDistance, commands, skipped);
  eqCommands(blocks.outputEq, blocks.inputEq, commands, skipped);
  if (blocks.led) {
    // Zones in the file: power-on, Wi-Fi, warning, main level, sub level, memory A, memory B.
    const z = blocks.led.zones;
    commands.push(
      { id: MorvikParam.MainLevelLED, label: 'LED main level', payload: z[3] },
      { id: MorvikParam.SubLevelLED, label: 'LED sub level', payload: z[4] },
      { id: MorvikParam.MemoryALED, label: 'LED memory A', payload: z[5] },
      { id: MorvikParam.MemoryBLED, label: 'LED memory B', payload: z[6] },
    );
    skipped.push(
      'LED status zones (power-on 0x40, Wi-Fi 0x41, warning 0x42) not written: they tell the installer how the amplifier is doing, and a tuning file must not change them (writing one makes its lamp show, and for the warning lamp flash, the written colour)',
    );
  }
  return { commands, skipped };
}

export const FACTORY_PRESERVED = [
  'the input routing matrix',
  'the speaker roles (SpeakerAssign)',
  'the MAX IN / MAX OUT ceilings, the DAC filter and the S/PDIF output',
  'the LED colours and the external-remote setting',
  'the input levels and the sub level',
  'the mute state',
  'both memory banks, A and B',
] as const;

export interface BaselinePlan extends AckedCommandList {
  preserved: string[];
  eqBands: number;
}

/** The writes that bring the amplifier to a flat, neutral tuning. */
export function buildFactoryBaselinePlan(state: MorvikControllerState): BaselinePlan {
  const commands: AckedCommand[] = [];
  const skipped: string[] = [];
  let unreported = 0;
  let unknownType = 0;
  const flatten = (table: MorvikControllerState['eqOut']): EqBandBlock[] => {
    const out: EqBandBlock[] = [];
    table.forEach((bands, c) =>
      bands.forEach((band, b) => {
        if (!band) {
          unreported++;
          return;
        }
        if (![MorvikEqType.Peaking, MorvikEqType.HighShelf, MorvikEqType.LowShelf].includes(band.type)) {
          unknownType++;
          return;
        }
        out.push({
          channelIndex: c,
          bandIndex: b,
          freqRaw: band.freqHz,
          gainRaw: 120,
          tailRaw: [band.shelfQRaw, band.peakQRaw, fileTypeCode(band.type)],
        });
      }),
    );
    return out;
  };
  const outputEq = flatten(state.eqOut);
  const inputEq = flatten(state.eqIn);
  if (unreported > 0) {
    skipped.push(
      `${unreported} EQ band(s) were not flattened because the amplifier has not reported them: a band's frequency and Q are not reset, so one that was never read cannot be written back either`,
    );
  }
  if (unknownType > 0)
    skipped.push(
      `${unknownType} EQ band(s) carry a filter kind outside the three the format defines, so they were left alone rather than guessed at`,
    );

  commands.push({ id: MorvikParam.BulkDelayDistance, label: 'distances', payload: [1, 255, ...new Array(16).fill(0)] });
  for (let c = 0; c < 8; c++)
    commands.push({ id: MorvikParam.CH1Level + c, label: `level CH${c + 1}`, payload: [0, 120] });
  commands.push({ id: MorvikParam.MainVolume, label: 'main volume', payload: [0, 120] });
  for (const group of CHANNEL_GROUPS) {
    commands.push({
      id: MorvikParam.Phase180,
      label: `phase ${groupName(group)}`,
      payload: [group.reduce((m, c) => m | bitOf(c), 0), 0, 0],
    });
  }
  const eight = <T>(v: T): T[] => new Array(8).fill(v);
  crossoverCommands(
    { freqGroups: [eight(600), eight(6000)], byteGroups: [eight(1), eight(1), eight(0)] },
    commands,
    skipped,
  );
  delayCommands({ groups: [eight(0), eight(0)] }, commands, skipped);
  eqCommands(outputEq, inputEq, commands, skipped);
  return { commands, skipped, preserved: [...FACTORY_PRESERVED], eqBands: outputEq.length + inputEq.length };
}
