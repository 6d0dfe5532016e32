/**
 * USB audio capture through the Android shell: an amplifier on the USB cable
 * is also a USB audio input that streams its own processed input back. One
 * shared stream serves every owner (opened by the first, closed when the
 * last leaves), decodes the shell's PCM chunks into one float array per
 * channel, and tells whether an input measurement can run here at all.
 * Outside the shell the plug-in is absent and every open fails "unsupported".
 */
import {
  nativeRegistry,
  type NativeRegistry,
  type PluginHandle,
  type UsbAudioInput,
  type UsbAudioStarted,
} from './plugins';

export type UsbAudioErrorCode = 'stopped' | 'no-device' | 'unsupported' | 'permission-denied' | 'start-failed';

export class UsbAudioError extends Error {
  readonly code: UsbAudioErrorCode;
  constructor(code: UsbAudioErrorCode, message: string) {
    super(message);
    this.name = 'UsbAudioError';
    this.code = code;
  }
}

/** A block of captured audio: one array per channel. */
export interface PcmBlock {
  channels: Float32Array[];
  sampleRate: number;
  seq: number;
}

export type PcmSink = (block: PcmBlock) => void;

/** A stereo-capable input: no channel counts listed, or one of at least two. */
export const stereoCapable = (input: UsbAudioInput): boolean =>
  !input.channelCounts?.length || input.channelCounts.some((c) => c >= 2);

/** Decodes the Base64 of interleaved 32-bit little-endian floats into one array per channel. */
export function decodePcm(data: string, channels: number): Float32Array[] {
  const count = Math.max(1, Math.floor(channels) || 1);
  const binary = atob(data);
  const frames = Math.floor(binary.length / 4 / count);
  const bytes = new Uint8Array(frames * count * 4);
  for (let i = 0; i < bytes.length; i++) bytes[i] = binary.charCodeAt(i);
  const view = new DataView(bytes.buffer);
  const out = Array.from({ length: count }, () => new Float32Array(frames));
  for (let f = 0; f < frames; f++)
    for (let c = 0; c < count; c++) out[c][f] = view.getFloat32((f * count + c) * 4, true);
  return out;
}

/** The sample rate a capture asks for: 48 kHz when listed (or nothing is), else the first listed. */
export const captureRate = (input: UsbAudioInput): number =>
  !input.sampleRates?.length || input.sampleRates.includes(48000) ? 48000 : input.sampleRates[0];

export const chunkFramesOf = (rate: number): number => Math.max(256, Math.round(rate * 0.1));

/**
 * The input a capture opens: by the requested product name (exact, else
 * contained, case-insensitive); without one the preferred input when it is
 * stereo-capable, else the first stereo-capable input whose name carries one
 * of the family's name hints.
 */
export function resolveUsbAudioInput(
  inputs: readonly UsbAudioInput[],
  options: { name?: string | null; preferredId?: number | null; nameHints: readonly string[] },
): UsbAudioInput {
  const { name } = options;
  if (name) {
    const lower = name.toLowerCase();
    const found =
      inputs.find((i) => i.productName === name) ?? inputs.find((i) => i.productName?.toLowerCase().includes(lower));
    if (!found) throw new UsbAudioError('no-device', `Audio device not found: ${name}`);
    return found;
  }
  const preferred = inputs.find((i) => i.id === options.preferredId);
  if (preferred && stereoCapable(preferred)) return preferred;
  const hinted = inputs.find(
    (i) => stereoCapable(i) && options.nameHints.some((h) => (i.productName ?? '').toLowerCase().includes(h)),
  );
  if (!hinted) throw new UsbAudioError('no-device', 'No ZUNO USB audio device found');
  return hinted;
}

export interface UsbAudioMatch {
  input: UsbAudioInput;
  match: 'name' | 'single-usb';
}

/** The input an availability check accepts: a named match, or the only input when it is stereo-capable. */
export function matchUsbAudioInput(
  inputs: readonly UsbAudioInput[],
  nameHints: readonly string[],
): UsbAudioMatch | null {
  try {
    return { input: resolveUsbAudioInput(inputs, { nameHints }), match: 'name' };
  } catch {
    if (inputs.length === 1 && stereoCapable(inputs[0])) return { input: inputs[0], match: 'single-usb' };
    return null;
  }
}

interface Session {
  start: UsbAudioStarted;
  device: UsbAudioInput;
  handles: PluginHandle[];
}

