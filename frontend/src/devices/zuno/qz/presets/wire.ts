/**
 * A whole preset on the wire: the command list that writes a preset's
 * channels, routing and per-slot settings into the amplifier's active slot,
 * and the capture that reads one slot back into a preset record. Both talk
 * to the controller directly; the caller decides whether they run as a
 * queue group or inside an exclusive transfer.
 */
import { getModelSpec, InputType, type DeviceModel, type ModelSpec } from '@/catalog';
import { encodeCrossover, encodeEqBand } from '@/devices/zuno/qz/protocol/records';
import { bridgeCodesFor } from '@/devices/zuno/qz/pairs/bridgeRules';
import {
  dbToSensitivity,
  dbToStep,
  inputTypeToCode as inputCode,
  speakerTypeToCode as speakerCode,
} from '@/devices/zuno/qz/protocol/codecs';
import { NUM_SPK_GROUPS, ResponseStatus } from '@/devices/zuno/qz/protocol/constants';
import { DeviceStatusError, UnknownCommandError } from '@/devices/zuno/qz/protocol/errors';
import { EngineContext } from '@/devices/zuno/qz/dspEngine/context';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { DspHydrator } from '@/devices/zuno/qz/dspEngine/hydration';
import { ANALOG_INPUTS } from '@/devices/zuno/qz/dspEngine/state';
import type {
  PresetChannels,
  PresetExtras,
  PresetRecord,
  SourceDetectRecord,
} from '@/devices/zuno/qz/files/presetFile';
import { toPresetRecord } from '@/devices/zuno/qz/files/presetFile';

export interface WireCommand {
  label: string;
  run: (c: QzEngineController) => Promise<void>;
}

const quietLog = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };

const isUnknownCommand = (error: unknown): boolean =>
  error instanceof UnknownCommandError ||
  (error instanceof DeviceStatusError && (error.status === ResponseStatus.UnknownCommand || error.status === 0x01));

/** Firmware without per-input mutes has none to write. */
async function inputMuting(c: QzEngineController, slot: number, mutes: boolean[]): Promise<void> {
  try {
    await c.setInputMuting(slot, mutes);
  } catch (error) {
    if (!isUnknownCommand(error)) throw error;
  }
}

