import { vi } from 'vitest';
/**
 * The QZ engine on a simulated amplifier for tests: the demo link, the
 * link's controller, a detached engine, a recording log and a memory store
 * for the system-mute marks.
 */
import { DeviceFamily, getModelSpec, DeviceModel } from '@/catalog';
import { CommandLog } from '@/devices/commandLog';
import { createDemoQZConnection, type DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import type { QzSimDevice, SimulatedPanel } from '@/devices/zuno/qz/sim/simDevice';
import type { QzSimModelName } from '@/devices/zuno/qz/sim/simModel';
import { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import { quietLog, seededRandom } from '@/devices/zuno/qz/testing/rig';
import type { ProtocolService } from '@/devices/zuno/qz/transport/protocolService';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { DspLogger } from '@/devices/zuno/qz/dspEngine/context';
import {
  memoryMarkStore,
  setSystemMuteLog,
  setSystemMuteStore,
  type MarkStore,
} from '@/devices/zuno/qz/dspEngine/systemMute';

export interface EngineRig {
  link: DemoQZConnection;
  sim: QzSimDevice;
  proto: ProtocolService;
  controller: QZDSPController;
  engine: DSP;
  trace: CommandLog;
  logs: Array<{ level: string; text: string }>;
  marks: MarkStore & { entries: Map<string, unknown> };
}

/** A recording logger: every line is kept as text for assertions. */
export function recordingLog(lines: Array<{ level: string; text: string }>): DspLogger {
  const put =
    (level: string) =>
    (...args: unknown[]): void => {
      lines.push({ level, text: args.map((a) => (a instanceof Error ? a.message : String(a))).join(' ') });
    };
  return { debug: put('debug'), info: put('info'), warn: put('warn'), error: put('error') };
}

/** A physical controller of the rig's link (a reconnect gets a new one, as after a real link loss). */
export function linkController(link: DemoQZConnection, trace: CommandLog): QZDSPController {
  const controller = QZDSPController.forConnection(link, getModelSpec(DeviceModel.Unknown, DeviceFamily.QZ), {
    log: quietLog,
    commandLog: trace,
    now: () => Date.now(),
  });
  controller.protocol.setConnectionType('serial');
  return controller;
}

/** A simulated amplifier on a serial-like link, its controller and a detached engine. */
export async function openEngineRig(
  options: { model?: QzSimModelName; nodeId?: number; panel?: SimulatedPanel } = {},
): Promise<EngineRig> {
  // The typed commands report their read steps on the console; the tests keep their own log.
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  const link = createDemoQZConnection(options.model ?? 'qz_grand', [], {
    random: seededRandom(11),
    panel: options.panel,
  });
  await link.connectSerial({ portName: 'demo', baudRate: 0 });
  const trace = new CommandLog();
  const controller = linkController(link, trace);
  const logs: Array<{ level: string; text: string }> = [];
  const engine = new DSP(
    options.nodeId ?? 1,
    {},
    { log: recordingLog(logs), commandLog: trace, now: () => Date.now() },
  );
  engine.setConnectionType('serial');
  link.master.enableRequestLog();
  const marks = memoryMarkStore();
  setSystemMuteStore(marks);
  setSystemMuteLog(recordingLog(logs));
  return { link, sim: link.master, proto: controller.protocol, controller, engine, trace, logs, marks };
}

export async function closeEngineRig(rig: EngineRig): Promise<void> {
  rig.engine.detachControllerSilent();
  rig.controller.destroy();
  await rig.link.disconnect();
  setSystemMuteStore(null);
  setSystemMuteLog(console);
  vi.mocked(console.info).mockRestore();
}

/** Lets the link, the queue and the simulated amplifier run for a while of fake time. */
export const advance = (ms = 200): Promise<void> => vi.advanceTimersByTimeAsync(ms).then(() => undefined);

/** Runs fake time in steps until the promise settled (or `maxMs` passed), then hands it back. */
export async function settle<T>(promise: Promise<T>, maxMs = 600_000, stepMs = 200): Promise<T> {
  let done = false;
  promise.then(
    () => (done = true),
    () => (done = true),
  );
  for (let t = 0; t < maxMs && !done; t += stepMs) await advance(stepMs);
  return promise;
}

/** Attaches the rig's engine and waits until the preset load group has ended. */
export async function attachAndSettle(rig: EngineRig, clearRequestLog = false): Promise<void> {
  const done = rig.engine.attachController(rig.controller);
  await advance(50);
  await done;
  await advance(200);
  await rig.engine.store.loadPromise;
  if (clearRequestLog) rig.sim.clearRequestLog();
}
