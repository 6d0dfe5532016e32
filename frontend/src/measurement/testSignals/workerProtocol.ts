/** Messages between the page and the test-signal worker. */
export type WorkerRequest = { type: 'open'; id: string; format: string } | { type: 'next' };

export type WorkerReply =
  | { type: 'opened'; fileName: string; frames: number }
  | { type: 'piece'; bytes: Uint8Array; progress: number }
  | { type: 'end' }
  | { type: 'error'; message: string };
