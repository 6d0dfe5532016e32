/**
 * The numbers stored in QZ preset and backup files for the editor's enums,
 * and the unit conversions between editor values and file or wire numbers.
 * Speaker, signal-type and bridge codes are the ones the amplifier uses on
 * the wire, so the tables are shared with the protocol codecs.
 */
import { ChannelGroup, InputType } from '@/catalog';
import {
  crossoverTypeFromCode,
  crossoverTypeToCode,
  eqModeFromCode,
  eqModeToCode,
} from '@/devices/zuno/qz/protocol/records';
import {
  bridgeModeFromCode,
  bridgeModeToCode,
  dbToSensitivity,
  dbToStep,
  inputTypeFromCode,
  inputTypeToCode,
  sensitivityToDb,
  speakerTypeFromCode,
  speakerTypeToCode,
  stepToDb,
} from '@/devices/zuno/qz/protocol/codecs';

export {
  bridgeModeFromCode,
  bridgeModeToCode,
  crossoverTypeFromCode,
  crossoverTypeToCode,
  eqModeFromCode,
  eqModeToCode,
  inputTypeFromCode,
  inputTypeToCode,
  speakerTypeFromCode,
  speakerTypeToCode,
};
export { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';

/** Level code ↔ dB: code 0 is −60 dB, 120 is 0 dB, 144 is +12 dB. */
export const levelCodeToDb = stepToDb;
export const levelDbToCode = dbToStep;
/** Analog input sensitivity code ↔ value (value = 32 − code). */
export const sensitivityCodeToValue = sensitivityToDb;
export const sensitivityValueToCode = dbToSensitivity;

const GROUPS: readonly ChannelGroup[] = [
  ChannelGroup.None,
  ChannelGroup.Group0,
  ChannelGroup.Group1,
  ChannelGroup.Group2,
  ChannelGroup.Group3,
  ChannelGroup.Group4,
];

/** Delay group code: None 0, Group0 1 … Group4 5; unknown codes read as None. */
export const delayGroupFromCode = (code: number): ChannelGroup => GROUPS[code] ?? ChannelGroup.None;
export const delayGroupToCode = (group: ChannelGroup | string): number =>
  Math.max(0, GROUPS.indexOf(group as ChannelGroup));

/** Input type code: Analog 0, Digital 1; every other type writes 0, every other code reads Analog. */
export const inputKindFromCode = (code: number): InputType => (code === 1 ? InputType.Digital : InputType.Analog);
export const inputKindToCode = (type: InputType | string): number => (type === InputType.Digital ? 1 : 0);
