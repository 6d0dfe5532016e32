/**
 * The page's side of the solver worker: one module worker for the page's
 * life, found by a handshake, with tasks matched to answers by id, progress
 * passed on and abort honoured at once. When the web view cannot start a
 * worker, or the worker dies, tasks run on the page instead ("sync"), one
 * event-loop turn after they were asked for so that a spinner can paint.
 */
import {
  isSolverTask,
  PING,
  runTask,
  SOLVER_MESSAGES,
  solverError,
  type SolverProgress,
  type SolverRequest,
  type SolverResponse,
} from './solverProtocol';
import type { SolverTaskName } from './solverTasks';

/** What the client needs of a worker (a DOM Worker fits). */
export interface SolverWorkerHandle {
  postMessage(message: SolverRequest): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: { message?: string }) => void) | null;
}

export interface SolverClientOptions {
  /** Starts the worker; null when the web view offers none. */
  createWorker?: () => SolverWorkerHandle | null;
  logger?: { warn(message: string): void };
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  handshakeTimeoutMs?: number;
  maxHandshakeAttempts?: number;
}

export interface RunOptions {
  signal?: AbortSignal;
  onProgress?: (progress: SolverProgress) => void;
}

export type SolverMode = 'worker' | 'sync';

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  onProgress?: (progress: SolverProgress) => void;
}

export const HANDSHAKE_TIMEOUT_MS = 15000;
export const MAX_HANDSHAKE_ATTEMPTS = 3;

/** The solver worker asset, bundled by Vite as its own module worker. */
export function startSolverWorker(): SolverWorkerHandle | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./solver.worker.ts', import.meta.url), {
    type: 'module',
    name: 'solver',
  }) as unknown as SolverWorkerHandle;
}

const aborted = () => solverError('aborted', SOLVER_MESSAGES.aborted);

function rebuiltError(e: unknown): Error {
  const o = typeof e === 'object' && e !== null ? (e as { message?: unknown; name?: unknown; code?: unknown }) : {};
  const err = new Error(typeof o.message === 'string' && o.message ? o.message : SOLVER_MESSAGES.failed) as Error & {
    code?: unknown;
  };
  if (typeof o.name === 'string') err.name = o.name;
  if (o.code !== undefined) err.code = o.code;
  return err;
}

export class SolverWorkerClient {
  private mode: SolverMode | null = null;
  private worker: SolverWorkerHandle | null = null;
  private handshake: Promise<SolverMode> | null = null;
  private attempts = 0;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly createWorker: () => SolverWorkerHandle | null;
  private readonly logger: { warn(message: string): void };
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;
  private readonly timeoutMs: number;
  private readonly maxAttempts: number;

  constructor(options: SolverClientOptions = {}) {
    this.createWorker = options.createWorker ?? startSolverWorker;
    this.logger = options.logger ?? console;
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
    this.timeoutMs = options.handshakeTimeoutMs ?? HANDSHAKE_TIMEOUT_MS;
    this.maxAttempts = options.maxHandshakeAttempts ?? MAX_HANDSHAKE_ATTEMPTS;
  }

  /** Where tasks run now (null before the first handshake ends). */
  get currentMode(): SolverMode | null {
    return this.mode;
  }

  /** Runs a task in the worker, or on the page in sync mode. */
  async runSolverTask(name: SolverTaskName | string, args: readonly unknown[], options: RunOptions = {}) {
    if (!isSolverTask(name)) throw solverError('unknown', SOLVER_MESSAGES.unknown(String(name)), { name });
    const { signal, onProgress } = options;
    if (signal?.aborted) throw aborted();
    const mode = await this.ensureMode();
    if (signal?.aborted) throw aborted();
    if (mode === 'worker' && this.worker) return this.post(this.worker, name, args, { signal, onProgress });
    return this.runOnPage(name, args, { signal, onProgress });
  }

  private async runOnPage(name: SolverTaskName, args: readonly unknown[], { signal, onProgress }: RunOptions) {
    await new Promise<void>((done) => this.setTimer(done, 0));
    if (signal?.aborted) throw aborted();
    return runTask(name, args, (p) => onProgress?.(p));
  }

