/**
 * The display firmware client: its frames byte for byte, and whole updates
 * against the simulated panel behind the simulated amplifier, with lost
 * replies, a cut transfer, a corrupted image and a cancel.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { SimRcPanel } from '@/devices/zuno/qz/sim/simPanel';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import { OtaStatus, RcOtaSubCmd } from '@/devices/zuno/qz/protocol/constants';
import { closeQzRig, openQzRig, type QzRig } from '@/devices/zuno/qz/testing/rig';
import { quietWireTimers, type QuietWireTimers } from '@/devices/zuno/qz/testing/quietWireTimers';
import { buildOtaMessage, DISPLAY_OTA_TIMING, DisplayOTAError, DisplayOtaClient } from './displayOta';

const FAST = { ...DISPLAY_OTA_TIMING, replyMs: 40, beginMs: 80, commitMs: 80, enterBlPauseMs: 5 };
const image = (n: number) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + 3) & 0xff);
const be16 = (v: number) => [v >> 8, v & 0xff];

describe('display update frames', () => {
  it('wraps a Ping with sequence 0x0102 in a forwarding frame, byte for byte', () => {
    const inner = [0xaa, 0x55, 0x41, 0x10, 3 + 1 + 2, 0xff, 0x01, 0x02, 0x10];
    const innerFrame = [...inner, ...be16(crc16Xmodem(inner.slice(2)))];
    const outer = [0xaa, 0x55, 0x02, 0xfe, 3 + innerFrame.length + 2, 0xff, 0x00, 0x00, ...innerFrame];
    const expected = [...outer, ...be16(crc16Xmodem(outer.slice(2)))];
    expect(Array.from(buildOtaMessage(0x0102, RcOtaSubCmd.Ping))).toEqual(expected);
  });
});

describe('display update client against the simulated amplifier and its panel', () => {
  let rig: QzRig;
  let panel: SimRcPanel;
  let ota: DisplayOtaClient;
  let deadlines: QuietWireTimers;
  let sent: number;

  beforeEach(async () => {
    panel = new SimRcPanel();
    rig = await openQzRig({ panel });
    // The short deadlines pass only for a message the panel leaves unanswered.
    deadlines = quietWireTimers(rig, panel);
    ota = new DisplayOtaClient(rig.proto, deadlines, FAST);
    sent = 0;
    const raw = rig.proto.sendRaw.bind(rig.proto);
    rig.proto.sendRaw = (bytes) => {
      sent++;
      return raw(bytes);
    };
  });

  afterEach(async () => {
    ota.dispose();
    deadlines.dispose();
    await closeQzRig(rig);
  });

  it('finds the application running, enters the bootloader, sends 42 bytes as 40 + 2 and commits', async () => {
    const progress: number[] = [];
    const result = await ota.flash(image(42), (p) => progress.push(p));
    expect(result).toEqual({ success: true, bytesWritten: 42, imageCrc: crc16Xmodem(image(42)) });
    expect(progress).toEqual([0.5, 1]);
    // Short ping from the application, EnterBl, a second ping, Begin, two chunks, Commit.
    expect(panel.otaLog).toEqual([16, 0, 16, 1, 2, 2, 3]);
    expect(Array.from(panel.installedImage ?? [])).toEqual(Array.from(image(42)));
    expect(panel.displayMode).toBe('application');
  });

  it('reads the bootloader ping; the application’s short answer is refused with its length', async () => {
    await expect(ota.ping()).rejects.toThrow('PING reply too short (2B) — app is running, not bootloader');
    await ota.enterBootloader();
    expect(await ota.ping()).toEqual({ fwVersion: '1.2', state: 1 });
  });

  it.each([
    { size: 0, message: 'Firmware image is empty' },
    { size: 237569, message: 'Firmware too large: 237569 > 237568' },
    { size: 41, message: 'Firmware length 41 is odd — pad to even byte count' },
  ])('refuses an image of $size bytes before anything is sent', async ({ size, message }) => {
    await expect(ota.flash(image(size))).rejects.toThrow(message);
    expect(sent).toBe(0);
  });

  it('accepts an image of the largest size, 237,568 bytes, and starts the exchange', async () => {
    // The whole transfer takes 5,940 round trips; the size gate is what is checked here.
    panel.otaFaults = { silent: true };
    await expect(ota.flash(image(237568))).rejects.toThrow(/timeout/);
    expect(sent).toBe(2);
  });

  it('takes OutOfOrder after a lost reply as accepted and goes on with the next chunk', async () => {
    panel.otaFaults = { loseReplyOnChunks: [1] };
    await ota.flash(image(120));
    // Chunk 1 twice: the retry after the lost reply is answered OutOfOrder.
    expect(panel.otaLog.filter((s) => s === RcOtaSubCmd.Data)).toHaveLength(4);
    expect(Array.from(panel.installedImage ?? [])).toEqual(Array.from(image(120)));
  });

  it('fails a cut transfer after three attempts with the time-out and leaves the panel in its bootloader', async () => {
    panel.otaFaults = { silentFromChunk: 2 };
    const error = await ota.flash(image(200)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DisplayOTAError);
    expect((error as Error).message).toMatch(/^sub=0x02 seq=0x[0-9a-f]{2,4} timeout after 40ms$/);
    expect(panel.otaLog.filter((s) => s === RcOtaSubCmd.Data)).toHaveLength(2 + 3);
    expect(panel.displayMode).toBe('bootloader');
    expect(panel.installedImage).toBeNull();
  });

  it('reports the panel’s CRC refusal of a corrupted image with its status', async () => {
    panel.otaFaults = { corruptChunk: 0 };
    const error = (await ota.flash(image(80)).catch((e: unknown) => e)) as DisplayOTAError;
    expect(error.message).toBe('COMMIT failed: CrcMismatch (0x04)');
    expect(error.status).toBe(OtaStatus.CrcMismatch);
  });

  it('a panel that never answers fails the ping, the bootloader entry with a time-out', async () => {
    panel.otaFaults = { silent: true };
    await expect(ota.flash(image(40))).rejects.toThrow(/^sub=0x00 seq=0x02 timeout after 40ms$/);
  });

  it('a cancel between chunks sends Abort and fails with an abort error', async () => {
    const controller = new AbortController();
    const error = await ota
      .flash(image(400), (p) => p >= 0.3 && controller.abort(), { signal: controller.signal })
      .catch((e: unknown) => e);
    expect((error as Error).name).toBe('AbortError');
    expect(panel.otaLog.at(-1)).toBe(RcOtaSubCmd.Abort);
    expect(panel.otaLog.filter((s) => s === RcOtaSubCmd.Data)).toHaveLength(3);
    expect(panel.installedImage).toBeNull();
  });

  it('counts its sequence from 0xFFFF on to 1, skipping 0', async () => {
    const seqs: number[] = [];
    const raw = rig.proto.sendRaw;
    rig.proto.sendRaw = (bytes) => {
      seqs.push((bytes[14] << 8) | bytes[15]);
      return raw(bytes);
    };
    Object.assign(ota, { seqCounter: 0xffff });
    await ota.enterBootloader();
    await ota.ping();
    expect(seqs).toEqual([0xffff, 1]);
  });

  it('fails pending requests when disposed', async () => {
    panel.otaFaults = { silent: true };
    const pending = ota.ping();
    ota.dispose();
    await expect(pending).rejects.toThrow('DisplayOTAClient disposed');
  });
});
