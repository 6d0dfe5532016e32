// The virtual car of the guided-run tests on the private PulseAudio: it sits
// between "Zuno Virtual Measurement Output" and "Zuno Virtual Measurement
// Input", records what the application plays, sends it through the speaker
// the published processing names (left tweeter 120 samples away, right
// tweeter 96) and plays the result with the dry loopback into the input.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pactl = (...args) => execFileSync('pactl', args, { env: process.env }).toString();

/** The two tweeters of the driver pages' amplifier: output channel → profile (under tools/virtual_car/profiles). */
export const TWEETER_CAR = { 0: 'HT-L.profile', 1: 'HT-R.profile' };

/**
 * The speakers of the demo QZ amplifier's outputs (tweeters on 1 and 2,
 * midranges on 3 and 4, woofers on 5 and 6, the front and rear subwoofer on
 * 9 and 10), each at its own distance; the right midrange is quieter than the
 * left one and shaped differently.
 */
export const QZ_DEMO_CAR = {
  0: 'qz-demo/HT-L.profile',
  1: 'qz-demo/HT-R.profile',
  2: 'qz-demo/MT-L.profile',
  3: 'qz-demo/MT-R.profile',
  4: 'qz-demo/TT-L.profile',
  5: 'qz-demo/TT-R.profile',
  8: 'qz-demo/SUB-L.profile',
  9: 'qz-demo/SUB-R.profile',
};

/**
 * Starts the car with the speakers of `car` (by default both tweeters);
 * returns the folder the application publishes its processing to.
 */
export async function startVirtualCar({ car = TWEETER_CAR } = {}) {
  const vmDir = join(process.env.ZUNO_E2E_WORK, 'virtual-measurement');
  mkdirSync(vmDir, { recursive: true });
  pactl('unload-module', 'module-remap-source');
  pactl('load-module', 'module-null-sink', 'sink_name=zuno_car_bus', 'rate=48000', 'channels=2', 'format=float32le',
    'sink_properties=device.description=Virtual_Car_Bus');
  pactl('load-module', 'module-remap-source', 'master=zuno_car_bus.monitor', 'source_name=zuno_vm_in',
    `source_properties="device.description='Zuno Virtual Measurement Input'"`);
  pactl('set-default-source', 'zuno_vm_in');
  const carBinary = join(dirname(process.env.ZUNO_APP_BINARY), 'zuno-virtual-car');
  const profiles = join(here, '../../../tools/virtual_car/profiles');
  const ready = join(vmDir, 'car.ready');
  const carProcess = spawn(carBinary, ['--monitor', 'zuno_vm_out.monitor', '--sink', 'zuno_car_bus', '--ready', ready,
    ...Object.entries(car).flatMap(([channel, file]) => ['--channel', `${channel}=${join(profiles, file)}`])],
    { env: { ...process.env, ZUNO_VIRTUAL_MEASUREMENT_DIR: vmDir }, stdio: ['ignore', 'inherit', 'inherit'] });
  process.on('exit', () => carProcess.kill('SIGTERM'));
  for (let i = 0; i < 100 && !existsSync(ready); i++) await sleep(100);
  assert(existsSync(ready), 'the virtual car did not start');
  return { vmDir, car: carProcess };
}

/**
 * The car playing the head-unit sweep program itself into the same bus
 * (no loopback), `startOffsetS` after it starts, with its clock `ppm` off
 * the capture's, for `cycles` cycles; the caller ends the returned process.
 */
export function startHeadUnitCar(vmDir, { startOffsetS = 2, ppm = 0, cycles = 28 } = {}) {
  const carBinary = join(dirname(process.env.ZUNO_APP_BINARY), 'zuno-virtual-car');
  const profiles = join(here, '../../../tools/virtual_car/profiles');
  const car = spawn(carBinary, ['--sink', 'zuno_car_bus', '--head-unit', '--start-offset', String(startOffsetS),
    '--ppm', String(ppm), '--cycles', String(cycles),
    '--channel', `0=${join(profiles, 'HT-L.profile')}`, '--channel', `1=${join(profiles, 'HT-R.profile')}`],
    { env: { ...process.env, ZUNO_VIRTUAL_MEASUREMENT_DIR: vmDir }, stdio: ['ignore', 'inherit', 'inherit'] });
  process.on('exit', () => car.kill('SIGTERM'));
  return car;
}

/**
 * The first capture stream of a process on the private server delivers its
 * first samples late (about 1.8 s): record once until samples flow, as the
 * self-test does.
 */
export function warmUpCapture(app) {
  return app.executeAsync(`
    const host = window.__ZUNO_HOST__;
    host.invoke('start_audio_capture', { deviceName: 'Zuno Virtual Measurement Input' })
      .then(() => new Promise((r) => setTimeout(r, 3000)))
      .then(() => host.invoke('stop_audio_capture'))
      .then(() => done(true), (e) => done(String(e)));`);
}
