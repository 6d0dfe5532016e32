import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from './host/fakeBridge';
import { setHostBridge } from './host/current';
import {
  CONNECTION_EVENTS,
  ConnectionType,
  HostAudioService,
  HostConnectionService,
  HostTimeAlignmentService,
  SignalServiceUnavailableError,
  StorageService,
  beginCriticalOperation,
  createStandbyAudioService,
  createStandbySignalService,
  isCriticalOperationActive,
  isForThisWindow,
  resetSharedServices,
  sharedAudioService,
  sharedSignalService,
  type KeyValueStorage,
} from './index';

let bridge: FakeHostBridge;

beforeEach(() => {
  bridge = new FakeHostBridge('session-a');
  setHostBridge(bridge);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  setHostBridge(null);
  resetSharedServices();
  vi.restoreAllMocks();
});

describe('desktop connection service', () => {
  type Call = (s: HostConnectionService) => Promise<unknown>;
  it.each<[string, string, Call, string]>([
    ['list_devices', 'Failed to list devices: ', (s) => s.listDevices(), 'listDevices'],
    ['list_serial_devices', 'Failed to list serial devices: ', (s) => s.listSerialDevices(), 'listSerialDevices'],
    ['start_ble_scan', 'Failed to start BLE scan: ', (s) => s.startBleScan({ acceptAll: true }), 'startBleScan'],
    ['stop_ble_scan', 'Failed to stop BLE scan: ', (s) => s.stopBleScan(), 'stopBleScan'],
    [
      'connect_serial',
      'Failed to connect to serial device: ',
      (s) => s.connectSerial({ portName: '/dev/ttyACM0', baudRate: 0 }),
      'connectSerial',
    ],
    ['connect_ble', 'Failed to connect to BLE device: ', (s) => s.connectBle({ deviceId: 'AA' }), 'connectBle'],
    ['connect_tcp', 'Failed to connect over WiFi/TCP: ', (s) => s.connectWifi(), 'connectWifi'],
    ['disconnect', 'Failed to disconnect: ', (s) => s.disconnect(), 'disconnect'],
    ['write_data', 'Failed to write data: ', (s) => s.write(Uint8Array.of(1)), 'write'],
    [
      'list_ble_characteristics',
      'Failed to list BLE characteristics: ',
      (s) => s.listBleCharacteristics(),
      'listBleCharacteristics',
    ],
    [
      'start_ble_event_monitor',
      'Failed to start BLE event monitor: ',
      (s) => s.startBleEventMonitor(),
      'startBleEventMonitor',
    ],
  ])('%s failures read "%s<host message>"', async (command, prefix, call) => {
    bridge.fail(command, 'port busy');
    const service = new HostConnectionService(bridge);
    await expect(call(service)).rejects.toThrow(new Error(`${prefix}port busy`));
    expect(console.error).toHaveBeenCalledWith(prefix.slice(0, -1), 'port busy');
  });

  it('sends the arguments the host commands take', async () => {
    for (const command of ['connect_serial', 'connect_ble', 'connect_tcp', 'write_data', 'start_ble_scan'])
      bridge.handle(command, null);
    const service = new HostConnectionService(bridge);
    await service.connectSerial({ portName: '/dev/ttyUSB0', baudRate: 38400, autoReconnect: true });
    await service.connectBle({ deviceId: 'AA:BB', txCharacteristicUuid: '', rxCharacteristicUuid: 'fff1' });
    await service.connectWifi();
    await service.connectWifi({ host: '127.0.0.1', port: 4000 });
    await service.write([1, 2, 255]);
    await service.startBleScan({ acceptAll: true });
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([
      ['connect_serial', { portName: '/dev/ttyUSB0', baudRate: 38400 }],
      ['connect_ble', { deviceId: 'AA:BB', txCharacteristicUuid: null, rxCharacteristicUuid: 'fff1' }],
      ['connect_tcp', { host: '10.10.10.254', port: 3333 }],
      ['connect_tcp', { host: '127.0.0.1', port: 4000 }],
      ['write_data', { data: [1, 2, 255] }],
      ['start_ble_scan', {}],
    ]);
  });

  it.each([
    ['serial', ConnectionType.SERIAL],
    ['bluetooth', ConnectionType.BLUETOOTH],
    ['wifi', ConnectionType.WIFI],
    [null, ConnectionType.UNKNOWN],
    ['hid', ConnectionType.UNKNOWN],
  ])('connection type %s reads as %s', async (answer, type) => {
    bridge.handle('get_connection_type', answer);
    expect(await new HostConnectionService(bridge).getConnectionType()).toBe(type);
  });

  it('answers softly where the contract says so', async () => {
    bridge
      .fail('get_connection_type', 'no link')
      .fail('is_connected', 'x')
      .fail('probe_morvik_tcp', 'timeout')
      .fail('list_wifi_networks', 'nmcli missing');
    const service = new HostConnectionService(bridge);
    expect(await service.getConnectionType()).toBe(ConnectionType.UNKNOWN);
    expect(await service.isConnected()).toBe(false);
    expect(await service.probeMorvik('10.10.10.254', 3333)).toBeNull();
    expect(await service.listWifiNetworks()).toEqual([]);
  });

  it('passes on only the link events of its own window', async () => {
    const service = await HostConnectionService.create(bridge);
    expect(service.isReady()).toBe(true);
    const seen: Array<[string, unknown]> = [];
    for (const event of Object.values(CONNECTION_EVENTS)) service.on(event, (payload) => seen.push([event, payload]));
    bridge.pushEvent('connection:data', { data: [1, 2], type: 'serial', owner: 'session-b' });
    bridge.pushEvent('connection:data', { data: [3, 4], type: 'serial', owner: 'session-a' });
    bridge.pushEvent('connection:connected', { deviceId: 'x', type: 'serial' });
    bridge.pushEvent('connection:error', { error: 'e', type: 'serial', owner: 'main' });
    bridge.pushEvent('connection:device_discovered', { deviceId: 'd', type: 'bluetooth', owner: 'main' });
    expect(seen.map(([event]) => event)).toEqual([
      'connection:data',
      'connection:connected',
      'connection:device_discovered',
    ]);
    const data = seen[0][1] as { data: Uint8Array; owner: string };
    expect(data.data).toBeInstanceOf(Uint8Array);
    expect([...data.data]).toEqual([3, 4]);
  });

  it('keeps calling subscribers after one throws', async () => {
    const service = await HostConnectionService.create(bridge);
    const after = vi.fn();
    service.on('connection:disconnected', () => {
      throw new Error('boom');
    });
    service.on('connection:disconnected', after);
    bridge.pushEvent('connection:disconnected', { type: 'wifi' });
    expect(after).toHaveBeenCalledOnce();
    expect(console.error).toHaveBeenCalledWith(
      'Error in event handler for connection:disconnected:',
      expect.any(Error),
    );
  });

  it('drops subscribers and host listeners together', async () => {
    const service = await HostConnectionService.create(bridge);
    const handler = vi.fn();
    service.on('connection:data', handler);
    expect(bridge.listenerCount('connection:data')).toBe(1);
    service.removeAllListeners();
    expect(service.isReady()).toBe(false);
    expect(bridge.listenerCount('connection:data')).toBe(0);
    bridge.pushEvent('connection:data', { data: [1] });
    expect(handler).not.toHaveBeenCalled();
  });

  it.each([
    [{ owner: 'session-a' }, 'session-a', true],
    [{ owner: 'session-a' }, 'session-b', false],
    [{ owner: 'session-a' }, 'main', false],
    [{ type: 'serial' }, 'main', true],
    [{ owner: 7 }, 'main', true],
    [{ owner: 'session-a' }, null, true],
    ['plain text', 'main', true],
  ])('isForThisWindow(%o, %s) is %s', (payload, label, expected) => {
    expect(isForThisWindow(payload, label)).toBe(expected);
  });
});

