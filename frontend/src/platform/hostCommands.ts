/**
 * The host's commands and events: one typed module through which the page
 * calls the host. Each row is the host's declaration of the command (name,
 * execution mode, argument shapes as "key:type", a trailing "?" for a key
 * that may be null or absent); a host test reads this table and compares it
 * with the catalogue assembled from the host's registrations, so the two
 * cannot drift apart. Argument types are derived from the shapes.
 */
import type { HostBridge, HostEvent, UnlistenFn } from './host/types';

export const HOST_COMMANDS = {
  ai_api_key_get: { mode: 'task', args: 'providerId:string' },
  ai_api_key_set: { mode: 'task', args: 'providerId:string apiKey:string' },
  ai_claude_available: { mode: 'task', args: '' },
  ai_claude_cancel: { mode: 'task', args: 'requestId:string' },
  ai_claude_send: { mode: 'task', args: 'args:any onEvent:channel' },
  ai_codex_available: { mode: 'task', args: '' },
  ai_codex_cancel: { mode: 'task', args: 'requestId:string' },
  ai_codex_send: { mode: 'task', args: 'args:any onEvent:channel' },
  ai_http_cancel: { mode: 'task', args: 'requestId:string' },
  ai_http_stream: { mode: 'task', args: 'args:any onEvent:channel' },
  audio_compute: { mode: 'inline', args: 'request:object' },
  begin_critical_operation: { mode: 'inline', args: '' },
  ble_write_value: { mode: 'task', args: 'data:bytes' },
  cache_remote_firmware_manifest: { mode: 'inline', args: 'text:string' },
  cancel_sweep: { mode: 'task', args: 'operationId:string?' },
  cancel_time_alignment: { mode: 'inline', args: '' },
  connect_ble: { mode: 'task', args: 'deviceId:string txCharacteristicUuid:string? rxCharacteristicUuid:string?' },
  connect_serial: { mode: 'task', args: 'portName:string baudRate:integer' },
  connect_tcp: { mode: 'task', args: 'host:string port:integer' },
  critical_operation_active: { mode: 'inline', args: '' },
  delete_cached_firmware: { mode: 'inline', args: 'model:string channel:string version:string' },
  disconnect: { mode: 'task', args: '' },
  download_remote_firmware: {
    mode: 'task',
    args: 'url:string model:string channel:string version:string kind:string expectedSha256:string? expectedSize:integer?',
  },
  end_critical_operation: { mode: 'inline', args: '' },
  fetch_remote_firmware_manifest: { mode: 'task', args: 'url:string' },
  firmware_cache_dir: { mode: 'inline', args: '' },
  fw_backup_write: { mode: 'inline', args: 'filename:string json:string' },
  get_audio_sample_rate: { mode: 'inline', args: '' },
  get_connection_type: { mode: 'task', args: '' },
  get_virtual_measurement_processing_ack: { mode: 'inline', args: '' },
  is_audio_active: { mode: 'inline', args: '' },
  is_connected: { mode: 'task', args: '' },
  is_signal_active: { mode: 'inline', args: '' },
  list_audio_devices: { mode: 'inline', args: '' },
  list_audio_output_devices: { mode: 'inline', args: '' },
  list_ble_characteristics: { mode: 'task', args: '' },
  list_cached_firmwares: { mode: 'inline', args: '' },
  list_connections: { mode: 'task', args: '' },
  list_devices: { mode: 'task', args: '' },
  list_serial_devices: { mode: 'task', args: '' },
  list_wifi_networks: { mode: 'task', args: '' },
  load_cached_firmware: { mode: 'inline', args: 'model:string channel:string version:string kind:string' },
  mcp_register_tools: { mode: 'inline', args: 'tools:list' },
  mcp_tool_result: { mode: 'inline', args: 'id:any ok:boolean result:string? error:string?' },
  measure_channel_time_of_flight: {
    mode: 'task',
    args: 'inputDevice:string? outputDevice:string? sourceMode:string? micChannel:integer? loopbackChannel:integer? startFreq:number endFreq:number lengthSeconds:number levelDbfs:number? timeoutMs:integer correlationThreshold:number',
  },
  probe_morvik_tcp: { mode: 'task', args: 'host:string port:integer' },
  quella_hid_close: { mode: 'inline', args: '' },
  quella_hid_is_open: { mode: 'inline', args: '' },
  quella_hid_list: { mode: 'inline', args: '' },
  quella_hid_open: { mode: 'inline', args: 'path:string' },
  quella_hid_read: { mode: 'task', args: 'timeoutMs:integer' },
  quella_hid_write: { mode: 'inline', args: 'frame:bytes' },
  read_cached_firmware_manifest: { mode: 'inline', args: '' },
  run_capture_only_measurement: {
    mode: 'task',
    args: 'operationId:string inputDevice:string? startFreq:number endFreq:number sweepLengthSamples:integer sweepSampleRate:integer captureSeconds:number micChannels:integers?',
  },
  run_oem_sweep_sequence_measurement: {
    mode: 'task',
    args: 'operationId:string inputDevice:string? startFreq:number endFreq:number sweepLengthSamples:integer sweepSampleRate:integer cycleLengthSamples:integer count:integer referenceSegments:booleans subwooferSegments:booleans micChannels:integers? spareCycles:integer?',
  },
  run_sweep_measurement: {
    mode: 'task',
    args: 'operationId:string outputDevice:string? inputDevice:string? startFreq:number endFreq:number lengthSamples:integer levelDbfs:number averages:integer micChannels:integers? loopbackChannel:integer?',
  },
  run_sweep_sequence_measurement: {
    mode: 'task',
    args: 'operationId:string outputDevice:string? inputDevice:string? segmentStartFreqs:numbers segmentEndFreqs:numbers segmentLengthSamples:integers levelDbfs:number micChannels:integers? loopbackChannel:integer? count:integer',
  },
  save_file_chunk: { mode: 'inline', args: '' },
  set_audio_fft_enabled: { mode: 'inline', args: 'enabled:boolean' },
  set_main_window_layout: { mode: 'task', args: 'mode:string' },
  set_signal_level: { mode: 'inline', args: 'levelDbfs:number' },
  set_virtual_measurement_processing: {
    mode: 'inline',
    args: 'channelIndex:integer eqBands:list processing:any eqBypass:boolean movementEnabled:boolean? profileFile:string? profileId:string?',
  },
  set_virtual_measurement_processing_group: {
    mode: 'inline',
    args: 'channelIndexes:integers generation:string movementEnabled:boolean?',
  },
  start_audio_capture: { mode: 'inline', args: 'deviceName:string?' },
  start_ble_event_monitor: { mode: 'task', args: '' },
  start_ble_scan: { mode: 'task', args: '' },
  start_signal_generator: { mode: 'inline', args: 'deviceName:string? signalType:object levelDbfs:number' },
  stop_audio_capture: { mode: 'inline', args: '' },
  stop_ble_scan: { mode: 'task', args: '' },
  stop_signal_generator: { mode: 'task', args: '' },
  sweep_sequence_continue: { mode: 'inline', args: 'operationId:string?' },
  truncate_save_file: { mode: 'inline', args: 'path:string' },
  write_data: { mode: 'task', args: 'data:bytes' },
} as const;

