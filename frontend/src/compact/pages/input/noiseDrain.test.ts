import { describe, expect, it, vi } from 'vitest';
import { displayDeviceName, waitForDrain } from './noiseDrain';

describe('noise drain and sink name', () => {
  it.each([
    [null, 1000, null],
    [1000, 1000, 500],
    [1000, 1300, 200],
    [1000, 1500, null],
    [1000, 2000, null],
  ])('stopped at %s, now %s: waits %s ms', async (stoppedAt, now, waited) => {
    const sleep = vi.fn(() => Promise.resolve());
    await waitForDrain(stoppedAt, () => now, sleep);
    if (waited === null) expect(sleep).not.toHaveBeenCalled();
    else expect(sleep).toHaveBeenCalledWith(waited);
  });

  it.each([
    ['DONTAPPLYCEVOLUME_Radio', 'Radio'],
    ['dontapplycevolume: Car Kit', 'Car Kit'],
    ['dontapplycevolume-  JBL', 'JBL'],
    ['My dontapplycevolume', 'My dontapplycevolume'],
    ['Radio', 'Radio'],
  ])('%s shows as %s', (name, shown) => expect(displayDeviceName(name)).toBe(shown));
});
