/**
 * The simulated Morvik link: a "wifi" demo link whose written bytes go to a
 * simulated amplifier; the amplifier's frames come back on a later turn.
 */
import { ConnectionType } from '@/devices/connection';
import { DemoConnection } from '@/devices/demo/demoConnection';
import { MorvikDemoDevice, type MorvikSimOptions } from './morvikSimDevice';

export class DemoMorvikConnection extends DemoConnection {
  readonly device: MorvikDemoDevice;

  constructor(options: MorvikSimOptions = {}) {
    super(ConnectionType.WIFI);
    this.device = new MorvikDemoDevice((bytes) => {
      const session = this.session;
      setTimeout(() => this.emitData(bytes, session), 0);
    }, options);
  }

  override async connectWifi(_options?: unknown): Promise<void> {
    this.open();
  }

  protected override deliver(bytes: Uint8Array): void {
    this.device.feed(bytes);
  }

  protected override closed(): void {
    this.device.stopRta();
  }
}

/** A simulated Morvik amplifier of the given hardware variant (0: Morvik S2, 1: Kavi 90.3). */
export function createDemoMorvikConnection(
  variant?: number,
  options: Omit<MorvikSimOptions, 'variant'> = {},
): DemoMorvikConnection {
  return new DemoMorvikConnection({ ...options, variant });
}

export { MorvikDemoDevice };
