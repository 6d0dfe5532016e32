/**
 * The simulated QZ amplifier of the end-to-end pages: a demo connection with
 * its controller and engine, and the engine's capture port.
 */
import { DeviceFamily, DeviceModel, getModelSpec } from '@/catalog';
import { CommandLog } from '@/devices/commandLog';
import { createDemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { qzCaptureDsp } from '@/devices/zuno/qz/measurement/qzCaptureDsp';

export const VIRTUAL_INPUT = 'Zuno Virtual Measurement Input';
export const VIRTUAL_OUTPUT = 'Zuno Virtual Measurement Output';
const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };

export async function openAmplifier() {
  const link = createDemoQZConnection('qz_grand', []);
  await link.connectSerial({ portName: 'demo', baudRate: 0 });
  const controller = QZDSPController.forConnection(link, getModelSpec(DeviceModel.Unknown, DeviceFamily.QZ), {
    log: quiet,
    commandLog: new CommandLog(),
    now: () => Date.now(),
  });
  controller.protocol.setConnectionType('serial');
  const engine = new DSP(1, {}, { log: quiet, commandLog: new CommandLog(), now: () => Date.now() });
  engine.setConnectionType('serial');
  await engine.attachController(controller);
  await engine.store.loadPromise;
  return { link, controller, engine, dsp: qzCaptureDsp(engine) };
}
