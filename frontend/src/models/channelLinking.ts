/**
 * The channel-linking controller the pages use to read and change pair
 * links and the EQ bypass of either channel of a linked pair.
 */
import { getModelSpec, LinkType, type DeviceModel } from '@/catalog';
import { makeError } from '@/i18n/errors';

export type PairKind = 'per-output' | 'per-input';

export interface PairRef {
  kind: PairKind;
  pair: number;
}

export interface ChannelRef {
  kind: PairKind;
  channel: number;
}

interface LinkChannel {
  linkType: number;
  eqsBypass: boolean;
}

/** What the controller needs of an engine. */
export interface LinkingEngine {
  getState(): { model: DeviceModel | number };
  getOutputChannel(i: number): LinkChannel | undefined;
  getInputChannel(i: number): LinkChannel | undefined;
  linkOutputChannels(even: number, source: number): Promise<void>;
  linkInputChannels(even: number, source: number): Promise<void>;
  unlinkOutputChannels(even: number): Promise<void>;
  unlinkInputChannels(even: number): Promise<void>;
  setOutputEqsBypassAsync(ch: number, value: boolean): Promise<void>;
  setInputEqsBypassAsync(ch: number, value: boolean): Promise<void>;
  setInputEqsBypass(ch: number, value: boolean): void;
  eqLinkPartner(kind: 'output' | 'input', ch: number): number | null;
  readonly selectedPreset: number;
  setOutputLinkType(ch: number, bits: number): void;
  setInputLinkType(ch: number, bits: number): void;
  on(event: LinkingEvent, listener: () => void): () => void;
}

export class EqsBypassPartnerError extends Error {
  override name = 'EqsBypassPartnerError';
  constructor(
    message: string,
    readonly restored: boolean,
    options?: { cause?: unknown },
  ) {
    super(message, options);
  }
}

/** The text of a partner failure: restored or not, optionally prefixed. */
export function partnerFailureText(restored: boolean, translate: (key: string) => string, prefix?: string): string {
  const text = translate(restored ? 'eqBypass.partnerFailed' : 'eqBypass.partnerFailedNotRestored');
  return prefix ? `${prefix}: ${text}` : text;
}

const SUBSCRIBED_EVENTS = [
  'outputLinkType',
  'inputLinkType',
  'outputEqsBypass',
  'inputEqsBypass',
  'stateLoaded',
  'connected',
  'presetReplaced',
] as const;

/** The engine events after which the links are read again. */
export type LinkingEvent = (typeof SUBSCRIBED_EVENTS)[number];

export interface ChannelLinking {
  readonly supported: boolean;
  isLinked(pair: PairRef): boolean;
  link(pair: PairRef, source: 'even' | 'odd'): Promise<void>;
  unlink(pair: PairRef): Promise<void>;
  isEqsBypassed(channel: ChannelRef): boolean;
  setEqsBypassed(channel: ChannelRef, value: boolean): Promise<void>;
  isLevelLinked(pair: PairRef): boolean;
  setLevelLinked(pair: PairRef, value: boolean): void;
  subscribe(listener: () => void): () => void;
}

export function createChannelLinking(engine: LinkingEngine): ChannelLinking {
  const out = (ref: { kind: PairKind }): boolean => ref.kind === 'per-output';
  const channel = (kind: PairKind, i: number): LinkChannel | undefined =>
    kind === 'per-output' ? engine.getOutputChannel(i) : engine.getInputChannel(i);
  const writeBypass = (ref: ChannelRef, ch: number, value: boolean): Promise<void> =>
    out(ref) ? engine.setOutputEqsBypassAsync(ch, value) : engine.setInputEqsBypassAsync(ch, value);

  return {
    get supported(): boolean {
      return getModelSpec(engine.getState().model).capabilities.hasChannelLinking;
    },
    isLinked: (pair) => ((channel(pair.kind, 2 * pair.pair)?.linkType ?? 0) & LinkType.EQs) !== 0,
    link: (pair, source) => {
      const even = 2 * pair.pair;
      const from = source === 'even' ? even : even + 1;
      return out(pair) ? engine.linkOutputChannels(even, from) : engine.linkInputChannels(even, from);
    },
    unlink: (pair) => {
      const even = 2 * pair.pair;
      const done = out(pair) ? engine.unlinkOutputChannels(even) : engine.unlinkInputChannels(even);
      // A failed unlink is reported to whoever waits for it and never left as an unhandled rejection.
      done.catch((error: unknown) => console.warn(`[ChannelLinking] unlink of pair ${pair.pair + 1} failed:`, error));
      return done;
    },
    isEqsBypassed: (ref) => channel(ref.kind, ref.channel)?.eqsBypass ?? false,
    async setEqsBypassed(ref, value) {
      const kind = out(ref) ? 'output' : 'input';
      if (!out(ref) && engine.eqLinkPartner('input', ref.channel) === null) {
        engine.setInputEqsBypass(ref.channel, value);
        return;
      }
      const preset = engine.selectedPreset;
      const old = channel(ref.kind, ref.channel)?.eqsBypass ?? false;
      await writeBypass(ref, ref.channel, value);
      const partner = engine.eqLinkPartner(kind, ref.channel);
      if (partner === null) return;
      if (engine.selectedPreset !== preset)
        throw makeError(
          'app.models.errors.presetChangedBeforePartner',
          { preset: preset + 1 },
          { message: `Preset changed before the partner's EQ bypass write (expected ${preset + 1})` },
        );
      try {
        await writeBypass(ref, partner, value);
      } catch (failure) {
        let restored = old === value;
        if (!restored && engine.selectedPreset === preset) {
          try {
            await writeBypass(ref, ref.channel, old);
            restored = true;
          } catch {
            console.warn(
              `[ChannelLinking] CH${ref.channel + 1} EQ bypass could not be put back after the partner's write failed`,
            );
          }
        }
        const message = failure instanceof Error ? failure.message : String(failure);
        throw new EqsBypassPartnerError(message, restored, { cause: failure });
      }
    },
    isLevelLinked: (pair) => ((channel(pair.kind, 2 * pair.pair)?.linkType ?? 0) & LinkType.Level) !== 0,
    setLevelLinked(pair, value) {
      for (const i of [2 * pair.pair, 2 * pair.pair + 1]) {
        const c = channel(pair.kind, i);
        if (!c) continue;
        const bits = value ? c.linkType | LinkType.Level : c.linkType & ~LinkType.Level;
        if (out(pair)) engine.setOutputLinkType(i, bits);
        else engine.setInputLinkType(i, bits);
      }
    },
    subscribe(listener) {
      const offs = SUBSCRIBED_EVENTS.map((e) => engine.on(e, () => listener()));
      return () => offs.forEach((off) => off());
    },
  };
}
