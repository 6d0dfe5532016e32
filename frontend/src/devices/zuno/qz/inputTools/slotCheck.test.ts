import { describe, expect, it } from 'vitest';
import { checkSlot } from './slotCheck';

const engine = (selectedPreset: number) => ({ getState: () => ({ selectedPreset }) }) as never;

describe('checkSlot', () => {
  it.each([
    { name: 'both on the slot', engineSlot: 2, device: 2 as number | null, error: null },
    { name: 'engine moved', engineSlot: 3, device: 2, error: 'Device preset changed before x (expected 3)' },
    { name: 'amplifier moved', engineSlot: 2, device: 0, error: 'Device preset changed before x (expected 3)' },
    { name: 'no check', engineSlot: 2, device: null, error: 'Active preset verification is unavailable' },
  ])('$name', async ({ engineSlot, device, error }) => {
    const controller = device === null ? {} : { getActiveSlot: async () => device };
    const run = checkSlot(engine(engineSlot), controller as never, 2, 'before x');
    if (error === null) await expect(run).resolves.toBeUndefined();
    else await expect(run).rejects.toThrow(error);
  });
});
