/** Hand-built QZ frames for parser tests. */
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';

/**
 * A header whose DLC (below 5) announces a span shorter than the smallest
 * frame, with a CRC that matches that short span; `tail` follows the header.
 */
export function shortDlcFrame(dlc: number, tail: number[] = [0, 0]): number[] {
  const end = 3 + dlc;
  const bytes = [0xaa, 0x55, 0x01, 0x02, dlc, 0x01, 0x00, 0x07, ...tail];
  const crc = crc16Xmodem(Uint8Array.from(bytes), 2, end);
  bytes[end] = crc >> 8;
  bytes[end + 1] = crc & 0xff;
  return bytes;
}
