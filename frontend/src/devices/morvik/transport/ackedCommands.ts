/**
 * Writes a long list of parameter frames one by one and waits for the
 * amplifier to echo each (preset replays, the factory baseline). A missing
 * acknowledgement is reported, never thrown. A cancel stops before the next
 * write.
 */
import type { MorvikPacket } from '../protocol/frame';
import { MorvikParam } from '../protocol/params';
import { realClock, type MorvikClock } from '../timing';

export interface AckedCommand {
  id: number;
  label: string;
  payload: readonly number[] | Uint8Array;
  matchOn?: 'mask' | 'value';
}

export interface AckedCommandList {
  commands: AckedCommand[];
  skipped: string[];
}

export interface AckedResult {
  sent: number;
  resends: number;
  unacknowledged: Array<{ id: number; label: string }>;
  skipped: string[];
  /** True when a cancel stopped the list before its end. */
  cancelled: boolean;
}

export interface AckedSink {
  send(id: number, payload: Uint8Array): Promise<void>;
  onFrame(listener: (packet: MorvikPacket) => void): () => void;
}

export interface AckedOptions {
  attempts?: number;
  ackTimeoutMs?: number;
  gapMs?: number;
  signal?: AbortSignal;
  clock?: MorvikClock;
}

export type AckedProgress = (done: number, total: number, label: string) => void;

/** Whether an incoming frame acknowledges the command. */
export function acknowledges(command: AckedCommand, packet: MorvikPacket): boolean {
  if (packet.id !== command.id) return false;
  const at = command.matchOn === 'value' ? 1 : 0;
  if (packet.payload[at] !== command.payload[at]) return false;
  if (command.id === MorvikParam.ChEqState || command.id === MorvikParam.InEqState)
    return packet.payload[1] === command.payload[1];
  return true;
}

export async function sendAckedCommands(
  list: AckedCommandList,
  sink: AckedSink,
  onProgress?: AckedProgress,
  options: AckedOptions = {},
): Promise<AckedResult> {
  const attempts = Math.max(1, options.attempts ?? 4);
  const ackTimeoutMs = options.ackTimeoutMs ?? 550;
  const gapMs = options.gapMs ?? 45;
  const clock = options.clock ?? realClock;
  const signal = options.signal;
  const total = list.commands.length;

  let waiter: { command: AckedCommand; resolve: (acked: boolean) => void } | null = null;
  const unsubscribe = sink.onFrame((packet) => {
    if (waiter && acknowledges(waiter.command, packet)) {
      const w = waiter;
      waiter = null;
      w.resolve(true);
    }
  });
  const waitAck = (command: AckedCommand): Promise<boolean> =>
    new Promise<boolean>((resolve) => {
      const timer = clock.setTimeout(() => {
        if (waiter?.command === command) waiter = null;
        resolve(false);
      }, ackTimeoutMs);
      waiter = {
        command,
        resolve: (acked) => {
          clock.clearTimeout(timer);
          resolve(acked);
        },
      };
    });
  const pause = (ms: number): Promise<void> => new Promise((resolve) => clock.setTimeout(resolve, ms));

  const result: AckedResult = { sent: 0, resends: 0, unacknowledged: [], skipped: [...list.skipped], cancelled: false };
  try {
    for (let index = 0; index < total; index++) {
      if (signal?.aborted) {
        result.cancelled = true;
        break;
      }
      const command = list.commands[index];
      const payload = Uint8Array.from(command.payload);
      let acked = false;
      for (let attempt = 0; attempt < attempts && !acked; attempt++) {
        if (attempt > 0) {
          if (signal?.aborted) break;
          result.resends++;
        }
        const ack = waitAck(command);
        try {
          await sink.send(command.id, payload);
        } catch (error) {
          console.warn('[Morvik] acked write failed:', error);
        }
        acked = await ack;
      }
      result.sent++;
      if (!acked) result.unacknowledged.push({ id: command.id, label: command.label });
      onProgress?.(index + 1, total, command.label);
      if (index < total - 1) await pause(gapMs);
    }
  } finally {
    unsubscribe();
  }
  return result;
}
