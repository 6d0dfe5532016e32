/**
 * The records of the assistant tool layer: tool definitions, the context a
 * tool runs with, and the call event the host sends to the tool window.
 */
import type { DeviceFamily } from '@/catalog';
import type { MeasurementTarget } from './measurementTarget';

/** What the registry itself needs of the QZ engine; the engine offers much more to the tools. */
export interface McpQzEngine {
  /** True once a protocol exists or the engine was ever connected. */
  isHardwareConnected(): boolean;
  /** The device controller, or null without a connection. */
  getController(): McpDspController | null;
}

export interface McpDspController {
  setSystemMute(on: boolean): Promise<unknown> | unknown;
  /** Raw value; dB = (raw − 120) / 2. */
  getMasterVolume(): Promise<number> | number;
}

/** An addressable engine of an open session (or the placeholder when none is focused). */
export interface McpSessionEndpoint {
  endpointId: string;
  sessionId: string;
  family: DeviceFamily;
  role: 'device' | 'master' | 'slave';
  displayName: string;
  connected: boolean;
  hydrated: boolean;
  engine: unknown;
}

export interface McpToolContext {
  /** The focused QZ engine, else the master engine (present, unconnected, even with no device). */
  dsp: McpQzEngine;
  target: MeasurementTarget;
  /**
   * Aborted when the assistant cancels the call, the host gave up on it, or
   * the call ran past its time limit; long work stops promptly.
   */
  signal: AbortSignal;
}

export type McpToolArgs = Record<string, unknown>;

export interface McpInputSchema {
  type: 'object';
  properties: Record<string, unknown>;
  required?: string[];
  additionalProperties: false;
  [key: string]: unknown;
}

export interface McpToolDefinition {
  /** "measurable": works on any measurement target; absent: for QZ amplifiers. */
  family?: 'measurable';
  name: string;
  description: string;
  /** false: callable with no device; absent or true: needs a connected device. */
  requiresConnection?: boolean;
  /** Overwrites stored device state; metadata only. */
  destructive?: boolean;
  inputSchema: McpInputSchema;
  /** Fails by throwing an error whose message the assistant sees. */
  handler(args: McpToolArgs, context: McpToolContext): unknown;
}

/** A tool as the host lists it. */
export interface McpToolListing {
  name: string;
  description: string;
  inputSchema: McpInputSchema;
}

/** Payload of the host's "mcp:call" event. */
export interface McpCallEvent {
  id: string;
  tool: string;
  args?: McpToolArgs | null;
}
