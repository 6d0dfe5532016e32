import { qzError } from '@/devices/zuno/qz/protocol/errors';
// The remote panel's renderer module as the front end sees it: its exported
// operations, the offsets of its DSP-state record, the packed edit events and
// the loader that fetches "/rc/rc_renderer.js" and instantiates the module.

export const RC_SCREEN = 240;
export const RC_DSP_STATE_SIZE = 4240;

/** Byte offsets of the fields of the DSP-state record. */
export const RC_RECORD = {
  volume: 0,
  speakerGroupLevels: 2,
  speakerGroupLevelsValid: 130,
  speakerGroupConfig: 134,
  speakerGroupConfigValid: 262,
  speakerGroupColor: 266,
  speakerGroupColorValid: 650,
  muteMaster: 654,
  slot: 785,
  slotUsed: 786,
  slotUsedValid: 790,
  panelDebugShow: 808,
  panelDebugEnabled: 809,
  dspProtocolVersion: 819,
  handshakeSeen: 820,
  fwVersion: 821,
  deviceId: 833,
  deviceIdValid: 834,
  outputRmsPeakByte: 936,
  outputRmsSamples: 948,
  powerPeakRaw: 952,
  powerPeakRawU32: 956,
  powerPeakThreshold: 960,
  powerPeakBar: 961,
  powerPeakPsStatus: 962,
  powerPeakSamples: 964,
  outputConfig: 968,
  sourceDetect: 1058,
  sourceDetectSens: 1106,
  sourceDetectHold: 1114,
  sourceDetectValid: 1122,
  outputConfigValid: 980,
  outputBridged: 3996,
  outputBridgedValid: 4008,
  connected: 4009,
  linkPackets: 4016,
  btA2dpState: 4020,
  btPlayState: 4024,
  btPosition: 4026,
  btTitle: 4032,
  btArtist: 4096,
  shutdownActive: 4224,
  shutdownReason: 4225,
  shutdownSeconds: 4226,
} as const;

/** Page codes the module reports. */
export enum RcPageType {
  Main = 0,
  Group = 1,
  Tuning = 2,
  Preset = 3,
  Power = 4,
  Channel = 5,
  Settings = 8,
  Info = 9,
  Bluetooth = 10,
  Debug = 11,
  UpdateRequired = 12,
  PowerOff = 13,
}

/** Types of the packed edit events. */
export enum RcEditEvent {
  Volume = 1,
  GroupLevel = 2,
  Preset = 3,
  OutputAttenuation = 4,
  OutputDelay = 5,
  OutputPhase = 6,
  OutputXover = 7,
  OutputEQ = 8,
  OutputEQBypass = 9,
  InputAttenuation = 10,
  InputEQ = 11,
  InputEQBypass = 12,
}

export interface RcEvent {
  type: number;
  value: number;
  byte: number;
}

/** Splits a packed event: bits 31–24 type, 23–8 value, 7–0 byte. */
export function unpackEvent(packed: number): RcEvent {
  const p = packed >>> 0;
  return { type: p >>> 24, value: (p >>> 8) & 0xffff, byte: p & 0xff };
}

export interface RcRendererModule {
  rc_init(): void;
  rc_render(): void;
  rc_encoder(delta: number): void;
  rc_button_click(): void;
  rc_touch(x: number, y: number): void;
  rc_back(): void;
  rc_dsp_state_size(): number;
  rc_dsp_state_ptr(): number;
  rc_framebuffer(): number;
  rc_take_event_packed(): number;
  rc_poll_event(valueAddress: number, byteAddress: number): number;
  rc_anim_active(): number;
  rc_get_brightness(): number;
  rc_set_panel_settings(
    brightness: number,
    btPageVisible: number,
    powerPageVisible: number,
    channelPageVisible: number,
    masterPowerOverlay: number,
    encoderReverse: number,
  ): void;
  rc_set_demo_mode(on: number): void;
  rc_enter_tuning(inputs: number): void;
  rc_rebuild_pages(): void;
  rc_tuning_modal_active(): number;
  rc_current_page(): number;
  rc_page_slot_index(): number;
  /** Byte view of the module memory (the memory never grows). */
  readonly heapU8: Uint8Array;
  /** 16-bit view of the module memory. */
  readonly heapU16: Uint16Array;
}

