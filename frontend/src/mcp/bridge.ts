/**
 * The window's side of the tool host: it registers the tool list with the
 * host (which makes this window the newest tool host) and answers the host's
 * "mcp:call" events. The window registers the list it was built with
 * (`toolListing.json`, kept equal to the tool tables by its test); the tool
 * tables and what they run load with the first call, so a window that is
 * never asked (the launcher) never loads them.
 */
import { requireHostBridge } from '@/platform/host/current';
import type { HostBridge, UnlistenFn } from '@/platform/host/types';
import type { McpCallEvent, McpToolArgs, McpToolListing } from './types';
import toolListing from './toolListing.json';
import { invokeHost } from '@/platform';

export const MCP_CALL_EVENT = 'mcp:call';
/**
 * The host's word that a call was cancelled by the assistant or abandoned
 * (payload {id}); the call's tool stops and the call ends with an error.
 */
export const MCP_CANCEL_EVENT = 'mcp:cancel';

export interface McpBridgeDeps {
  /** The host bridge; looked up when the bridge starts. */
  host(): HostBridge;
  listTools(): McpToolListing[];
  callTool(name: string, args: McpToolArgs, signal?: AbortSignal): Promise<unknown>;
}

export interface McpBridge {
  /** Registers the tools, and subscribes once until dispose. Failures are only logged. */
  init(): Promise<void>;
  /** Ends the subscription; a later init subscribes again. */
  dispose(): void;
  isSubscribed(): boolean;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The calls of this window still running, by id, so that a cancel reaches them. */
export class RunningCalls {
  private readonly calls = new Map<string, AbortController>();

  start(id: string): AbortSignal {
    const controller = new AbortController();
    this.calls.set(id, controller);
    return controller.signal;
  }

  end(id: string): void {
    this.calls.delete(id);
  }

  cancel(id: string): boolean {
    const controller = this.calls.get(id);
    if (!controller) return false;
    this.calls.delete(id);
    controller.abort();
    return true;
  }

  size(): number {
    return this.calls.size;
  }
}

/** Answers one call through mcp_tool_result. Calls are not serialised. */
export async function answerMcpCall(
  host: HostBridge,
  event: McpCallEvent,
  callTool: McpBridgeDeps['callTool'],
  running: RunningCalls = new RunningCalls(),
): Promise<void> {
  const { id, tool } = event;
  const fail = (error: unknown) =>
    invokeHost(host, 'mcp_tool_result', { id, ok: false, error: messageOf(error) }).catch(() => {
      // A refused failure answer has nowhere left to go.
    });
  let result: string;
  const signal = running.start(id);
  try {
    const value = await callTool(tool, event.args ?? {}, signal);
    result = JSON.stringify(value ?? null) ?? 'null';
  } catch (error) {
    await fail(error);
    return;
  } finally {
    running.end(id);
  }
  try {
    await invokeHost(host, 'mcp_tool_result', { id, ok: true, result });
  } catch (refusal) {
    await fail(refusal);
  }
}

export function createMcpBridge(deps: McpBridgeDeps): McpBridge {
  // A dispose cancels starts still under way (their registration stands),
  // and ends a subscription still being made as soon as it exists.
  let generation = 0;
  let subscription: { unlisten: UnlistenFn | null; ended: boolean } | null = null;
  const running = new RunningCalls();

  return {
    async init() {
      const started = generation;
      try {
        const host = deps.host();
        await invokeHost(host, 'mcp_register_tools', { tools: deps.listTools() });
        if (subscription || started !== generation) return;
        const current: { unlisten: UnlistenFn | null; ended: boolean } = { unlisten: null, ended: false };
        subscription = current;
        try {
          const unlistenCalls = await host.listen<McpCallEvent>(MCP_CALL_EVENT, ({ payload }) => {
            void answerMcpCall(host, payload, deps.callTool, running);
          });
          let unlistenCancels: UnlistenFn = () => undefined;
          try {
            unlistenCancels = await host.listen<{ id?: unknown }>(MCP_CANCEL_EVENT, ({ payload }) => {
              if (typeof payload?.id === 'string') running.cancel(payload.id);
            });
          } catch (error) {
            unlistenCalls();
            throw error;
          }
          const unlisten = () => {
            unlistenCalls();
            unlistenCancels();
          };
          if (current.ended) unlisten();
          else current.unlisten = unlisten;
        } catch (error) {
          if (subscription === current) subscription = null;
          throw error;
        }
      } catch (error) {
        console.error('MCP bridge init failed:', error);
      }
    },
    dispose() {
      generation += 1;
      const current = subscription;
      subscription = null;
      if (!current) return;
      current.ended = true;
      current.unlisten?.();
    },
    isSubscribed: () => subscription !== null,
  };
}

/** The tool list as the host shows it, without loading the tool tables. */
export function builtToolListing(): McpToolListing[] {
  return toolListing as McpToolListing[];
}

/** Made ready before a tool runs: what the tools need of the window (its measurement wiring). */
let prepareCall: () => Promise<void> = () => Promise.resolve();

/** Calls a tool of the tool tables, loading them (and readying the window) with the first call. */
export async function callToolOnDemand(name: string, args: McpToolArgs, signal?: AbortSignal): Promise<unknown> {
  const [{ callMcpTool }] = await Promise.all([import('./dispatch'), prepareCall()]);
  return callMcpTool(name, args, signal);
}

const windowBridge = createMcpBridge({
  host: requireHostBridge,
  listTools: builtToolListing,
  callTool: callToolOnDemand,
});

/**
 * Run by the application root when it mounts; `prepare` readies what the
 * tools need of the window before each call (settled at once after the first).
 */
export function initMcpBridge(prepare?: () => Promise<void>): Promise<void> {
  if (prepare) prepareCall = prepare;
  return windowBridge.init();
}

/** Run by the application root when it unmounts; the window stays tool host until it is destroyed. */
export function disposeMcpBridge(): void {
  windowBridge.dispose();
}

let holders = 0;

/**
 * Starts the window's tool bridge for one holder (a mount of the
 * application root) and resolves with that holder's release: the
 * subscription lasts until the last holder has let go, so a root that
 * remounts while its first start is still under way keeps it.
 */
export async function holdMcpBridge(prepare?: () => Promise<void>): Promise<() => void> {
  holders += 1;
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    holders -= 1;
    if (holders === 0) windowBridge.dispose();
  };
  await initMcpBridge(prepare);
  return release;
}
