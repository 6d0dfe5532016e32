/**
 * The assistant's device and backup tools on the simulated QZ amplifier, as
 * the application wires them: each call's result and what the amplifier
 * itself holds afterwards.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadAllFamilyPlugins } from '@/sessions';
import { composeFamilies } from './families';
import { DeviceFamily } from '@/catalog';
import { connectionController } from '@/desktop';
import type { QzSimDevice } from '@/devices/zuno/qz/sim/simDevice';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { installSessionMcpEnvironment, logGrid } from '@/mcp';
import { callMcpTool } from '@/mcp/dispatch';
import { mcpBackupTools, mcpDeviceTools } from '@/mcp/registry';
import { INPUT_CROSSOVER_REFUSAL, NOT_A_BACKUP, resetSnapshotsForTests } from '@/mcp/tools';
import { MeasurementStore, configureMeasurementServices, crossoverResponseDb } from '@/tuning';
import { findFamilyPlugin, type DemoLink, type FamilyEngine, getActiveEndpoint } from '@/sessions';
import { acquireMeasurementResources, resetMeasurementResourcesForTests } from '@/measurement';

composeFamilies();
// The pages and tools under test read every family's whole plugin.
await loadAllFamilyPlugins();

let uninstall: () => void = () => undefined;
let sim: QzSimDevice;

interface Engine {
  getState(): { selectedPreset: number; outputChannels: Array<{ bridged: string; eqBands: unknown[] }> };
  markPresetEdited(): void;
  isPresetDirty(): boolean;
}
const engine = () => getActiveEndpoint()?.engine as FamilyEngine & Engine;
const slot = () => sim.slots[sim.global.activeSlot];
const call = (name: string, args: Record<string, unknown> = {}) => callMcpTool(name, args);

beforeAll(async () => {
  for (const level of ['log', 'info', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  uninstall = installSessionMcpEnvironment();
  const plugin = findFamilyPlugin(DeviceFamily.QZ)!;
  const demo = plugin.demo!;
  const open = demo.createLink;
  demo.createLink = async (options) => {
    const link = await open(options);
    sim = (link as DemoLink & { master: QzSimDevice }).master;
    return link;
  };
  try {
    await connectionController.connectDemo(DeviceFamily.QZ, { qzModel: 'qz_grand' });
  } finally {
    demo.createLink = open;
  }
  expect(getActiveEndpoint()?.connected).toBe(true);
}, 30000);

afterAll(async () => {
  await connectionController.disconnectDevice?.().catch(() => undefined);
  uninstall();
  vi.restoreAllMocks();
});

beforeEach(() => {
  sim.clearCommandFaults();
  resetMeasurementResourcesForTests();
});

describe('the registered device and backup tools', () => {
  it('are the 32 device and 5 backup tools in listing order, each with an object schema', () => {
    expect(mcpDeviceTools.map((t) => t.name)).toEqual([
      'zuno_get_status',
      'zuno_get_output_channel',
      'zuno_get_input_channel',
      'zuno_get_routing',
      'zuno_get_diagnostics',
      'zuno_get_all_channels',
      'zuno_set_master_volume',
      'zuno_set_mute',
      'zuno_set_sub_volume',
      'zuno_set_group_level',
      'zuno_set_group_mute',
      'zuno_set_output_level',
      'zuno_set_output_mute',
      'zuno_set_output_phase',
      'zuno_set_output_delay',
      'zuno_set_output_eq_band',
      'zuno_set_output_crossover',
      'zuno_set_output_bypass',
      'zuno_set_output_speaker_type',
      'zuno_set_output_bridged',
      'zuno_enable_mic',
      'zuno_set_rta_routing',
      'zuno_set_input_eq_band',
      'zuno_set_input_level',
      'zuno_set_input_delay',
      'zuno_set_input_mute',
      'zuno_set_input_crossover',
      'zuno_set_routing',
      'zuno_load_preset',
      'zuno_save_preset',
      'zuno_reset_to_flat',
      'zuno_reboot',
    ]);
    expect(mcpBackupTools.map((t) => t.name)).toEqual([
      'zuno_export_tuning',
      'zuno_import_tuning',
      'zuno_snapshot',
      'zuno_restore',
      'zuno_list_snapshots',
    ]);
    const noConnection = [...mcpDeviceTools, ...mcpBackupTools].filter((t) => t.requiresConnection === false);
    expect(noConnection.map((t) => t.name)).toEqual(['zuno_get_status', 'zuno_list_snapshots']);
    expect([...mcpDeviceTools, ...mcpBackupTools].filter((t) => t.destructive).map((t) => t.name)).toEqual([
      'zuno_save_preset',
      'zuno_reboot',
      'zuno_import_tuning',
      'zuno_restore',
    ]);
  });
});

type Row = {
  tool: string;
  args?: Record<string, unknown>;
  result: unknown;
  /** What the simulated amplifier holds afterwards. */
  device?: () => unknown;
  expected?: unknown;
};