const OPERATIONS = [
  'rc_init',
  'rc_render',
  'rc_encoder',
  'rc_button_click',
  'rc_touch',
  'rc_back',
  'rc_dsp_state_size',
  'rc_dsp_state_ptr',
  'rc_framebuffer',
  'rc_take_event_packed',
  'rc_poll_event',
  'rc_anim_active',
  'rc_get_brightness',
  'rc_set_panel_settings',
  'rc_set_demo_mode',
  'rc_enter_tuning',
  'rc_rebuild_pages',
  'rc_tuning_modal_active',
  'rc_current_page',
  'rc_page_slot_index',
] as const;

/** What the generic loader's factory resolves to. */
export interface RcRendererRaw {
  memory: WebAssembly.Memory;
  [name: string]: unknown;
}

export type RcRendererFactory = (options: {
  locateFile?: (name: string) => string;
  wasmBinary?: ArrayBuffer | Uint8Array;
}) => Promise<RcRendererRaw>;

/** Wraps the loader's module object into the typed panel operations. */
export function wrapRenderer(raw: RcRendererRaw): RcRendererModule {
  const ops: Record<string, unknown> = {};
  for (const name of OPERATIONS) {
    const fn = raw[`_${name}`];
    if (typeof fn !== 'function') throw qzError('app.qz.errors.rc.rendererExport', { name });
    ops[name] = fn;
  }
  const memory = raw.memory;
  let u8 = new Uint8Array(memory.buffer);
  let u16 = new Uint16Array(memory.buffer);
  return Object.assign(ops, {
    get heapU8() {
      if (u8.buffer !== memory.buffer) u8 = new Uint8Array(memory.buffer);
      return u8;
    },
    get heapU16() {
      if (u16.buffer !== memory.buffer) u16 = new Uint16Array(memory.buffer);
      return u16;
    },
  }) as unknown as RcRendererModule;
}

export const RC_RENDERER_SCRIPT = '/rc/rc_renderer.js';

interface LoaderWindow {
  createRcRenderer?: RcRendererFactory;
}

let pending: Promise<RcRendererModule> | null = null;

function factoryFromScript(doc: Document, win: LoaderWindow): Promise<RcRendererFactory> {
  if (typeof win.createRcRenderer === 'function') return Promise.resolve(win.createRcRenderer);
  return new Promise((resolve, reject) => {
    const existing = doc.querySelector<HTMLScriptElement>('script[data-rc-renderer="1"]');
    const script = existing ?? doc.createElement('script');
    const done = () => {
      if (typeof win.createRcRenderer === 'function') resolve(win.createRcRenderer);
      else reject(qzError('app.qz.errors.rc.rendererMissing'));
    };
    script.addEventListener('load', done, { once: true });
    script.addEventListener(
      'error',
      () => reject(qzError('app.qz.errors.rc.rendererLoad', { script: RC_RENDERER_SCRIPT })),
      { once: true },
    );
    if (!existing) {
      script.src = RC_RENDERER_SCRIPT;
      script.async = true;
      script.dataset.rcRenderer = '1';
      doc.head.appendChild(script);
    }
  });
}

/** Loads the renderer once per page; a failed load is retried on the next call. */
export function loadRenderer(): Promise<RcRendererModule> {
  if (!pending) {
    const win = window as unknown as LoaderWindow;
    pending = factoryFromScript(document, win)
      .then((factory) => factory({ locateFile: (name) => `/rc/${name}` }))
      .then(wrapRenderer);
    pending.catch(() => {
      pending = null;
    });
  }
  return pending;
}
