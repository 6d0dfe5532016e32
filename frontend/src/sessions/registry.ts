/**
 * Which device sessions the window has open, which addressable engines
 * ("endpoints") they expose, and which endpoint is active.
 */
import { DeviceFamily } from '@/catalog';
import { attachEndpointHistory, clearEndpointHistory, detachEndpointHistory } from './eqHistory/store';
import {
  fallbackPagesFamily,
  findFamilyPlugin,
  getFamilyLights,
  type FamilyEngine,
  type FamilyLightPlugin,
} from './familyPlugins';

export type SessionStatus = 'connecting' | 'connected';
export type EndpointRole = 'device' | 'master' | 'slave';

export interface SessionEndpoint {
  endpointId: string;
  sessionId: string;
  family: DeviceFamily;
  role: EndpointRole;
  nodeId: number;
  slaveIndex: number;
  displayName: string;
  connected: boolean;
  hydrated: boolean;
  /** Null only on the placeholder endpoint before any family is registered. */
  engine: FamilyEngine | null;
}

interface SessionRecordInternal {
  sessionId: string;
  family: DeviceFamily;
  transport: string;
  handle: string;
  status: SessionStatus;
  endpoints: Map<string, SessionEndpoint>;
}

/** A session as given out: its endpoints as a list. */
export interface SessionRecord {
  sessionId: string;
  family: DeviceFamily;
  transport: string;
  handle: string;
  status: SessionStatus;
  endpoints: SessionEndpoint[];
}

export interface EndpointInput {
  role: EndpointRole;
  nodeId?: number;
  slaveIndex?: number;
  displayName?: string;
  connected?: boolean;
  hydrated?: boolean;
  engine: FamilyEngine | null;
}

const sessions = new Map<string, SessionRecordInternal>();
const subscribers = new Set<() => void>();
let activeEndpointId: string | null = null;
let version = 0;
let placeholder: SessionEndpoint | null = null;

export const PLACEHOLDER_ENDPOINT_ID = 'offline:device';

function changed(): void {
  version++;
  for (const fn of [...subscribers]) {
    try {
      fn();
    } catch (error) {
      console.warn('[session] subscriber failed:', error);
    }
  }
}

export function subscribeSessions(listener: () => void): () => void {
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}

/** Increments on every change of the registry (for external-store hooks). */
export function sessionsVersion(): number {
  return version;
}

export const sessionTransport = (handle: string, kind: string): string => (handle.startsWith('demo:') ? 'demo' : kind);

export function endpointIdFor(sessionId: string, role: EndpointRole, slaveIndex = 0): string {
  return role === 'slave' && slaveIndex > 0 ? `${sessionId}:slave-${slaveIndex}` : `${sessionId}:${role}`;
}

/** The node part of an endpoint id (":master", ":slave", ":slave-2", ":device"), or null. */
export function nodeSuffixOf(endpointId: string): string | null {
  return /:(master|device|slave(?:-\d+)?)$/.exec(endpointId)?.[0] ?? null;
}

/**
 * The endpoint another window meant by `endpointId`: the same id, else the
 * endpoint of the same node (a window with a lent link has a session id of
 * its own, so only the node part of the id carries over).
 */
export function endpointForNode(endpointId: string, endpoints: readonly SessionEndpoint[]): SessionEndpoint | null {
  const same = endpoints.find((e) => e.endpointId === endpointId);
  if (same) return same;
  const suffix = nodeSuffixOf(endpointId);
  return suffix ? (endpoints.find((e) => e.endpointId.endsWith(suffix)) ?? null) : null;
}

const snapshot = (r: SessionRecordInternal): SessionRecord => ({
  sessionId: r.sessionId,
  family: r.family,
  transport: r.transport,
  handle: r.handle,
  status: r.status,
  endpoints: [...r.endpoints.values()],
});

/** The family of the placeholder endpoint: the one whose pages open by default, else the first registered. */
const placeholderFamily = (): FamilyLightPlugin | null => fallbackPagesFamily() ?? getFamilyLights()[0] ?? null;

/** The endpoint shown while nothing is active; its engine is the shared engine of the placeholder family. */
export function placeholderEndpoint(): SessionEndpoint {
  if (!placeholder) {
    placeholder = {
      endpointId: PLACEHOLDER_ENDPOINT_ID,
      sessionId: 'offline',
      get family(): DeviceFamily {
        return placeholderFamily()?.key ?? DeviceFamily.Unknown;
      },
      role: 'device',
      nodeId: 1,
      slaveIndex: 0,
      displayName: 'Not connected',
      connected: false,
      hydrated: false,
      get engine(): FamilyEngine | null {
        const family = placeholderFamily();
        return (family && findFamilyPlugin(family.key)?.engine.current()) ?? null;
      },
    };
  }
  return placeholder;
}

function dropEndpoints(record: SessionRecordInternal): boolean {
  let hadActive = false;
  for (const id of record.endpoints.keys()) {
    detachEndpointHistory(id);
    if (id === activeEndpointId) hadActive = true;
  }
  record.endpoints.clear();
  return hadActive;
}

function chooseActive(): void {
  const all = listEndpoints();
  const pick = all.find((e) => e.connected && e.hydrated) ?? all.find((e) => e.connected) ?? all[0];
  activeEndpointId = pick?.endpointId ?? null;
}