export interface UsbAudioStreamOptions {
  /** Lower-case parts of the product names of the family's amplifiers. */
  nameHints: readonly string[];
  registry?: () => NativeRegistry;
  log?: Pick<Console, 'info' | 'warn'>;
}

const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export class UsbAudioStream {
  private readonly owners = new Set<unknown>();
  private readonly sinks = new Set<PcmSink>();
  private readonly startListeners = new Set<(start: UsbAudioStarted) => void>();
  private readonly stopListeners = new Set<() => void>();
  private session: Session | null = null;
  private pending: Promise<UsbAudioStarted> | null = null;
  private preferredId: number | null = null;
  private last: UsbAudioStarted | null = null;
  private readonly registry: () => NativeRegistry;
  private readonly log: Pick<Console, 'info' | 'warn'>;

  constructor(private readonly options: UsbAudioStreamOptions) {
    this.registry = options.registry ?? nativeRegistry;
    this.log = options.log ?? console;
  }

  get nameHints(): readonly string[] {
    return this.options.nameHints;
  }

  /** Only inside the Android shell with the plug-in; any error in this test counts as unsupported. */
  get supported(): boolean {
    try {
      const r = this.registry();
      return r.platform === 'android' && !!r.plugins.ZunoUsbAudio;
    } catch {
      return false;
    }
  }

  private plugin() {
    const p = this.supported ? this.registry().plugins.ZunoUsbAudio : undefined;
    if (!p) throw new UsbAudioError('unsupported', 'USB audio capture is only available in the Android app.');
    return p;
  }

  get active(): boolean {
    return !!this.session || !!this.pending;
  }
  get sampleRate(): number | null {
    return this.session?.start.sampleRate ?? null;
  }
  get channelCount(): number | null {
    return this.session?.start.channelCount ?? null;
  }
  get device(): UsbAudioInput | null {
    return this.session?.device ?? null;
  }
  get lastStart(): UsbAudioStarted | null {
    return this.last;
  }

  async listInputs(): Promise<UsbAudioInput[]> {
    if (!this.supported) return [];
    return (await this.plugin().listInputs()).inputs ?? [];
  }

  async requestPermission(): Promise<boolean> {
    const p = this.plugin();
    if ((await p.checkPermissions()).microphone === 'granted') return true;
    return (await p.requestPermissions()).microphone === 'granted';
  }

  setPreferredInput(id: number | null): void {
    this.preferredId = id;
  }

  addSink(sink: PcmSink): void {
    this.sinks.add(sink);
  }
  removeSink(sink: PcmSink): void {
    this.sinks.delete(sink);
  }
  onStarted(listener: (start: UsbAudioStarted) => void): () => void {
    this.startListeners.add(listener);
    return () => this.startListeners.delete(listener);
  }
  onStopped(listener: () => void): () => void {
    this.stopListeners.add(listener);
    return () => this.stopListeners.delete(listener);
  }

  /** Joins (or opens) the capture for an owner. */
  async acquire(owner: unknown, deviceName?: string | null): Promise<UsbAudioStarted> {
    this.owners.add(owner);
    if (this.session) return this.session.start;
    this.pending ??= this.open(deviceName ?? null).finally(() => (this.pending = null));
    try {
      const start = await this.pending;
      if (!this.owners.has(owner)) throw new UsbAudioError('stopped', 'USB audio capture was released while starting.');
      return start;
    } catch (error) {
      this.owners.delete(owner);
      if (this.owners.size === 0) await this.close();
      throw error;
    }
  }

  /** The owner leaves; the last one closes the capture (after an open in progress settles). */
  async release(owner: unknown): Promise<void> {
    if (!this.owners.delete(owner) || this.owners.size > 0) return;
    if (this.pending) await this.pending.catch(() => undefined);
    if (this.owners.size === 0) await this.close();
  }

  private async open(deviceName: string | null): Promise<UsbAudioStarted> {
    const plugin = this.plugin();
    const handles: PluginHandle[] = [];
    try {
      if (!(await this.requestPermission()))
        throw new UsbAudioError(
          'permission-denied',
          'Android did not grant the audio recording permission the USB input needs.',
        );
      const inputs = (await plugin.listInputs()).inputs ?? [];
      const device = resolveUsbAudioInput(inputs, {
        name: deviceName,
        preferredId: this.preferredId,
        nameHints: this.options.nameHints,
      });
      handles.push(
        await plugin.addListener('pcm', (chunk) => this.deliver(chunk)),
        await plugin.addListener('stopped', () => void this.nativeStopped()),
      );
      const sampleRate = captureRate(device);
      const start = await plugin.start({ deviceId: device.id, sampleRate, chunkFrames: chunkFramesOf(sampleRate) });
      const refusal =
        start.routedDeviceId === -1
          ? 'Android did not confirm that the capture records the USB audio input.'
          : start.routedDeviceId !== device.id
            ? `Android routed the capture to ${start.routedDeviceName || 'another input'} instead of the USB audio input.`
            : start.channelCount < 2
              ? `The USB audio input delivered ${start.channelCount} channel(s); two are needed.`
              : null;
      if (refusal) {
        await plugin.stop().catch(() => undefined);
        throw new UsbAudioError('start-failed', refusal);
      }
      this.session = { start, device, handles };
      this.last = start;
      this.log.info('[UsbAudioStream] capture started:', {
        device: device.productName,
        sampleRate: start.sampleRate,
        source: start.source,
        effects: start.effects,
      });
      for (const l of [...this.startListeners])
        try {
          l(start);
        } catch (error) {
          this.log.warn('[UsbAudioStream] start listener threw:', error);
        }
      return start;
    } catch (error) {
      for (const h of handles) await Promise.resolve(h.remove()).catch(() => undefined);
      if (error instanceof UsbAudioError) throw error;
      throw new UsbAudioError('start-failed', message(error));
    }
  }

  private deliver(chunk: { data: string; channels: number; seq: number }): void {
    const session = this.session;
    if (!session) return;
    const channels = decodePcm(chunk.data, chunk.channels);
    if (!channels[0]?.length) return;
    const block = { channels, sampleRate: session.start.sampleRate, seq: chunk.seq };
    for (const sink of [...this.sinks])
      try {
        sink(block);
      } catch (error) {
        this.log.warn('[UsbAudioStream] sink threw:', error);
      }
  }

  private async dropSession(): Promise<boolean> {
    const session = this.session;
    if (!session) return false;
    this.session = null;
    for (const h of session.handles) await Promise.resolve(h.remove()).catch(() => undefined);
    return true;
  }

  private async nativeStopped(): Promise<void> {
    if (!(await this.dropSession())) return;
    this.owners.clear();
    for (const l of [...this.stopListeners]) l();
  }

  private async close(): Promise<void> {
    if (!(await this.dropSession())) return;
    await this.plugin()
      .stop()
      .catch((error: unknown) => this.log.warn('[UsbAudioStream] stop failed:', error));
    for (const l of [...this.stopListeners]) l();
  }
}

