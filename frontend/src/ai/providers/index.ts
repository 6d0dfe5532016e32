/** The assistant's back ends, in picker order. */
import type { AiProvider } from '../types';
import { claudeCodeProvider, codexProvider } from './cliProviders';
import { anthropicProvider, openRouterProvider } from './httpProviders';

export const AI_PROVIDERS: readonly AiProvider[] = [
  claudeCodeProvider,
  codexProvider,
  anthropicProvider,
  openRouterProvider,
];

export function findProvider(id: string, providers: readonly AiProvider[] = AI_PROVIDERS): AiProvider | undefined {
  return providers.find((p) => p.id === id);
}

export { AI_SYSTEM_PROMPT } from './systemPrompt';
export { parseClaudeStreamLine, parseCodexEventLine } from './cliProviders';
export { createSseLineReader, httpErrorMessage, runLocalTool, streamHttp, toolResultText } from './streaming';
export { runAnthropicToolLoop, runOpenRouterToolLoop } from './httpProviders';
