/**
 * Placing speakers on the car plan of the wizard's speaker step: positions,
 * mirrored placement, bridged (parallel) pairs, moving, removing and the
 * check that every parallel pair is complete. Pure functions over the
 * working list of output channels.
 */
import { BridgeMode, SpeakerType, speakerCategory, speakerCategoryRank, type ModelSpec } from '@/catalog';
import type { SpeakerChannel } from './catalogues';

export type Position =
  'FrontLeft' | 'FrontRight' | 'RearLeft' | 'RearRight' | 'FrontRureri' | 'SubRear' | 'SubFront' | 'SubMono';

export type BaseType = 'Tweeter' | 'Midrange' | 'Woofer' | 'Sub' | 'Coaxial' | 'Component';

export const PALETTE: readonly BaseType[] = ['Tweeter', 'Midrange', 'Woofer', 'Sub', 'Coaxial', 'Component'];

/** The drag payload: MIME type "text/plain", a JSON text. */
export interface DragPayload {
  type: BaseType;
  bridged: boolean;
}
export const DRAG_MIME = 'text/plain';

export function parseDragPayload(text: string): DragPayload | null {
  try {
    const value = JSON.parse(text) as Partial<DragPayload>;
    if (typeof value?.type !== 'string' || !PALETTE.includes(value.type as BaseType)) return null;
    return { type: value.type as BaseType, bridged: value.bridged === true };
  } catch {
    return null;
  }
}

const SUFFIX: Partial<Record<Position, string>> = {
  FrontLeft: 'FL',
  FrontRight: 'FR',
  RearLeft: 'RL',
  RearRight: 'RR',
  FrontRureri: 'Rureri',
};
const SPEAKERS = new Set<string>(Object.values(SpeakerType));

/** The speaker type of a base type at a position. */
export function speakerTypeFor(base: BaseType, position: Position | null | undefined): SpeakerType {
  let name: string;
  if (base === 'Sub') {
    if (position === 'SubMono') name = 'SubMono';
    else if (
      position === 'FrontRureri' ||
      position === 'FrontLeft' ||
      position === 'FrontRight' ||
      position === 'SubFront'
    )
      name = 'SubFront';
    else name = 'SubRear';
  } else name = `${base}${SUFFIX[position ?? 'FrontLeft'] ?? 'FL'}`;
  return SPEAKERS.has(name) ? (name as SpeakerType) : SpeakerType.NotConnected;
}

export const MIRROR: Partial<Record<Position, Position>> = {
  FrontLeft: 'FrontRight',
  FrontRight: 'FrontLeft',
  RearLeft: 'RearRight',
  RearRight: 'RearLeft',
};

export type Zone = 'FrontLeft' | 'FrontRight' | 'RearLeft' | 'RearRight' | 'FrontRureri' | 'Sub';

export function inZone(zone: Zone, type: SpeakerType): boolean {
  switch (zone) {
    case 'FrontLeft':
      return type.endsWith('FL');
    case 'FrontRight':
      return type.endsWith('FR');
    case 'RearLeft':
      return type.endsWith('RL');
    case 'RearRight':
      return type.endsWith('RR');
    case 'FrontRureri':
      return type.endsWith('Rureri') || type === SpeakerType.SubFront;
    case 'Sub':
      return speakerCategory(type) === 'Sub' && type !== SpeakerType.SubFront;
  }
}

/** The outputs a zone shows, by base-type rank, then output index. */
export function zoneOutputs(zone: Zone, channels: readonly SpeakerChannel[]): number[] {
  return channels
    .map((c, i) => ({ c, i }))
    .filter(({ c }) => c.speakerType !== SpeakerType.NotConnected && c.bridged !== BridgeMode.Second)
    .filter(({ c }) => inZone(zone, c.speakerType))
    .sort(
      (a, b) =>
        speakerCategoryRank(speakerCategory(a.c.speakerType)) - speakerCategoryRank(speakerCategory(b.c.speakerType)) ||
        a.i - b.i,
    )
    .map(({ i }) => i);
}

export interface Board {
  channels: SpeakerChannel[];
  aliases: string[];
}

export interface BoardRules {
  spec: Pick<ModelSpec, 'outputs'>;
  locked: ReadonlySet<number>;
}

const NONE: SpeakerChannel = { speakerType: SpeakerType.NotConnected, bridged: BridgeMode.None };
const free = (c: SpeakerChannel | undefined): boolean =>
  !!c && c.speakerType === SpeakerType.NotConnected && c.bridged === BridgeMode.None;

export const partnerOf = (i: number): number => (i % 2 === 0 ? i + 1 : i - 1);

/** A pair can run bridged when the model lists its even channel and neither half is locked. */
export function bridgeable(rules: BoardRules, even: number, count: number): boolean {
  return (
    even % 2 === 0 &&
    even + 1 < count &&
    rules.spec.outputs.bridgeable &&
    rules.spec.outputs.bridgePairs.includes(even) &&
    !rules.locked.has(even) &&
    !rules.locked.has(even + 1)
  );
}

const clone = (b: Board): Board => ({ channels: b.channels.map((c) => ({ ...c })), aliases: [...b.aliases] });

function placePlain(b: Board, rules: BoardRules, type: SpeakerType): boolean {
  const at = b.channels.findIndex((c, i) => !rules.locked.has(i) && free(c));
  if (at < 0) return false;
  b.channels[at] = { speakerType: type, bridged: BridgeMode.None };
  return true;
}

