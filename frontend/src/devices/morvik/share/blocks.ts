/**
 * The block stream inside a share file: one device frame per settings
 * block. Scanning, decoding, the validation report, and the writer that
 * turns an engine state into blocks.
 */
import { buildDeviceFrame, morvikChecksum, SYNC_1, SYNC_2 } from '../protocol/frame';
import { MorvikEqType } from '../protocol/params';
import { readU16, writeU16 } from '../protocol/payloads';
import type { MorvikControllerState, Rgb } from '../engine/state';
import { decodeShareData, readMorvikShareFile, type ShareFileBean } from './shareFile';
import type { ShareCipherTexts } from '../settings';

export enum ShareBlock {
  SpeakerAssign = 0xa0,
  InputMatrix = 0xa5,
  Crossover = 0xaa,
  DelayDistance = 0xaf,
  Levels = 0xb4,
  InputEq = 0xb9,
  OutputEq = 0xc0,
  Flags = 0xc7,
  Led = 0xcc,
}

export const BLOCK_LABEL: Record<ShareBlock, string> = {
  [ShareBlock.SpeakerAssign]: 'speaker assignment',
  [ShareBlock.InputMatrix]: 'input mix matrix',
  [ShareBlock.Crossover]: 'crossover',
  [ShareBlock.DelayDistance]: 'delay / distance',
  [ShareBlock.Levels]: 'levels',
  [ShareBlock.InputEq]: 'input EQ',
  [ShareBlock.OutputEq]: 'output EQ',
  [ShareBlock.Flags]: 'flags',
  [ShareBlock.Led]: 'LED configuration',
};

const PAYLOAD_BYTES: Record<number, number> = {
  [ShareBlock.SpeakerAssign]: 16,
  [ShareBlock.InputMatrix]: 64,
  [ShareBlock.Crossover]: 56,
  [ShareBlock.DelayDistance]: 32,
  [ShareBlock.Levels]: 16,
  [ShareBlock.InputEq]: 9,
  [ShareBlock.OutputEq]: 9,
  [ShareBlock.Led]: 21,
};

export const INPUT_EQ_FRAMES = 168;
export const OUTPUT_EQ_FRAMES = 80;

/** Type codes of EQ bands in the file. */
export const FILE_EQ_TYPE = { peaking: 14, lowShelf: 15, highShelf: 16 } as const;

export const idText = (id: number): string => `0x${id.toString(16).toUpperCase().padStart(2, '0')}`;

export interface ScannedFrame {
  cmd: number;
  id: number;
  payload: Uint8Array;
  offset: number;
}

export interface ScanResult {
  frames: ScannedFrame[];
  strayByteCount: number;
  strayRuns: Array<{ offset: number; length: number }>;
  totalBytes: number;
  headerCount: number;
}

export function scanPresetFrames(bytes: Uint8Array): ScanResult {
  const frames: ScannedFrame[] = [];
  const strayRuns: Array<{ offset: number; length: number }> = [];
  let stray = 0;
  let headerCount = 0;
  for (let i = 0; i + 1 < bytes.length; i++) if (bytes[i] === SYNC_2 && bytes[i + 1] === SYNC_1) headerCount++;
  let at = 0;
  const strayByte = (offset: number): void => {
    stray++;
    const last = strayRuns.at(-1);
    if (last && last.offset + last.length === offset) last.length++;
    else strayRuns.push({ offset, length: 1 });
  };
  while (at < bytes.length) {
    if (bytes[at] === SYNC_2 && bytes[at + 1] === SYNC_1 && at + 2 < bytes.length) {
      const len = bytes[at + 2];
      const end = at + 3 + len;
      if (len >= 3 && end <= bytes.length) {
        const n = len - 3;
        const body = bytes.subarray(at + 3, at + 5 + n);
        if (morvikChecksum(body) === bytes[at + 5 + n]) {
          frames.push({ cmd: bytes[at + 3], id: bytes[at + 4], payload: bytes.slice(at + 5, at + 5 + n), offset: at });
          at = end;
          continue;
        }
      }
    }
    strayByte(at);
    at++;
  }
  return { frames, strayByteCount: stray, strayRuns, totalBytes: bytes.length, headerCount };
}

export interface EqBandBlock {
  channelIndex: number;
  bandIndex: number;
  freqRaw: number;
  gainRaw: number;
  /** [shelfQ, peakQ, typeCode] */
  tailRaw: [number, number, number];
}

export interface PresetBlocks {
  speakerAssign: { pairs: Array<[number, number]> } | null;
  inputMatrix: { groups: number[][] } | null;
  crossover: { freqGroups: [number[], number[]]; byteGroups: [number[], number[], number[]] } | null;
  delayDistance: { groups: [number[], number[]] } | null;
  levels: { bytes: number[] } | null;
  inputEq: EqBandBlock[];
  outputEq: EqBandBlock[];
  flags: { bytes: number[]; extra: number | null } | null;
  led: { zones: Rgb[] } | null;
}

