/** A simulated serial link with a Dravo processor behind it. */
import { DemoConnection } from '@/devices/demo/demoConnection';
import { ConnectionType } from '@/devices/connection';
import { DravoDemoDevice, type DravoDemoOptions } from './dravoDevice';

export class DemoDravoConnection extends DemoConnection {
  private readonly decoder = new TextDecoder();
  private buffer = '';

  constructor(readonly device: DravoDemoDevice) {
    super(ConnectionType.SERIAL);
  }

  protected override deliver(bytes: Uint8Array): void {
    this.buffer += this.decoder.decode(bytes, { stream: true });
    let nl: number;
    while ((nl = this.buffer.indexOf('\n')) >= 0) {
      let line = this.buffer.slice(0, nl);
      this.buffer = this.buffer.slice(nl + 1);
      if (line.endsWith('\r')) line = line.slice(0, -1);
      if (!line) continue;
      this.answer(line);
    }
  }

  protected override closed(): void {
    this.buffer = '';
  }

  private answer(line: string): void {
    const session = this.session;
    const { events, answer } = this.device.handleLine(line);
    const enc = new TextEncoder();
    for (const event of events) {
      const text = event.endsWith('\r\n') ? event : `${event}\r\n`;
      queueMicrotask(() => this.emitData(enc.encode(text), session));
    }
    if (answer.length) setTimeout(() => this.emitData(enc.encode(answer.join('')), session), 0);
  }
}

export function createDemoDravoConnection(type = 'K4TXE3', options: DravoDemoOptions = {}): DemoDravoConnection {
  return new DemoDravoConnection(new DravoDemoDevice(type, options));
}

export { DravoDemoDevice };
