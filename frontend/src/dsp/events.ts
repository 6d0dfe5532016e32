/** Names of the events a device engine emits to its pages. */
export const DspEvent = Object.freeze({
  VolumeChanged: 'volumeChanged',
  MutedChanged: 'mutedChanged',
  PresetChanged: 'presetChanged',
  InputSourceChanged: 'inputSourceChanged',
  BatteryVoltage: 'batteryVoltage',
  BoardTemp: 'boardTemp',
  AmpFault: 'ampFault',
  AmpClipping: 'ampClipping',
  InputMeters: 'inputMeters',
  OutputMeters: 'outputMeters',
  OutputLevel: 'outputLevel',
  SpeakerLevel: 'speakerLevel',
  SpeakerLevelConfig: 'speakerLevelConfig',
  DigitalInput: 'digitalInput',
  RemoteTrigger: 'remoteTrigger',
  ParamChanged: 'paramChanged',
  RCState: 'rcState',
  Shutdown: 'shutdown',
  RtaBands: 'rtaBands',
  HostClients: 'hostClients',
} as const);

export type DspEvent = (typeof DspEvent)[keyof typeof DspEvent];
