import { describe, expect, it } from 'vitest';
import {
  beginOwnedOperation,
  createMeasurementLease,
  enterMeasurementState,
  eqSnapshotsMatch,
  measurementOwners,
  readOutputEqSnapshot,
  snapshotOutputMutes,
  soloOutputs,
  withOutputsMuted,
  type DeviceIdentity,
  type EqBandReadback,
  type MeasurementController,
  type MeasurementDevicePort,
} from './safety';
import { beginListen, endListen, listenOutputs } from './listen';

/** A simulated amplifier behind the measurement port: mute flags per output, EQ per output, a preset slot. */
function fakeAmp(outputs = 6) {
  const amp = {
    connected: true,
    slot: 0,
    generation: 1,
    mutes: new Array<boolean>(outputs).fill(false),
    gains: new Array<number>(outputs).fill(0),
    force: 4,
    writes: [] as string[],
    corruptReadback: 0,
    failWrites: false,
    bands: 30,
  };
  const controller: MeasurementController = {
    activePresetSlot: async () => amp.slot,
    async writeOutputMuteMask(mask, muted) {
      if (amp.failWrites || !amp.connected) throw new Error('write refused');
      amp.writes.push(`${muted ? 'mute' : 'open'} 0b${mask.toString(2)}`);
      for (let i = 0; i < outputs; i += 1) if (Math.floor(mask / 2 ** i) % 2) amp.mutes[i] = muted;
    },
    async readOutputMutes() {
      if (!amp.connected) throw new Error('not connected');
      if (amp.corruptReadback > 0) {
        amp.corruptReadback -= 1;
        return amp.mutes.map((m, i) => (i === 0 ? !m : m));
      }
      return [...amp.mutes];
    },
    readOutputEqMasks: async () => new Array(outputs).fill(0b11),
    readOutputEq: async (): Promise<EqBandReadback[]> =>
      Array.from({ length: amp.bands }, (_, i) => ({ freq: 100 + i, gain: i === 0 ? -3 : 0, q: 1, type: 0 })),
    readOutputEqBypass: async () => new Array(outputs).fill(false),
  };
  let local: boolean[] | null = null;
  const port: MeasurementDevicePort = {
    identity: (): DeviceIdentity | null => ({
      connected: amp.connected,
      model: 'QZ-6',
      serial: 'SN1',
      generation: amp.generation,
      slot: amp.slot,
    }),
    outputCount: () => outputs,
    // A family whose code 0 is the parametric band.
    eqTypes: { codeOf: (mode) => (mode === 'Notch' ? 9 : 0), modeOf: (code) => (code === 9 ? 'Notch' : 'Parametric') },
    runCommand: async (label, fn) => {
      amp.writes.push(`[${label}]`);
      return fn(controller);
    },
    setLocalOutputMutes: (m) => (local = [...m]),
    localOutputMutes: () => local,
    async writeOutputMute(channel, muted) {
      if (!amp.connected) throw new Error('not connected');
      amp.mutes[channel] = muted;
    },
    flush: async () => undefined,
    digitalInput: () => ({ force: amp.force, priority: 0 }),
    setDigitalInputForce: async (f) => void (amp.force = f),
    snapshotState: async () => ({ mutes: [...amp.mutes], gains: [...amp.gains] }),
    async restoreState(state) {
      if (!amp.connected) throw new Error('not connected');
      const s = state as { mutes: boolean[]; gains: number[] };
      amp.mutes = [...s.mutes];
      amp.gains = [...s.gains];
    },
  };
  return { amp, port };
}

const identityOf = (port: MeasurementDevicePort) => port.identity()!;

describe('strict output muting', () => {
  it('solo of outputs 1 and 3 mutes all, opens the mask and reads back', async () => {
    const { amp, port } = fakeAmp(6);
    const result = await soloOutputs(port, [1, 3], identityOf(port));
    expect(amp.writes.filter((w) => !w.startsWith('['))).toEqual(['mute 0b111111', 'open 0b1010']);
    expect(result).toEqual([true, false, true, false, true, true]);
    expect(port.localOutputMutes()).toEqual(result);
  });

  it('a read-back mismatch ends with every output muted and a confirmed fail-safe', async () => {
    const { amp, port } = fakeAmp(6);
    amp.corruptReadback = 1;
    await expect(soloOutputs(port, [2], identityOf(port))).rejects.toMatchObject({
      i18nKey: 'rtaSuite.errors.mute.transactionFailed',
      failSafeConfirmed: true,
    });
    expect(amp.mutes).toEqual(new Array(6).fill(true));
  });

  it('refuses a device of 31 outputs and a changed preset', async () => {
    await expect(soloOutputs(fakeAmp(31).port, [0], identityOf(fakeAmp(31).port))).rejects.toMatchObject({
      i18nKey: 'rtaSuite.errors.mute.outputCountUnavailable',
    });
    const { amp, port } = fakeAmp(4);
    const identity = identityOf(port);
    amp.slot = 2;
    await expect(soloOutputs(port, [0], identity)).rejects.toMatchObject({
      i18nKey: 'rtaSuite.errors.mute.connectionChangedBefore',
    });
  });

  it('puts the mutes back after an operation that fails, and says when that fails too', async () => {
    const { amp, port } = fakeAmp(4);
    amp.mutes = [false, true, false, true];
    await expect(
      withOutputsMuted(port, async () => {
        expect(amp.mutes).toEqual([true, true, true, true]);
        throw new Error('sweep broke');
      }),
    ).rejects.toThrow('sweep broke');
    expect(amp.mutes).toEqual([false, true, false, true]);
    await expect(
      withOutputsMuted(port, async () => {
        amp.failWrites = true;
        throw new Error('sweep broke');
      }),
    ).rejects.toThrow(/sweep broke; output mute restore also failed/);
  });
});

