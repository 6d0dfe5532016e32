/** What a QZ device's handshake id says of its model. */
import { DeviceModel } from '@/catalog';

/** The model of a QZ device id: 2 is the Grand, 0 and 1 the Compact. */
export const modelFromDeviceId = (id: number): DeviceModel =>
  id === 2 ? DeviceModel.QZ_GRAND : id === 0 || id === 1 ? DeviceModel.QZ_COMPACT : DeviceModel.Unknown;
