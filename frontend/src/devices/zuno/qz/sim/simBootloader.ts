/** Bootloader-update session of the simulated amplifier (class 3, code 0). */
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import {
  BL_CHUNK_SIZE,
  BL_FLASH_SIZE,
  BLBeginStatus,
  BLCommitStatus,
  BLDataStatus,
  BLSubCmd,
} from '@/devices/zuno/qz/protocol/constants';

export type BootloaderPhase = 'idle' | 'receiving' | 'committed';

export interface BootloaderState {
  phase: BootloaderPhase;
  size: number;
  expectedCrc: number;
  nextChunk: number;
  received: number;
}

const UNKNOWN_SUBCOMMAND = 255;

export class SimBootloader {
  private phase: BootloaderPhase = 'idle';
  private buffer = new Uint8Array(0);
  private expectedCrc = 0;
  private nextChunk = 0;
  private received = 0;
  private beginFault: number | null = null;
  private commitFault: number | null = null;

  setBeginFault(status: number | null): void {
    this.beginFault = status;
  }

  setCommitFault(status: number | null): void {
    this.commitFault = status;
  }

  reset(): void {
    this.phase = 'idle';
    this.buffer = new Uint8Array(0);
    this.expectedCrc = 0;
    this.nextChunk = 0;
    this.received = 0;
  }

  clearFaults(): void {
    this.beginFault = null;
    this.commitFault = null;
  }

  state(): BootloaderState {
    return {
      phase: this.phase,
      size: this.buffer.length,
      expectedCrc: this.expectedCrc,
      nextChunk: this.nextChunk,
      received: this.received,
    };
  }

  getBuffer(): Uint8Array {
    return this.buffer.slice();
  }

  getExpectedCrc(): number {
    return this.expectedCrc;
  }

  computeChecksum(): number {
    return crc16Xmodem(this.buffer);
  }

  /** Handles one request payload; returns the status byte of the answer. */
  handle(p: Uint8Array): number {
    switch (p[0]) {
      case BLSubCmd.Begin:
        return this.begin(p);
      case BLSubCmd.Data:
        return this.data(p);
      case BLSubCmd.Commit:
        return this.commit();
      case BLSubCmd.Abort:
        this.reset();
        return 0;
      default:
        return UNKNOWN_SUBCOMMAND;
    }
  }

  private begin(p: Uint8Array): number {
    if (p.length < 5) return BLBeginStatus.InvalidSize;
    if (this.beginFault !== null) return this.beginFault;
    const size = (p[1] << 8) | p[2];
    if (size === 0 || size > BL_FLASH_SIZE) return BLBeginStatus.InvalidSize;
    this.reset();
    this.phase = 'receiving';
    this.buffer = new Uint8Array(size);
    this.expectedCrc = (p[3] << 8) | p[4];
    return BLBeginStatus.OK;
  }

  private data(p: Uint8Array): number {
    if (this.phase !== 'receiving' || p.length < 3) return BLDataStatus.ProgramFail;
    const chunk = (p[1] << 8) | p[2];
    const bytes = p.subarray(3);
    const offset = chunk * BL_CHUNK_SIZE;
    if (chunk !== this.nextChunk || offset + bytes.length > this.buffer.length) return BLDataStatus.ProgramFail;
    this.buffer.set(bytes, offset);
    this.received += bytes.length;
    this.nextChunk++;
    return BLDataStatus.OK;
  }

  private commit(): number {
    if (this.phase !== 'receiving') return BLCommitStatus.ProgramFail;
    if (this.commitFault !== null) {
      const status = this.commitFault;
      this.phase = 'idle';
      return status;
    }
    if (crc16Xmodem(this.buffer) !== this.expectedCrc) return BLCommitStatus.CRCMismatch;
    this.phase = 'committed';
    return BLCommitStatus.OK;
  }
}
