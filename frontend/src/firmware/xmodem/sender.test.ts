import { describe, expect, it, vi } from 'vitest';
import { crc16Xmodem } from '@/firmware/crc16';
import { ReceiverLink, type XmodemReceiverFaults } from '@/firmware/testing/xmodemReceiver';
import { XmodemPortAdapter } from './portAdapter';
import {
  assertXmodemTransferComplete,
  buildXmodemFrame,
  XMODEM,
  xmodemAbort,
  XmodemAbortedError,
  xmodemBlockCount,
  xmodemSend,
  type XmodemPort,
} from './sender';

const image = (length: number): Uint8Array => Uint8Array.from({ length }, (_, i) => (i * 7 + 3) & 0xff);

async function sendTo(
  faults: XmodemReceiverFaults,
  data: Uint8Array,
  isAborted?: () => boolean,
  responseDeadlineMs = 30,
) {
  const link = new ReceiverLink(faults);
  const port = new XmodemPortAdapter(link);
  const progress: number[] = [];
  let error: unknown = null;
  try {
    await xmodemSend(port, data, (_f, block) => progress.push(block), isAborted, { responseDeadlineMs });
  } catch (e) {
    error = e;
  } finally {
    port.destroy();
  }
  return { link, progress, error, receiver: link.receiver };
}

describe('XMODEM-1K frames', () => {
  it.each([
    [1024, 1, 0],
    [1025, 2, 1023],
    [0, 0, 0],
  ])('%i bytes give %i block(s) with %i filler bytes', (length, blocks, filler) => {
    expect(xmodemBlockCount(length)).toBe(blocks);
    if (blocks === 0) return;
    const last = buildXmodemFrame(image(length), blocks);
    const padding = last.subarray(3 + 1024 - filler, 3 + 1024);
    expect(padding.every((b) => b === XMODEM.PAD)).toBe(true);
    expect(((last[1027] << 8) | last[1028]) >>> 0).toBe(crc16Xmodem(last, 3, 1027));
  });

  it('numbers the 256th block 0x00 with complement 0xFF', () => {
    const frame = buildXmodemFrame(image(256 * 1024), 256);
    expect([frame[0], frame[1], frame[2]]).toEqual([XMODEM.STX, 0x00, 0xff]);
  });
});

describe('xmodemSend', () => {
  it('delivers every block, reports each one, and ends with EOT', async () => {
    const data = image(3000);
    const { error, progress, receiver } = await sendTo({}, data);
    expect(error).toBeNull();
    expect(progress).toEqual([1, 2, 3]);
    expect(receiver.image().subarray(0, data.length)).toEqual(data);
    expect(receiver.done).toBe(true);
  });

  it('reports block counters beyond 255 unreduced', async () => {
    const { error, progress } = await sendTo({}, image(257 * 1024));
    expect(error).toBeNull();
    expect(progress[255]).toBe(256);
    expect(progress.at(-1)).toBe(257);
  });

  it.each<[string, XmodemReceiverFaults, string | null]>([
    ['takes a block after three NAKs', { nakBlock: { block: 2, times: 3 } }, null],
    [
      'fails on the fourth NAK',
      { nakBlock: { block: 2, times: 4 } },
      'Block 2: failed after 3 retries (last response: 0x15)',
    ],
    ['fails when a block is never answered', { silentOnBlock: 1 }, 'Block 1: no response after 4 attempts'],
    ['stops at once on CAN from the device', { cancelOnBlock: 2 }, 'Transfer cancelled by device'],
    ['succeeds when EOT is never acknowledged', { neverAckEot: true }, null],
  ])('%s', async (_name, faults, message) => {
    const { error, link } = await sendTo(faults, image(2048));
    if (message === null) expect(error).toBeNull();
    else expect((error as Error).message).toBe(message);
    if (faults.cancelOnBlock) {
      expect(link.writes.filter((w) => w.length === 1029)).toHaveLength(2);
      expect(link.writes.some((w) => w[0] === XMODEM.CAN)).toBe(false);
    }
    if (faults.neverAckEot) expect(link.receiver.eotCount).toBe(4);
  });

  it.each([
    [4096, 1],
    [4097, 2],
  ])('a wait that reads %i unrelated bytes writes block 1 %i time(s)', async (flood, writes) => {
    // Reading the flood must not run into the deadline on a loaded machine:
    // the byte count alone decides here.
    const { error, link } = await sendTo({ floodBeforeFirstAck: flood }, image(1024), undefined, 10000);
    expect(error).toBeNull();
    expect(link.writes.filter((w) => w.length === 1029 && w[1] === 1)).toHaveLength(writes);
  });

  it('cancels with CAN bytes before the next block when asked to', async () => {
    let blocks = 0;
    const link = new ReceiverLink();
    const port = new XmodemPortAdapter(link);
    const sending = xmodemSend(
      port,
      image(4096),
      () => blocks++,
      () => blocks >= 2,
    );
    await expect(sending).rejects.toBeInstanceOf(XmodemAbortedError);
    expect(link.receiver.blocks).toBe(2);
    expect(link.receiver.cancelsSeen).toBeGreaterThanOrEqual(2);
  });

  it('refuses an empty image before writing anything', async () => {
    const link = new ReceiverLink();
    await expect(xmodemSend(new XmodemPortAdapter(link), new Uint8Array())).rejects.toThrow('Firmware binary is empty');
    expect(link.writes).toHaveLength(0);
  });

  it('passes a failing write through unchanged', async () => {
    const port: XmodemPort = {
      write: () => Promise.reject(new Error('Failed to write data: Not connected to any device')),
      readByte: () => Promise.reject(new Error('unused')),
      flush: () => Promise.resolve(),
    };
    await expect(xmodemSend(port, image(10))).rejects.toThrow('Failed to write data: Not connected to any device');
  });

  it('xmodemAbort writes CAN bytes', async () => {
    const link = new ReceiverLink();
    await xmodemAbort(new XmodemPortAdapter(link));
    expect(Array.from(link.writes[0])).toEqual([XMODEM.CAN, XMODEM.CAN]);
  });
});

