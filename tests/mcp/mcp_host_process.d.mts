// Types of mcp_host_process.mjs for the front end's tests.

export interface HostCallEvent {
  event: 'mcp:call';
  window: string;
  payload: { id: string; tool: string; args: Record<string, unknown> };
}

export interface ToolRecord {
  name: string;
  description: string;
  inputSchema: unknown;
}

export declare function hostBinary(): string;

export declare function loadSdk(): Promise<{
  Client: unknown;
  StreamableHTTPClientTransport: unknown;
  McpError: unknown;
  types: unknown;
}>;

export declare class TestHost {
  static start(args?: string[]): Promise<TestHost>;
  readonly first: { event: string; port?: number; url?: string; message?: string };
  readonly url: string;
  readonly port: number;
  readonly log: string[];
  readonly exited: Promise<number | null>;
  op(request: Record<string, unknown>): Promise<Record<string, unknown>>;
  register(window: string, tools: unknown[]): Promise<Record<string, unknown>>;
  destroy(window: string): Promise<Record<string, unknown>>;
  onCall(listener: (event: HostCallEvent) => void): () => void;
  invoke(window: string, command: string, args?: Record<string, unknown>): Promise<unknown>;
  calls(): Promise<Array<{ window: string; call: { id: string; tool: string; args: unknown } }>>;
  stop(): Promise<void>;
}

export declare function tool(name: string, inputSchema?: unknown): ToolRecord;

export declare function rawRequest(
  port: number,
  request?: { method?: string; headers?: Record<string, string>; body?: unknown },
): Promise<{ status: number; headers: Record<string, string | string[] | undefined>; body: string }>;

export declare const INSTRUCTIONS: string;
