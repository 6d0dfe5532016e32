/**
 * The level links of the app: output pairs whose levels move together by
 * the same difference. They live in the app only (the amplifier knows
 * nothing of them) and end when the connection goes down.
 */
import type { MorvikDSP } from '../engine/morvikDsp';

const links = new WeakMap<MorvikDSP, Set<number>>();

/** The engine's set of level-linked pairs (pair = output >> 1), emptied on every disconnect. */
export function levelLinks(engine: MorvikDSP): Set<number> {
  let set = links.get(engine);
  if (!set) {
    const created = new Set<number>();
    engine.on('disconnected', () => created.clear());
    links.set(engine, created);
    set = created;
  }
  return set;
}

/** A pair can be level-linked while neither output is bridged. */
export function canLevelLink(engine: MorvikDSP, pair: number): boolean {
  const bridged = engine.getController()?.state.bridged ?? [];
  return pair >= 0 && pair < 4 && !bridged[2 * pair] && !bridged[2 * pair + 1];
}

/**
 * The partner's new level when one output of a level-linked pair moves from
 * `before` to `after`: the same difference, clamped and rounded to the step;
 * null when the partner does not change.
 */
export function linkedPartnerLevel(
  before: number,
  after: number,
  partner: number,
  range: { minDb: number; maxDb: number; stepDb: number },
): number | null {
  const step = range.stepDb > 0 ? range.stepDb : 0.5;
  const moved = partner + (after - before);
  const next = Math.min(range.maxDb, Math.max(range.minDb, Math.round(moved / step) * step));
  const rounded = Number(next.toFixed(6));
  return Math.abs(rounded - partner) < 1e-9 ? null : rounded;
}
