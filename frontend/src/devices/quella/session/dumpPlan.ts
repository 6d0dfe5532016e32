/** The ordered get commands that read a whole Quella processor. */
import type { QuellaCapabilities } from '@/devices/quella/model/catalogue';
import { QuellaCommands as C, type EqPart } from '@/devices/quella/protocol/commands';

export interface DumpEntry {
  command: string;
  /** The reply key the command is answered with. */
  key: string;
}

const EQ_READS = [
  ['Eq', 'eq'],
  ['EqMode', 'eq_mode'],
  ['S', 's'],
  ['Q', 'q'],
  ['Freq', 'freq'],
] as const;
const LOUDNESS_READS = [
  ['BandEnable', 'enable'],
  ['StepGain', 'gain'],
  ['BandQ', 'q'],
  ['BandS', 's'],
  ['BandFreq', 'freq'],
  ['BandMode', 'mode'],
] as const;
const PART_KEY: Record<EqPart, string> = {
  Output: 'output',
  Input: 'input',
  ExpertPart1: 'expert_part1',
  ExpertPart2: 'expert_part2',
};

export function buildDumpPlan(caps: QuellaCapabilities): DumpEntry[] {
  const plan: DumpEntry[] = [];
  const add = (command: string, key: string) => plan.push({ command, key });
  const loudness = caps.flags.loudnessEqExist;
  const eq = (part: EqPart, ch: number) => {
    for (const [field, key] of EQ_READS) add(C.getEq(part, field, ch), `${PART_KEY[part]}_${key}`);
  };
  const loudnessReads = (expert: boolean, ch: number) => {
    for (const [field, key] of LOUDNESS_READS)
      add(C.getLoudness(expert, field, ch), `${expert ? 'expert_' : ''}loudness_eq_band_${key}`);
  };

  add('getOperationMode?', 'operation_mode');
  if (loudness) add(C.getLoudnessChannelEnable(false), 'loudness_channel_enable');
  for (let c = 0; c < caps.standardInputChannels; c++) {
    eq('Input', c);
    if (loudness) loudnessReads(false, c);
  }
  if (loudness) add(C.getLoudnessChannelEnable(true), 'expert_loudness_channel_enable');
  for (let c = 0; c < caps.expertS1Channels; c++) {
    eq('ExpertPart1', c);
    if (loudness) loudnessReads(true, c);
  }
  if (caps.hasExpertS2) {
    for (let c = 0; c < caps.expertS2Inputs; c++) {
      add(C.getRoute('ExpertPart1GeneralRoute', c), 'expert_part1_general_route');
      add(C.getRoute('ExpertPart1DigitalRoute', c), 'expert_part1_digital_route');
      add(C.getEq('ExpertPart2', 'Eq', c), 'expert_part2_eq');
      add(C.getEq('ExpertPart2', 'Q', c), 'expert_part2_q');
      add(C.getEq('ExpertPart2', 'Freq', c), 'expert_part2_freq');
    }
  }
  if (caps.flags.inputBypassExist) {
    add('getInputBypass?', 'input_bypass');
    add('getExpertPart1Bypass?', 'expert_part1_bypass');
    if (caps.hasExpertS2) add('getExpertPart2Bypass?', 'expert_part2_bypass');
  }
  for (let c = 0; c < caps.outputs; c++) {
    add(C.getRoute('GeneralRoute', c), 'general_route');
    add(C.getRoute('DigitalRoute', c), 'digital_route');
    if (!caps.hasExpertS2) add(C.getRoute('ExpertPart2DigitalRoute', c), 'expert_part2_digital_route');
    add(C.getRoute('ExpertPart2GeneralRoute', c), 'expert_part2_general_route');
    eq('Output', c);
  }
  for (const [command, key] of [
    ['getOutputAlias?', 'output_alias'],
    ['getOutputPhase?', 'output_phase'],
    ['getDelay?', 'delay'],
    ['getMute?', 'mute'],
    ['getOutputGain?', 'output_gain'],
    ['getBypass?', 'bypass'],
    ['getLowpass?', 'lowpass'],
    ['getHighpass?', 'highpass'],
    ['getInputAlias?', 'analog_input_alias'],
    ['getInputPhase?', 'analog_input_phase'],
    ['getInputGain?', 'input_gain'],
    ['getMainVolume?', 'mainvolume'],
    ['getMainMute?', 'mainmute'],
  ]) {
    add(command, key);
  }
  const sensing = (src: 'Bluetooth' | 'Optical' | 'Coaxial' | 'Player') => {
    add(C.getReleaseTime(src), `${src.toLowerCase()}_release_time`);
    add(C.getSensitivity(src), `${src.toLowerCase()}_sensitivity`);
  };
  sensing('Bluetooth');
  if (caps.hasDigitalRoute) {
    sensing('Optical');
    if (caps.hasCoaxial) sensing('Coaxial');
    if (caps.hasPlayer) sensing('Player');
    add('getDigitalChannel?', 'digital_channel');
  }
  add('getDigitalRouteEnable?', 'digital_route_enable');
  add('getRoadsterConfig?', 'roadster_config');
  add('getValidConfig?', 'valid_config');
  return plan;
}
