/**
 * Steps every device tool shares: schemas, channel index checks, confirmed
 * writes (the device's answer, a strict flush, then a read from the device)
 * and the measurement-lease refusal.
 */
import { currentMeasurementOwner } from '@/measurement';
import { throwIfAborted, untilAborted } from '@/mcp/callControl';
import type { McpInputSchema, McpToolArgs, McpToolContext, McpToolDefinition } from '@/mcp/types';
import { requiredNumber } from '@/mcp/validators';
import { toolDsp, type ToolController, type ToolDsp } from './qzEngine';

/** How long a tool waits for the engine to send and confirm what it queued. */
export const FLUSH_TIMEOUT_MS = 15_000;

export function objectSchema(properties: Record<string, unknown>, required: string[] = []): McpInputSchema {
  const schema: McpInputSchema = { type: 'object', properties, additionalProperties: false };
  if (required.length > 0) schema.required = required;
  return schema;
}

export const integer = (description: string, extra: Record<string, unknown> = {}) => ({
  type: 'integer',
  description,
  ...extra,
});
export const number = (description: string, extra: Record<string, unknown> = {}) => ({
  type: 'number',
  description,
  ...extra,
});
export const boolean = (description: string) => ({ type: 'boolean', description });
export const text = (description: string, extra: Record<string, unknown> = {}) => ({
  type: 'string',
  description,
  ...extra,
});
export const choice = (values: readonly string[], description: string, extra: Record<string, unknown> = {}) => ({
  type: 'string',
  enum: [...values],
  description,
  ...extra,
});

/** A device tool: its handler gets the context's engine as the tools drive it. */
export function deviceTool(
  definition: Omit<McpToolDefinition, 'handler'> & {
    run(args: McpToolArgs, dsp: ToolDsp, context: McpToolContext): unknown;
  },
): McpToolDefinition {
  const { run, ...rest } = definition;
  return { ...rest, handler: (args, context) => run(args, toolDsp(context.dsp), context) };
}

function checkIndex(kind: 'output' | 'input', index: number, count: number): number {
  if (index < 0 || index >= count) {
    throw new Error(`${kind} channel ${index} out of range (0..${count - 1})`);
  }
  return index;
}

/** An output index of the engine: an integer from 0 to the output count − 1. */
export function outputIndex(dsp: ToolDsp, args: McpToolArgs, key = 'channel'): number {
  const index = requiredNumber(args, key, { integer: true });
  return checkIndex('output', index, dsp.getState().outputChannels.length);
}

/** An input index of the engine: an integer from 0 to the input count − 1. */
export function inputIndex(dsp: ToolDsp, args: McpToolArgs, key = 'channel'): number {
  const index = requiredNumber(args, key, { integer: true });
  return checkIndex('input', index, dsp.getState().inputChannels.length);
}

/** Refuses while a measurement holds the measurement resources. */
export function refuseDuringMeasurement(action: string): void {
  const owner = currentMeasurementOwner();
  if (owner !== null) throw new Error(`cannot ${action} while measurement ${owner} is active`);
}

/**
 * Runs a write and succeeds only when the amplifier confirmed it: the write's
 * own outcome (a refusal rejects it) and a strict flush that fails when any
 * command failed meanwhile.
 */
export async function confirmedWrite(dsp: ToolDsp, signal: AbortSignal, write: () => Promise<unknown>): Promise<void> {
  throwIfAborted(signal);
  const checkpoint = dsp.captureFailureCheckpoint();
  await untilAborted(Promise.resolve().then(write), signal);
  await untilAborted(dsp.flushStrict(checkpoint, FLUSH_TIMEOUT_MS), signal);
}

/** Reads from the amplifier through the engine's queue (after everything queued before). */
export function readDevice<T>(
  dsp: ToolDsp,
  signal: AbortSignal,
  what: string,
  read: (c: ToolController, slot: number) => Promise<T>,
): Promise<T> {
  throwIfAborted(signal);
  if (!dsp.getController()) throw new Error('no controller attached');
  const slot = dsp.getState().selectedPreset;
  return untilAborted(
    dsp.runCommandAsync(`mcp:read ${what}`, (c) => read(c, slot), true),
    signal,
  );
}

/** A value the amplifier sent back, or a clear error when the answer is short. */
export function entry<T>(values: readonly T[], index: number, what: string): T {
  const value = values[index];
  if (value === undefined) throw new Error(`the amplifier's ${what} read has no entry ${index}`);
  return value;
}

/** Level in dB of an attenuation step (0.5 dB steps, 120 = 0 dB). */
export const stepToDb = (step: number): number => (step - 120) / 2;

/** Bridge mode of a bridge code. */
export const bridgeModeOfCode = (code: number): string => (code === 1 ? 'First' : code === 2 ? 'Second' : 'None');

/** Speaker groups as the engine numbers them. */
export const SPEAKER_GROUPS = [
  'FL',
  'FR',
  'RL',
  'RR',
  'RURERI',
  'SUB_FRONT',
  'SUB_REAR',
  'SUB_MONO',
  'FRONT',
  'REAR',
  'SUB',
] as const;
export const SUB_GROUP = SPEAKER_GROUPS.indexOf('SUB');