  private post(worker: SolverWorkerHandle, name: SolverTaskName, args: readonly unknown[], options: RunOptions) {
    const id = this.nextId++;
    return new Promise<unknown>((resolve, reject) => {
      const { signal } = options;
      let onAbort: (() => void) | null = null;
      const settle = () => {
        if (onAbort) signal?.removeEventListener('abort', onAbort);
      };
      const entry: Pending = {
        resolve: (v) => {
          settle();
          resolve(v);
        },
        reject: (e) => {
          settle();
          reject(e);
        },
        onProgress: options.onProgress,
      };
      this.pending.set(id, entry);
      if (signal) {
        onAbort = () => {
          if (this.pending.get(id) === entry) this.pending.delete(id);
          entry.reject(aborted());
        };
        signal.addEventListener('abort', onAbort, { once: true });
      }
      try {
        worker.postMessage({ id, name, args: [...args] });
      } catch (e) {
        this.pending.delete(id);
        entry.reject(e);
      }
    });
  }

  /** The mode for the next task; concurrent first callers share one handshake. */
  private ensureMode(): Promise<SolverMode> {
    if (this.mode) return Promise.resolve(this.mode);
    this.handshake ??= this.startHandshake().then(
      () => {
        this.mode = 'worker';
        return 'worker' as const;
      },
      (e: unknown) => {
        this.worker?.terminate();
        this.worker = null;
        this.handshake = null;
        this.attempts += 1;
        const message = e instanceof Error ? e.message : String(e);
        if (!/timeout/i.test(message) || this.attempts >= this.maxAttempts) {
          this.logger.warn('[solver] worker unavailable, sync fallback');
          this.mode = 'sync';
        } else {
          this.logger.warn(`[solver] worker handshake timed out (attempt ${this.attempts}), sync for this task`);
        }
        return 'sync' as const;
      },
    );
    return this.handshake;
  }

  private startHandshake(): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      let worker: SolverWorkerHandle | null;
      try {
        worker = this.createWorker();
      } catch (e) {
        reject(e instanceof Error ? e : new Error(String(e)));
        return;
      }
      if (!worker) {
        reject(new Error(SOLVER_MESSAGES.unavailable));
        return;
      }
      this.worker = worker;
      let done = false;
      const timer = this.setTimer(() => {
        if (done) return;
        done = true;
        reject(new Error(SOLVER_MESSAGES.pingTimeout));
      }, this.timeoutMs);
      worker.onmessage = (event) => {
        const data = event.data as Partial<SolverResponse> | null;
        if (!done && data && data.id === 0) {
          done = true;
          this.clearTimer(timer);
          resolve();
          return;
        }
        this.onMessage(data);
      };
      worker.onerror = (event) => {
        const error = new Error(event?.message || SOLVER_MESSAGES.workerError);
        if (!done) {
          done = true;
          this.clearTimer(timer);
          reject(error);
        } else if (this.worker === worker) {
          this.logger.warn('[solver] worker died, sync fallback');
          this.mode = 'sync';
          worker.terminate();
          this.worker = null;
          this.handshake = null;
        }
        for (const p of this.pending.values()) p.reject(error);
        this.pending.clear();
      };
      worker.postMessage({ id: 0, name: PING });
    });
  }

  private onMessage(data: Partial<SolverResponse> | null): void {
    if (!data || typeof data.id !== 'number') return;
    const entry = this.pending.get(data.id);
    if (!entry) return;
    if ('progress' in data) {
      entry.onProgress?.(data.progress as SolverProgress);
      return;
    }
    this.pending.delete(data.id);
    if ('ok' in data && data.ok) entry.resolve((data as { result: unknown }).result);
    else entry.reject(rebuiltError((data as { error?: unknown }).error));
  }
}

let shared: SolverWorkerClient | null = null;

/**
 * Makes `client` the page's one client (start-up wiring; the worker itself
 * starts with the first task). Returns the uninstall.
 */
export function installSolverWorkerClient(client: SolverWorkerClient = new SolverWorkerClient()): () => void {
  shared = client;
  return () => {
    if (shared === client) shared = null;
  };
}

/** The page's one client. */
export function solverWorkerClient(): SolverWorkerClient {
  shared ??= new SolverWorkerClient();
  return shared;
}

/** Runs a solver task through the page's client. */
export function runSolverTask(name: SolverTaskName, args: readonly unknown[], options: RunOptions = {}) {
  return solverWorkerClient().runSolverTask(name, args, options);
}
