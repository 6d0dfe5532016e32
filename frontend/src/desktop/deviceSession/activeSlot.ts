/** The 1-based active preset slot of a device controller, cached per node. */

export interface ActiveSlotController {
  nodeId?: number;
  getActiveSlot(): Promise<number>;
}

const cache = new Map<string, number>();

const keyOf = (controller: ActiveSlotController): string =>
  controller.nodeId === undefined ? 'connected' : `node-${controller.nodeId}`;

export async function activeSlotOf(controller: ActiveSlotController): Promise<number> {
  const key = keyOf(controller);
  const cached = cache.get(key);
  if (cached !== undefined) return cached;
  try {
    const slot = await controller.getActiveSlot();
    cache.set(key, slot);
    return slot;
  } catch {
    return 1;
  }
}

export function clearActiveSlotCache(): void {
  cache.clear();
}