const CALLS: Row[] = [
  {
    tool: 'zuno_set_master_volume',
    args: { db: -20.5 },
    result: { masterVolumeDb: -20.5 },
    device: () => sim.global.masterVolume,
    expected: 79,
  },
  {
    tool: 'zuno_set_mute',
    args: { mute: true },
    result: { generalMuting: true },
    device: () => sim.global.masterMute,
    expected: 1,
  },
  {
    tool: 'zuno_set_mute',
    args: { mute: false },
    result: { generalMuting: false },
    device: () => sim.global.masterMute,
    expected: 0,
  },
  {
    tool: 'zuno_set_sub_volume',
    args: { db: -6 },
    result: { subVolumeDb: -6 },
    device: () => slot().groupLevel[10],
    expected: 12,
  },
  {
    tool: 'zuno_set_group_level',
    args: { group: 'FL', db: -3.5 },
    result: { group: 'FL', db: -3.5 },
    device: () => slot().groupLevel[0],
    expected: 7,
  },
  { tool: 'zuno_set_group_mute', args: { group: 'REAR', mute: true }, result: { group: 'REAR', mute: true } },
  {
    tool: 'zuno_set_output_level',
    args: { channel: 2, db: -7.5 },
    result: { channel: 2, levelDb: -7.5 },
    device: () => slot().outputAttenuation[2],
    expected: 105,
  },
  {
    tool: 'zuno_set_output_mute',
    args: { channel: 3, mute: true },
    result: { channel: 3, mute: true },
    device: () => slot().outputMuting[3],
    expected: 1,
  },
  {
    tool: 'zuno_set_output_phase',
    args: { channel: 1, phase: 180.0 },
    result: { channel: 1, phase: 180 },
    device: () => slot().outputPhase[1],
    expected: 1,
  },
  {
    tool: 'zuno_set_output_delay',
    args: { channel: 4, ticks: 480 },
    result: { channel: 4, delayTicks: 480 },
    device: () => slot().outputDelay[4],
    expected: 480,
  },
  {
    tool: 'zuno_set_output_eq_band',
    args: { channel: 0, band: 5, freq: 90, gain: -4, q: 2 },
    result: { channel: 0, band: 5, eq: { freq: 90, gain: -4, q: 2, mode: 'Parametric' } },
  },
  {
    tool: 'zuno_set_output_eq_band',
    args: { channel: 0, band: 5, mode: 'Notch' },
    result: { channel: 0, band: 5, eq: { freq: 90, gain: -4, q: 2, mode: 'Notch' } },
  },
  {
    tool: 'zuno_set_output_crossover',
    args: { channel: 0, dir: 'hp', freq: 2500, slope: 24, filterType: 'LinkwitzRiley', bypass: false },
    result: {
      channel: 0,
      dir: 'hp',
      filter: { freq: 2500, slope: 24, filterType: 'LinkwitzRiley', q: expect.any(Number), bypass: false },
    },
  },
  {
    tool: 'zuno_set_output_bypass',
    args: { channel: 5, target: 'eq', bypass: true },
    result: { channel: 5, target: 'eq', eqsBypass: true, xoverBypass: expect.any(Boolean) },
    device: () => slot().outputEqBypass[5],
    expected: 1,
  },
  {
    tool: 'zuno_set_output_speaker_type',
    args: { channel: 6, speakerType: 'SubMono' },
    result: { channel: 6, speakerType: 'SubMono' },
  },
  {
    tool: 'zuno_set_output_bridged',
    args: { channel: 3, mode: 'First' },
    result: { channel: 3, bridged: 'First', partner: 2, partnerBridged: 'Second' },
    device: () => slot().outputBridged.slice(2, 4),
    expected: [2, 1],
  },
  {
    tool: 'zuno_set_output_bridged',
    args: { channel: 3, mode: 'None' },
    result: { channel: 3, bridged: 'None', partner: 2, partnerBridged: 'None' },
    device: () => slot().outputBridged.slice(2, 4),
    expected: [0, 0],
  },
  {
    tool: 'zuno_set_rta_routing',
    args: { source: 1, leftChannel: 2, rightChannel: 3 },
    result: { source: 1, leftChannel: 2, rightChannel: 3 },
    device: () => sim.global.rtaRouting,
    expected: [1, 2, 3],
  },
  {
    tool: 'zuno_set_input_eq_band',
    args: { channel: 1, band: 6, gain: 3 },
    result: { channel: 1, band: 6, eq: expect.objectContaining({ gain: 3 }) },
  },
  { tool: 'zuno_set_input_level', args: { channel: 0, db: -10 }, result: { channel: 0, attenuationDb: -10 } },
  {
    tool: 'zuno_set_input_delay',
    args: { channel: 2, ticks: 96 },
    result: { channel: 2, delay: 96 },
    device: () => slot().inputDelay[2],
    expected: 96,
  },
  {
    tool: 'zuno_set_input_mute',
    args: { channel: 1, mute: true },
    result: { channel: 1, mute: true },
    device: () => slot().inputMuting[1],
    expected: 1,
  },
  {
    tool: 'zuno_set_routing',
    args: { output: 7, input: 11, weight: 40 },
    result: { output: 7, input: 11, weight: 40 },
    device: () => slot().routing[7][11],
    expected: 40,
  },
];

