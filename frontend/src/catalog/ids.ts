/** Numeric identifiers of device families, brands and models. */

export enum DeviceFamily {
  Unknown = 0,
  QZ = 1,
  Dravo = 2,
  Morvik = 3,
  Quella = 4,
}

export enum Brand {
  Unknown = 0,
  ZUNO = 1,
  DRAVO = 2,
  JWX = 3,
}

export enum DeviceModel {
  Unknown = 0,
  QZ_COMPACT = 1,
  QZ_GRAND = 2,
  Dravo_K4TX = 10,
  Dravo_K4TXE = 11,
  Dravo_K4TXE_3_V40 = 12,
  Dravo_VOLAK6_V40 = 13,
  Dravo_K4TXE_3_V41 = 14,
  Dravo_VOLAK6_V41 = 15,
  Morvik_S2 = 20,
  Zuno_Kavi_90_3 = 21,
  Quella_A1 = 30,
  Quella_A2 = 31,
  Quella_A3 = 32,
  Quella_A4 = 33,
  Quella_A5 = 34,
  Quella_A6 = 35,
  Quella_A7 = 36,
  Quella_A8 = 37,
  Quella_A9 = 38,
}