/** The live preset written command by command, in the amplifier's dependency order. */
export function fullStateCommands(slot: number, p: PresetChannels, spec: ModelSpec): WireCommand[] {
  const outs = p.outputChannels;
  const ins = p.inputChannels;
  const list: WireCommand[] = [];
  const add = (label: string, run: WireCommand['run']) => list.push({ label, run });
  const mask = (pick: (i: number) => boolean) => outs.reduce((m, _o, i) => (pick(i) ? m | (1 << i) : m), 0);

  add('setOutputConfig', (c) =>
    c.setOutputConfig(
      slot,
      outs.map((o) => speakerCode(o.speakerType)),
    ),
  );
  add('setOutputBridged', (c) => c.setOutputBridged(slot, bridgeCodesFor(outs, spec)));
  add('setInputConfig', (c) =>
    c.setInputConfig(
      slot,
      ins.map((i) => inputCode(i.signalType)),
    ),
  );
  add('setOutputAttenuation', (c) =>
    c.setOutputAttenuation(
      slot,
      outs.map((o) => dbToStep(o.outputLevel)),
    ),
  );
  add('setOutputMuting', async (c) => {
    const unmuted = mask((i) => !outs[i].mute);
    const muted = mask((i) => outs[i].mute);
    if (unmuted) await c.setOutputMuting(unmuted, false);
    if (muted) await c.setOutputMuting(muted, true);
  });
  add('setOutputPhase', (c) =>
    c.setOutputPhase(
      slot,
      outs.map((o) => (o.phase === 180 ? 1 : 0)),
    ),
  );
  add('setOutputDelay', (c) =>
    c.setOutputDelay(
      slot,
      outs.map((o) => o.delay),
    ),
  );
  add('setOutputEQBypass', (c) =>
    c.setOutputEQBypass(
      slot,
      outs.map((o) => o.eqsBypass),
    ),
  );
  add('setInputMutingBarrier', (c) =>
    inputMuting(
      c,
      slot,
      ins.map(() => true),
    ),
  );
  add('setInputSensitivity', (c) =>
    c.setInputAttenuation(
      slot,
      ins.map((i, n) =>
        n < ANALOG_INPUTS && i.inputType === InputType.Analog
          ? dbToSensitivity(i.sensitivity)
          : dbToStep(i.attenuation),
      ),
    ),
  );
  add('setInputRouterLevel', (c) =>
    c.setInputRouterLevel(
      slot,
      ins.map((i) => dbToStep(i.attenuation)),
    ),
  );
  add('setInputMuting', (c) =>
    inputMuting(
      c,
      slot,
      ins.map((i) => i.mute),
    ),
  );
  add('setInputEQBypass', (c) =>
    c.setInputEQBypass(
      slot,
      ins.map((i) => i.eqsBypass),
    ),
  );
  add('setInputDelay', (c) =>
    c.setInputDelay(
      slot,
      ins.slice(0, ANALOG_INPUTS).map((i) => i.delay),
    ),
  );
  add('setInputPhase', (c) =>
    c.setInputPhase(
      slot,
      ins.slice(0, ANALOG_INPUTS).map((i) => (i.phase === 180 ? 1 : 0)),
    ),
  );
  add('setRouting', async (c) => {
    for (let o = 0; o < p.routingMatrix.length; o++) {
      for (let i = 0; i < p.routingMatrix[o].length; i++) await c.setRouting(o, i, p.routingMatrix[o][i]);
    }
  });
  outs.forEach((o, i) => add(`setOutputLink(${i})`, (c) => c.setOutputLink(slot, 1 << i, o.linkType)));
  ins.forEach((x, i) => add(`setInputLink(${i})`, (c) => c.setInputLink(1 << i, [x.linkType, 0, 0])));
  outs.forEach((o, ch) =>
    o.eqBands.forEach((b, band) =>
      add(`setOutputEQ(${ch},${band})`, (c) => c.setOutputEQ(slot, 1 << ch, band, encodeEqBand(b))),
    ),
  );
  outs.forEach((o, i) => {
    add(`setOutputXover(HPF,${i})`, (c) => c.setOutputXover(slot, 1 << i, 1, encodeCrossover(o.hpf)));
    add(`setOutputXover(LPF,${i})`, (c) => c.setOutputXover(slot, 1 << i, 0, encodeCrossover(o.lpf)));
  });
  add('setOutputXoverBypassDirections', (c) =>
    c.setOutputXoverBypassDirections(
      slot,
      outs.map((o) => ({ lpf: o.lpf.bypass, hpf: o.hpf.bypass })),
    ),
  );
  ins.forEach((x, ch) =>
    x.eqBands.forEach((b, band) =>
      add(`setInputEQ(${ch},${band})`, (c) => c.setInputEQ(slot, 1 << ch, band, encodeEqBand(b))),
    ),
  );
  return list;
}

const pad = <T>(values: readonly T[], n: number, fill: T): T[] =>
  Array.from({ length: n }, (_, i) => values[i] ?? fill);

/** The per-slot settings of a preset record, each written only when the record carries it. */
export function extrasCommands(slot: number, record: PresetRecord, outputCount: number): WireCommand[] {
  const list: WireCommand[] = [];
  const add = (label: string, run: WireCommand['run']) => list.push({ label, run });
  if (record.outputDistance)
    add('setOutputDistance', (c) => c.setOutputDistance(slot, pad(record.outputDistance ?? [], outputCount, 0)));
  add('setSlotName', (c) => c.setSlotName(slot, record.presetName));
  if (
    record.analogInputType !== undefined ||
    record.digitalForce !== undefined ||
    record.digitalPriority !== undefined
  ) {
    add('setInputSettings', async (c) => {
      const now = await c.getInputSettings(slot);
      await c.setInputSettings(
        slot,
        now.srcActive,
        record.analogInputType ?? now.analogInputType,
        record.digitalForce ?? now.digitalForce,
        record.digitalPriority ?? now.digitalPriority,
      );
    });
  }
  if (record.sourceDetect?.length === 4)
    record.sourceDetect.forEach((s, k) => add(`setSourceDetect(${k})`, (c) => c.setSourceDetect(k, s)));
  if (record.speakerGroupConfig)
    add('setOutputSpeakerGroupConfig', (c) =>
      c.setOutputSpeakerGroupConfig(slot, pad(record.speakerGroupConfig ?? [], NUM_SPK_GROUPS, 0)),
    );
  if (record.speakerGroupLevel)
    add('setOutputSpeakerGroupLevel', (c) =>
      c.setOutputSpeakerGroupLevel(slot, pad(record.speakerGroupLevel ?? [], NUM_SPK_GROUPS, 0)),
    );
  if (record.speakerGroupMute)
    add('setMuteAll', (c) => c.setMuteAll(false, pad(record.speakerGroupMute ?? [], NUM_SPK_GROUPS, false)));
  record.speakerGroupColor?.forEach(([r, g, b], k) =>
    add(`setSpeakerGroupColor(${k})`, (c) => c.setOutputSpeakerGroupColor(k, r, g, b)),
  );
  if (record.presetVolume !== undefined) add('setMasterVolume', (c) => c.setMasterVolume(record.presetVolume ?? 120));
  if (record.presetVolumeMode !== undefined || record.presetStartVolume !== undefined) {
    add('setPresetSettings', (c) => c.setPresetSettings(record.presetVolumeMode ?? 0, record.presetStartVolume ?? 120));
  }
  if (record.usbHostVolumeDisabled !== undefined)
    add('setUSBVolumeControl', (c) => c.setUSBVolumeControl(slot, !record.usbHostVolumeDisabled));
  return list;
}

