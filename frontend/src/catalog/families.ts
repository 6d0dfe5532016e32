import { Brand, DeviceFamily, DeviceModel } from './ids';

/** The kind of link a family's devices are reached over. */
export type FamilyLink = 'serial' | 'wifi' | 'hid';

/** Transports the compact UI offers for a family. */
export type MobileTransport = 'usb' | 'ble' | 'wifi';

export interface FamilyDescriptor {
  readonly id: DeviceFamily;
  readonly name: string;
  readonly productName: string;
  readonly wire: string;
  readonly slug: string;
  readonly color: string;
  readonly link: FamilyLink;
  /** 0 means the link's default rate. */
  readonly serialBaud: number;
  /** The link is re-opened automatically after the device reboots. */
  readonly quickReconnect: boolean;
  readonly mobileTransports: readonly MobileTransport[];
  readonly routePrefix: string;
  readonly models: readonly DeviceModel[];
  readonly protocolVersions: readonly number[];
  readonly defaultProtocolVersion: number;
  readonly brands: readonly Brand[];
}

const DESCRIPTORS: readonly FamilyDescriptor[] = Object.freeze(
  [
    {
      id: DeviceFamily.Unknown,
      name: 'Unknown',
      productName: 'Unknown device',
      wire: '',
      slug: 'unknown',
      color: '#94a3b8',
      link: 'serial',
      serialBaud: 0,
      quickReconnect: false,
      mobileTransports: [],
      routePrefix: '',
      models: [DeviceModel.Unknown],
      protocolVersions: [1],
      defaultProtocolVersion: 1,
      brands: [Brand.Unknown],
    },
    {
      id: DeviceFamily.QZ,
      name: 'QZ',
      productName: 'ZUNO QZ',
      wire: 'binary · 0xAA 0x55 framing',
      slug: 'qz',
      color: '#38bdf8',
      link: 'serial',
      serialBaud: 0,
      quickReconnect: true,
      mobileTransports: ['usb', 'ble'],
      routePrefix: '/qz',
      models: [DeviceModel.QZ_COMPACT, DeviceModel.QZ_GRAND],
      protocolVersions: [1],
      defaultProtocolVersion: 1,
      brands: [Brand.ZUNO],
    },
    {
      id: DeviceFamily.Dravo,
      name: 'VOLA K6',
      productName: 'ZUNO VOLA K6',
      wire: 'ASCII · CRLF lines',
      slug: 'dravo',
      color: '#f472b6',
      link: 'serial',
      serialBaud: 38400,
      quickReconnect: true,
      mobileTransports: ['usb'],
      routePrefix: '/dravo',
      models: [
        DeviceModel.Dravo_K4TX,
        DeviceModel.Dravo_K4TXE,
        DeviceModel.Dravo_K4TXE_3_V40,
        DeviceModel.Dravo_VOLAK6_V40,
        DeviceModel.Dravo_K4TXE_3_V41,
        DeviceModel.Dravo_VOLAK6_V41,
      ],
      protocolVersions: [1],
      defaultProtocolVersion: 1,
      brands: [Brand.ZUNO, Brand.DRAVO],
    },
    {
      id: DeviceFamily.Morvik,
      name: 'Morvik',
      productName: 'ZUNO Morvik',
      wire: 'TCP · WiFi',
      slug: 'morvik',
      color: '#4ade80',
      link: 'wifi',
      serialBaud: 0,
      quickReconnect: false,
      mobileTransports: ['wifi'],
      routePrefix: '/morvik',
      models: [DeviceModel.Morvik_S2, DeviceModel.Zuno_Kavi_90_3],
      protocolVersions: [1],
      defaultProtocolVersion: 1,
      brands: [Brand.ZUNO],
    },
    {
      id: DeviceFamily.Quella,
      name: 'Quella',
      productName: 'JWX Quella',
      wire: 'text · USB-HID',
      slug: 'quella',
      color: '#f59e0b',
      link: 'hid',
      serialBaud: 0,
      quickReconnect: false,
      mobileTransports: [],
      routePrefix: '/quella',
      models: [
        DeviceModel.Quella_A1,
        DeviceModel.Quella_A2,
        DeviceModel.Quella_A3,
        DeviceModel.Quella_A4,
        DeviceModel.Quella_A5,
        DeviceModel.Quella_A6,
        DeviceModel.Quella_A7,
        DeviceModel.Quella_A8,
        DeviceModel.Quella_A9,
      ],
      protocolVersions: [1],
      defaultProtocolVersion: 1,
      brands: [Brand.JWX],
    },
  ].map((descriptor) => Object.freeze(descriptor) as FamilyDescriptor),
);

const UNKNOWN_DESCRIPTOR = DESCRIPTORS[0];

/** The descriptor of a family; the Unknown descriptor for any other id. */
export function getFamilyDescriptor(family: DeviceFamily | number): FamilyDescriptor {
  return DESCRIPTORS.find((d) => d.id === family) ?? UNKNOWN_DESCRIPTOR;
}

/**
 * CSS reference to the family's theme token, falling back to the given colour
 * or the family's own colour where the theme sets none.
 */
export function familyInk(family: DeviceFamily | number, fallback?: string): string {
  const descriptor = getFamilyDescriptor(family);
  return `var(--zuno-family-${descriptor.slug}, ${fallback || descriptor.color})`;
}

/** The family whose model list holds the model, else Unknown (0). */
export function getFamilyForModel(model: DeviceModel | number): DeviceFamily {
  const owner = DESCRIPTORS.find((d) => d.models.includes(model as DeviceModel));
  return owner ? owner.id : DeviceFamily.Unknown;
}

/** The descriptors of the four real families, in id order. */
export function getAllFamilies(): FamilyDescriptor[] {
  return DESCRIPTORS.filter((d) => d.id !== DeviceFamily.Unknown);
}