describe('desktop audio and time-alignment services', () => {
  it('maps the audio calls and feeds level subscribers from host events', async () => {
    bridge.handle('start_audio_capture', null).handle('get_audio_sample_rate', 44100);
    const service = new HostAudioService(bridge);
    await service.listenersReady;
    await service.start();
    await service.start('USB mic');
    expect(await service.getSampleRate()).toBe(44100);
    expect(bridge.callsOf('start_audio_capture').map((c) => c.args)).toEqual([
      { deviceName: null },
      { deviceName: 'USB mic' },
    ]);
    const rms = vi.fn();
    service.onRms(rms);
    const payload = { left: -20, right: -21, channels: [-20, -21] };
    bridge.pushEvent('audio-rms', payload);
    service.offRms(rms);
    bridge.pushEvent('audio-rms', payload);
    expect(rms).toHaveBeenCalledTimes(1);
    expect(rms).toHaveBeenCalledWith(payload);
  });

  it('listens for levels only while someone subscribes (the host sends them only to pages that listen)', async () => {
    const service = new HostAudioService(bridge);
    await service.listenersReady;
    expect(bridge.listenerCount('audio-rms')).toBe(0);
    expect(bridge.listenerCount('audio-fft')).toBe(1);
    const a = vi.fn();
    const b = vi.fn();
    service.onRms(a);
    service.onRms(b);
    expect(bridge.listenerCount('audio-rms')).toBe(1);
    service.offRms(a);
    await Promise.resolve();
    expect(bridge.listenerCount('audio-rms')).toBe(1);
    service.offRms(b);
    await vi.waitFor(() => expect(bridge.listenerCount('audio-rms')).toBe(0));
    service.onRms(a);
    bridge.pushEvent('audio-rms', { left: -30, right: -30, channels: [-30, -30] });
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).not.toHaveBeenCalled();
  });

  it('renames the host’s time-of-flight result and defaults the options', async () => {
    bridge.handle('measure_channel_time_of_flight', {
      tof_ms: 2.5,
      distance_cm: 85.75,
      polarity: 'INV',
      correlation_peak: 0.9,
      ir_peak: 0.7,
      debug: { k: 1 },
    });
    const service = new HostTimeAlignmentService(bridge);
    const result = await service.measureChannel({ startFreq: 100, endFreq: 10000 });
    expect(result).toEqual({
      tofMs: 2.5,
      distanceCm: 85.75,
      polarity: 'INV',
      correlationPeak: 0.9,
      irPeak: 0.7,
      debug: { k: 1 },
    });
    expect(bridge.calls[0].args).toEqual({
      startFreq: 100,
      endFreq: 10000,
      inputDevice: null,
      outputDevice: null,
      micChannel: null,
      loopbackChannel: null,
      levelDbfs: null,
      sourceMode: 'headUnit',
    });
    bridge.handle('measure_channel_time_of_flight', {
      tof_ms: 1,
      distance_cm: 34.3,
      polarity: 'weird',
      correlation_peak: 0,
      ir_peak: 0,
    });
    expect((await service.measureChannel({ sourceMode: 'amp' })).polarity).toBe('NORM');
    expect(bridge.calls[1].args.sourceMode).toBe('amp');
  });
});

