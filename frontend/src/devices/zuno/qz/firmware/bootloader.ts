/**
 * The bootloader-region update of a running QZ amplifier (command 0x0300)
 * and the raw magic that restarts it into its bootloader.
 */
import { crc16Xmodem } from '@/firmware/crc16';
import type { QzCommands } from '@/devices/zuno/qz/protocol/commands';
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import {
  BL_CHUNK_SIZE,
  BL_FLASH_SIZE,
  BLBeginStatus,
  BLDataStatus,
  BLSubCmd,
  BTLDR_MAGIC,
  CMD_BL_UPDATE,
} from '@/devices/zuno/qz/protocol/constants';

export const BL_REPLY_TIMEOUT_MS = 10000;
export const BL_CHUNK_COUNT = Math.ceil(BL_FLASH_SIZE / BL_CHUNK_SIZE);

const hex = (n: number): string => n.toString(16);

async function blCommand(cmds: QzCommands, payload: number[], timeoutMs?: number): Promise<number> {
  const reply = await cmds.cmd(CMD_BL_UPDATE.hi, CMD_BL_UPDATE.lo, payload, timeoutMs);
  return reply.payload.length > 0 ? reply.payload[reply.payload.length - 1] : 0xff;
}

/** The 16 KiB region an image is written as: the image, then 0xFF. */
export function bootloaderRegion(image: Uint8Array): Uint8Array {
  const region = new Uint8Array(BL_FLASH_SIZE).fill(0xff);
  region.set(image);
  return region;
}

function beginFailure(status: number): string {
  if (status === BLBeginStatus.InvalidSize) return 'Invalid firmware size';
  if (status === BLBeginStatus.LowBattery) return 'Battery too low for update';
  if (status === BLBeginStatus.Busy) return 'Device busy';
  return `BL BEGIN failed (status=0x${hex(status)})`;
}

/** Writes a bootloader image; resolves with the Commit status (0 is success). */
export async function flashBootloader(
  cmds: QzCommands,
  image: Uint8Array,
  onProgress?: (fraction: number) => void,
): Promise<number> {
  if (image.length > BL_FLASH_SIZE) {
    throw qzError('app.qz.errors.bootloader.tooLarge', { size: image.length, max: BL_FLASH_SIZE });
  }
  const region = bootloaderRegion(image);
  const crc = crc16Xmodem(region);
  const begin = await blCommand(
    cmds,
    [BLSubCmd.Begin, (BL_FLASH_SIZE >> 8) & 0xff, BL_FLASH_SIZE & 0xff, (crc >> 8) & 0xff, crc & 0xff],
    BL_REPLY_TIMEOUT_MS,
  );
  if (begin !== BLBeginStatus.OK) throw new Error(beginFailure(begin));
  try {
    for (let c = 0; c < BL_CHUNK_COUNT; c++) {
      const chunk = region.subarray(c * BL_CHUNK_SIZE, Math.min((c + 1) * BL_CHUNK_SIZE, BL_FLASH_SIZE));
      const status = await blCommand(cmds, [BLSubCmd.Data, (c >> 8) & 0xff, c & 0xff, ...chunk]);
      if (status !== BLDataStatus.OK) {
        throw qzError(
          status === BLDataStatus.ProgramFail
            ? 'app.qz.errors.bootloader.programFailed'
            : 'app.qz.errors.bootloader.chunkFailed',
          { chunk: c + 1, chunks: BL_CHUNK_COUNT, status: `0x${hex(status)}` },
        );
      }
      onProgress?.((c + 1) / BL_CHUNK_COUNT);
    }
    return await blCommand(cmds, [BLSubCmd.Commit], BL_REPLY_TIMEOUT_MS);
  } catch (error) {
    await abortBootloaderUpdate(cmds).catch(() => undefined);
    throw error;
  }
}

export async function abortBootloaderUpdate(cmds: QzCommands): Promise<void> {
  await blCommand(cmds, [BLSubCmd.Abort]);
}

/** Writes the magic raw, without a frame; the firmware restarts into its bootloader. */
export function enterBootloaderMode(link: { write(bytes: Uint8Array): Promise<void> }): Promise<void> {
  return link.write(Uint8Array.from(BTLDR_MAGIC));
}

/** The text of a Commit status that is not OK. */
export function commitFailure(status: number): string {
  switch (status) {
    case 1:
      return 'CRC mismatch';
    case 2:
      return 'Flash erase failed';
    case 3:
      return 'Flash program failed';
    case 4:
      return 'Verification failed';
    default:
      return `Bootloader commit failed (0x${hex(status)})`;
  }
}
