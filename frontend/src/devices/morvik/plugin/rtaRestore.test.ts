/**
 * The device RTA page of a Morvik amplifier puts the output mutes back when
 * its focus ends. When the session closes while that restore still waits for
 * the amplifier's echo, the restore ends in a failure the user is told of
 * (outputs may stay muted), never in an unhandled rejection; a session that
 * stays gets its outputs back.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { createStandbyAudioService, createStandbySignalService } from '@/platform';
import { rtaFocus } from '@/pages/rta/focusStore';
import { enterMeasurementFocus } from '@/pages/rta/measurementFocus';
import { modelRtaPort } from '@/pages/rta/modelRtaPort';
import { restoreFailureText } from '@/pages/rta/RestoreNotice';
import type { RtaDevicePort } from '@/pages/rta/devicePort';
import type { MorvikDSP } from '../engine/morvikDsp';
import { MorvikParam } from '../protocol/params';
import type { DemoMorvikConnection } from '../sim/demoMorvikConnection';
import { attachSimEngine } from '../testing/simEngine';
import { createMorvikMeasurementTarget } from './measurement';
import { createChannelGainModel, createChannelModel } from './semantics';

let engine: MorvikDSP;
let demo: DemoMorvikConnection;
const unhandled: unknown[] = [];
const onUnhandled = (reason: unknown) => void unhandled.push(reason);

beforeEach(async () => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  unhandled.length = 0;
  process.on('unhandledRejection', onUnhandled);
  ({ engine, demo } = await attachSimEngine());
});

afterEach(async () => {
  engine.detach();
  process.off('unhandledRejection', onUnhandled);
  rtaFocus.resetForTests();
  await i18n.changeLanguage('en');
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function port(): RtaDevicePort {
  return modelRtaPort({
    target: createMorvikMeasurementTarget(engine),
    gain: createChannelGainModel(engine),
    channels: createChannelModel(engine),
  });
}

const mutes = () => [...(engine.getController()?.state.mutes ?? [])];

/** Enters measurement focus on the port and mutes every output, as a measurement does. */
async function measureWithOutputsMuted(device: RtaDevicePort) {
  const before = mutes();
  enterMeasurementFocus('workspace', {
    signal: createStandbySignalService(),
    audio: createStandbyAudioService(),
    device,
  });
  const silenced = device.silenceAllOutputs!();
  await vi.advanceTimersByTimeAsync(2000);
  await silenced;
  expect(mutes().every(Boolean)).toBe(true);
  return before;
}

/** Lets pending promise jobs and the unhandled-rejection check of Node run. */
const drain = () => new Promise<void>((resolve) => setImmediate(resolve));

describe('Morvik device RTA: output mutes when focus ends', () => {
  it('a session that stays gets the outputs back as they were', async () => {
    const device = port();
    const before = await measureWithOutputsMuted(device);
    const exit = rtaFocus.exit();
    await vi.advanceTimersByTimeAsync(2000);
    expect(await exit).toEqual([]);
    expect(mutes()).toEqual(before);
    expect(before.every(Boolean)).toBe(false);
  });

  it('a session that closes while the restore waits for its echo tells the user, in German too', async () => {
    await i18n.changeLanguage('de');
    const device = port();
    await measureWithOutputsMuted(device);
    demo.device.ignore.add(MorvikParam.ChMuteState); // the echo of the restore is still out
    const exit = rtaFocus.exit();
    await vi.advanceTimersByTimeAsync(200);
    expect(rtaFocus.get().leaving).toBe(true);
    engine.detach(); // the session closes: the next demo starts
    await vi.advanceTimersByTimeAsync(5000);
    const failures = await exit;
    vi.useRealTimers();
    await drain();
    expect(unhandled).toEqual([]);
    expect(failures.map((f) => f.id)).toEqual(['measurement-state']);
    // What the restore notice of every window shows.
    expect(rtaFocus.get().restoreErrors.map(restoreFailureText)).toEqual([
      'Zurücksetzen fehlgeschlagen: Stummschaltung der Ausgänge.',
    ]);
  });
});
