/** A Quella engine on the simulated processor over Bluetooth LE packets behind the fault link, for tests. */
import { vi } from 'vitest';
import { FaultyLink } from '@/devices/demo/faultyLink';
import { QuellaBleRequestQueue } from '@/devices/quella/framing/bleQueue';
import { connectionBleIo } from '@/devices/quella/links/bleIo';
import { SimulatedQuellaBleLink } from '@/devices/quella/sim/bleDevice';
import { QuellaSimulator, type QuellaSimulatorOptions } from '@/devices/quella/sim/simulator';
import { QuellaDSP } from '@/devices/quella/engine/dsp';

/** Attaches an engine to a new simulated processor (under fake timers). */
export async function connected(options: QuellaSimulatorOptions) {
  const sim = new QuellaSimulator(options);
  const device = new SimulatedQuellaBleLink((t) => sim.request(t), { now: () => Date.now() });
  const faulty = new FaultyLink(device);
  const queue = new QuellaBleRequestQueue(connectionBleIo(faulty));
  const engine = new QuellaDSP();
  const attached = engine.attach(
    { request: (t) => queue.request(t), close: () => queue.close() },
    { helloVerb: 'devType', silenceMeansUnknown: true },
  );
  await vi.runAllTimersAsync();
  await attached;
  const sent = () => device.requests.map((r) => r.replace(/^\d+::/, ''));
  const mark = device.requests.length;
  /** The set commands the device received since the last call. */
  let from = mark;
  const newSets = () => {
    const out = sent()
      .slice(from)
      .filter((r) => /^(set|save|delete|enable)/.test(r));
    from = device.requests.length;
    return out;
  };
  /** Runs a page action and lets every exchange finish. */
  const act = async (action: () => unknown) => {
    const done = Promise.resolve(action());
    await vi.runAllTimersAsync();
    return done;
  };
  return { sim, engine, faulty, newSets, act };
}
