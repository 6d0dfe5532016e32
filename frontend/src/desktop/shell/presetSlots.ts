/** Which preset slots the memories panel shows, and their names and texts. */

export interface SlotLike {
  index: number;
  active: boolean;
  filled: boolean;
  label?: string;
}

export const VISIBLE_SLOTS = 4;

/** At most four slots: the first three and the active one (when it is fourth or later), else the fourth; the rest overflow. */
export function splitSlots<T extends SlotLike>(slots: readonly T[]): { visible: T[]; overflow: T[] } {
  if (slots.length <= VISIBLE_SLOTS) return { visible: [...slots], overflow: [] };
  const active = slots.findIndex((s) => s.active);
  const fourth = active >= VISIBLE_SLOTS - 1 ? active : VISIBLE_SLOTS - 1;
  const visible = [...slots.slice(0, VISIBLE_SLOTS - 1), slots[fourth]];
  return { visible, overflow: slots.filter((s) => !visible.includes(s)) };
}

/** A slot name that is empty or the default "preset N" counts as none. */
export function effectiveSlotName(name: string | null | undefined, index: number): string | null {
  const trimmed = (name ?? '').trim();
  if (!trimmed) return null;
  return trimmed.toLowerCase() === `preset ${index + 1}` ? null : trimmed;
}

/** The number shown for a slot: its own label when the store uses bank labels, else index + 1. */
export const slotNumber = (slot: SlotLike, bankLabels: boolean): string =>
  bankLabels && slot.label ? slot.label : String(slot.index + 1);

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function slotLabelText(slot: string, name: string | null, empty: boolean, t: Translate): string {
  if (name) return t(empty ? 'file.memSlotNamedEmpty' : 'file.memSlotNamed', { slot, name });
  return t(empty ? 'file.memSlotEmpty' : 'file.memSlot', { slot });
}