describe('stand-by services', () => {
  it('uses the stand-by audio service without a host', async () => {
    setHostBridge(null);
    const audio = sharedAudioService();
    expect(await audio.listDevices()).toEqual([]);
    expect(await audio.isActive()).toBe(false);
    expect(await audio.getSampleRate()).toBe(48000);
    expect(sharedAudioService()).toBe(audio);
  });

  it('uses the desktop audio service with a host', () => {
    expect(sharedAudioService()).toBeInstanceOf(HostAudioService);
  });

  it('refuses measurements instead of answering an empty result', async () => {
    const signal = sharedSignalService();
    expect(console.warn).toHaveBeenCalledWith(
      '[SignalService] platform signal service unavailable, using no-op stub:',
      expect.any(Error),
    );
    for (const run of [signal.runSweep, signal.runCaptureOnly, signal.runSweepSequence, signal.runOemSweepSequence]) {
      await expect(run({})).rejects.toThrow(SignalServiceUnavailableError);
    }
    await expect(signal.runSweep({})).rejects.toThrow('signal service unavailable');
    expect(await signal.start({ type: 'white_noise' }, -20)).toBe(48000);
    expect(await signal.isActive()).toBe(false);
    expect(await signal.listOutputDevices()).toEqual([]);
    await expect(signal.cancelSweep()).resolves.toBeUndefined();
  });

  it('keeps the stand-by objects free of shared state', async () => {
    const a = createStandbyAudioService();
    const s = createStandbySignalService();
    a.onRms(() => undefined);
    s.onSweepProgress(() => undefined);
    await expect(a.setFftEnabled(true)).resolves.toBeUndefined();
    await expect(s.stop()).resolves.toBeUndefined();
  });
});