describe('output EQ read-back', () => {
  it('reads all 30 bands and compares within the tolerances', async () => {
    const { port } = fakeAmp(4);
    const a = await readOutputEqSnapshot(port, 2, 0);
    expect(a).toMatchObject({ channelIndex: 2, activeMask: 3, eqsBypass: false });
    expect(a.slots[0]).toMatchObject({ active: true, mode: 'Parametric', wireType: 0 });
    const b = { ...a, slots: a.slots.map((s, i) => (i === 0 ? { ...s, gain: s.gain + 0.1, freq: s.freq + 0.9 } : s)) };
    expect(eqSnapshotsMatch(a, b)).toBe(true);
    expect(
      eqSnapshotsMatch(a, { ...b, slots: b.slots.map((s, i) => (i === 0 ? { ...s, gain: s.gain + 0.2 } : s)) }),
    ).toBe(false);
  });

  it('refuses 29 bands and a preset that changed', async () => {
    const { amp, port } = fakeAmp(4);
    amp.bands = 29;
    await expect(readOutputEqSnapshot(port, 0, 0)).rejects.toMatchObject({
      i18nKey: 'rtaSuite.errors.readback.eqIncomplete',
      i18nParams: { received: 29, expected: 30 },
    });
    await expect(readOutputEqSnapshot(port, 0, 1)).rejects.toMatchObject({
      i18nKey: 'rtaSuite.errors.readback.eqPresetChangedBefore',
    });
  });
});

describe('owned measurement operations restore what they changed on every exit', () => {
  type Exit = 'finish' | 'error' | 'cancel' | 'disconnect' | 'window-close';

  async function runOwned(exit: Exit) {
    const { amp, port } = fakeAmp(4);
    amp.mutes = [false, true, false, false];
    const before = { mutes: [...amp.mutes], gains: [...amp.gains] };
    const lease = createMeasurementLease();
    const mics: string[] = [];
    const cancelled: string[] = [];
    const op = beginOwnedOperation({
      operationId: `op-${exit}`,
      target: port,
      lease,
      microphoneOutput: 0,
      acquireMicrophone: async (output) => {
        mics.push(`+${output}`);
        return { release: async () => void mics.push(`-${output}`) };
      },
      activate: async () => void (amp.gains[0] = -6),
      cancelSweep: async (id) => void cancelled.push(id),
    });
    await op.ready;
    expect(measurementOwners()).toContain(`op-${exit}`);
    expect(lease.owner()).toBe(`op-${exit}`);
    let outcome: unknown = null;
    try {
      await op.switchStep(async () => {
        amp.mutes[2] = false;
        amp.gains[2] = 4;
        if (exit === 'error') throw new Error('capture failed');
        if (exit === 'disconnect') amp.connected = false;
      }, 1);
      if (exit === 'cancel') await op.cancel();
      else if (exit === 'window-close') await lease.revoke();
      else await op.finish();
    } catch (error) {
      outcome = error;
      await op.finish().catch((e: unknown) => (outcome = e));
    }
    return { amp, before, mics, cancelled, outcome, lease };
  }

  it.each<Exit>(['finish', 'error', 'cancel', 'window-close'])(
    '%s: outputs and DSP state are back, microphones released, owner gone',
    async (exit) => {
      const { amp, before, mics, cancelled, lease } = await runOwned(exit);
      expect({ mutes: amp.mutes, gains: amp.gains }).toEqual(before);
      expect(mics).toEqual(['+0', '+1', '-0', '-1']);
      expect(measurementOwners()).not.toContain(`op-${exit}`);
      expect(lease.owner()).toBeNull();
      expect(cancelled).toEqual(exit === 'cancel' ? ['op-cancel'] : []);
    },
  );

  it('disconnect: the failure is reported, the microphones are released and the owner is gone', async () => {
    const { mics, outcome, lease } = await runOwned('disconnect');
    expect(outcome).toBeInstanceOf(Error);
    expect(mics).toEqual(['+0', '+1', '-0', '-1']);
    expect(measurementOwners()).not.toContain('op-disconnect');
    expect(lease.owner()).toBeNull();
  });
});

