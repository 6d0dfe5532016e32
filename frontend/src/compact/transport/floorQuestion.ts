/**
 * The firmware-floor question: the transport posts it when an amplifier's
 * firmware is below what the app supports and waits for the answer the gate
 * overlay gives. One question is open at a time; a new one answers the old
 * one "cancel".
 */
import { observable } from '@/compact/state/observable';
import type { FloorAnswer, LinkMode } from './errors';

export interface FloorSlave {
  slaveIndex: number;
  firmware: string | null;
  model: string | null;
}

export interface FloorQuestion {
  firmware: string;
  minimum: string;
  reason: 'floor' | 'stable' | 'noApprovedFirmware';
  required: string | null;
  model: unknown;
  link: LinkMode;
  missing: string[];
  slaves: FloorSlave[];
}

export interface FloorChannel {
  /** The open question, re-rendering readers on change. */
  current: { get(): FloorQuestion | null; subscribe(listener: () => void): () => void };
  post(question: FloorQuestion): Promise<FloorAnswer>;
  /** Answers the open question (nothing when none is open). */
  answer(answer: FloorAnswer): void;
}

export function createFloorChannel(): FloorChannel {
  const open = observable<FloorQuestion | null>(null);
  let resolveOpen: ((answer: FloorAnswer) => void) | null = null;
  const answer = (value: FloorAnswer) => {
    const resolve = resolveOpen;
    resolveOpen = null;
    open.set(null);
    resolve?.(value);
  };
  return {
    current: { get: open.get, subscribe: open.subscribe },
    post(question) {
      answer('cancel');
      return new Promise<FloorAnswer>((resolve) => {
        resolveOpen = resolve;
        open.set(question);
      });
    },
    answer,
  };
}
