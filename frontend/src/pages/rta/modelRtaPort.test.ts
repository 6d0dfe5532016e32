import { describe, expect, it } from 'vitest';
import type { ChannelGainModel, ChannelModel, ChannelScope } from '@/models';
import { createStandbyAudioService, createStandbySignalService } from '@/platform';
import { rtaFocus } from './focusStore';
import { enterMeasurementFocus } from './measurementFocus';
import { modelRtaPort } from './modelRtaPort';

function parts(connected: boolean) {
  const mutes = new Map<number, boolean>([
    [0, false],
    [1, true],
    [2, false],
  ]);
  const handlers = new Map<string, () => void>();
  const gain = {
    supports: (s: ChannelScope) => s.kind === 'per-output' && mutes.has(s.channel),
    getMute: (s: ChannelScope) => mutes.get(s.channel) ?? false,
    setMute: (s: ChannelScope, m: boolean) => void mutes.set(s.channel, m),
  } as unknown as ChannelGainModel;
  const channels = {
    getChannels: () => [0, 1, 2, 3].map((index) => ({ index, enabled: true, label: `OUT ${index + 1}` })),
    subscribe: () => () => undefined,
  } as ChannelModel;
  const target = {
    getState: () => ({ connected, connectionGeneration: 4 }),
    on: (event: string, h: () => void) => {
      handlers.set(event, h);
      return () => handlers.delete(event);
    },
  };
  return { mutes, handlers, port: modelRtaPort({ target, gain, channels }) };
}

describe("RTA port from a family's models", () => {
  it('reads the connection of the target, offers no amplifier channel, and restores the output mutes on focus end', async () => {
    const { mutes, handlers, port } = parts(true);
    expect([port.connected(), port.generation(), port.channels('input'), port.channels('output')]).toEqual([
      true,
      4,
      [],
      [],
    ]);
    const off = port.subscribe(() => undefined);
    expect(handlers.has('connected')).toBe(true);
    off();
    expect(handlers.size).toBe(0);

    enterMeasurementFocus('workspace', {
      signal: createStandbySignalService(),
      audio: createStandbyAudioService(),
      device: port,
    });
    await port.silenceAllOutputs!();
    expect([...mutes.values()]).toEqual([true, true, true]);
    expect(await rtaFocus.exit()).toEqual([]);
    expect([...mutes.entries()]).toEqual([
      [0, false],
      [1, true],
      [2, false],
    ]);
    rtaFocus.resetForTests();
  });
});
