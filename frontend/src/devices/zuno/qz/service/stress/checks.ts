/**
 * The stress suite's read-back checks and writers: every check reads the
 * amplifier through its typed commands and fails with a labelled text that
 * names the field, the expected and the actual value.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { eqModeToCode } from '@/devices/zuno/qz/files/codeTables';
import { parseBackupFile, type BackupFile } from '@/devices/zuno/qz/files/backupFile';
import type { TransferProgress } from '@/devices/zuno/qz/presets/progress';
import {
  rawLevel,
  STRESS_SLOTS,
  SUB_GROUP,
  xoverFreqBytes,
  standardFixture,
  applyPresetSettingsVariant,
  type StressFixture,
} from './fixtures';
import { abortedError, runError, runText, transferStepLine, type RunLine } from '@/devices/zuno/qz/service/runText';

/** One case's outcome, as the "Cases" panel shows it. */
export interface StressCaseResult {
  id: string;
  name: string;
  status: 'running' | 'passed' | 'failed';
  durationMs: number;
  /** The case's summary, or its failure (rendered in the user's language where shown). */
  detail: RunLine;
}

/** What the suite gives every case and operation. */
export interface StressContext {
  getDsp(): DSP;
  /** The engine's controller; fails with "no QZ controller connected" without one. */
  getController(): QzEngineController;
  log(line: RunLine): void;
  signal: AbortSignal;
  reconnect(reason: string): Promise<void>;
  rebootAndReconnect(reason: string): Promise<void>;
  onProgress(line: RunLine): void;
  onCaseStart(id: string, name: string): void;
  onCaseResult(result: StressCaseResult): void;
}

/** The fixture each slot must hold (index 0..3), or null for a slot that must be empty. */
export type SlotTable = Array<StressFixture | null>;

export const emptySlotTable = (): SlotTable => new Array<StressFixture | null>(STRESS_SLOTS).fill(null);

// ── Assertions ──────────────────────────────────────────────────────────────

const show = (v: unknown): string => (typeof v === 'string' ? v : JSON.stringify(v));

export function equal(actual: unknown, expected: unknown, label: string): void {
  if (actual !== expected) {
    const values = { label, expected: show(expected), actual: show(actual) };
    throw runError('stress.notEqual', values, `${label}: expected ${show(expected)}, got ${show(actual)}`);
  }
}

export function changed(actual: unknown, old: unknown, label: string): void {
  if (actual === old)
    throw runError('stress.unchanged', { label, value: show(old) }, `${label}: unexpectedly stayed ${show(old)}`);
}

export function near(actual: number, expected: number, tolerance: number, label: string): void {
  if (!(Math.abs(actual - expected) <= tolerance))
    throw runError(
      'stress.notNear',
      { label, expected, tolerance, actual },
      `${label}: expected ${expected} ±${tolerance}, got ${actual}`,
    );
}

