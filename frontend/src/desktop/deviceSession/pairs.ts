/** Pairs of neighbouring channels (0+1, 2+3, …) as channel linking and bridging use them. */

export const pairOfChannel = (channel: number): number => Math.floor(channel / 2);
export const channelsOfPair = (pair: number): [number, number] => [2 * pair, 2 * pair + 1];
export const partnerChannel = (channel: number): number => channel ^ 1;

export interface ChannelPair<T> {
  pairIndex: number;
  even: T | undefined;
  odd: T | undefined;
}

/** Groups items into pairs by pair index, in index order. */
export function groupIntoPairs<T>(items: readonly T[], channelOf: (item: T) => number): ChannelPair<T>[] {
  const byPair = new Map<number, ChannelPair<T>>();
  for (const item of items) {
    const channel = channelOf(item);
    const pairIndex = pairOfChannel(channel);
    const pair = byPair.get(pairIndex) ?? { pairIndex, even: undefined, odd: undefined };
    if (channel % 2 === 0) pair.even = item;
    else pair.odd = item;
    byPair.set(pairIndex, pair);
  }
  return [...byPair.values()].sort((a, b) => a.pairIndex - b.pairIndex);
}

/** Both channels present and accepted. */
export function isCompletePair<T>(pair: ChannelPair<T>, accept: (item: T) => boolean = () => true): boolean {
  return pair.even !== undefined && pair.odd !== undefined && accept(pair.even) && accept(pair.odd);
}

/** One flag per pair up to the highest pair: both channels present and passing the test. */
export function pairFlags(channels: readonly number[], test: (channel: number) => boolean = () => true): boolean[] {
  if (channels.length === 0) return [];
  const present = new Set(channels);
  const highest = pairOfChannel(Math.max(...channels));
  const flags: boolean[] = [];
  for (let p = 0; p <= highest; p++) {
    const [a, b] = channelsOfPair(p);
    flags.push(present.has(a) && present.has(b) && test(a) && test(b));
  }
  return flags;
}

export interface PairChannel {
  channel: number;
  enabled: boolean;
  bridged?: boolean;
  subtype?: string;
}

export interface PairLinking {
  supported: boolean;
  locked?: boolean;
  isLinked(pair: number): boolean;
  isLevelLinked?(pair: number): boolean;
}

export interface PairRow {
  pair: number;
  even: PairChannel | undefined;
  odd: PairChannel | undefined;
  complete: boolean;
  bridged: boolean;
  linked: boolean;
  canLink: boolean;
  canUnlink: boolean;
  levelLinked: boolean;
  canLevelLink: boolean;
}

/** The linking state of every pair of the channel list. */
export function pairRows(channels: readonly PairChannel[], linking: PairLinking): PairRow[] {
  const open = linking.supported && !linking.locked;
  return groupIntoPairs(channels, (c) => c.channel).map(({ pairIndex, even, odd }) => {
    const complete = !!even && !!odd && even.enabled && odd.enabled;
    const bridged = !!even?.bridged || !!odd?.bridged;
    const linked = linking.isLinked(pairIndex);
    const levelLinked = linking.isLevelLinked?.(pairIndex) ?? false;
    return {
      pair: pairIndex,
      even,
      odd,
      complete,
      bridged,
      linked,
      canLink: open && complete && !bridged,
      canUnlink: open && linked,
      levelLinked,
      canLevelLink: open && complete && even?.subtype === odd?.subtype,
    };
  });
}

/** The partner of a channel whose pair is linked, else null. */
export function linkedPartner(channel: number, rows: readonly PairRow[]): number | null {
  const row = rows.find((r) => r.pair === pairOfChannel(channel));
  return row?.linked ? partnerChannel(channel) : null;
}

export function levelLinkedPartner(channel: number, rows: readonly PairRow[]): number | null {
  const row = rows.find((r) => r.pair === pairOfChannel(channel));
  return row?.levelLinked ? partnerChannel(channel) : null;
}
