/** The failures of the compact transport; each carries its class name as `name`. */

export type LinkMode = 'usb' | 'ble' | 'wifi' | 'demo';

export class ConnectInProgressError extends Error {
  constructor() {
    super('Connection attempt already in progress — please wait');
    this.name = 'ConnectInProgressError';
  }
}

export class LinkOpenError extends Error {
  readonly link: Exclude<LinkMode, 'demo'>;
  readonly original: unknown;
  constructor(link: Exclude<LinkMode, 'demo'>, original: unknown) {
    super(original instanceof Error ? original.message : String(original));
    this.name = 'LinkOpenError';
    this.link = link;
    this.original = original;
  }
}

export interface GateRefusalRecord {
  kind: 'noApprovedFirmware' | 'stable' | 'floor';
  required: string | null;
  message: string;
  firmware: string;
  model: unknown;
}

export type FloorAnswer = 'update' | 'continue' | 'cancel';

export class FirmwareGateError extends Error {
  readonly kind: 'app' | 'firmware';
  readonly firmware: string | null;
  readonly decision: FloorAnswer | null;
  readonly refusal: GateRefusalRecord | null;
  constructor(
    message: string,
    fields: {
      kind: 'app' | 'firmware';
      firmware?: string | null;
      decision?: FloorAnswer | null;
      refusal?: GateRefusalRecord | null;
    },
  ) {
    super(message);
    this.name = 'FirmwareGateError';
    this.kind = fields.kind;
    this.firmware = fields.firmware ?? null;
    this.decision = fields.decision ?? null;
    this.refusal = fields.refusal ?? null;
  }
}

export class FirmwareFloorLinkLostError extends Error {
  constructor() {
    super('The link dropped while the firmware warning was open.');
    this.name = 'FirmwareFloorLinkLostError';
  }
}

export class BlePinCancelledError extends Error {
  constructor() {
    super('BLE PIN entry cancelled');
    this.name = 'BlePinCancelledError';
  }
}

export class BlePinLinkLostError extends Error {
  constructor() {
    super('The Bluetooth link dropped while the PIN was asked.');
    this.name = 'BlePinLinkLostError';
  }
}

export type BootWaitStop = 'aborted' | 'gate' | 'gone';

export class UsbBootWaitStoppedError extends Error {
  readonly reason: BootWaitStop;
  constructor(reason: BootWaitStop) {
    super(`USB boot wait stopped: ${reason}`);
    this.name = 'UsbBootWaitStoppedError';
    this.reason = reason;
  }
}

export class UsbPermissionDeniedError extends Error {
  constructor(message = 'USB permission denied') {
    super(message);
    this.name = 'UsbPermissionDeniedError';
  }
}

export const TRANSPORT_TEXTS = Object.freeze({
  unknownFamily: 'Unknown device family: ',
  bleNeedsId: 'BLE connect requires bleDeviceId — pick one from the scan list first.',
  usbNeedsId: 'USB connect requires usbDeviceId — pick one from the USB device list first.',
  noneOpened: 'No connection was opened',
  nothingToReconnect: 'No device to reconnect to.',
  notOnUsb: 'The amplifier is not on USB — check its power and the cable, then try again.',
  usbNotGranted: 'USB permission was not granted for the amplifier.',
  noLongerConnected: 'The amplifier is no longer connected.',
  didNotComeBack: 'The amplifier did not come back in time.',
});