export type InputMeasureReason = 'platform' | 'link' | 'checking' | 'no-device';

export interface InputMeasureAvailability {
  available: boolean;
  reason: InputMeasureReason | null;
  device: UsbAudioInput | null;
  match: 'name' | 'single-usb' | null;
}

export const CHECKING: InputMeasureAvailability = { available: false, reason: 'checking', device: null, match: null };

/**
 * Watches whether the amplifier's USB audio input can be measured while a
 * page is open: the platform, the link, then the listed inputs (listed again
 * whenever they change). A matched input becomes the stream's preferred one
 * until it changes or the watch ends.
 */
export function watchInputMeasurement(
  stream: UsbAudioStream,
  options: { usbLink: boolean; nameHints: readonly string[]; registry?: () => NativeRegistry },
  onChange: (availability: InputMeasureAvailability) => void,
): () => void {
  const registry = options.registry ?? nativeRegistry;
  if (!stream.supported) {
    onChange({ available: false, reason: 'platform', device: null, match: null });
    return () => undefined;
  }
  if (!options.usbLink) {
    onChange({ available: false, reason: 'link', device: null, match: null });
    return () => undefined;
  }
  let stopped = false;
  let handle: PluginHandle | null = null;
  let ticket = 0;
  onChange(CHECKING);
  const check = async () => {
    const mine = ++ticket;
    const inputs = await stream.listInputs().catch(() => [] as UsbAudioInput[]);
    if (stopped || mine !== ticket) return;
    const found = matchUsbAudioInput(inputs, options.nameHints);
    stream.setPreferredInput(found?.input.id ?? null);
    onChange(
      found
        ? { available: true, reason: null, device: found.input, match: found.match }
        : { available: false, reason: 'no-device', device: null, match: null },
    );
  };
  void check();
  const plugin = registry().plugins.ZunoUsbAudio;
  void plugin
    ?.addListener('inputsChanged', () => void check())
    .then((h) => {
      if (stopped) void h.remove();
      else handle = h;
    });
  return () => {
    stopped = true;
    stream.setPreferredInput(null);
    if (handle) void handle.remove();
  };
}
