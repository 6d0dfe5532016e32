/**
 * A registry of fake plug-ins in the shapes the compact UI relies on, for
 * tests: a USB list that can change, permissions that can be refused, a
 * keep-alive that records its calls, local addresses, app-state and back
 * events that a test fires.
 */
import type {
  NativePluginSet,
  NativeRegistry,
  NativeUsbSerialDevice,
  PluginHandle,
  UsbAudioInput,
  UsbAudioStarted,
} from './plugins';

type Listener = (payload: never) => void;

export interface FakeNative {
  registry: NativeRegistry;
  /** Attached USB serial devices; edit freely. */
  usbDevices: NativeUsbSerialDevice[];
  /** The answer the permission prompt gives. */
  grantOnRequest: boolean;
  /** When set, `list` fails with this error. */
  listError: Error | null;
  localAddresses: string[];
  preferences: Map<string, string>;
  /** Every call, as "Plugin.method". */
  calls: string[];
  keepAliveRunning: boolean;
  /** The USB audio inputs `listInputs` lists; edit freely. */
  usbAudioInputs: UsbAudioInput[];
  /** The microphone permission before and after the prompt. */
  microphone: { state: string; grantOnRequest: boolean };
  /** What the next USB audio `start` answers (the device id is taken from the call unless `routedDeviceId` is set). */
  usbAudioStart: Partial<UsbAudioStarted>;
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
}

/** A fake registry on the given platform (default "android"). */
export function createFakeNative(platform: NativeRegistry['platform'] = 'android'): FakeNative {
  const listeners = new Map<string, Set<Listener>>();
  const on = (event: string, callback: Listener): Promise<PluginHandle> => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(callback);
    return Promise.resolve({ remove: () => void set.delete(callback) });
  };
  const fake: FakeNative = {
    usbDevices: [],
    grantOnRequest: true,
    listError: null,
    localAddresses: [],
    preferences: new Map(),
    calls: [],
    keepAliveRunning: false,
    usbAudioInputs: [],
    microphone: { state: 'granted', grantOnRequest: true },
    usbAudioStart: {},
    emit(event, payload) {
      for (const listener of [...(listeners.get(event) ?? [])]) (listener as (p: unknown) => void)(payload);
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    registry: { platform, plugins: {} },
  };
  const call = (name: string) => fake.calls.push(name);
  const device = (deviceId: number) => fake.usbDevices.find((d) => d.deviceId === deviceId);
  const plugins: NativePluginSet = {
    ZunoUsbSerial: {
      async list() {
        call('ZunoUsbSerial.list');
        if (fake.listError) throw fake.listError;
        return { devices: fake.usbDevices.map((d) => ({ ...d })) };
      },
      async hasPermission({ deviceId }) {
        call('ZunoUsbSerial.hasPermission');
        return { granted: !!device(deviceId)?.hasPermission };
      },
      async requestPermission({ deviceId }) {
        call('ZunoUsbSerial.requestPermission');
        const d = device(deviceId);
        if (d && fake.grantOnRequest) d.hasPermission = true;
        return { granted: !!d && fake.grantOnRequest };
      },
      addListener: (event, callback) => on(event, callback as Listener),
    },
    LinkKeepAlive: {
      async start() {
        call('LinkKeepAlive.start');
        fake.keepAliveRunning = true;
        return { started: true };
      },
      async stop() {
        call('LinkKeepAlive.stop');
        fake.keepAliveRunning = false;
      },
    },
    LinkNetwork: {
      async localIpv4() {
        call('LinkNetwork.localIpv4');
        return { addresses: [...fake.localAddresses] };
      },
      async openWifiSettings() {
        call('LinkNetwork.openWifiSettings');
      },
    },
    ZunoTestSignal: {
      async getMediaOutput() {
        call('ZunoTestSignal.getMediaOutput');
        return { a2dpConnected: false, a2dpName: null, musicVolume: 0, musicVolumeMax: 15 };
      },
      async playLoop() {
        call('ZunoTestSignal.playLoop');
        // eslint-disable-next-line zuno/no-literal-text -- the page shows this failure by its code
        throw Object.assign(new Error('no Bluetooth sink'), { code: 'no-bluetooth' });
      },
      async stopLoop() {
        call('ZunoTestSignal.stopLoop');
      },
      addListener: (event, callback) => on(event, callback as Listener),
    },
    ZunoUsbAudio: {
      async listInputs() {
        call('ZunoUsbAudio.listInputs');
        return { inputs: fake.usbAudioInputs.map((i) => ({ ...i })) };
      },
      async checkPermissions() {
        call('ZunoUsbAudio.checkPermissions');
        return { microphone: fake.microphone.state };
      },
      async requestPermissions() {
        call('ZunoUsbAudio.requestPermissions');
        if (fake.microphone.grantOnRequest) fake.microphone.state = 'granted';
        return { microphone: fake.microphone.state };
      },
      async start({ deviceId, sampleRate }) {
        call('ZunoUsbAudio.start');
        const started: UsbAudioStarted = {
          routedDeviceId: deviceId,
          routedDeviceName: fake.usbAudioInputs.find((i) => i.id === deviceId)?.productName ?? 'USB audio',
          channelCount: 2,
          sampleRate,
          source: 'unprocessed',
          effects: { agc: 'disabled', ns: 'absent', aec: 'absent' },
          ...fake.usbAudioStart,
        };
        return started;
      },
      async stop() {
        call('ZunoUsbAudio.stop');
      },
      addListener: ((event: string, callback: Listener) =>
        on(event, callback)) as NativePluginSet['ZunoUsbAudio']['addListener'],
    },
    App: {
      addListener: ((event: string, callback: Listener) =>
        on(event, callback)) as NativePluginSet['App']['addListener'],
    },
    Preferences: {
      async get({ key }) {
        return { value: fake.preferences.get(key) ?? null };
      },
      async set({ key, value }) {
        fake.preferences.set(key, value);
      },
      async remove({ key }) {
        fake.preferences.delete(key);
      },
    },
    StatusBar: {
      async setOverlaysWebView() {
        call('StatusBar.setOverlaysWebView');
      },
      async setStyle() {
        call('StatusBar.setStyle');
      },
    },
    SplashScreen: {
      async hide() {
        call('SplashScreen.hide');
      },
    },
    SaveToDevice: {
      async save({ fileName }) {
        call('SaveToDevice.save');
        return { folder: 'download', fileName };
      },
    },
  };
  fake.registry = { platform, plugins };
  return fake;
}
