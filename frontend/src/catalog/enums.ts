/**
 * Small enumerations shared by every device engine and editor.
 *
 * The string members are stored in preset files and exchanged between
 * modules by name, so their spelling is part of the file formats.
 */

export enum DeviceRole {
  StandAlone = 'StandAlone',
  Master = 'Master',
  Slave = 'Slave',
}

/** What an output drives. */
export enum SpeakerType {
  NotConnected = 'NotConnected',
  TweeterFL = 'TweeterFL',
  TweeterFR = 'TweeterFR',
  TweeterRL = 'TweeterRL',
  TweeterRR = 'TweeterRR',
  TweeterRureri = 'TweeterRureri',
  MidrangeFL = 'MidrangeFL',
  MidrangeFR = 'MidrangeFR',
  MidrangeRL = 'MidrangeRL',
  MidrangeRR = 'MidrangeRR',
  MidrangeRureri = 'MidrangeRureri',
  WooferFL = 'WooferFL',
  WooferFR = 'WooferFR',
  WooferRL = 'WooferRL',
  WooferRR = 'WooferRR',
  WooferRureri = 'WooferRureri',
  CoaxialFL = 'CoaxialFL',
  CoaxialFR = 'CoaxialFR',
  CoaxialRL = 'CoaxialRL',
  CoaxialRR = 'CoaxialRR',
  CoaxialRureri = 'CoaxialRureri',
  ComponentFL = 'ComponentFL',
  ComponentFR = 'ComponentFR',
  ComponentRL = 'ComponentRL',
  ComponentRR = 'ComponentRR',
  ComponentRureri = 'ComponentRureri',
  FullRangeFL = 'FullRangeFL',
  FullRangeFR = 'FullRangeFR',
  FullRangeRL = 'FullRangeRL',
  FullRangeRR = 'FullRangeRR',
  FullRangeRureri = 'FullRangeRureri',
  SubRear = 'SubRear',
  SubFront = 'SubFront',
  SubMono = 'SubMono',
}

/** What feeds an input. */
export enum InputSpeakerType {
  NotConnected = 'NotConnected',
  TweeterL = 'TweeterL',
  TweeterR = 'TweeterR',
  TweeterRL = 'TweeterRL',
  TweeterRR = 'TweeterRR',
  TweeterRureri = 'TweeterRureri',
  MidrangeL = 'MidrangeL',
  MidrangeR = 'MidrangeR',
  MidrangeRL = 'MidrangeRL',
  MidrangeRR = 'MidrangeRR',
  MidrangeRureri = 'MidrangeRureri',
  WooferL = 'WooferL',
  WooferR = 'WooferR',
  WooferRL = 'WooferRL',
  WooferRR = 'WooferRR',
  WooferRureri = 'WooferRureri',
  FullRangeL = 'FullRangeL',
  FullRangeR = 'FullRangeR',
  FullRangeRL = 'FullRangeRL',
  FullRangeRR = 'FullRangeRR',
  FullRangeRureri = 'FullRangeRureri',
  ComponentL = 'ComponentL',
  ComponentR = 'ComponentR',
  ComponentRL = 'ComponentRL',
  ComponentRR = 'ComponentRR',
  ComponentRureri = 'ComponentRureri',
  SubL = 'SubL',
  SubR = 'SubR',
  SubMono = 'SubMono',
  AuxL = 'AuxL',
  AuxR = 'AuxR',
  DigitalL = 'DigitalL',
  DigitalR = 'DigitalR',
}

/** An output's role in a bridged pair. */
export enum BridgeMode {
  None = 'None',
  First = 'First',
  Second = 'Second',
}

export enum CrossoverType {
  Butterworth = 'Butterworth',
  Bessel = 'Bessel',
  Chebyshev = 'Chebyshev',
  LinkwitzRiley = 'LinkwitzRiley',
  SelfDefined = 'SelfDefined',
  AllPass = 'AllPass',
}

export enum EqMode {
  Parametric = 'Parametric',
  LowShelf = 'LowShelf',
  HighShelf = 'HighShelf',
  Allpass = 'Allpass',
  Notch = 'Notch',
  Bandpass = 'Bandpass',
  Tilt = 'Tilt',
}

/** Delay or level group of a channel. */
export enum ChannelGroup {
  None = 'None',
  Group0 = 'Group0',
  Group1 = 'Group1',
  Group2 = 'Group2',
  Group3 = 'Group3',
  Group4 = 'Group4',
}

export enum InputType {
  Analog = 'Analog',
  Digital = 'Digital',
  A2B = 'A2B',
  Sym = 'Sym',
}

/** Bit values of a channel-pair link. */
export enum LinkType {
  None = 0,
  xOVER = 1,
  EQs = 2,
  Filters = 3,
  Level = 4,
  All = 7,
}