describe('tool calls against the simulated amplifier', () => {
  it.each(CALLS)('$tool $args', async ({ tool, args, result, device, expected }) => {
    await expect(call(tool, args)).resolves.toEqual(result);
    if (device) expect(device()).toEqual(expected);
  });

  it('reads status, channels, routing and diagnostics', async () => {
    const status = (await call('zuno_get_status')) as Record<string, unknown>;
    expect(status).toMatchObject({ connected: true, model: 'QZ Grand', activePreset: sim.global.activeSlot });
    expect(status.outputChannelCount).toBe(engine().getState().outputChannels.length);
    const out = (await call('zuno_get_output_channel', { channel: 2 })) as { eq: unknown[]; levelDb: number };
    expect(out.eq).toHaveLength(30);
    expect(out.levelDb).toBe(-7.5);
    const input = (await call('zuno_get_input_channel', { channel: 0 })) as { eq: unknown[] };
    expect(input.eq).toHaveLength(7);
    const routing = (await call('zuno_get_routing')) as { matrix: number[][]; outputs: number; inputs: number };
    expect(routing.matrix[7][11]).toBe(40);
    expect([routing.outputs, routing.inputs]).toEqual([routing.matrix.length, routing.matrix[0].length]);
    const all = (await call('zuno_get_all_channels')) as {
      channels: Array<{ activeEqBands: Array<{ band: number }> }>;
    };
    expect(all.channels[0].activeEqBands.map((b) => b.band)).toContain(5);
    const diag = (await call('zuno_get_diagnostics')) as Record<string, unknown>;
    expect(Object.keys(diag)).toEqual(
      expect.arrayContaining(['batteryVolts', 'boardTempC', 'clippingChannels', 'ampFault', 'metersDbL']),
    );
    expect(JSON.stringify(diag)).not.toMatch(/blePin|"pin"/i);
  });

  it("reads the amplifier's own analyser under the measurement lease", async () => {
    const rta = (await call('zuno_rta_read', { seconds: 0.6 })) as { frames: number; bands: unknown[] };
    expect(rta).toMatchObject({ source: 'on-device-rta', bandCount: 31 });
    expect(rta.frames).toBeGreaterThan(0);
    expect(rta.bands[0]).toEqual({ freq: 20, splL: expect.any(Number), splR: expect.any(Number) });
    const lease = acquireMeasurementResources('sweep-op-2');
    await expect(call('zuno_rta_read', { seconds: 0.2 })).rejects.toThrow('sweep-op-2');
    await lease.finish();
  });

  it('loads, saves and resets presets on the amplifier', async () => {
    await expect(call('zuno_save_preset', { slot: 1 })).resolves.toEqual({ saved: 1 });
    expect(sim.global.usedSlots[1]).toBe(true);
    await expect(call('zuno_load_preset', { slot: 1 })).resolves.toEqual({ activePreset: 1 });
    expect(sim.global.activeSlot).toBe(1);
    await expect(call('zuno_reset_to_flat')).resolves.toEqual({ reset: true, activePreset: 1 });
    await expect(call('zuno_load_preset', { slot: 0 })).resolves.toEqual({ activePreset: 0 });
  });
});

