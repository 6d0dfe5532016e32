/** The input EQ namespaces of a Quella processor: which channels each shows and which wire names they use. */
import { i18n } from '@/i18n';
import { QUELLA_OUTPUT_ALIASES, type QuellaCapabilities } from '@/devices/quella/model/catalogue';
import type { BypassPart, EqPart } from '@/devices/quella/protocol/commands';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import type { QuellaDeviceState } from '@/devices/quella/session/state';
import { availableNamespaces, effectiveNamespace, viewStateOf, type InputNamespace } from './viewState';

export interface NamespaceChannel {
  /** The channel number of the namespace's EQ commands. */
  index: number;
  label: string;
  kind: 'analog' | 'digital' | 'staging';
  /** Analog input index, or digital channel 0/1. */
  source: number;
}

export interface NamespaceInfo {
  id: InputNamespace;
  labelKey: string;
  eqPart: EqPart;
  /** The loudness block: the standard one, the expert one, or none. */
  loudness: 'standard' | 'expert' | null;
  bypassPart: BypassPart;
  bands: number;
  channels: NamespaceChannel[];
}

const DIGITAL_KEYS: Record<number, [string, string]> = {
  0: ['jwxQuella.name.opticalL', 'jwxQuella.name.opticalR'],
  1: ['jwxQuella.name.coaxL', 'jwxQuella.name.coaxR'],
  2: ['jwxQuella.name.btL', 'jwxQuella.name.btR'],
  3: ['jwxQuella.name.playerL', 'jwxQuella.name.playerR'],
};

/** The labels of the two digital channels for the digital source. */
export function digitalLabels(digitalSource: number): [string, string] {
  const [l, r] = DIGITAL_KEYS[digitalSource] ?? DIGITAL_KEYS[0];
  return [i18n.t(l), i18n.t(r)];
}

export const analogLabel = (i: number) => `IN ${i + 1}`;
export const stagingLabel = (i: number) => `Staging ${Math.floor(i / 2) + 1} ${i % 2 === 0 ? 'L' : 'R'}`;
export const outputLabel = (caps: QuellaCapabilities | null, i: number) =>
  caps?.model.outputLabels[i] ?? `OUT ${i + 1}`;
export const aliasCode = (alias: number) => QUELLA_OUTPUT_ALIASES[alias]?.code ?? QUELLA_OUTPUT_ALIASES[0].code;

export function describeNamespace(
  id: InputNamespace,
  caps: QuellaCapabilities,
  state: QuellaDeviceState,
): NamespaceInfo {
  const digital = digitalLabels(state.digitalSource);
  const analogAndDigital = (analog: number, withDigital: boolean): NamespaceChannel[] => [
    ...Array.from({ length: analog }, (_, i) => ({
      index: i,
      label: analogLabel(i),
      kind: 'analog' as const,
      source: i,
    })),
    ...(withDigital
      ? digital.map((label, j) => ({ index: analog + j, label, kind: 'digital' as const, source: j }))
      : []),
  ];
  switch (id) {
    case 'standard':
      return {
        id,
        labelKey: 'jwxQuella.namespace.standard',
        eqPart: 'Input',
        loudness: 'standard',
        bypassPart: 'Input',
        bands: caps.model.bands.standardInput,
        channels: analogAndDigital(caps.analogInputs, true),
      };
    case 'expertS1':
      return {
        id,
        labelKey: 'jwxQuella.namespace.base',
        eqPart: 'ExpertPart1',
        loudness: 'expert',
        bypassPart: 'ExpertPart1',
        bands: caps.model.bands.expertPart1,
        channels: analogAndDigital(caps.expertPart1AnalogInputs, caps.expertS1Channels > caps.expertPart1AnalogInputs),
      };
    case 'expertS2':
      return {
        id,
        labelKey: 'jwxQuella.namespace.staging',
        eqPart: 'ExpertPart2',
        loudness: null,
        bypassPart: 'ExpertPart2',
        bands: caps.model.bands.expertPart2 ?? 31,
        channels: Array.from({ length: caps.expertS2Inputs }, (_, i) => ({
          index: i,
          label: stagingLabel(i),
          kind: 'staging' as const,
          source: i,
        })),
      };
  }
}

/** The namespace the input pages show now, or null without a session. */
export function currentNamespace(engine: QuellaDSP): NamespaceInfo | null {
  const caps = engine.caps();
  const state = engine.deviceState();
  if (!caps || !state) return null;
  const id = effectiveNamespace(
    viewStateOf(engine).get().inputNamespace,
    availableNamespaces(caps, state.operationMode),
  );
  return id ? describeNamespace(id, caps, state) : null;
}

/** The trim channel (input gain numbering) of a namespace channel; null for staging channels. */
export function trimChannelOf(caps: QuellaCapabilities, channel: NamespaceChannel): number | null {
  if (channel.kind === 'analog') return channel.source;
  if (channel.kind === 'digital') return caps.analogInputs + 2 + channel.source;
  return null;
}