/** The events the host sends to pages. */
export const HOST_EVENTS = [
  'connection:connected',
  'connection:data',
  'connection:error',
  'connection:disconnected',
  'connection:device_discovered',
  'audio-rms',
  'audio-fft',
  'sweep-progress',
  'sweep-segment',
  'sweep-result',
  'sweep-sequence-result',
  'sweep-error',
  'mcp:call',
  'mcp:cancel',
] as const;

export type HostCommandName = keyof typeof HOST_COMMANDS;
export type HostEventName = (typeof HOST_EVENTS)[number];
export type HostCommandMode = (typeof HOST_COMMANDS)[HostCommandName]['mode'];

/** The page-side type of each argument shape. */
interface ShapeTypes {
  string: string;
  integer: number;
  number: number;
  boolean: boolean;
  bytes: readonly number[];
  object: Readonly<Record<string, unknown>>;
  list: readonly unknown[];
  integers: readonly number[];
  numbers: readonly number[];
  booleans: readonly boolean[];
  /** A channel made by the bridge (serialised to its reference) or the reference itself. */
  channel: { toJSON(): string } | string;
  any: unknown;
}

type ShapeOf<T extends string> = T extends keyof ShapeTypes ? ShapeTypes[T] : never;
type ParseItem<S extends string> = S extends `${infer K}:${infer T}?`
  ? { [P in K]?: ShapeOf<T> | null }
  : S extends `${infer K}:${infer T}`
    ? { [P in K]: ShapeOf<T> }
    : never;
type ParseArgs<S extends string> = S extends ''
  ? unknown
  : S extends `${infer Item} ${infer Rest}`
    ? ParseItem<Item> & ParseArgs<Rest>
    : ParseItem<S>;
type Flatten<T> = { [K in keyof T]: T[K] };

/** The arguments of a command, as its shapes declare them. */
export type HostCommandArgs<N extends HostCommandName> = Flatten<
  ParseArgs<(typeof HOST_COMMANDS)[N]['args']> & Record<never, never>
>;

export type HostCommandArgsParameter<N extends HostCommandName> =
  Record<never, never> extends HostCommandArgs<N> ? [args?: HostCommandArgs<N>] : [args: HostCommandArgs<N>];

/** The mode a command runs in on the host (inline commands run one at a time in call order). */
export function hostCommandMode(command: HostCommandName): HostCommandMode {
  return HOST_COMMANDS[command].mode;
}

/**
 * Calls a host command with its declared arguments; resolves with the host's
 * answer, typed by where it goes (`const x: Foo = await invokeHost(...)`), and
 * rejects with the host's message text.
 */
export function invokeHost<N extends HostCommandName, T = unknown>(
  bridge: HostBridge,
  command: N,
  ...args: HostCommandArgsParameter<N>
): Promise<T> {
  return bridge.invoke<T>(command, args[0] as Record<string, unknown> | undefined);
}

/** Subscribes to a host event; resolves with the function that unsubscribes. */
export function listenHost<T>(
  bridge: HostBridge,
  event: HostEventName,
  handler: (event: HostEvent<T>) => void,
): Promise<UnlistenFn> {
  return bridge.listen<T>(event, handler);
}