describe('refusals and ranges', () => {
  const REFUSED: Array<[string, Record<string, unknown>, string]> = [
    ['zuno_set_output_phase', { channel: 1, phase: 90 }, "'phase' must be 0 or 180"],
    ['zuno_set_output_level', { channel: 99, db: 0 }, 'output channel 99 out of range (0..'],
    ['zuno_set_output_level', { channel: 0, db: 12.5 }, "'db' must be <= 12"],
    ['zuno_set_master_volume', { db: 3 }, "'db' must be <= 0"],
    ['zuno_set_output_delay', { channel: 0, ticks: 1301 }, "'ticks' must be <= 1300"],
    ['zuno_set_output_delay', { channel: 0, ticks: 10.5 }, "'ticks' must be an integer"],
    ['zuno_set_input_delay', { channel: 0, ticks: 5000 }, "'ticks' must be <= 1300"],
    ['zuno_set_input_delay', { channel: 10, ticks: 5 }, 'input channel 10 has no delay'],
    ['zuno_set_routing', { output: 0, input: 12, weight: 5 }, 'input channel 12 out of range (0..11)'],
    ['zuno_set_routing', { output: 0, input: 1, weight: 101 }, "'weight' must be <= 100"],
    ['zuno_set_rta_routing', { source: 2, leftChannel: 0, rightChannel: 1 }, "'source' must be <= 1"],
    ['zuno_set_output_eq_band', { channel: 0, band: 30, gain: 1 }, "'band' must be <= 29"],
    ['zuno_set_output_eq_band', { channel: 0, band: 3 }, 'provide at least one of: freq, gain, q, mode'],
    ['zuno_set_output_crossover', { channel: 0, dir: 'lp', slope: 10 }, "'slope' must be one of: 0, 6, 12, 18, 24, 30"],
    [
      'zuno_set_output_crossover',
      { channel: 0, dir: 'lp' },
      'provide at least one of: freq, slope, filterType, q, bypass',
    ],
    ['zuno_set_input_crossover', { channel: 0, dir: 'hp', freq: 100 }, INPUT_CROSSOVER_REFUSAL],
    ['zuno_set_output_bridged', { channel: 10, mode: 'First' }, 'output channel 10 has no bridge flag'],
    ['zuno_set_group_level', { group: 'CENTER', db: 0 }, "'group' must be one of: FL, FR, RL, RR, RURERI"],
    ['zuno_load_preset', { slot: 4 }, "'slot' must be <= 3"],
    ['zuno_restore', { id: 'snap-99', unsaved_edits: 'save' }, "'unsaved_edits' must be one of: refuse, discard"],
    ['zuno_restore', { id: 'snap-99' }, "no snapshot 'snap-99' — list them with zuno_list_snapshots"],
    ['zuno_import_tuning', { base64: '  ' }, 'provide base64 (from zuno_export_tuning)'],
    ['zuno_import_tuning', { base64: 'bm90IGEgYmFja3Vw' }, NOT_A_BACKUP],
    ['zuno_import_tuning', { base64: '%%%' }, NOT_A_BACKUP],
  ];
  it.each(REFUSED)('%s %j fails with its text and writes nothing', async (tool, args, text) => {
    const before = JSON.stringify(sim.slots);
    await expect(call(tool, args)).rejects.toThrow(text);
    expect(JSON.stringify(sim.slots)).toBe(before);
  });

  it('a write the amplifier refuses is an error, not a success', async () => {
    sim.failCommand(CMD_SET, SetCmd.OutputDelay, ResponseStatus.InvalidParameter, 1);
    await expect(call('zuno_set_output_delay', { channel: 5, ticks: 200 })).rejects.toThrow(
      /status 0x03|write failed/i,
    );
    expect(slot().outputDelay[5]).not.toBe(200);
    sim.failCommand(CMD_SET, SetCmd.MasterVolume, ResponseStatus.InvalidParameter, 1);
    await expect(call('zuno_set_master_volume', { db: -33 })).rejects.toThrow();
    expect(sim.global.masterVolume).not.toBe(54);
  });

  it('microphone and RTA-route changes are refused while a measurement holds the resources', async () => {
    const lease = acquireMeasurementResources('sweep-op-1');
    await expect(call('zuno_enable_mic', { enable: true })).rejects.toThrow(
      'cannot change microphone ownership while measurement sweep-op-1 is active',
    );
    await expect(call('zuno_set_rta_routing', { source: 0, leftChannel: 0, rightChannel: 1 })).rejects.toThrow(
      'cannot change RTA routing while measurement sweep-op-1 is active',
    );
    await lease.finish();
  });

  it('a cancelled call ends at once', async () => {
    const controller = new AbortController();
    const pending = callMcpTool('zuno_snapshot', { unsaved_edits: 'discard' }, controller.signal);
    controller.abort();
    await expect(pending).rejects.toThrow('tool call cancelled');
  });
});

