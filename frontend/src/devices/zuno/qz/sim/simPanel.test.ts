import { describe, expect, it } from 'vitest';
import { NorStatus } from '@/devices/zuno/qz/protocol/constants';
import { SimRcPanel } from './simPanel';

const set = (panel: SimRcPanel, code: number, payload: number[]) =>
  Array.from(
    panel.handle({ cmdHi: 65, cmdLo: code, nodeId: 0xff, seqId: 9, payload: Uint8Array.from(payload) })!.payload,
  );
const nor = (panel: SimRcPanel, payload: number[]) => set(panel, 21, payload);

describe('simulated remote-control panel', () => {
  it('refuses a font larger than its section', () => {
    const size = 1600000;
    expect(nor(new SimRcPanel(), [1, 1, size & 0xff, (size >> 8) & 0xff, size >> 16, 0, 0])).toEqual([
      1,
      NorStatus.InvalidSize,
    ]);
  });

  it('keeps the session open after a wrong CRC until an abort', () => {
    const panel = new SimRcPanel();
    expect(nor(panel, [1, 2, 2, 0, 0, 0x12, 0x34])).toEqual([1, NorStatus.OK]);
    expect(nor(panel, [2, 0, 0, 7, 8])).toEqual([2, NorStatus.OK]);
    expect(nor(panel, [3])).toEqual([3, NorStatus.VerifyFail]);
    expect(nor(panel, [1, 2, 2, 0, 0, 0x12, 0x34])).toEqual([1, NorStatus.Busy]);
    expect(nor(panel, [4])).toEqual([4, NorStatus.OK]);
    expect(nor(panel, [1, 2, 2, 0, 0, 0x12, 0x34])).toEqual([1, NorStatus.OK]);
  });

  it('answers a chunk out of order; a silent panel answers no display update message', () => {
    const panel = new SimRcPanel();
    nor(panel, [1, 4, 80, 0, 0, 0, 0]);
    expect(nor(panel, [2, 0, 1, 5])).toEqual([2, NorStatus.OutOfOrder]);
    panel.otaFaults = { silent: true };
    expect(panel.handle({ cmdHi: 65, cmdLo: 16, nodeId: 0xff, seqId: 1, payload: new Uint8Array(3) })).toBeNull();
    expect(panel.displayMode).toBe('application');
  });
});