/** The text keys (under `morvik.block`) of the blocks' names. */
export const BLOCK_KEY: Record<ShareBlock, string> = {
  [ShareBlock.SpeakerAssign]: 'speakerAssign',
  [ShareBlock.InputMatrix]: 'inputMatrix',
  [ShareBlock.Crossover]: 'crossover',
  [ShareBlock.DelayDistance]: 'delayDistance',
  [ShareBlock.Levels]: 'levels',
  [ShareBlock.InputEq]: 'inputEq',
  [ShareBlock.OutputEq]: 'outputEq',
  [ShareBlock.Flags]: 'flags',
  [ShareBlock.Led]: 'led',
};

export interface PresetDefect {
  kind: string;
  /** The English text for the log and reports. */
  text: string;
  /** The user's text: a key under `morvik.defect` and its values (`block` names a block by its key). */
  textKey?: string;
  params?: Record<string, string | number>;
  [key: string]: unknown;
}

export interface ValidationReport {
  file: { dateStr: string; type: number; typeStr: string; name: string };
  stream: {
    totalBytes: number;
    frameCount: number;
    headerCount: number;
    strayByteCount: number;
    strayRuns: Array<{ offset: number; length: number }>;
  };
  blocks: PresetBlocks;
  unknownFrames: Array<{ id: number; count: number; payloadLengths: number[] }>;
  defects: PresetDefect[];
  issues: string[];
  complete: boolean;
}

const u16s = (p: Uint8Array, at: number, n: number): number[] =>
  Array.from({ length: n }, (_, i) => readU16(p, at + 2 * i));
const bytesOf = (p: Uint8Array, at: number, n: number): number[] => Array.from(p.subarray(at, at + n));

function decodeEq(p: Uint8Array): EqBandBlock {
  if (p.length !== 9) throw new Error('length');
  return {
    channelIndex: p[0],
    bandIndex: p[1],
    freqRaw: readU16(p, 2),
    gainRaw: readU16(p, 4),
    tailRaw: [p[6], p[7], p[8]],
  };
}

/** Validates a share file's content; raises only when the file cannot be read at all. */
export async function validateMorvikPreset(text: string, texts?: ShareCipherTexts): Promise<ValidationReport> {
  const bean = await readMorvikShareFile(text, texts);
  return validateBean(bean);
}