describe('solver tools that apply to the amplifier', () => {
  const FREQ = logGrid(10, 24000, 48);
  let store: MeasurementStore;
  let restore: () => void;
  beforeAll(() => {
    store = new MeasurementStore();
    restore = configureMeasurementServices({ store: () => store });
  });
  afterAll(() => restore());

  const add = (channel: number, db: (f: number) => number, delayMs = 0, positionLabel = 'p1') =>
    store.add({
      name: 'seed',
      type: 'sweep',
      data: {
        frequencyResponse: { freq: FREQ, magnitude: FREQ.map(db), phase: FREQ.map((f) => -0.36 * f * delayMs) },
      },
      config: { peakLevelDb: -10 },
      channel,
      positionLabel,
    }).id;

  it('auto-EQ writes its filters into the first bands and flattens the rest, or keeps them with clearRest false', async () => {
    await call('zuno_set_output_eq_band', { channel: 6, band: 29, gain: 5 });
    const bumpy = (f: number) => 6 * Math.sin(Math.log2(f) * 3);
    const id = add(6, bumpy);
    const kept = (await call('zuno_auto_eq', { measurementId: id, apply: true, clearRest: false, numBands: 4 })) as {
      bandCount: number;
      appliedChannel: number;
    };
    expect(kept.appliedChannel).toBe(6);
    expect(engine().getState().outputChannels[6].eqBands[29]).toMatchObject({ gain: 5 });
    const r = (await call('zuno_auto_eq', { measurementId: id, apply: true, numBands: 15 })) as {
      bandCount: number;
      filters: Array<{ freq: number; gainDb: number }>;
    };
    const bands = engine().getState().outputChannels[6].eqBands as Array<{ gain: number; freq: number }>;
    r.filters.forEach((f, k) => expect(bands[k].gain).toBeCloseTo(f.gainDb, 0));
    for (let k = r.bandCount; k < 30; k++) expect(bands[k].gain).toBe(0);
    await expect(call('zuno_auto_eq', { measurementId: id, apply: true, applyChannel: 40 })).rejects.toThrow(
      'applyChannel 40 out of range (0..',
    );
  });

  it('sub alignment refuses a delay over the budget and writes nothing, and applies level and delay otherwise', async () => {
    add(8, () => 0);
    add(0, () => 0, 2);
    await call('zuno_set_output_delay', { channel: 8, ticks: 1200 });
    const before = JSON.stringify(slot());
    await expect(call('zuno_align_subwoofer', { subChannel: 8, mainChannel: 0, apply: true })).rejects.toThrow(
      'cannot apply: channel 8 would need 14.50 ms of delay — 1.00 ms more than the 13.50 ms delay budget.',
    );
    expect(JSON.stringify(slot())).toBe(before);
    await call('zuno_set_output_delay', { channel: 8, ticks: 0 });
    const r = (await call('zuno_align_subwoofer', { subChannel: 8, mainChannel: 0, apply: true })) as {
      applied: boolean;
      recommendation: { delayTicks: number };
    };
    expect(r).toMatchObject({ applied: true, recommendation: { delayTicks: 192 } });
    expect(slot().outputDelay[8]).toBe(192);
  });
});