export function openSession(input: {
  sessionId: string;
  family: DeviceFamily;
  transport: string;
  handle: string;
  status?: SessionStatus;
}): SessionRecord {
  const existing = sessions.get(input.sessionId);
  let rechoose = false;
  if (existing) rechoose = dropEndpoints(existing);
  const record: SessionRecordInternal = {
    sessionId: input.sessionId,
    family: input.family,
    transport: input.transport,
    handle: input.handle,
    status: input.status ?? 'connecting',
    endpoints: new Map(),
  };
  sessions.set(record.sessionId, record);
  clearEndpointHistory(PLACEHOLDER_ENDPOINT_ID);
  if (rechoose) chooseActive();
  changed();
  return snapshot(record);
}

export function setSessionStatus(sessionId: string, status: SessionStatus): void {
  const record = sessions.get(sessionId);
  if (!record || record.status === status) return;
  record.status = status;
  changed();
}

export function closeSession(sessionId: string): void {
  const record = sessions.get(sessionId);
  if (!record) return;
  const hadActive = dropEndpoints(record);
  sessions.delete(sessionId);
  clearEndpointHistory(PLACEHOLDER_ENDPOINT_ID);
  if (hadActive) chooseActive();
  changed();
}

export function addEndpoint(sessionId: string, input: EndpointInput): SessionEndpoint | null {
  const record = sessions.get(sessionId);
  if (!record) {
    console.warn(`[session] addEndpoint: no open session ${sessionId} for ${input.role}`);
    return null;
  }
  const slaveIndex = input.slaveIndex ?? 0;
  const endpoint: SessionEndpoint = {
    endpointId: endpointIdFor(sessionId, input.role, slaveIndex),
    sessionId,
    family: record.family,
    role: input.role,
    nodeId: input.nodeId ?? 1,
    slaveIndex,
    displayName: input.displayName ?? '',
    connected: input.connected ?? false,
    hydrated: input.hydrated ?? false,
    engine: input.engine,
  };
  if (record.endpoints.has(endpoint.endpointId)) detachEndpointHistory(endpoint.endpointId);
  record.endpoints.set(endpoint.endpointId, endpoint);
  attachEndpointHistory(endpoint.endpointId, endpoint.family, endpoint.engine);
  if (activeEndpointId === null || !getEndpoint(activeEndpointId)) activeEndpointId = endpoint.endpointId;
  changed();
  return endpoint;
}

export function updateEndpoint(
  endpointId: string,
  patch: Partial<Omit<SessionEndpoint, 'endpointId' | 'sessionId' | 'family'>>,
): void {
  const endpoint = getEndpoint(endpointId);
  if (!endpoint) return;
  const engineChanged = patch.engine !== undefined && patch.engine !== endpoint.engine;
  Object.assign(endpoint, patch);
  if (engineChanged) attachEndpointHistory(endpointId, endpoint.family, endpoint.engine);
  changed();
}

export function removeEndpoint(endpointId: string): void {
  for (const record of sessions.values()) {
    if (!record.endpoints.delete(endpointId)) continue;
    detachEndpointHistory(endpointId);
    if (activeEndpointId === endpointId) chooseActive();
    changed();
    return;
  }
}

export function getSession(sessionId: string): SessionRecord | null {
  const record = sessions.get(sessionId);
  return record ? snapshot(record) : null;
}

export function listEndpoints(): SessionEndpoint[] {
  return [...sessions.values()].flatMap((r) => [...r.endpoints.values()]);
}

export function connectedEndpoints(): SessionEndpoint[] {
  return listEndpoints().filter((e) => e.connected && e.hydrated);
}

export function getEndpoint(endpointId: string): SessionEndpoint | null {
  for (const record of sessions.values()) {
    const endpoint = record.endpoints.get(endpointId);
    if (endpoint) return endpoint;
  }
  return null;
}

export function setActiveEndpoint(endpointId: string | null): void {
  if (endpointId !== null && !getEndpoint(endpointId)) return;
  if (activeEndpointId === endpointId) return;
  activeEndpointId = endpointId;
  changed();
}

export function getActiveEndpointId(): string | null {
  return activeEndpointId;
}

export function getActiveEndpoint(): SessionEndpoint | null {
  if (activeEndpointId !== null) {
    const endpoint = getEndpoint(activeEndpointId);
    if (endpoint) return endpoint;
  }
  chooseActive();
  return activeEndpointId !== null ? getEndpoint(activeEndpointId) : null;
}

export function currentEndpoint(): SessionEndpoint {
  return getActiveEndpoint() ?? placeholderEndpoint();
}

/** The endpoint's engine when the endpoint has that family, else the family's single shared engine. */
export function engineOfEndpoint(endpoint: SessionEndpoint, family: DeviceFamily): FamilyEngine | null {
  if (endpoint.family === family && endpoint.engine) return endpoint.engine;
  return findFamilyPlugin(family)?.engine.current() ?? null;
}

/** Closes every session and forgets the active endpoint (tests). */
export function resetSessionsForTests(): void {
  for (const id of [...sessions.keys()]) closeSession(id);
  activeEndpointId = null;
  placeholder = null;
  changed();
}
