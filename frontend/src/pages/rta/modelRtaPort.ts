/**
 * The RTA device port of a family without an amplifier analyser return or a
 * built-in microphone, made from its generic models: the connection of its
 * measurement target, and the output mutes of its channel gain model (so the
 * RTA page restores the outputs when focus ends). The analyzer then offers
 * only the computer's own input.
 */
import type { ChannelGainModel, ChannelModel, WriteOutcome } from '@/models';
import type { HookTarget } from '@/measurement/spine/targetHooks';
import { TARGET_STATE_EVENTS } from '@/measurement/spine/targetHooks';
import type { RtaDevicePort } from './devicePort';

export interface ModelRtaPortParts {
  target: HookTarget;
  gain: ChannelGainModel | null;
  channels: ChannelModel | null;
}

/** Waits for every write; the first refusal is thrown. */
async function settleAll(writes: readonly unknown[]): Promise<void> {
  const outcomes = (await Promise.all(writes)) as Array<Partial<WriteOutcome> | undefined>;
  const refusal = outcomes.find((o) => o?.status === 'refused') as { error: unknown } | undefined;
  if (refusal) throw refusal.error;
}

export function modelRtaPort({ target, gain, channels }: ModelRtaPortParts): RtaDevicePort {
  const state = () => target.getState() ?? null;
  const outputs = () =>
    (channels?.getChannels('out') ?? [])
      .map((c) => ({ kind: 'per-output' as const, channel: c.index }))
      .filter((scope) => gain?.supports(scope));
  const port: RtaDevicePort = {
    connected: () => {
      const s = state();
      return typeof s?.connected === 'boolean' ? s.connected : (target.connected ?? false);
    },
    generation: () => {
      const g = state()?.connectionGeneration;
      return typeof g === 'number' ? g : 0;
    },
    subscribe(listener) {
      const offs = target.on ? TARGET_STATE_EVENTS.map((e) => target.on!(e, listener)) : [];
      return () => offs.forEach((off) => off());
    },
    channels: () => [],
    routingSource: () => 0,
  };
  if (gain) {
    port.snapshotOutputMutes = async () => outputs().map((scope) => [scope.channel, gain.getMute(scope)] as const);
    port.silenceAllOutputs = () => settleAll(outputs().map((scope) => gain.setMute(scope, true)));
    // Ends when the device confirmed every output (or refused one): focus ends only then, and a refusal
    // (the link closed before the echo) fails the restore, so the user learns the outputs may stay muted.
    port.restoreOutputMutes = (snapshot) =>
      settleAll(
        (snapshot as [number, boolean][]).map(([channel, muted]) =>
          gain.setMute({ kind: 'per-output', channel }, muted),
        ),
      );
  }
  return port;
}
