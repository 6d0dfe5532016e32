/**
 * Encodes one test-signal file off the page's thread. The page asks for each
 * piece in turn ("next"), so at most one piece is on its way at a time.
 */
import type { TestSignalFormat } from './catalogue';
import { openPieceSession, type PieceSession } from './pieces';
import type { WorkerReply, WorkerRequest } from './workerProtocol';

let session: PieceSession | null = null;

const post = (reply: WorkerReply, transfer: Transferable[] = []) =>
  (self as unknown as { postMessage(m: unknown, t: Transferable[]): void }).postMessage(reply, transfer);

self.onmessage = async (event: MessageEvent<WorkerRequest>) => {
  const request = event.data;
  try {
    if (request.type === 'open') {
      session = openPieceSession(request.id, request.format as TestSignalFormat);
      post({ type: 'opened', fileName: session.fileName, frames: session.frames });
      return;
    }
    // eslint-disable-next-line zuno/no-literal-text -- a fault of the export: it opens the file before it asks for pieces
    if (!session) throw new Error('No file is open');
    const piece = await session.next();
    if (!piece) {
      session = null;
      post({ type: 'end' });
      return;
    }
    post({ type: 'piece', bytes: piece.bytes, progress: piece.progress }, [piece.bytes.buffer]);
  } catch (error) {
    session = null;
    post({ type: 'error', message: error instanceof Error ? error.message : String(error) });
  }
};