function placeBridged(b: Board, rules: BoardRules, type: SpeakerType, secondFirst: boolean): boolean {
  for (let even = 0; even + 1 < b.channels.length; even += 2) {
    if (!bridgeable(rules, even, b.channels.length)) continue;
    if (!free(b.channels[even]) || !free(b.channels[even + 1])) continue;
    b.channels[even] = { speakerType: type, bridged: secondFirst ? BridgeMode.Second : BridgeMode.First };
    b.channels[even + 1] = { speakerType: type, bridged: secondFirst ? BridgeMode.First : BridgeMode.Second };
    return true;
  }
  return false;
}

/**
 * Drops a speaker on a position: bridged types take the first free bridgeable
 * pair, plain types the first free unlocked output; the mirrored position is
 * filled as well when there is room (not for subwoofers). The subwoofer zone
 * takes subwoofers only. Without room nothing changes.
 */
export function dropSpeaker(board: Board, rules: BoardRules, payload: DragPayload, position: Position): Board {
  const subZone = position === 'SubRear' || position === 'SubMono';
  if (subZone && payload.type !== 'Sub') return board;
  const b = clone(board);
  const at = subZone ? 'SubRear' : position;
  const type = speakerTypeFor(payload.type, at);
  if (type === SpeakerType.NotConnected) return board;
  const placed = payload.bridged ? placeBridged(b, rules, type, false) : placePlain(b, rules, type);
  if (!placed) return board;
  const mirror = MIRROR[position];
  if (payload.type !== 'Sub' && mirror) {
    const mirrored = speakerTypeFor(payload.type, mirror);
    if (payload.bridged) placeBridged(b, rules, mirrored, true);
    else placePlain(b, rules, mirrored);
  }
  return b;
}

/** A palette click on the selected channel: plain types as the FrontLeft variant (SubRear for Sub), bridged ones fill the pair. */
export function assignToChannel(board: Board, rules: BoardRules, payload: DragPayload, channel: number): Board {
  if (channel < 0 || channel >= board.channels.length || rules.locked.has(channel)) return board;
  const b = clone(board);
  const type = speakerTypeFor(payload.type, payload.type === 'Sub' ? 'SubRear' : 'FrontLeft');
  if (!payload.bridged) {
    if (b.channels[channel].bridged === BridgeMode.Second) return board;
    b.channels[channel] = { speakerType: type, bridged: BridgeMode.None };
    return b;
  }
  const even = channel & ~1;
  if (!bridgeable(rules, even, b.channels.length)) return board;
  b.channels[even] = { speakerType: type, bridged: BridgeMode.First };
  b.channels[even + 1] = { speakerType: type, bridged: BridgeMode.Second };
  return b;
}

/** Removes a speaker; a bridged channel's partner goes too unless locked. */
export function removeSpeaker(board: Board, rules: BoardRules, channel: number): Board {
  if (rules.locked.has(channel) || !board.channels[channel]) return board;
  const b = clone(board);
  const was = b.channels[channel];
  b.channels[channel] = { ...NONE };
  b.aliases[channel] = '';
  if (was.bridged !== BridgeMode.None) {
    const p = partnerOf(channel);
    if (b.channels[p] && !rules.locked.has(p)) {
      b.channels[p] = { ...NONE };
      b.aliases[p] = '';
    }
  }
  return b;
}

export function resetBoard(board: Board): Board {
  return { channels: board.channels.map(() => ({ ...NONE })), aliases: board.aliases.map(() => '') };
}

/** The channels a speaker on `channel` may move to: any unlocked channel, or for a bridged pair the bridgeable even channels. */
export function moveTargets(board: Board, rules: BoardRules, channel: number): number[] {
  const c = board.channels[channel];
  if (!c) return [];
  if (c.bridged !== BridgeMode.None) {
    const out: number[] = [];
    for (let even = 0; even + 1 < board.channels.length; even += 2)
      if (bridgeable(rules, even, board.channels.length)) out.push(even);
    return out;
  }
  return board.channels.map((_, i) => i).filter((i) => !rules.locked.has(i));
}

/** Moves a speaker (or a bridged pair) by swapping it with the target channel (or pair), aliases included. */
export function moveSpeaker(board: Board, rules: BoardRules, from: number, to: number): Board {
  if (from === to || !moveTargets(board, rules, from).includes(to)) return board;
  const b = clone(board);
  const swap = (x: number, y: number) => {
    [b.channels[x], b.channels[y]] = [b.channels[y], b.channels[x]];
    [b.aliases[x], b.aliases[y]] = [b.aliases[y], b.aliases[x]];
  };
  if (b.channels[from].bridged !== BridgeMode.None) {
    const a = from & ~1;
    if (a === to) return board;
    swap(a, to);
    swap(a + 1, to + 1);
  } else swap(from, to);
  return b;
}

/** The first output (0-based) whose parallel pair is incomplete, or null. */
export function incompletePair(channels: readonly SpeakerChannel[]): number | null {
  for (let i = 0; i < channels.length; i++) {
    const c = channels[i];
    const p = channels[partnerOf(i)];
    if (c.bridged === BridgeMode.First && !(p && p.bridged === BridgeMode.Second && p.speakerType === c.speakerType))
      return i;
    if (c.bridged === BridgeMode.Second && !(p && p.bridged === BridgeMode.First && p.speakerType === c.speakerType))
      return i;
  }
  return null;
}
