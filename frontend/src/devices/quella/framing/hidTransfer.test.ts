import { describe, expect, it } from 'vitest';
import { QuellaTimeoutError } from '@/devices/quella/errors';
import { SimulatedQuellaHidDevice } from '@/devices/quella/sim/hidDevice';
import { QuellaFrameFlag, parseQuellaFrame } from './hidFrame';
import { QuellaHidTextLink, QuellaHidTransfer } from './hidTransfer';

/** A device that echoes "{id}::re:{command}" so the test knows what it must get back. */
function setup() {
  const device = new SimulatedQuellaHidDevice((text) => `re:${text}`);
  const frames: Array<['tx' | 'rx', number]> = [];
  const transfer = new QuellaHidTransfer(device, { onFrame: (d, b) => frames.push([d, b[1]]) });
  return { device, link: new QuellaHidTextLink(transfer), frames };
}

const stopsFromHost = (device: SimulatedQuellaHidDevice) =>
  device.fromHost
    .map((f) => parseQuellaFrame(f))
    .filter((f) => f.flags === QuellaFrameFlag.Stop)
    .map((f) => new TextDecoder().decode(f.payload));

describe('HID exchange', () => {
  it.each([
    ['a one-frame command and reply', 'getMute?'],
    ['a three-fragment command and reply', 'x'.repeat(150)],
    ['a long UTF-8 text', 'ä€'.repeat(70)],
  ])('carries %s', async (_name, text) => {
    const { device, link, frames } = setup();
    expect(await link.request(text)).toBe(`re:${text}`);
    const out = fragmentCount(text);
    // The host writes its fragments and acknowledges every reply frame but the last.
    expect(device.fromHost).toHaveLength(out + fragmentCount(`re:${text}`) - 1);
    expect(device.toHost).toHaveLength(out - 1 + fragmentCount(`re:${text}`));
    expect(frames.filter(([d]) => d === 'tx').length).toBe(device.fromHost.length);
  });

  it('recovers from a damaged reply frame by asking again', async () => {
    const { device, link } = setup();
    device.inject({ kind: 'corrupt-out' });
    expect(await link.request('getDelay?')).toBe('re:getDelay?');
    expect(stopsFromHost(device)).toEqual(['cs fail']);
  });

  it('gives up at the fourth damaged frame with a Stop "stop error"', async () => {
    const { device, link } = setup();
    device.inject(...Array.from({ length: 4 }, () => ({ kind: 'corrupt-out' as const })));
    await expect(link.request('getDelay?')).rejects.toMatchObject({
      name: 'QuellaTransportError',
      code: 'transmission interrupted',
      message: 'cs fail (retries exhausted)',
    });
    expect(stopsFromHost(device)).toEqual(['cs fail', 'cs fail', 'cs fail', 'stop error']);
    // A failed exchange does not block the next one.
    expect(await link.request('getMute?')).toBe('re:getMute?');
  });

  it.each([
    ['the first of three fragments', 'y'.repeat(150)],
    ['the only frame', 'getMute?'],
  ])('resends %s that the device reports damaged', async (_name, text) => {
    const { device, link } = setup();
    device.inject({ kind: 'reject-in' });
    expect(await link.request(text)).toBe(`re:${text}`);
    const first = device.fromHost[0];
    expect(Array.from(device.fromHost[1])).toEqual(Array.from(first));
  });

  it('fails at once when the device stops the transfer', async () => {
    const { device, link } = setup();
    device.inject({ kind: 'stop', text: 'stop error' });
    await expect(link.request('getMute?')).rejects.toMatchObject({ code: 'transmission interrupted' });
  });

  it('passes a lost reply on as a read time-out', async () => {
    const { device, link } = setup();
    device.inject({ kind: 'drop-out' });
    await expect(link.request('getMute?')).rejects.toBeInstanceOf(QuellaTimeoutError);
  });

  it('turns other read failures into "hid read fail"', async () => {
    const { device, link } = setup();
    await device.close();
    await expect(link.request('getMute?')).rejects.toThrow();
    const transfer = new QuellaHidTransfer({
      write: async () => undefined,
      read: async () => Promise.reject('hid read fail: gone'),
      close: async () => undefined,
    });
    await expect(transfer.exchange(new Uint8Array([1]))).rejects.toMatchObject({
      code: 'hid read fail',
      message: 'hid read fail: gone',
    });
  });
});

function fragmentCount(text: string): number {
  const n = new TextEncoder().encode(text).length;
  return n <= 60 ? 1 : Math.ceil(n / 60);
}
