/** A Morvik engine attached to the simulated amplifier over its demo link, under fake timers (for tests). */
import { vi } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { createDemoMorvikConnection, type DemoMorvikConnection } from '../sim/demoMorvikConnection';
import { MorvikController } from '../engine/controller';
import { MorvikDSP } from '../engine/morvikDsp';

const quiet = { debug: () => {}, info: () => {}, warn: () => {}, error: () => {} };

/** Connects a new engine to a new simulated amplifier; the caller has turned fake timers on. */
export async function attachSimEngine(): Promise<{ engine: MorvikDSP; demo: DemoMorvikConnection }> {
  const demo = createDemoMorvikConnection(1, { random: () => 0 });
  await demo.connectWifi();
  const engine = new MorvikDSP({
    createController: (c) => new MorvikController(c, { console: quiet, log: new CommandLog() }),
  });
  const attached = engine.attachController(demo);
  await vi.advanceTimersByTimeAsync(6000);
  await attached;
  return { engine, demo };
}
