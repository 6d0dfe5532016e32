/**
 * Notices of A2B slaves that were not opened (no answer, or firmware the
 * application cannot use), which the user may dismiss.
 */
import { MIN_FW_VERSION } from '@/devices/zuno/qz/protocol/constants';

export type SlaveDropReason = 'noAnswer' | 'appUpdate' | 'noApprovedFirmware' | 'stable' | 'floor';

export interface SlaveDropNotice {
  slaveIndex: number;
  firmware: string | null;
  reason: SlaveDropReason;
  required: string | null;
}

const keyOf = (n: SlaveDropNotice): string =>
  `${n.slaveIndex}:${n.reason === 'noAnswer' || n.reason === 'appUpdate' ? n.reason : 'firmware'}:${n.firmware ?? ''}`;

const same = (a: SlaveDropNotice, b: SlaveDropNotice) =>
  a.slaveIndex === b.slaveIndex && a.firmware === b.firmware && a.reason === b.reason && a.required === b.required;

export class SlaveDropNotices {
  private notices: SlaveDropNotice[] = [];
  private readonly dismissed = new Set<string>();
  private readonly listeners = new Set<() => void>();

  list(): readonly SlaveDropNotice[] {
    return this.notices;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }

  add(notice: SlaveDropNotice): void {
    if (this.dismissed.has(keyOf(notice))) return;
    const existing = this.notices.find((n) => n.slaveIndex === notice.slaveIndex);
    if (existing && same(existing, notice)) return;
    this.notices = [...this.notices.filter((n) => n.slaveIndex !== notice.slaveIndex), notice].sort(
      (a, b) => a.slaveIndex - b.slaveIndex,
    );
    this.changed();
  }

  remove(slaveIndex: number): void {
    if (!this.notices.some((n) => n.slaveIndex === slaveIndex)) return;
    this.notices = this.notices.filter((n) => n.slaveIndex !== slaveIndex);
    this.changed();
  }

  dismissAll(): void {
    for (const n of this.notices) this.dismissed.add(keyOf(n));
    this.notices = [];
    this.changed();
  }

  /** A fresh connect forgets notices and dismissals. */
  reset(): void {
    const had = this.notices.length > 0;
    this.notices = [];
    this.dismissed.clear();
    if (had) this.changed();
  }

  /** Only the current notices (the dismissals stay). */
  clear(): void {
    if (this.notices.length === 0) return;
    this.notices = [];
    this.changed();
  }
}

export interface NoticeText {
  key: string;
  params: Record<string, string | number>;
}

/** The translation key and values of a notice. */
export function chainSlaveDropText(notice: SlaveDropNotice): NoticeText {
  const n = notice.slaveIndex + 1;
  const fw = notice.firmware ?? '';
  switch (notice.reason) {
    case 'noAnswer':
      return notice.firmware
        ? { key: 'chainSlaveDrop.textNoAnswerFw', params: { n, fw } }
        : { key: 'chainSlaveDrop.textNoAnswer', params: { n } };
    case 'appUpdate':
      return { key: 'chainSlaveDrop.textAppUpdate', params: { n, fw } };
    case 'noApprovedFirmware':
      return { key: 'chainSlaveDrop.textNoApproved', params: { n, fw, min: MIN_FW_VERSION } };
    case 'stable':
      if (notice.required) return { key: 'chainSlaveDrop.textStable', params: { n, fw, required: notice.required } };
      return { key: 'chainSlaveDrop.text', params: { n, fw, min: MIN_FW_VERSION } };
    default:
      return { key: 'chainSlaveDrop.text', params: { n, fw, min: MIN_FW_VERSION } };
  }
}