async function optional<T>(read: () => Promise<T>): Promise<T | undefined> {
  try {
    return await read();
  } catch {
    return undefined;
  }
}

const sourceDetectOk = (s: SourceDetectRecord[] | undefined): s is SourceDetectRecord[] =>
  !!s && s.length === 4 && s.every((x) => x.threshold.length === 4 && x.hold.length === 4 && x.decay.length === 4);

/**
 * Reads the amplifier's active slot completely (channels, EQ, crossovers and
 * the per-slot settings) into a preset record. The read goes into a scratch
 * copy of the engine's state, so the live state is not touched.
 */
export async function captureActiveSlot(
  c: QzEngineController,
  slot: number,
  model: DeviceModel,
): Promise<PresetRecord> {
  const scratch = new EngineContext(1, { model }, { log: quietLog, now: () => 0 });
  scratch.controller = c;
  const hydrator = new DspHydrator(scratch, { applyHostClients: () => undefined, generalMuteOff: () => undefined });
  const all = await c.readAllParameters(slot);
  hydrator.applyReadAllParameters(all);
  const s = scratch.state;
  for (let ch = 0; ch < s.outputChannels.length; ch++) await hydrator.loadOutputEqDirect(c, ch, slot, true);
  for (let ch = 0; ch < s.inputChannels.length; ch++) await hydrator.loadInputEqDirect(c, ch, slot, true);
  await hydrator.loadOutputXoversDirect(c, slot, true);

  const name = (await optional(() => c.getSlotName(slot))) || `Preset ${slot + 1}`;
  const extras: PresetExtras = {};
  const distance = await optional(() => c.getOutputDistance(slot));
  if (distance) extras.outputDistance = distance.slice(0, s.outputChannels.length);
  const settings = await optional(() => c.getInputSettings(slot));
  extras.analogInputType = settings?.analogInputType ?? s.analogInputType;
  extras.digitalForce = settings?.digitalForce ?? s.digitalForce;
  extras.digitalPriority = settings?.digitalPriority ?? s.digitalPriority;
  const detect = await optional(() => c.getSourceDetect(slot));
  if (sourceDetectOk(detect)) extras.sourceDetect = detect;
  extras.speakerGroupLevel = [...all.speakerGroupLevel];
  const mutes = await optional(() => c.getMuteAll());
  if (mutes) extras.speakerGroupMute = [...mutes.speakerGroupMute];
  extras.speakerGroupConfig = [...all.speakerGroupConfig];
  const colours = await optional(() => c.getOutputSpeakerGroupColor(slot));
  if (colours) extras.speakerGroupColor = colours.map(({ r, g, b }) => [r, g, b]);
  const volume = await optional(() => c.getMasterVolume());
  if (volume !== undefined) extras.presetVolume = volume;
  const presetSettings = await optional(() => c.getPresetSettings());
  if (presetSettings) {
    extras.presetVolumeMode = presetSettings.volumeMode;
    extras.presetStartVolume = presetSettings.startVolume;
  }
  const usb = await optional(() => c.getUSBVolumeControl(slot));
  if (usb !== undefined) extras.usbHostVolumeDisabled = !usb;
  return toPresetRecord(s.outputChannels, s.inputChannels, s.routingMatrix, { slot, name, ...extras });
}

export const modelSpecOf = (model: DeviceModel): ModelSpec => getModelSpec(model);