export function validateBean(bean: ShareFileBean): ValidationReport {
  const defects: PresetDefect[] = [];
  if (bean.typeStr !== 'DEVICEPRESET') {
    defects.push({
      kind: 'type',
      text: `typeStr is ${JSON.stringify(bean.typeStr)}, not DEVICEPRESET — the sub-preset kinds (CHEQ, INEQ) carry a subset of these blocks`,
      textKey: 'app.morvik.defect.type',
      params: { type: bean.typeStr },
    });
  }
  const scan = scanPresetFrames(decodeShareData(bean.data));
  const byId = new Map<number, ScannedFrame[]>();
  for (const f of scan.frames) {
    const same = byId.get(f.id);
    if (same) same.push(f);
    else byId.set(f.id, [f]);
  }

  const blocks: PresetBlocks = {
    speakerAssign: null,
    inputMatrix: null,
    crossover: null,
    delayDistance: null,
    levels: null,
    inputEq: [],
    outputEq: [],
    flags: null,
    led: null,
  };

  const single = <T>(id: ShareBlock, decode: (p: Uint8Array) => T): T | null => {
    const frames = byId.get(id);
    if (!frames?.length) return null;
    const label = BLOCK_LABEL[id];
    if (frames.length > 1)
      defects.push({
        kind: 'duplicate',
        text: `${label} (${idText(id)}) appears ${frames.length}x; using the first`,
        textKey: 'app.morvik.defect.duplicate',
        params: { block: BLOCK_KEY[id], id: idText(id), n: frames.length },
        id,
      });
    const p = frames[0].payload;
    if (id === ShareBlock.Flags) {
      if (p.length !== 6 && p.length !== 7) {
        defects.push({
          kind: 'payload-length',
          text: `Block 0xC7 needs a 6 or 7 B payload, got ${p.length} B`,
          textKey: 'app.morvik.defect.payloadLengthFlags',
          params: { id: idText(id), got: p.length },
          id,
        });
        return null;
      }
    } else if (p.length !== PAYLOAD_BYTES[id]) {
      defects.push({
        kind: 'payload-length',
        text: `Block ${idText(id)} needs a ${PAYLOAD_BYTES[id]} B payload, got ${p.length} B`,
        textKey: 'app.morvik.defect.payloadLength',
        params: { id: idText(id), want: PAYLOAD_BYTES[id], got: p.length },
        id,
      });
      return null;
    }
    try {
      return decode(p);
    } catch {
      defects.push({
        kind: 'decode',
        text: `${label} (${idText(id)}) failed to decode`,
        textKey: 'app.morvik.defect.decode',
        params: { block: BLOCK_KEY[id], id: idText(id) },
        id,
      });
      return null;
    }
  };

  blocks.speakerAssign = single(ShareBlock.SpeakerAssign, (p) => ({
    pairs: Array.from({ length: 8 }, (_, c) => [p[2 * c], p[2 * c + 1]] as [number, number]),
  }));
  blocks.inputMatrix = single(ShareBlock.InputMatrix, (p) => ({
    groups: Array.from({ length: 8 }, (_, c) => bytesOf(p, 8 * c, 8)),
  }));
  blocks.crossover = single(ShareBlock.Crossover, (p) => ({
    freqGroups: [u16s(p, 0, 8), u16s(p, 16, 8)] as [number[], number[]],
    byteGroups: [bytesOf(p, 32, 8), bytesOf(p, 40, 8), bytesOf(p, 48, 8)] as [number[], number[], number[]],
  }));
  blocks.delayDistance = single(ShareBlock.DelayDistance, (p) => ({
    groups: [u16s(p, 0, 8), u16s(p, 16, 8)] as [number[], number[]],
  }));
  blocks.levels = single(ShareBlock.Levels, (p) => ({ bytes: Array.from(p) }));
  blocks.flags = single(ShareBlock.Flags, (p) => ({ bytes: bytesOf(p, 0, 6), extra: p.length > 6 ? p[6] : null }));
  blocks.led = single(ShareBlock.Led, (p) => ({
    zones: Array.from({ length: 7 }, (_, z) => bytesOf(p, 3 * z, 3) as Rgb),
  }));

  for (const [id, target] of [
    [ShareBlock.InputEq, blocks.inputEq],
    [ShareBlock.OutputEq, blocks.outputEq],
  ] as const) {
    for (const f of byId.get(id) ?? []) {
      try {
        target.push(decodeEq(f.payload));
      } catch {
        defects.push({
          kind: 'decode',
          text: `${BLOCK_LABEL[id]} band at byte ${f.offset} failed to decode`,
          textKey: 'app.morvik.defect.bandDecode',
          params: { block: BLOCK_KEY[id], offset: f.offset },
          id,
        });
      }
    }
  }

  const required: Array<[ShareBlock, unknown]> = [
    [ShareBlock.SpeakerAssign, byId.has(ShareBlock.SpeakerAssign)],
    [ShareBlock.InputMatrix, byId.has(ShareBlock.InputMatrix)],
    [ShareBlock.Crossover, byId.has(ShareBlock.Crossover)],
    [ShareBlock.DelayDistance, byId.has(ShareBlock.DelayDistance)],
    [ShareBlock.Levels, byId.has(ShareBlock.Levels)],
    [ShareBlock.Flags, byId.has(ShareBlock.Flags)],
    [ShareBlock.Led, byId.has(ShareBlock.Led)],
  ];
  for (const [id, present] of required) {
    if (!present)
      defects.push({
        kind: 'block-missing',
        text: `${BLOCK_LABEL[id]} (${idText(id)}) is missing`,
        textKey: 'app.morvik.defect.missing',
        params: { block: BLOCK_KEY[id], id: idText(id) },
        id,
      });
  }
  for (const [id, want] of [
    [ShareBlock.InputEq, INPUT_EQ_FRAMES],
    [ShareBlock.OutputEq, OUTPUT_EQ_FRAMES],
  ] as const) {
    const n = byId.get(id)?.length ?? 0;
    if (n !== want)
      defects.push({
        kind: 'band-count',
        text: `${BLOCK_LABEL[id]} (${idText(id)}) has ${n} of ${want} bands`,
        textKey: 'app.morvik.defect.bandCount',
        params: { block: BLOCK_KEY[id], id: idText(id), got: n, want },
        id,
        got: n,
        want,
      });
  }

  const known = new Set<number>(Object.values(ShareBlock).filter((v): v is number => typeof v === 'number'));
  const unknownFrames: ValidationReport['unknownFrames'] = [];
  for (const [id, frames] of byId) {
    if (known.has(id)) continue;
    unknownFrames.push({ id, count: frames.length, payloadLengths: frames.map((f) => f.payload.length) });
    defects.push({
      kind: 'unknown-id',
      text: `${frames.length} frame(s) carry ID ${idText(id)}, which the Morvik preset format does not list`,
      textKey: 'app.morvik.defect.unknownId',
      params: { n: frames.length, id: idText(id) },
      id,
    });
  }
  if (scan.strayByteCount > 0) {
    defects.push({
      kind: 'stray-bytes',
      bytes: scan.strayByteCount,
      text: `${scan.strayByteCount} byte(s) in ${scan.strayRuns.length} run(s) belong to no valid frame; ${scan.headerCount} frame headers are present but only ${scan.frames.length} frames check out, so frames lost payload bytes`,
      textKey: 'app.morvik.defect.strayBytes',
      params: {
        bytes: scan.strayByteCount,
        runs: scan.strayRuns.length,
        headers: scan.headerCount,
        frames: scan.frames.length,
      },
    });
  }

  return {
    file: { dateStr: bean.dateStr, type: bean.type, typeStr: bean.typeStr, name: bean.name },
    stream: {
      totalBytes: scan.totalBytes,
      frameCount: scan.frames.length,
      headerCount: scan.headerCount,
      strayByteCount: scan.strayByteCount,
      strayRuns: scan.strayRuns,
    },
    blocks,
    unknownFrames,
    defects,
    issues: defects.map((d) => d.text),
    complete: defects.length === 0,
  };
}

