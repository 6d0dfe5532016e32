/** A Morvik link that drops while the engine starts it: the connect ends with a closed-link error. */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_EVENTS } from '@/devices/connection';
import { CommandLog } from '@/devices/commandLog';
import { FaultyLink } from '@/devices/demo/faultyLink';
import { createDemoMorvikConnection } from '../sim/demoMorvikConnection';
import { MorvikLinkClosedError } from '../transport/transport';
import { MorvikController } from './controller';
import { MorvikDSP } from './morvikDsp';

const quiet = { debug: () => {}, info: () => {}, warn: () => {}, error: () => {} };

async function link() {
  const demo = createDemoMorvikConnection(0, { random: () => 0 });
  await demo.connectWifi();
  return new FaultyLink(demo);
}

describe('Morvik link start over a link that drops', () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_700_000_000_000 }));
  afterEach(() => vi.useRealTimers());

  it('fails the connect with a closed-link error, and the next connect of the window works', async () => {
    const engine = new MorvikDSP({
      createController: (connection) => new MorvikController(connection, { console: quiet, log: new CommandLog() }),
    });
    const first = await link();
    first.dropNextWrites(1); // the link start is lost, then the link goes down
    const attached = engine.attachController(first).catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(50);
    first.raise(CONNECTION_EVENTS.DISCONNECTED);
    await vi.advanceTimersByTimeAsync(50);
    const outcome = await Promise.race([attached, Promise.resolve('still waiting')]);
    expect(outcome).toBeInstanceOf(MorvikLinkClosedError);
    expect((outcome as Error).message).toBe('Morvik link closed before LinkComplete was answered');
    expect(engine.getController()).toBeNull();

    const second = engine.attachController(await link());
    await vi.advanceTimersByTimeAsync(100);
    await expect(second).resolves.toBe(engine.getController());
    expect(engine.state.connected).toBe(true);
    engine.detach();
  });
});
