/** The assistant's chats, messages and the common event stream of its providers. */

export interface AiToolCall {
  id: string;
  name: string;
  input: unknown;
  status: 'running' | 'done' | 'error';
  result?: string;
  isError?: boolean;
}

export interface AiChatMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  ts: number;
  /** True while the answer is being written. */
  streaming?: boolean;
  /** Assistant only. */
  toolCalls?: AiToolCall[];
  /** True when the turn failed. */
  error?: boolean;
}

/** One event of a provider's turn; "done" is always the last. */
export type AiProviderEvent =
  | { type: 'session'; sessionId: string }
  | { type: 'assistant_text'; text: string }
  | { type: 'tool_use'; id: string; name: string; input: unknown }
  | { type: 'tool_result'; id: string; result: string; isError: boolean }
  | { type: 'error'; message: string }
  | { type: 'done'; ok: boolean };

export type AiEventHandler = (event: AiProviderEvent) => void;

/** What a provider's `send` gets for one turn. */
export interface AiTurnRequest {
  userText: string;
  systemPrompt: string;
  /** The chat's messages, the new user message included. */
  history: AiChatMessage[];
  resumeSessionId?: string;
  model?: string;
  apiKey?: string;
  signal: AbortSignal;
  onEvent: AiEventHandler;
}

export interface AiProvider {
  id: string;
  label: string;
  authMode: 'subscription' | 'apiKey';
  comingSoon?: boolean;
  isAvailable(): Promise<boolean>;
  send(request: AiTurnRequest): Promise<void>;
}
