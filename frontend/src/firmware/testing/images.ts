/** A byte sequence that passes the QZ main-image check (stack pointer and reset vector in range). */
export function qzTestImage(length = 3000): Uint8Array {
  const bytes = Uint8Array.from({ length }, (_, i) => (i * 5) & 0xff);
  new DataView(bytes.buffer).setUint32(0, 0x20001000, true);
  new DataView(bytes.buffer).setUint32(4, 0x4001, true);
  return bytes;
}

export { FakeFirmwareHost, qzBootloader, qzImage, sha256 } from './fakeFirmwareHost';
export * from './zipFixtures';