describe('system solver tools that apply to the amplifier', () => {
  const FREQ = logGrid(10, 24000, 48);
  let store: MeasurementStore;
  let restore: () => void;
  beforeAll(async () => {
    store = new MeasurementStore();
    restore = configureMeasurementServices({ store: () => store });
    await call('zuno_set_output_speaker_type', { channel: 0, speakerType: 'TweeterFL' });
    await call('zuno_set_output_speaker_type', { channel: 1, speakerType: 'WooferFL' });
  });
  afterAll(() => restore());

  const band = (lo: number, hi: number) => (f: number) =>
    f < lo ? -24 * Math.log2(lo / f) : f > hi ? -24 * Math.log2(f / hi) : 0;
  const impulse = (at: number) =>
    Array.from({ length: 4096 }, (_, i) => (i < at ? 0 : Math.exp(-(i - at) / 4) * Math.cos((i - at) / 3)));
  const add = (channel: number, db: (f: number) => number, at: number, tag: string) =>
    store.add({
      name: 'seed',
      type: 'sweep',
      data: {
        frequencyResponse: { freq: FREQ, magnitude: FREQ.map(db), phase: FREQ.map(() => 0) },
        impulseResponse: impulse(at),
        sampleRate: 48000,
      },
      config: {},
      channel,
      tags: [tag],
    }).id;
  const delays = () => slot().outputDelay.slice(0, 2);

  it('plans the crossovers from the speaker types and writes the planned filters', async () => {
    add(0, band(2500, 20000), 100, 'xo');
    add(1, band(50, 2000), 100, 'xo');
    const r = (await call('zuno_solve_crossovers', { tag: 'xo', apply: true })) as {
      transitions: Array<{ lowChannel: number; highChannel: number; fc: number }>;
      speakerXover: Record<number, { hpf?: { freq: number }; lpf?: { freq: number } }>;
      applied: boolean;
    };
    expect(r.applied).toBe(true);
    expect(r.transitions).toEqual([expect.objectContaining({ lowChannel: 1, highChannel: 0 })]);
    const fc = r.transitions[0].fc;
    expect(r.speakerXover[0].hpf?.freq).toBe(fc);
    expect(r.speakerXover[1].lpf?.freq).toBe(fc);
    const outputs = engine().getState().outputChannels as unknown as Array<{
      hpf: { freq: number; bypass: boolean };
      lpf: { freq: number; bypass: boolean };
    }>;
    expect(outputs[0].hpf).toMatchObject({ freq: fc, bypass: false });
    expect(outputs[1].lpf).toMatchObject({ freq: fc, bypass: false });
  });

  it('time alignment writes the solved ticks; an implausible plan writes nothing', async () => {
    add(0, band(2500, 20000), 100, 'ta');
    add(1, band(50, 2000), 196, 'ta');
    const r = (await call('zuno_solve_time_alignment', { tag: 'ta', apply: true })) as {
      applied: boolean;
      perChannel: Array<{ channel: number; delayTicks: number }>;
    };
    expect(r.applied).toBe(true);
    expect(delays()).toEqual([192, 0]);
    add(0, band(2500, 20000), 100, 'far');
    add(1, band(50, 2000), 1100, 'far');
    const before = JSON.stringify(slot());
    await expect(call('zuno_solve_time_alignment', { tag: 'far', apply: true })).rejects.toThrow(
      'cannot apply: timing plan is implausible',
    );
    expect(JSON.stringify(slot())).toBe(before);
  });

  it('phase-aligned delays solve the woofer/tweeter transition and write one delay per channel', async () => {
    add(0, band(2500, 20000), 100, 'ph');
    add(1, band(50, 2000), 124, 'ph');
    const r = (await call('zuno_solve_phase_delays', { tag: 'ph', apply: true })) as {
      method: string;
      applied: boolean;
      perChannel: Array<{ channel: number; delayTicks: number; label: string }>;
      transitions: Array<{ low: number; high: number; verdict: string | null }>;
      plausibility: { ok: boolean };
      polarityHint: string;
    };
    expect(r).toMatchObject({ method: 'phase', applied: true, plausibility: { ok: true } });
    expect(r.transitions).toEqual([expect.objectContaining({ low: 1, high: 0 })]);
    const ticks = Object.fromEntries(r.perChannel.map((c) => [c.channel, c.delayTicks]));
    expect(delays()).toEqual([ticks[0], ticks[1]]);
    expect(Math.min(ticks[0], ticks[1])).toBe(0);
  });

  it("auto-EQ with crossoverAware aims at the output's own filters instead of boosting against them", async () => {
    await call('zuno_set_output_crossover', {
      channel: 5,
      dir: 'hp',
      freq: 200,
      slope: 24,
      filterType: 'LinkwitzRiley',
      bypass: false,
    });
    // A flat speaker measured through that high-pass.
    const hp = crossoverResponseDb(FREQ, {
      hpf: { freq: 200, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false },
    });
    const id = add(5, (f) => hp[FREQ.indexOf(f)], 100, 'aeq');
    const low = (r: { filters: Array<{ freq: number; gainDb: number }> }) =>
      r.filters.filter((b) => b.freq < 200 && b.gainDb > 0).length;
    const plain = (await call('zuno_auto_eq', { measurementId: id, targetCurveId: 'flat' })) as {
      crossoverAware: boolean;
      filters: Array<{ freq: number; gainDb: number }>;
    };
    const aware = (await call('zuno_auto_eq', {
      measurementId: id,
      targetCurveId: 'flat',
      crossoverAware: true,
    })) as typeof plain;
    expect(plain.crossoverAware).toBe(false);
    expect(aware.crossoverAware).toBe(true);
    expect(low(plain)).toBeGreaterThan(0);
    expect(low(aware)).toBe(0);
  });

  it('levels and the system EQ write only what they solved, the EQ into free bands', async () => {
    add(0, (f) => band(2500, 20000)(f) + 6, 100, 'lv');
    add(1, band(50, 2000), 100, 'lv');
    const lv = (await call('zuno_solve_levels', { tag: 'lv', mode: 'quietest', apply: true })) as {
      perChannel: Array<{ channel: number; levelDb: number }>;
    };
    expect(lv.perChannel.find((c) => c.channel === 0)?.levelDb).toBeLessThan(-4);
    const outputs = () =>
      engine().getState().outputChannels as unknown as Array<{ outputLevel: number; eqBands: Array<{ gain: number }> }>;
    lv.perChannel.forEach((c) => expect(outputs()[c.channel].outputLevel).toBeCloseTo(c.levelDb, 0));
    await call('zuno_set_output_eq_band', { channel: 3, band: 0, freq: 100, gain: -4, q: 1 });
    const id = add(3, (f) => 6 * Math.exp(-((Math.log2(f / 200) / 0.5) ** 2)), 100, 'eq');
    const eq = (await call('zuno_solve_global_eq', { measurementId: id, apply: true, applyChannels: '3, 99, x' })) as {
      bandCount: number;
      appliedChannels: Array<{ channel: number; written: number; skipped: number }>;
    };
    expect(eq.appliedChannels).toEqual([{ channel: 3, written: eq.bandCount, skipped: 0 }]);
    expect(outputs()[3].eqBands[0].gain).toBe(-4);
    expect(
      outputs()[3]
        .eqBands.slice(1, 1 + eq.bandCount)
        .every((b) => b.gain !== 0),
    ).toBe(true);
    await expect(call('zuno_solve_global_eq', { measurementId: id, apply: true, applyChannels: '99' })).rejects.toThrow(
      'applyChannels: no valid output channels (0..',
    );
  });
});

