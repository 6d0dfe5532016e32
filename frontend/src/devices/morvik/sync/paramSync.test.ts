import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { MorvikParam } from '../protocol/params';
import { MorvikParamSync, writeKeys, valueKey } from './paramSync';

const EQ_OUT1_B3 = [0x01, 3, 0x03, 0xe8, 0, 120, 14, 14, 1];
const changed = (gain: number): number[] => [0x01, 3, 0x03, 0xe8, 0, gain, 14, 14, 1];

describe('MorvikParamSync', () => {
  let requests: Array<{ page: number; at: number }>;
  let held: boolean;
  let sync: MorvikParamSync;
  let log: CommandLog;
  let t0: number;

  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 });
    t0 = Date.now();
    requests = [];
    held = false;
    log = new CommandLog();
    sync = new MorvikParamSync(
      {
        requestPage: async (page) => {
          requests.push({ page, at: Date.now() - t0 });
          sync.noteSent(MorvikParam.ApRequestParameter, [0, page]);
        },
        wireHeld: () => held,
      },
      { log, info: () => {} },
    );
    // The connect dump: all four pages asked for and their first frames heard.
    for (const page of [1, 2, 3, 4]) sync.noteSent(MorvikParam.ApRequestParameter, [0, page]);
    sync.noteInbound(MorvikParam.ChEqState, EQ_OUT1_B3);
    sync.notePageEcho(4);
  });
  afterEach(() => {
    sync.destroy();
    vi.useRealTimers();
  });

  it('builds value and write keys from the leading payload bytes and the channel mask', () => {
    expect(valueKey(MorvikParam.ChEqState, [1, 3, 9])).toBe('16:1:3');
    expect(valueKey(MorvikParam.InputLevel, [2])).toBe('5:2');
    expect(valueKey(MorvikParam.MainVolume, [0, 9])).toBe('0');
    expect(writeKeys(MorvikParam.Phase180, [0x05, 0, 1])).toEqual(['25/0', '25/2']);
    expect(writeKeys(MorvikParam.HiFreq, [0])).toEqual(['21/none']);
    expect(writeKeys(MorvikParam.CH3Level, [0, 9])).toEqual(['30']);
  });

  it('re-reads page 4 after 750 ms of quiet when another client changes an EQ band', async () => {
    await vi.advanceTimersByTimeAsync(5000);
    sync.noteInbound(MorvikParam.ChEqState, changed(130));
    expect(sync.pendingPages()).toEqual([4]);
    await vi.advanceTimersByTimeAsync(749);
    expect(requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(requests).toEqual([{ page: 4, at: 5750 }]);
    expect(log.getEntries().at(-1)).toMatchObject({
      type: 'event',
      label: '↻ re-read page 4',
      detail: 'another client changed the amplifier',
    });
  });

  it('marks nothing for the echo of this client’s own write of the same band 2 s earlier', async () => {
    await vi.advanceTimersByTimeAsync(3000);
    sync.noteSent(MorvikParam.ChEqState, changed(130));
    await vi.advanceTimersByTimeAsync(2000);
    sync.noteInbound(MorvikParam.ChEqState, changed(130));
    expect(sync.pendingPages()).toEqual([]);
  });

  it('marks nothing while the page’s read window is open, and a request extends it by 5 s', async () => {
    await vi.advanceTimersByTimeAsync(4000);
    sync.noteInbound(MorvikParam.ChEqState, changed(125)); // still inside the dump's window of page 4
    expect(sync.pendingPages()).toEqual([]);
    await vi.advanceTimersByTimeAsync(2000);
    sync.noteSent(MorvikParam.ApRequestParameter, [0, 4]);
    await vi.advanceTimersByTimeAsync(4999);
    sync.noteInbound(MorvikParam.ChEqState, changed(126));
    expect(sync.pendingPages()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    sync.noteInbound(MorvikParam.ChEqState, changed(127));
    expect(sync.pendingPages()).toEqual([4]);
  });

  it('re-reads pages 1 to 4 in order after a bank change and 4 s of quiet, each after its echo or window', async () => {
    await vi.advanceTimersByTimeAsync(6000);
    sync.noteBankChange();
    await vi.advanceTimersByTimeAsync(3999);
    expect(requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(requests.map((r) => r.page)).toEqual([1]);
    expect(sync.consumeRefreshEcho(1)).toBe(true); // page 1 answered at once
    expect(requests.map((r) => r.page)).toEqual([1, 2]);
    await vi.advanceTimersByTimeAsync(2500); // page 2 never answers: its window runs out
    expect(requests.map((r) => r.page)).toEqual([1, 2, 3]);
    sync.consumeRefreshEcho(3);
    sync.consumeRefreshEcho(4);
    expect(requests.map((r) => r.page)).toEqual([1, 2, 3, 4]);
    expect(sync.consumeRefreshEcho(4)).toBe(false); // used up
  });

  it('ignores frames and bank changes during this client’s own recall until 4 s without frames', async () => {
    await vi.advanceTimersByTimeAsync(6000);
    sync.noteOwnRecall();
    for (let i = 0; i < 10; i++) {
      await vi.advanceTimersByTimeAsync(1000);
      sync.noteInbound(MorvikParam.ChEqState, changed(100 + i));
    }
    sync.noteBankChange();
    expect(sync.pendingPages()).toEqual([]);
    await vi.advanceTimersByTimeAsync(4000);
    sync.noteInbound(MorvikParam.ChEqState, changed(90));
    expect(sync.pendingPages()).toEqual([4]);
  });

  it('puts the rest of a pass back to pending when this client writes, and re-reads them after the next quiet', async () => {
    await vi.advanceTimersByTimeAsync(6000);
    sync.noteBankChange();
    await vi.advanceTimersByTimeAsync(4000);
    sync.consumeRefreshEcho(1);
    expect(requests.map((r) => r.page)).toEqual([1, 2]);
    sync.noteSent(MorvikParam.MainVolume, [0, 5]); // pages 3 and 4 go back
    expect(sync.pendingPages()).toEqual([3, 4]);
    await vi.advanceTimersByTimeAsync(2499); // page 2 still in hand, nothing else asked for
    expect(requests.map((r) => r.page)).toEqual([1, 2]);
    await vi.advanceTimersByTimeAsync(10); // quiet: a new pass takes the pages put back
    expect(requests.map((r) => r.page)).toEqual([1, 2, 3]);
    sync.consumeRefreshEcho(3);
    expect(requests.map((r) => r.page)).toEqual([1, 2, 3, 4]);
  });

  it('ignores RTAValue frames entirely', async () => {
    await vi.advanceTimersByTimeAsync(6000);
    sync.noteInbound(MorvikParam.ChEqState, changed(140));
    await vi.advanceTimersByTimeAsync(700);
    for (let i = 0; i < 5; i++) sync.noteInbound(MorvikParam.RTAValue, [0, i]);
    await vi.advanceTimersByTimeAsync(50);
    expect(requests.map((r) => r.page)).toEqual([4]); // the RTA frames did not delay it
  });

  it('waits while the wire is held', async () => {
    await vi.advanceTimersByTimeAsync(6000);
    held = true;
    sync.noteInbound(MorvikParam.ChEqState, changed(141));
    await vi.advanceTimersByTimeAsync(3000);
    expect(requests).toHaveLength(0);
    held = false;
    await vi.advanceTimersByTimeAsync(250);
    expect(requests.map((r) => r.page)).toEqual([4]);
  });
});
