/** The BLE packet I/O of a Quella link over a connection's data events. */
import { CONNECTION_EVENTS, type ConnectionDataPayload, type LinkConnection } from '@/devices/connection';
import type { QuellaBleIo } from '@/devices/quella/framing/bleQueue';

export function connectionBleIo(
  connection: LinkConnection,
  writeValue: (bytes: Uint8Array) => Promise<void> = (b) => connection.write(b),
): QuellaBleIo {
  return {
    write: writeValue,
    subscribe(listener) {
      const handler = (payload: unknown) => {
        const data = (payload as ConnectionDataPayload | null)?.data;
        if (data) listener(Uint8Array.from(data));
      };
      connection.on(CONNECTION_EVENTS.DATA, handler);
      return () => connection.off(CONNECTION_EVENTS.DATA, handler);
    },
  };
}