describe('backups and snapshots', () => {
  beforeAll(() => resetSnapshotsForTests());

  it('export refuses unsaved edits unless told to save or discard, and carries no PIN', async () => {
    engine().markPresetEdited();
    const slotNow = engine().getState().selectedPreset;
    await expect(call('zuno_export_tuning')).rejects.toThrow(
      `Preset ${slotNow + 1} (slot ${slotNow}) has unsaved edits. A backup loads every preset`,
    );
    const saved = (await call('zuno_export_tuning', { unsaved_edits: 'save' })) as Record<string, unknown>;
    expect(saved.unsavedEdits).toBe('saved');
    expect(engine().isPresetDirty()).toBe(false);
    const text = atob(saved.base64 as string);
    expect(saved.sizeBytes).toBe(text.length);
    expect(JSON.parse(text).global).not.toHaveProperty('blePin');
    expect(text).not.toMatch(/blePin/);
  });

  it('snapshot, list and restore; import of the exported file; another model refused', async () => {
    const snap = (await call('zuno_snapshot', { label: 'before EQ' })) as { id: string; sizeBytes: number };
    expect(snap).toMatchObject({ id: 'snap-1', label: 'before EQ', unsavedEdits: 'none' });
    await call('zuno_set_output_level', { channel: 0, db: -20 });
    const listed = (await call('zuno_list_snapshots')) as { snapshots: Array<Record<string, unknown>> };
    expect(listed.snapshots).toEqual([
      { id: 'snap-1', label: 'before EQ', sizeBytes: snap.sizeBytes, createdAt: expect.any(String) },
    ]);
    await expect(call('zuno_restore', { id: 'snap-1', unsaved_edits: 'discard' })).resolves.toEqual({
      restored: 'snap-1',
      label: 'before EQ',
      unsavedEdits: expect.any(String),
    });
    await vi.waitFor(() => expect(getActiveEndpoint()?.connected).toBe(true), { timeout: 20000 });

    const exported = (await call('zuno_export_tuning', { unsaved_edits: 'discard' })) as { base64: string };
    const doc = JSON.parse(atob(exported.base64));
    doc.deviceModel = doc.deviceModel === 1 ? 2 : 1;
    const foreign = btoa(JSON.stringify(doc));
    await expect(call('zuno_import_tuning', { base64: foreign, unsaved_edits: 'discard' })).rejects.toThrow(
      /^Backup device model ".*" does not match connected device "QZ Grand"/,
    );
  }, 60000);
});