// ── Writer ──────────────────────────────────────────────────────────────────

export function fileTypeCode(type: number): number {
  return type === MorvikEqType.HighShelf
    ? FILE_EQ_TYPE.highShelf
    : type === MorvikEqType.LowShelf
      ? FILE_EQ_TYPE.lowShelf
      : FILE_EQ_TYPE.peaking;
}

const slopeIndex = (db: number): number => Math.max(0, Math.min(8, Math.round(db / 6)));
const clampByte = (v: number): number => Math.max(0, Math.min(255, Math.round(v)));
const gainCode = (db: number): number => Math.max(0, Math.min(65535, Math.round(db * 10) + 120));

/** The block stream of an engine state, in the writing order of the format. */
export function buildPresetBlocks(state: MorvikControllerState): Uint8Array {
  const frames: Uint8Array[] = [];
  const f = (id: number, payload: number[]): void => void frames.push(buildDeviceFrame(0, id, payload));
  const eq = (id: number, table: MorvikControllerState['eqOut']): void =>
    table.forEach((bands, c) =>
      bands.forEach((band, b) => {
        if (!band) f(id, [c, b, 0, 0, ...writeU16(120), 7, 30, 1]);
        else
          f(id, [
            c,
            b,
            ...writeU16(band.freqHz),
            ...writeU16(gainCode(band.gainDb)),
            clampByte(band.shelfQRaw),
            clampByte(band.peakQRaw),
            fileTypeCode(band.type),
          ]);
      }),
    );
  eq(ShareBlock.InputEq, state.eqIn);
  eq(ShareBlock.OutputEq, state.eqOut);
  f(ShareBlock.DelayDistance, [...state.distances.flatMap(writeU16), ...state.delays.flatMap(writeU16)]);
  const x = state.xover;
  f(ShareBlock.Crossover, [
    ...x.flatMap((c) => writeU16(c.hiFreq)),
    ...x.flatMap((c) => writeU16(c.loFreq)),
    ...x.map((c) => slopeIndex(c.hiSlope)),
    ...x.map((c) => slopeIndex(c.loSlope)),
    ...x.map((c) => c.mode & 0xff),
  ]);
  f(
    ShareBlock.SpeakerAssign,
    state.speakerAssign.flatMap(([role, zone]) => [zone, role]),
  );
  f(
    ShareBlock.InputMatrix,
    state.analogMix.flatMap((mix, c) => [...mix.slice(0, 6), ...(state.digitalMix[c] ?? [0, 0]).slice(0, 2)]),
  );
  f(ShareBlock.Levels, [
    ...state.levels.map((v) => v ?? 120),
    ...state.inputLevels.map((v) => v ?? 120),
    state.mainVolume,
    state.subLevel,
    0,
    0,
  ]);
  f(ShareBlock.Flags, [
    state.extControl ? 1 : 0,
    state.maxInputLevel,
    state.maxOutputLevel,
    state.spdifEnabled ? 1 : 0,
    0,
    state.dacFilter,
  ]);
  const black: Rgb = [0, 0, 0];
  const zones = [
    state.led2.powerOn,
    state.led2.wifi,
    state.led2.warning,
    state.led1.mainLevel,
    state.led1.subLevel,
    state.led1.memoryA,
    state.led1.memoryB,
  ];
  f(
    ShareBlock.Led,
    zones.flatMap((z) => z ?? black),
  );
  const out = new Uint8Array(frames.reduce((n, fr) => n + fr.length, 0));
  let at = 0;
  for (const fr of frames) {
    out.set(fr, at);
    at += fr.length;
  }
  return out;
}
