/**
 * Keeping the workspace between application starts: in the web view's
 * IndexedDB (which the desktop shell keeps on disk), else in local storage.
 */
import { isObject } from './json';
import type { RtaWorkspace, WorkspacePersistence } from './workspace';
import { makeError } from '@/i18n/errors';

export const WORKSPACE_DB = 'zuno-measurement-workspace';
export const WORKSPACE_STORE = 'workspace';
export const WORKSPACE_KEY = 'current';
export const WORKSPACE_STORAGE_KEY = 'zuno.rta.workspace';

/** A failure of the page's own store, with the browser's words for the log. */
const storeError = (message: string) => makeError('app.measurement.errors.workspaceStore', {}, { message });

const request = <T>(req: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? storeError('IndexedDB request failed'));
  });

function openDb(factory: IDBFactory, name: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = factory.open(name, 1);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(WORKSPACE_STORE)) req.result.createObjectStore(WORKSPACE_STORE);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? storeError('IndexedDB could not be opened'));
    req.onblocked = () =>
      reject(
        makeError('app.measurement.errors.workspaceBlocked', {}, { message: 'IndexedDB is blocked by another window' }),
      );
  });
}

/** The workspace in IndexedDB, one record under a fixed key. */
export function indexedDbWorkspacePersistence(
  factory: IDBFactory = indexedDB,
  name = WORKSPACE_DB,
): WorkspacePersistence & { close(): void } {
  let db: Promise<IDBDatabase> | null = null;
  const database = () => (db ??= openDb(factory, name));
  return {
    async load() {
      const tx = (await database()).transaction(WORKSPACE_STORE, 'readonly');
      const value: unknown = await request(tx.objectStore(WORKSPACE_STORE).get(WORKSPACE_KEY));
      if (!isObject(value) || !isObject(value.workspace)) return null;
      return { sessionId: typeof value.sessionId === 'string' ? value.sessionId : null, workspace: value.workspace };
    },
    async save(state: { sessionId: string | null; workspace: RtaWorkspace }) {
      const tx = (await database()).transaction(WORKSPACE_STORE, 'readwrite');
      // a structured-clone-safe copy: records are plain JSON
      tx.objectStore(WORKSPACE_STORE).put(JSON.parse(JSON.stringify(state)), WORKSPACE_KEY);
      await new Promise<void>((resolve, reject) => {
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error ?? storeError('IndexedDB write failed'));
        tx.onabort = () => reject(tx.error ?? storeError('IndexedDB write aborted'));
      });
    },
    close() {
      void db?.then((d) => d.close());
      db = null;
    },
  };
}

/** The workspace as JSON text in local storage (for pages without IndexedDB). */
export function localStorageWorkspacePersistence(
  storage: Pick<Storage, 'getItem' | 'setItem'> = localStorage,
): WorkspacePersistence {
  return {
    async load() {
      try {
        const value: unknown = JSON.parse(storage.getItem(WORKSPACE_STORAGE_KEY) ?? 'null');
        if (!isObject(value) || !isObject(value.workspace)) return null;
        return { sessionId: typeof value.sessionId === 'string' ? value.sessionId : null, workspace: value.workspace };
      } catch {
        return null;
      }
    },
    async save(state) {
      storage.setItem(WORKSPACE_STORAGE_KEY, JSON.stringify(state));
    },
  };
}

/** IndexedDB when the page has it, else local storage. */
export function defaultWorkspacePersistence(): WorkspacePersistence | null {
  if (typeof indexedDB !== 'undefined') return indexedDbWorkspacePersistence();
  if (typeof localStorage !== 'undefined') return localStorageWorkspacePersistence();
  return null;
}
