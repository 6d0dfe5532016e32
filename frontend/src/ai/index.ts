/** The assistant chat: providers, chat store and panel. */
export { AiAssistantPanel } from './AiAssistantPanel';
export { aiChatStore, useAiChatStore } from './chatStore';
export { AI_PROVIDERS, AI_SYSTEM_PROMPT, findProvider } from './providers';
export type { AiChatMessage, AiProvider, AiProviderEvent, AiToolCall } from './types';