describe('assertXmodemTransferComplete', () => {
  const failure = new Error('Block 10: no response after 4 attempts');
  it.each<[string, unknown, number, number, string | null]>([
    ['no error', null, 3, 10, null],
    ['benign: all blocks acknowledged', failure, 10, 10, null],
    [
      'a failure before the last block',
      failure,
      9,
      10,
      'XMODEM transfer stopped after 9 of 10 blocks were acknowledged: Block 10: no response after 4 attempts',
    ],
    [
      'a non-error value',
      'link gone',
      0,
      2,
      'XMODEM transfer stopped after 0 of 2 blocks were acknowledged: link gone',
    ],
  ])('%s', (_name, error, acked, count, message) => {
    const call = () => assertXmodemTransferComplete(error, acked, count);
    if (message === null) expect(call).not.toThrow();
    else expect(call).toThrow(message);
  });

  it('re-raises a cancellation even when every block was acknowledged', () => {
    const aborted = new XmodemAbortedError();
    expect(() => assertXmodemTransferComplete(aborted, 10, 10)).toThrow(aborted);
  });
});

describe('XmodemPortAdapter', () => {
  it('returns a buffered byte without waiting and times out when none comes', async () => {
    vi.useFakeTimers();
    try {
      const link = new ReceiverLink();
      const port = new XmodemPortAdapter(link);
      link.emit([0x43, 0x06]);
      await expect(port.readByte(100)).resolves.toBe(0x43);
      await expect(port.readByte(100)).resolves.toBe(0x06);
      const waiting = port.readByte(250);
      const failed = expect(waiting).rejects.toThrow('readByte timeout after 250ms');
      await vi.advanceTimersByTimeAsync(250);
      await failed;
    } finally {
      vi.useRealTimers();
    }
  });

  it('hands the first byte of an event to the waiting reader and buffers the rest', async () => {
    const link = new ReceiverLink();
    const port = new XmodemPortAdapter(link);
    const first = port.readByte(1000);
    link.emit([1, 2, 3]);
    await expect(first).resolves.toBe(1);
    await expect(port.readByte(10)).resolves.toBe(2);
    await expect(port.readByte(10)).resolves.toBe(3);
    port.destroy();
    link.emit([9]);
    await expect(port.readByte(5)).rejects.toThrow('readByte timeout after 5ms');
  });
});