export function holds(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

/** Fails with "aborted" once the run's signal is raised. */
export function checkAborted(signal: AbortSignal): void {
  if (signal.aborted) throw abortedError();
}

// ── Conversions ─────────────────────────────────────────────────────────────

/** Raw sensitivity of input `k`: digital inputs carry their attenuation level, analog ones 32 − sensitivity. */
export function rawSensitivity(f: StressFixture, k: number): number {
  const input = f.inputs[k];
  return k >= 10 ? rawLevel(input.attenuation) : Math.round(32 - (input.sensitivity ?? 0));
}

const phaseRaw = (phase: number): number => (phase === 180 ? 1 : 0);

// ── Checks ──────────────────────────────────────────────────────────────────

/** The first four setup-status slot flags of a fresh handshake equal `flags`. */
export async function checkOccupancy(c: QzEngineController, flags: readonly boolean[], label: string): Promise<void> {
  const status = (await c.handshake()).setupStatus;
  for (let n = 0; n < STRESS_SLOTS; n++)
    equal(status.slotsUsed[n] ?? false, flags[n], `${label} setupStatus slot ${n + 1}`);
}

/** The active slot of a fresh handshake's event sync. */
export async function checkActiveSlot(c: QzEngineController, index: number, label: string): Promise<void> {
  equal((await c.handshake()).initial.activeSlot, index, `${label} active slot`);
}

/** Loads the fixture's slot and reads the marker values that tell presets apart. */
export async function checkMarkers(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
  const slot = f.presetSlot;
  await c.loadSlot(slot);
  equal(await c.getActiveSlot(), slot, `${label} active slot`);
  equal(await c.getSlotName(slot), f.presetName.slice(0, 8), `${label} slot name`);
  if (f.presetVolume !== undefined) equal(await c.getMasterVolume(), f.presetVolume, `${label} preset volume`);
  equal((await c.getOutputAttenuation(slot))[0], rawLevel(f.outputs[0].outputLevel), `${label} output0 level raw`);
  equal((await c.getOutputDelay(slot))[0], f.outputs[0].delay, `${label} output0 delay`);
  const router = await c.getInputRouterLevel(slot);
  const sensitivity = await c.getInputAttenuation(slot);
  f.inputs.forEach((input, k) => {
    equal(router[k], rawLevel(input.attenuation), `${label} input${k} router level`);
    equal(sensitivity[k], rawSensitivity(f, k), `${label} input${k} sensitivity`);
  });
  const phases = await c.getInputPhase(slot);
  phases.forEach((p, k) => {
    if (f.inputs[k]) equal(p, phaseRaw(f.inputs[k].phase), `${label} input${k} phase`);
  });
  const row = await c.getRouting(slot, 0);
  const want = f.routing[0] ?? [];
  for (let col = 0; col < Math.min(row.length, want.length); col++)
    equal(row[col], want[col], `${label} routing row0 col${col}`);
  const groups = await c.getOutputSpeakerGroupLevel(slot);
  equal(groups[SUB_GROUP], f.speakerGroupLevel?.[SUB_GROUP] ?? 0, `${label} speakerGroupLevel SUB`);
}

const ANALOG_INPUTS = 10;
const SAMPLED_OUTPUT_BANDS = [0, 14, 15, 29];
const SAMPLED_INPUT_BANDS = [0, 3, 6];

async function checkXover(
  c: QzEngineController,
  f: StressFixture,
  i: number,
  label: string,
  read?: Awaited<ReturnType<QzEngineController['getOutputXover']>>,
): Promise<void> {
  const x = (read ?? (await c.getOutputXover(f.presetSlot)))[i];
  const pairs = [
    ['lpf', x.lowPass, f.outputs[i].lpf],
    ['hpf', x.highPass, f.outputs[i].hpf],
  ] as const;
  for (const [name, got, want] of pairs) {
    const bytes = xoverFreqBytes(want.freq);
    const raw = got;
    equal(raw.freqLo, bytes.freqLo, `${label} output${i} ${name} freqLo`);
    equal(raw.freqHi, bytes.freqHi, `${label} output${i} ${name} freqHi`);
    equal(raw.slope, want.slope, `${label} output${i} ${name} slope`);
    equal(raw.type, want.filterType, `${label} output${i} ${name} type`);
    equal(raw.qStep, Math.round(want.q * 10), `${label} output${i} ${name} qStep`);
    equal(raw.bypass !== 0, want.bypass, `${label} output${i} ${name} bypass`);
  }
}

async function checkOutputEq(
  c: QzEngineController,
  f: StressFixture,
  i: number,
  bands: readonly number[],
  label: string,
): Promise<void> {
  const read = await c.getFullOutputEQ(f.presetSlot, i);
  for (const b of bands) {
    const want = f.outputs[i].eqBands[b];
    const got = read[b];
    if (!want || !got) continue;
    equal(got.freq, want.freq, `${label} output${i} band${b} freq`);
    near(got.gain, want.gain, 0.11, `${label} output${i} band${b} gain`);
    near(got.q, want.q, 0.11, `${label} output${i} band${b} q`);
    equal(eqModeToCode(got.mode), want.mode, `${label} output${i} band${b} type`);
  }
}

/** The markers, then one output, one input, three routing rows and one speaker group chosen by the seed. */
export async function fullCheck(c: QzEngineController, f: StressFixture, seed: number, label: string): Promise<void> {
  await checkMarkers(c, f, label);
  const slot = f.presetSlot;
  const i = (5 * seed + slot) % 12;
  const o = (7 * seed + slot) % 12;
  const out = f.outputs[i];
  const p = `${label} output${i} `;
  equal((await c.getOutputConfig(slot))[i], out.speakerType, `${p}config`);
  equal((await c.getOutputAttenuation(slot))[i], rawLevel(out.outputLevel), `${p}level raw`);
  equal((await c.getOutputMuting(slot))[i], out.mute, `${p}mute`);
  equal((await c.getOutputPhase(slot))[i], phaseRaw(out.phase), `${p}phase`);
  equal((await c.getOutputDelay(slot))[i], out.delay, `${p}delay`);
  if (f.outputDistance) equal((await c.getOutputDistance(slot))[i], f.outputDistance[i], `${p}distance`);
  equal((await c.getOutputLinks(slot))[i], out.linkType, `${p}linkType`);
  equal((await c.getOutputEQBypass(slot))[i], out.eqsBypass, `${p}eq bypass`);
  equal((await c.getOutputXoverBypass(slot))[i], out.xoverBypass, `${p}xover bypass`);
  await checkOutputEq(c, f, i, SAMPLED_OUTPUT_BANDS, label);
  await checkXover(c, f, i, label);
  const input = f.inputs[o];
  const q = `${label} input${o} `;
  equal((await c.getInputConfig(slot))[o], input.signalType, `${q}config`);
  equal((await c.getInputRouterLevel(slot))[o], rawLevel(input.attenuation), `${q}router level`);
  equal((await c.getInputMuting(slot))[o], input.mute, `${q}mute`);
  equal((await c.getInputAttenuation(slot))[o], rawSensitivity(f, o), `${q}sensitivity`);
  equal((await c.getInputEQBypass(slot))[o], input.eqsBypass, `${q}eq bypass`);
  const delays = await c.getInputDelay(slot);
  const d = o % delays.length;
  equal(delays[d], f.inputs[d].delay, `${label} input${d} delay`);
  const phases = await c.getInputPhase(slot);
  const ph = o % phases.length;
  equal(phases[ph], phaseRaw(f.inputs[ph].phase), `${label} input${ph} phase`);
  const inEq = await c.getInputEQ(slot, o);
  for (const b of SAMPLED_INPUT_BANDS) {
    const want = input.eqBands[b];
    const got = inEq[b];
    if (!want || !got) continue;
    equal(got.freq, want.freq, `${q}band${b} freq`);
    near(got.gain, want.gain, 0.11, `${q}band${b} gain`);
    near(got.q, want.q, 0.11, `${q}band${b} q`);
    equal(eqModeToCode(got.mode), want.mode, `${q}band${b} type`);
  }
  for (const r of [...new Set([0, i, f.outputs.length - 1])]) {
    const row = await c.getRouting(slot, r);
    (f.routing[r] ?? []).forEach((v, col) => equal(row[col], v, `${label} routing o${r} i${col}`));
  }
  const g = (seed + slot) % 32;
  equal(
    (await c.getOutputSpeakerGroupLevel(slot))[g],
    f.speakerGroupLevel?.[g] ?? 0,
    `${label} speakerGroupLevel ${g}`,
  );
  equal(
    (await c.getOutputSpeakerGroupConfig(slot))[g],
    f.speakerGroupConfig?.[g] ?? 0,
    `${label} speakerGroupConfig ${g}`,
  );
  const color = (await c.getOutputSpeakerGroupColor(slot))[g];
  equal(
    color ? [color.r, color.g, color.b].join(',') : '',
    (f.speakerGroupColor?.[g] ?? [0, 0, 0]).join(','),
    `${label} speakerGroupColor ${g}`,
  );
}

/** Per-field checks over every output and input of the fixture's slot. */
export const fieldChecks = {
  async levels(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
    const read = await c.getOutputAttenuation(f.presetSlot);
    f.outputs.forEach((o, i) => equal(read[i], rawLevel(o.outputLevel), `${label} output${i} level raw`));
  },
  async mutes(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
    const read = await c.getOutputMuting(f.presetSlot);
    f.outputs.forEach((o, i) => equal(read[i], o.mute, `${label} output${i} mute`));
  },
  async inputMutes(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
    const read = await c.getInputMuting(f.presetSlot);
    f.inputs.forEach((o, i) => equal(read[i], o.mute, `${label} input${i} mute`));
  },
  async phases(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
    const read = await c.getOutputPhase(f.presetSlot);
    f.outputs.forEach((o, i) => equal(read[i], phaseRaw(o.phase), `${label} output${i} phase`));
  },
  async delays(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
    const read = await c.getOutputDelay(f.presetSlot);
    f.outputs.forEach((o, i) => equal(read[i], o.delay, `${label} output${i} delay`));
  },
  async distances(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
    holds(f.outputDistance, `${label} expected outputDistance`);
    const read = await c.getOutputDistance(f.presetSlot);
    f.outputDistance.forEach((v, i) => equal(read[i], v, `${label} output${i} distance`));
  },
  async links(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
    const read = await c.getOutputLinks(f.presetSlot);
    f.outputs.forEach((o, i) => equal(read[i], o.linkType, `${label} output${i} linkType`));
  },
  async xovers(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
    const read = await c.getOutputXover(f.presetSlot);
    for (let i = 0; i < f.outputs.length; i++) await checkXover(c, f, i, label, read);
  },
  async outputEq(
    c: QzEngineController,
    f: StressFixture,
    outputs: readonly number[],
    bands: readonly number[],
    label: string,
  ): Promise<void> {
    for (const i of outputs) await checkOutputEq(c, f, i, bands, label);
  },
  async routing(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
    const read = await c.getFullRoutingMatrix(f.presetSlot);
    f.routing.forEach((row, r) => row.forEach((v, col) => equal(read[r]?.[col], v, `${label} routing o${r} i${col}`)));
  },
};

/** Occupancy from the table, then the markers of every filled slot. */
export async function checkAllSlots(ctx: StressContext, table: SlotTable, label: string): Promise<void> {
  const c = ctx.getController();
  await checkOccupancy(
    c,
    table.map((f) => f !== null),
    label,
  );
  for (const f of table) {
    checkAborted(ctx.signal);
    if (f) await checkMarkers(c, f, `${label} slot ${f.presetSlot + 1}`);
  }
}

const stageText = (p: TransferProgress): RunLine =>
  runText('stress.stage', { step: transferStepLine(p), done: p.done, total: p.total });

/** A fresh backup whose slots match the table in their marker values; the parsed backup. */
export async function backupCheck(ctx: StressContext, table: SlotTable, label: string): Promise<BackupFile> {
  const text = await ctx.getDsp().createBackup({
    unsavedEdits: 'discard',
    signal: ctx.signal,
    onProgress: (p) => ctx.onProgress(runText('stress.backupProgress', { label, stage: stageText(p) })),
  });
  const backup = parseBackupFile(text);
  equal(backup.presets.length, STRESS_SLOTS, `${label} preset slot count`);
  table.forEach((f, n) => {
    const entry = backup.presets[n];
    if (!f) {
      holds(!entry?.occupied, `${label} slot ${n + 1} should be empty`);
      return;
    }
    holds(entry, `backup missing slot ${n + 1}`);
    holds(entry.occupied, `backup slot ${n + 1} is not occupied`);
    const p = entry.preset;
    holds(p, `backup slot ${n + 1} has no preset payload`);
    const b = `${label} slot ${n + 1} backup `;
    equal(p.presetName, f.presetName, `${b}name`);
    equal(p.presetVolume, f.presetVolume, `${b}presetVolume`);
    equal(p.outputs[0]?.outputLevel, f.outputs[0].outputLevel, `${b}output0 level`);
    equal(p.outputs[0]?.delay, f.outputs[0].delay, `${b}output0 delay`);
    equal(p.routing[0]?.[0], f.routing[0][0], `${b}routing[0][0]`);
    equal(p.routing[0]?.[1], f.routing[0][1], `${b}routing[0][1]`);
    equal(p.speakerGroupLevel?.[SUB_GROUP], f.speakerGroupLevel?.[SUB_GROUP], `${b}speakerGroupLevel SUB`);
  });
  return backup;
}

// ── Writers ─────────────────────────────────────────────────────────────────

/** Imports the fixture into its slot through the engine (saved there, not loaded again at the end). */
export async function writeFixture(ctx: StressContext, f: StressFixture): Promise<void> {
  const dsp = ctx.getDsp();
  dsp.selectPreset(f.presetSlot);
  const progress = (done: number, total: number) =>
    ctx.onProgress(runText('stress.importProgress', { slot: f.presetSlot + 1, done, total }));
  await dsp.importPreset(f, progress, {
    skipLoadSlot: true,
  });
}

/** Enters the fixture in the table, writes it, reads the slot in and checks it. */
export async function writeAndCheck(
  ctx: StressContext,
  table: SlotTable,
  f: StressFixture,
  label: string,
  seed?: number,
): Promise<void> {
  checkAborted(ctx.signal);
  table[f.presetSlot] = f;
  await writeFixture(ctx, f);
  const c = ctx.getController();
  await c.readSlot(f.presetSlot);
  if (seed !== undefined) await fullCheck(c, f, seed, label);
  else await checkMarkers(c, f, label);
}

/** Writes a standard fixture into every empty slot of the table. */
export async function refillEmptySlots(
  ctx: StressContext,
  table: SlotTable,
  base: number,
  label: string,
): Promise<void> {
  for (let a = 0; a < STRESS_SLOTS; a++) {
    if (table[a]) continue;
    const f = applyPresetSettingsVariant(standardFixture(ctx.getDsp(), a, base + a), base + a);
    await writeAndCheck(ctx, table, f, `${label} recreate slot ${a + 1}`);
  }
}

/** Restores a backup through the engine, then reconnects after the amplifier's restart. */
export async function restoreBackup(ctx: StressContext, backup: BackupFile, label: string): Promise<void> {
  await ctx.getDsp().importBackup(backup, {
    unsavedEdits: 'discard',
    signal: ctx.signal,
    onProgress: (p) => ctx.onProgress(runText('stress.restoreProgress', { label, stage: stageText(p) })),
  });
  await ctx.reconnect(`after ${label} restore`);
}

/**
 * The fixture's slot of a backup equals the fixture field by field. Delay
 * groups and the delay bypass are left out: the amplifier has no command for
 * them (the editor keeps them in its own preset files), so a backup read from
 * it never holds them.
 */
export function backupDetailCheck(backup: BackupFile, f: StressFixture, label: string): void {
  const n = f.presetSlot + 1;
  const entry = backup.presets[f.presetSlot];
  holds(entry, `backup missing slot ${n}`);
  holds(entry.occupied, `backup slot ${n} is not occupied`);
  const p = entry.preset;
  holds(p, `backup slot ${n} has no preset payload`);
  const b = `${label} backup`;
  equal(p.presetName, f.presetName, `${b} name`);
  for (const key of [
    'presetVolume',
    'presetVolumeMode',
    'presetStartVolume',
    'usbHostVolumeDisabled',
    'analogInputType',
    'digitalForce',
    'digitalPriority',
  ] as const)
    equal(p[key], f[key], `${b} ${key}`);
  f.outputs.forEach((o, i) => {
    const got = p.outputs[i];
    holds(got, `${b} output${i} missing`);
    for (const key of [
      'outputLevel',
      'mute',
      'phase',
      'delay',
      'eqsBypass',
      'xoverBypass',
      'bridged',
      'linkType',
    ] as const)
      equal(got[key], o[key], `${b} output${i} ${key}`);
    equal(got.hpf.freq, o.hpf.freq, `${b} output${i} hpf freq`);
    equal(got.lpf.freq, o.lpf.freq, `${b} output${i} lpf freq`);
  });
  f.inputs.forEach((o, i) => {
    const got = p.inputs[i];
    holds(got, `${b} input${i} missing`);
    for (const key of ['signalType', 'attenuation', 'eqsBypass', 'linkType'] as const)
      equal(got[key], o[key], `${b} input${i} ${key}`);
    // Only the analog inputs have a delay on the amplifier.
    if (i < ANALOG_INPUTS) equal(got.delay, o.delay, `${b} input${i} delay`);
  });
  f.routing.forEach((row, r) => row.forEach((v, c) => equal(p.routing[r]?.[c], v, `${b} routing o${r} i${c}`)));
  for (let g = 0; g < (f.speakerGroupLevel?.length ?? 0); g++) {
    equal(p.speakerGroupLevel?.[g], f.speakerGroupLevel?.[g], `${b} speakerGroupLevel ${g}`);
    equal(p.speakerGroupMute?.[g], f.speakerGroupMute?.[g], `${b} speakerGroupMute ${g}`);
    equal(p.speakerGroupConfig?.[g], f.speakerGroupConfig?.[g], `${b} speakerGroupConfig ${g}`);
    equal(p.speakerGroupColor?.[g]?.join(','), f.speakerGroupColor?.[g]?.join(','), `${b} speakerGroupColor ${g}`);
  }
}

/** The slot's preset settings, USB volume flag and input settings equal the fixture's. */
export async function presetSettingsCheck(c: QzEngineController, f: StressFixture, label: string): Promise<void> {
  const slot = f.presetSlot;
  await c.loadSlot(slot);
  if (f.presetVolumeMode !== undefined && f.presetStartVolume !== undefined) {
    const s = await c.getPresetSettings();
    equal(s.volumeMode, f.presetVolumeMode, `${label} presetVolumeMode`);
    equal(s.startVolume, f.presetStartVolume, `${label} presetStartVolume`);
  }
  if (f.usbHostVolumeDisabled !== undefined)
    equal(!(await c.getUSBVolumeControl(slot)), f.usbHostVolumeDisabled, `${label} usbHostVolumeDisabled`);
  if (f.analogInputType !== undefined && f.digitalForce !== undefined && f.digitalPriority !== undefined) {
    const s = await c.getInputSettings(slot);
    equal(s.analogInputType, f.analogInputType, `${label} analogInputType`);
    equal(s.digitalForce, f.digitalForce, `${label} digitalForce`);
    equal(s.digitalPriority, f.digitalPriority, `${label} digitalPriority`);
  }
}
