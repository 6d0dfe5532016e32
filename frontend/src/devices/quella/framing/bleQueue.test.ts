import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FaultyLink } from '@/devices/demo/faultyLink';
import { SimulatedQuellaBleLink } from '@/devices/quella/sim/bleDevice';
import { connectionBleIo } from '@/devices/quella/links/bleIo';
import { QuellaBleRequestQueue, isUnpromptedPush } from './bleQueue';

function setup(answer: (text: string) => string = (t) => t.replace('::', '::re:')) {
  const device = new SimulatedQuellaBleLink(answer, { now: () => Date.now() });
  const link = new FaultyLink(device);
  const pushed: string[] = [];
  const sentAt: number[] = [];
  const io = connectionBleIo(link, async (bytes) => {
    sentAt.push(Date.now());
    await link.write(bytes);
  });
  const queue = new QuellaBleRequestQueue(io, { onAsync: (t) => pushed.push(t) });
  return { device, link, queue, pushed, sentAt };
}

describe('BLE request queue', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('answers requests in order with at least 150 ms between exchanges', async () => {
    const { queue, sentAt } = setup();
    const replies = Promise.all([queue.request('1::getMute?'), queue.request('2::' + 'x'.repeat(140))]);
    expect(queue.busy).toBe(true);
    await vi.runAllTimersAsync();
    expect(await replies).toEqual(['1::re:getMute?', '2::re:' + 'x'.repeat(140)]);
    expect(sentAt[1] - sentAt[0]).toBeGreaterThanOrEqual(150);
    expect(queue.busy).toBe(false);
  });

  it('keeps device pushes apart from the pending reply', async () => {
    const { device, queue, pushed } = setup();
    device.answering = false;
    const mute = queue.request('5::getMute?');
    await vi.advanceTimersByTimeAsync(1);
    device.notify('5::mainvolume?-12.5');
    device.notify('5::mute?0:0');
    expect(await mute).toBe('5::mute?0:0');
    expect(pushed).toEqual(['5::mainvolume?-12.5']);
    const volume = queue.request('6::getMainVolume?');
    await vi.advanceTimersByTimeAsync(200);
    device.notify('6::mainvolume?-3.0');
    expect(await volume).toBe('6::mainvolume?-3.0');
  });

  it.each([
    ['mainvolume?1', 'getMute?', true],
    ['mainvolume?1', 'getMainVolume?', false],
    ['mainvolume?1', 'setMainVolume?-1.0', false],
    ['current_config?3', 'getCurrentConfig?', false],
    ['mute?0:1', 'getMainVolume?', false],
  ])('"%s" while "%s" is pending is a push: %s', (reply, pending, push) => {
    expect(isUnpromptedPush(reply, pending)).toBe(push);
  });

  it('names the last dropped packet in a time-out', async () => {
    const { link, queue } = setup();
    link.faultNextIncoming({ kind: 'corrupt' });
    const request = queue.request('7::getMute?');
    const expectation = expect(request).rejects.toMatchObject({
      name: 'QuellaBleTransportError',
      code: 'timeout',
      message: 'no reply to "getMute?" within 1000 ms (last RX error: cs fail)',
    });
    await vi.advanceTimersByTimeAsync(1000);
    await expectation;
  });

  it('masks the password digest in a time-out', async () => {
    const { device, queue } = setup();
    device.answering = false;
    const request = queue.request('9::checkPassword?25d55ad283aa400af464c76d713c07ad');
    const expectation = expect(request).rejects.toThrow(/^no reply to "checkPassword\?\*{8}" within \d+ ms$/);
    await vi.advanceTimersByTimeAsync(10000);
    await expectation;
  });

  it('waits longer for the slow commands', async () => {
    const { device, queue } = setup();
    device.answering = false;
    const request = queue.request('8::enableConfig?1');
    let settled = false;
    request.catch(() => (settled = true));
    await vi.advanceTimersByTimeAsync(5999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(request).rejects.toMatchObject({ code: 'timeout' });
  });

  it('fails the pending and every later request once the link is lost', async () => {
    const { device, queue } = setup();
    device.answering = false;
    const pending = queue.request('1::getMute?');
    await vi.advanceTimersByTimeAsync(1);
    queue.fail('BLE link lost');
    await expect(pending).rejects.toMatchObject({ code: 'link lost', message: 'BLE link lost' });
    await expect(queue.request('2::getMute?')).rejects.toMatchObject({ code: 'link lost' });
  });

  it('refuses texts without an envelope, too long ones and requests after close', async () => {
    const { queue } = setup();
    await expect(queue.request('getMute?')).rejects.toMatchObject({
      code: 'protocol',
      message: expect.stringContaining('"id::"'),
    });
    const long = queue.request('1::' + 'x'.repeat(3966));
    await vi.runAllTimersAsync();
    await expect(long).rejects.toMatchObject({
      code: 'payload too long',
      message: '3969 B exceeds the 3968 B BLE ceiling',
    });
    await queue.close();
    await expect(queue.request('2::getMute?')).rejects.toMatchObject({ code: 'closed' });
  });
});