describe('measurement view restore', () => {
  it('puts back mutes and the digital input, running every step and reporting all failures', async () => {
    const { amp, port } = fakeAmp(4);
    amp.mutes = [false, false, true, false];
    const leave = await enterMeasurementState(port, {
      stopSignalGenerator: async () => undefined,
      stopAudioCapture: async () => undefined,
    });
    amp.mutes = [true, true, true, true];
    amp.force = 0;
    await leave();
    expect(amp.mutes).toEqual([false, false, true, false]);
    expect(amp.force).toBe(4);

    const again = await enterMeasurementState(port, {
      stopSignalGenerator: async () => Promise.reject(new Error('busy')),
      stopAudioCapture: async () => Promise.reject(new Error('gone')),
    });
    amp.mutes = [true, true, true, true];
    await expect(again()).rejects.toMatchObject({
      message: 'signal generator: busy; audio capture: gone',
      failures: [{ resource: 'signalGenerator' }, { resource: 'audioCapture' }],
    });
    expect(amp.mutes).toEqual([false, false, true, false]);
    expect((await snapshotOutputMutes(port)).mutes).toEqual([false, false, true, false]);
  });
});

describe('listen stage', () => {
  const speakers = [
    { channelIndex: 0, speakerType: 'TweeterFL' },
    { channelIndex: 1, speakerType: 'TweeterFR' },
    { channelIndex: 4, speakerType: 'Subwoofer' },
  ];

  it.each([
    ['every output', { listenUnmute: 'all' }, 6, [0, 1, 2, 3, 4, 5]],
    ['every output up to the highest speaker without a device count', { listenUnmute: 'all' }, null, [0, 1, 2, 3, 4]],
    ['the right side (a sub has no side)', { speakerFilter: { side: 'right' } }, 6, [1, 4]],
    ['everything but the sub', { speakerFilter: { sub: false } }, 6, [0, 1]],
  ])('opens %s', (_name, settings, count, expected) => {
    expect(listenOutputs(speakers, settings, count)).toEqual(expected);
  });

  it('refuses a filter that matches no speaker and changes nothing', async () => {
    const { amp, port } = fakeAmp(6);
    const before = [...amp.mutes];
    await expect(
      beginListen({ speakers, settings: { speakerFilter: { front: false, sub: false } }, device: port }),
    ).rejects.toMatchObject({
      code: 'listen-no-channels',
      message: 'No outputs match this selection.',
    });
    expect(amp.mutes).toEqual(before);
    expect(amp.force).toBe(4);
  });

  it('pins the source while listening and puts source and mutes back afterwards', async () => {
    const { amp, port } = fakeAmp(6);
    port.setLocalOutputMutes([false, true, false, false, false, false]);
    amp.mutes = [false, true, false, false, false, false];
    const state = await beginListen({ speakers, settings: { listenSource: 'bluetooth' }, device: port });
    expect(amp.mutes).toEqual([false, false, true, true, false, true]);
    expect(amp.force).toBe(2);
    await endListen(state, port);
    expect(amp.force).toBe(4);
    expect(amp.mutes).toEqual([false, true, false, false, false, false]);
  });

  it('leaves every output muted when the mute replay fails, and reports it', async () => {
    const { amp, port } = fakeAmp(6);
    port.setLocalOutputMutes(new Array(6).fill(false));
    const state = await beginListen({ speakers, settings: {}, device: port });
    amp.corruptReadback = 1;
    await expect(endListen(state, port)).rejects.toMatchObject({ i18nKey: 'rtaSuite.errors.mute.transactionFailed' });
    expect(amp.mutes).toEqual(new Array(6).fill(true));
  });

  it('mutes every output when there is no state to put back, and still mutes when the source cannot be restored', async () => {
    const { amp, port } = fakeAmp(6);
    await endListen(null, port);
    expect(amp.mutes).toEqual(new Array(6).fill(true));
    const second = fakeAmp(6);
    const state = await beginListen({
      speakers,
      settings: { listenSource: 'usb', listenUnmute: 'all' },
      device: second.port,
    });
    state.digitalForce = 0;
    state.mutes = null;
    second.port.setDigitalInputForce = async () => {
      throw new Error('source write refused');
    };
    await expect(endListen(state, second.port)).rejects.toThrow('source write refused');
    expect(second.amp.mutes).toEqual(new Array(6).fill(true));
  });
});