class MemoryStorage implements KeyValueStorage {
  readonly map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, String(v));
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

describe('storage service', () => {
  it('prefixes keys and stores texts as they are, everything else as JSON', () => {
    const memory = new MemoryStorage();
    const store = new StorageService(memory);
    store.set('name', 'QZ Grand');
    store.set('config', { a: 1 });
    store.set('flag', true);
    expect([...memory.map.entries()]).toEqual([
      ['davira:name', 'QZ Grand'],
      ['davira:config', '{"a":1}'],
      ['davira:flag', 'true'],
    ]);
    expect(store.get('name')).toBe('QZ Grand');
    expect(store.get('config')).toEqual({ a: 1 });
    expect(store.get('config', false)).toBe('{"a":1}');
    expect(store.get('flag')).toBe(true);
    expect(store.get('missing')).toBeNull();
    expect(store.has('name')).toBe(true);
    expect(store.keys()).toEqual(['name', 'config', 'flag']);
  });

  it('clears only its own keys', () => {
    const memory = new MemoryStorage();
    memory.setItem('zuno-language', 'de');
    const store = new StorageService(memory);
    store.set('a', 1);
    store.set('b', 2);
    store.clear();
    expect([...memory.map.keys()]).toEqual(['zuno-language']);
    store.set('c', 3);
    store.remove('c');
    expect(store.has('c')).toBe(false);
  });
});

describe('critical operations', () => {
  it('counts on the host and releases once', async () => {
    bridge
      .handle('begin_critical_operation', null)
      .handle('end_critical_operation', null)
      .handle('critical_operation_active', false);
    const release = beginCriticalOperation();
    expect(await isCriticalOperationActive()).toBe(true);
    release();
    release();
    await vi.waitFor(() => expect(bridge.callsOf('end_critical_operation')).toHaveLength(1));
    expect(bridge.callsOf('begin_critical_operation')).toHaveLength(1);
    expect(await isCriticalOperationActive()).toBe(false);
    bridge.handle('critical_operation_active', true);
    expect(await isCriticalOperationActive()).toBe(true);
  });

  it('reports an operation as running when the host cannot be asked', async () => {
    bridge.fail('critical_operation_active', 'Command critical_operation_active not found');
    expect(await isCriticalOperationActive()).toBe(true);
  });

  it('counts in the page without a host', async () => {
    setHostBridge(null);
    expect(await isCriticalOperationActive()).toBe(false);
    const release = beginCriticalOperation();
    expect(await isCriticalOperationActive()).toBe(true);
    release();
    expect(await isCriticalOperationActive()).toBe(false);
  });
});
