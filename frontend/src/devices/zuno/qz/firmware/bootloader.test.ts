/** The bootloader-region update against the simulated amplifier's bootloader session. */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { crc16Xmodem } from '@/firmware/crc16';
import { closeQzRig, openQzRig, type QzRig } from '@/devices/zuno/qz/testing/rig';
import { BL_FLASH_SIZE, CMD_BL_UPDATE } from '@/devices/zuno/qz/protocol/constants';
import { BL_CHUNK_COUNT, bootloaderRegion, flashBootloader } from './bootloader';
import { pickBootloaderDevice, pickFirmwareDevice, pickFirmwareDeviceStrict } from './flashSteps';

let rig: QzRig;
beforeEach(async () => {
  rig = await openQzRig();
  rig.link.master.enableRequestLog();
});
afterEach(async () => closeQzRig(rig));

const blRequests = () =>
  rig.link.master.getRequestLog().filter((e) => e.cmdHi === CMD_BL_UPDATE.hi && e.cmdLo === CMD_BL_UPDATE.lo);

describe('flashBootloader', () => {
  it('pads a 1-byte image with 0xFF and commits a CRC over all 16,384 bytes', async () => {
    const fractions: number[] = [];
    const status = await flashBootloader(rig.cmds, Uint8Array.of(0x5a), (f) => fractions.push(f));
    expect(status).toBe(0);
    const sim = rig.link.master;
    expect(sim.getBLUpdateBuffer()).toEqual(bootloaderRegion(Uint8Array.of(0x5a)));
    expect(sim.getBLUpdateExpectedCRC()).toBe(crc16Xmodem(bootloaderRegion(Uint8Array.of(0x5a))));
    const data = blRequests().filter((r) => r.payload[0] === 2);
    expect(data).toHaveLength(322);
    expect(data.at(-1)!.payload.slice(0, 3)).toEqual([2, 0x01, 0x41]);
    expect(data.at(-1)!.payload.length - 3).toBe(13);
    expect(fractions).toHaveLength(BL_CHUNK_COUNT);
    expect(fractions.at(-1)).toBe(1);
  });

  it.each([
    [1, 'Invalid firmware size'],
    [2, 'Battery too low for update'],
    [3, 'Device busy'],
    [9, 'BL BEGIN failed (status=0x9)'],
  ])('a Begin refused with %i fails with "%s" and sends no Abort', async (status, text) => {
    rig.link.master.setBLBeginFault(status);
    await expect(flashBootloader(rig.cmds, new Uint8Array(100))).rejects.toThrow(text);
    expect(blRequests().map((r) => r.payload[0])).toEqual([1]);
  });

  it('a failed Commit is reported with its status after the chunks, a too-large image before anything', async () => {
    rig.link.master.setBLCommitFault(4);
    await expect(flashBootloader(rig.cmds, new Uint8Array(100))).resolves.toBe(4);
    await expect(flashBootloader(rig.cmds, new Uint8Array(BL_FLASH_SIZE + 1))).rejects.toThrow(
      'Bootloader binary too large: 16385 > 16384',
    );
  });
});

describe('USB pickers', () => {
  it('tells the firmware and the bootloader identities apart', () => {
    const devices = [
      { id: 'ttyUSB0', name: 'Other bootloader thing' },
      { id: 'ttyACM0', vid: 0x1d50, pid: 0x0094, name: 'x' },
    ];
    expect(pickBootloaderDevice(devices)?.id).toBe('ttyUSB0');
    expect(pickFirmwareDevice(devices)?.id).toBe('ttyACM0');
    expect(pickFirmwareDeviceStrict([{ id: 'a', name: 'ZUNO QZ' }])).toBeNull();
    expect(pickFirmwareDevice([{ id: 'a', product: 'ZUNO QZ' }])?.id).toBe('a');
    expect(pickBootloaderDevice([{ id: 'b', vid: 0x1fc9, pid: 0x0094 }])?.id).toBe('b');
  });
});
