/** A Dravo engine attached to a simulated device, for tests. */
import { vi } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { DravoController } from '../controller/controller';
import { DravoDSP, type PreloadMode } from '../engine/engine';
import { createDemoDravoConnection } from '../sim/demoDravoConnection';
import type { DravoDemoOptions } from '../sim/dravoDevice';
import { systemClock, type DravoClock } from '../transport/clock';

export interface RigOptions extends DravoDemoOptions {
  type?: string;
  preload?: PreloadMode;
  clock?: DravoClock;
}

export async function dravoRig(options: RigOptions = {}) {
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  const link = createDemoDravoConnection(options.type ?? 'K4TXE3', options);
  await link.connectSerial();
  const log = new CommandLog();
  const controller = new DravoController(link, { setPauseMs: 0, log });
  const engine = new DravoDSP({ preloadMode: () => options.preload ?? 'lazy', clock: options.clock ?? systemClock });
  await engine.attachController(controller);
  // The names arrive after the attach and reload every cache; let that happen first. The engine says when its
  // state changes, so this waits on that rather than polling against a clock of its own.
  await new Promise<void>((resolve) => {
    const attached = () => engine.state.channelNames.length > 0 && !engine.state.hydrating;
    if (attached()) return resolve();
    const stops = (['stateLoaded', 'hydrating'] as const).map((event) =>
      engine.on(event, () => {
        if (!attached()) return;
        stops.forEach((stop) => stop());
        resolve();
      }),
    );
  });
  const device = link.device;
  const sent = (prefix: string) => device.received.filter((l) => l.startsWith(prefix));
  return { link, device, controller, engine, log, sent, done: () => engine.disconnect() };
}

/** A clock whose time the test sets; timers run on the real event loop. */
export function steppedClock(start = 1_000_000) {
  let now = start;
  const clock: DravoClock = { ...systemClock, now: () => now };
  return { clock, advance: (ms: number) => (now += ms) };
}

/** Real timers running a thousand times faster, for waits of many seconds. */
export const fastClock: DravoClock = { ...systemClock, setTimeout: (fn, ms) => systemClock.setTimeout(fn, ms / 1000) };
