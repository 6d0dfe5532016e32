/**
 * The plug-ins of the Android shell that the compact UI calls by name, as
 * typed records. This build has no such shell: the registry starts empty,
 * every plug-in is absent, and callers ask `pluginAvailability` before they
 * offer a feature that needs one. Tests install a fake registry.
 */
import type { TextKey } from '@/sessions';

/** An event subscription; `remove` ends it. */
export interface PluginHandle {
  remove(): Promise<void> | void;
}

export interface NativeUsbSerialDevice {
  /** Also the port name the connection service opens. */
  deviceId: number;
  vendorId: number;
  productId: number;
  serial?: string;
  productName?: string;
  manufacturer?: string;
  driver: string;
  hasPermission: boolean;
}

export interface ZunoUsbSerialPlugin {
  list(): Promise<{ devices: NativeUsbSerialDevice[] }>;
  hasPermission(options: { deviceId: number }): Promise<{ granted: boolean }>;
  requestPermission(options: { deviceId: number }): Promise<{ granted: boolean }>;
  addListener(event: 'detached', callback: (device: { deviceId: number }) => void): Promise<PluginHandle>;
}

export interface LinkKeepAlivePlugin {
  start(options: { title: string; text: string }): Promise<{ started: boolean; reason?: string }>;
  stop(): Promise<void>;
}

export interface LinkNetworkPlugin {
  localIpv4(): Promise<{ addresses: string[] }>;
  openWifiSettings(): Promise<void>;
}

export interface MediaOutputInfo {
  a2dpConnected: boolean;
  a2dpName: string | null;
  musicVolume: number;
  musicVolumeMax: number;
}

export interface ZunoTestSignalPlugin {
  getMediaOutput(): Promise<MediaOutputInfo>;
  /** Refusals fail with the codes "no-bluetooth", "not-bluetooth" and "backgrounded". */
  playLoop(options: {
    pcm: string;
    sampleRate: number;
    channels: 1;
  }): Promise<{ routedType: string; routedDeviceName: string | null }>;
  stopLoop(): Promise<void>;
  addListener(
    event: 'loopStopped',
    callback: (event: { reason: string; message?: string }) => void,
  ): Promise<PluginHandle>;
}

export interface UsbAudioInput {
  id: number;
  productName: string;
  channelCounts: number[];
  sampleRates: number[];
}

/** Whether a capture effect was switched off, is not there, or could not be switched off. */
export type UsbAudioEffect = 'disabled' | 'absent' | 'failed';

export interface UsbAudioStarted {
  /** -1 when the platform did not confirm where the capture records from. */
  routedDeviceId: number;
  routedDeviceName: string;
  channelCount: number;
  sampleRate: number;
  /** "unprocessed" or the voice-recognition source. */
  source: string;
  effects: { agc: UsbAudioEffect; ns: UsbAudioEffect; aec: UsbAudioEffect };
}

export interface ZunoUsbAudioPlugin {
  listInputs(): Promise<{ inputs: UsbAudioInput[] }>;
  checkPermissions(): Promise<{ microphone: string }>;
  requestPermissions(): Promise<{ microphone: string }>;
  start(options: { deviceId: number; sampleRate: number; chunkFrames: number }): Promise<UsbAudioStarted>;
  stop(): Promise<void>;
  addListener(
    event: 'pcm',
    callback: (chunk: { data: string; channels: number; seq: number }) => void,
  ): Promise<PluginHandle>;
  addListener(event: 'stopped' | 'inputsChanged', callback: () => void): Promise<PluginHandle>;
}

export interface AppLifecyclePlugin {
  addListener(event: 'appStateChange', callback: (state: { isActive: boolean }) => void): Promise<PluginHandle>;
  addListener(event: 'backButton', callback: () => void): Promise<PluginHandle>;
}

/** The shell's own key-value store of texts. */
export interface NativePreferencesPlugin {
  get(options: { key: string }): Promise<{ value: string | null }>;
  set(options: { key: string; value: string }): Promise<void>;
  remove(options: { key: string }): Promise<void>;
}

export interface StatusBarPlugin {
  setOverlaysWebView(options: { overlay: boolean }): Promise<void>;
  setStyle(options: { style: 'dark' | 'light' }): Promise<void>;
}

export interface SplashScreenPlugin {
  hide(options?: { fadeOutDuration?: number }): Promise<void>;
}

export interface SaveToDevicePlugin {
  save(options: { bytes: string; fileName: string }): Promise<{ folder: 'download' | 'documents'; fileName: string }>;
}

/** Every plug-in the compact UI reaches by name. */
export interface NativePluginSet {
  ZunoUsbSerial: ZunoUsbSerialPlugin;
  LinkKeepAlive: LinkKeepAlivePlugin;
  LinkNetwork: LinkNetworkPlugin;
  ZunoTestSignal: ZunoTestSignalPlugin;
  ZunoUsbAudio: ZunoUsbAudioPlugin;
  App: AppLifecyclePlugin;
  Preferences: NativePreferencesPlugin;
  StatusBar: StatusBarPlugin;
  SplashScreen: SplashScreenPlugin;
  SaveToDevice: SaveToDevicePlugin;
}

export type NativePluginName = keyof NativePluginSet;

/** "android" or "ios" only inside the native shell. */
export type NativePlatform = 'android' | 'ios' | 'web';

export interface NativeRegistry {
  platform: NativePlatform;
  plugins: Partial<NativePluginSet>;
}

const ABSENT: NativeRegistry = Object.freeze({ platform: 'web', plugins: Object.freeze({}) });
let registry: NativeRegistry = ABSENT;

/** The plug-ins of this run (none outside the native shell). */
export function nativeRegistry(): NativeRegistry {
  return registry;
}

/** Installs the plug-ins a native shell (or a test) provides; without an argument goes back to none. */
export function installNativeRegistry(next: NativeRegistry = ABSENT): void {
  registry = next;
}

export const nativePlatform = (): NativePlatform => registry.platform;

/** USB features (native USB list, re-attach watcher, firmware update) exist only in the Android shell. */
export const usbCapablePlatform = (): boolean => registry.platform === 'android' && !!registry.plugins.ZunoUsbSerial;

/** A call to a plug-in this run does not have. */
export class NativePluginUnavailableError extends Error {
  readonly plugin: NativePluginName;
  constructor(plugin: NativePluginName) {
    super(`${plugin} is not available outside the native mobile shell`);
    this.name = 'NativePluginUnavailableError';
    this.plugin = plugin;
  }
}

/** The named plug-in, or a `NativePluginUnavailableError`. */
export function requirePlugin<K extends NativePluginName>(name: K): NativePluginSet[K] {
  const plugin = registry.plugins[name];
  if (!plugin) throw new NativePluginUnavailableError(name);
  return plugin as NativePluginSet[K];
}

export type Availability = { available: true } | { available: false; reason: TextKey };

/** Whether the plug-ins a feature needs are here; when not, the reason the feature shows while disabled. */
export function pluginAvailability(...names: NativePluginName[]): Availability {
  const missing = names.find((name) => !registry.plugins[name]);
  return missing ? { available: false, reason: { key: 'app.mobile.native.unavailable' } } : { available: true };
}
