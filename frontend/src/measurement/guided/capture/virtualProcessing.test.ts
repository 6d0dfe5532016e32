import { describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { failureOf } from '@/testing';
import type { CaptureOutputState } from './captureDsp';
import {
  syncVirtualProcessing,
  virtualProfileIdOf,
  waitVirtualProcessingAck,
  type VirtualProcessingEnv,
} from './virtualProcessing';

function env(ack: (t: number) => string | null, resolved: unknown = undefined) {
  let t = 0;
  const calls: { command: string; args?: Record<string, unknown> }[] = [];
  const e: VirtualProcessingEnv = {
    now: () => t,
    sleep: async (ms) => {
      t += ms;
    },
    call: async (command, args) => {
      calls.push({ command, args });
      if (command === 'get_virtual_measurement_processing_ack') return ack(t);
      if (command === 'set_virtual_measurement_processing') return resolved ?? args?.channelIndex;
      return null;
    },
  };
  return { e, calls, time: () => t };
}

const output = (over: Partial<CaptureOutputState> = {}): CaptureOutputState => ({
  channelIndex: 0,
  label: 'Tweeter FL',
  speakerType: 'TweeterFL',
  outputLevel: -3.5,
  mute: false,
  phase: 180,
  delay: 120,
  delayBypass: false,
  xoverBypass: false,
  eqsBypass: false,
  hpf: { freq: 2000, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false },
  lpf: null,
  eqBands: [
    { freq: 1000, gain: -2, q: 1, mode: 'Parametric' },
    { freq: 2000, gain: 0, q: 1, mode: 'Parametric' },
    { freq: 3000, gain: 0, q: 2, mode: 'Allpass' },
    { freq: 4000, gain: 0, q: 0, mode: 'Notch' },
    { freq: 0, gain: 3, q: 1, mode: 'Parametric' },
  ],
  ...over,
});

describe('virtualProfileIdOf', () => {
  it.each([
    [{ speakerType: 'TweeterFL', label: null }, 'HT-L'],
    [{ speakerType: 'WooferRR', label: null }, 'TT-R'],
    [{ speakerType: 'SubRear', label: null }, 'SUB-R'],
    [{ speakerType: 'SubFront', label: null }, 'SUB-L'],
    [{ speakerType: 'Midrange', label: 'Mid right' }, 'MT-R'],
    [{ speakerType: null, label: 'HT R' }, 'HT-R'],
    [{ speakerType: null, label: 'wo left' }, 'TT-L'],
    [{ speakerType: null, label: 'Sub' }, 'SUB-L'],
    [{ speakerType: 'NotConnected', label: 'OUT 3' }, null],
  ])('%o → %s', (o, want) => expect(virtualProfileIdOf(o)).toBe(want));
});

describe('waitVirtualProcessingAck', () => {
  it('accepts the matching generation and channel once the profile is loaded', async () => {
    const { e, time } = env((t) => (t >= 200 ? 'generation=g1\nchannel=3\nprofile_loaded=1\n' : null));
    expect(await waitVirtualProcessingAck('g1', 3, e)).toBe(true);
    expect(time()).toBe(200);
  });
  it('gives up after 1.8 s when the profile is not loaded', async () => {
    const { e, time } = env(() => 'generation=g1\nchannel=3\nprofile_loaded=0\n');
    expect(await waitVirtualProcessingAck('g1', 3, e)).toBe(false);
    expect(time()).toBe(1800);
  });
  it('does not take another channel for the right one', async () => {
    const { e } = env(() => 'generation=g1\nchannel=-1\nprofile_loaded=1');
    expect(await waitVirtualProcessingAck('g1', 3, e)).toBe(false);
  });
});

describe('syncVirtualProcessing', () => {
  it('publishes one output with its active EQ bands, delay frames and profile id', async () => {
    const { e, calls } = env((t) => (t >= 0 ? null : null));
    const result = await syncVirtualProcessing(
      { channelIndex: 0, eqProcessing: 'active', dspApi: { getOutputChannel: () => output() }, movementEnabled: false },
      e,
    );
    expect(result).toMatchObject({ ok: true, channel: 0 });
    const args = calls[0].args!;
    expect(calls[0].command).toBe('set_virtual_measurement_processing');
    expect(args).toMatchObject({
      channelIndex: 0,
      eqBypass: false,
      movementEnabled: false,
      profileId: 'HT-L',
      profileFile: '/tmp/zuno-virtual-measurement-profile.ch0',
      processing: {
        generation: result.generation,
        outputLevelDb: -3.5,
        polarityInverted: true,
        delayFrames: 60,
        hpf: { freq: 2000, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false },
        lpf: null,
      },
    });
    expect((args.eqBands as { freq: number }[]).map((b) => b.freq)).toEqual([1000, 3000]);
    expect(result.generation).toMatch(/^vm-[0-9a-z]+-[0-9a-z]+$/);
  });

  it('bypasses the EQ for "bypass"', async () => {
    const { e, calls } = env(() => null);
    await syncVirtualProcessing(
      { channelIndex: 0, eqProcessing: 'bypass', dspApi: { getOutputChannel: () => output() } },
      e,
    );
    expect(calls[0].args).toMatchObject({ eqBypass: true, eqBands: [] });
  });

  it('strict: waits for the acknowledgement of the resolved channel, and fails without one', async () => {
    const ok = env((t) => (t >= 80 ? `generation=${generation}\nchannel=5\nprofile_loaded=1` : null), 5);
    let generation = '';
    const original = ok.e.call;
    ok.e.call = async (command, args) => {
      if (command === 'set_virtual_measurement_processing')
        generation = (args!.processing as { generation: string }).generation;
      return original(command, args);
    };
    expect(
      await syncVirtualProcessing(
        { channelIndex: 0, strict: true, dspApi: { getOutputChannel: () => output() } },
        ok.e,
      ),
    ).toMatchObject({
      ok: true,
      channel: 5,
    });
    const none = env(() => null);
    await expect(
      syncVirtualProcessing({ channelIndex: 0, strict: true, dspApi: { getOutputChannel: () => output() } }, none.e),
    ).rejects.toMatchObject({ code: 'RTA_VIRTUAL_PROCESSING_ACK_TIMEOUT' });
  });

  it('a group mirrors each channel, then publishes the group', async () => {
    const { e, calls } = env(() => null);
    const result = await syncVirtualProcessing(
      {
        channelIndex: 2,
        channelIndexes: [3, 2, 3, -1, 1.5],
        dspApi: { getOutputChannel: (c) => output({ channelIndex: c }) },
      },
      e,
    );
    expect(calls.map((c) => [c.command, c.args?.channelIndex ?? c.args?.channelIndexes])).toEqual([
      ['set_virtual_measurement_processing', 2],
      ['set_virtual_measurement_processing', 3],
      ['set_virtual_measurement_processing_group', [2, 3]],
    ]);
    expect(result).toMatchObject({ ok: true, channelIndexes: [2, 3] });
    expect(result.generation).toMatch(/^vm-group-/);
  });

  it('without a channel or DSP answers not ok; a lax failure is reported, not thrown', async () => {
    const { e } = env(() => null);
    expect(await syncVirtualProcessing({ channelIndex: 'x', dspApi: { getOutputChannel: () => output() } }, e)).toEqual(
      { ok: false },
    );
    expect(await syncVirtualProcessing({ channelIndex: 0, dspApi: null }, e)).toEqual({ ok: false });
    e.call = async () => Promise.reject('host down');
    expect(await syncVirtualProcessing({ channelIndex: 0, dspApi: { getOutputChannel: () => output() } }, e)).toEqual({
      ok: false,
      error: 'host down',
    });
  });
});

describe('a mirror the amplifier cannot follow', () => {
  it('says so in German, its English words kept for the log', async () => {
    const { e } = env(() => null);
    await i18n.changeLanguage('de');
    try {
      const error = await failureOf(() =>
        syncVirtualProcessing({ channelIndex: 3, strict: true, dspApi: { getOutputChannel: () => null } }, e),
      );
      expect(describeError(error)).toBe(
        'Ausgang 4 ist am Verstärker nicht verfügbar; die virtuelle Messung kann seinen Einstellungen nicht folgen.',
      );
      expect((error as Error).message).toBe('Output 4 is not available');
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});
