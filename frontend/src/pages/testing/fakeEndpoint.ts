/**
 * Test support: an endpoint of a made-up family whose models are scripted
 * fakes, active in the session registry so that pages find them.
 */
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import type { SemanticModels } from '@/models';
import {
  registerFamilyPlugin,
  unregisterFamilyPlugin,
  addEndpoint,
  openSession,
  resetSessionsForTests,
  setActiveEndpoint,
} from '@/sessions';

/** A minimal engine: named events with listeners. */
export class FakeEngine {
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>();
  on(event: string, handler: (payload: unknown) => void): () => void {
    const set = this.handlers.get(event) ?? new Set();
    set.add(handler);
    this.handlers.set(event, set);
    return () => set.delete(handler);
  }
  emit(event: string, payload?: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) h(payload);
  }
}

/** Listeners keyed by text, for scripted models. */
export class Listeners {
  private readonly byKey = new Map<string, Set<() => void>>();
  add(key: string, listener: () => void): () => void {
    const set = this.byKey.get(key) ?? new Set();
    set.add(listener);
    this.byKey.set(key, set);
    return () => set.delete(listener);
  }
  notify(key: string): void {
    for (const l of [...(this.byKey.get(key) ?? [])]) l();
    for (const l of [...(this.byKey.get('*') ?? [])]) l();
  }
}

export const FAKE_FAMILY = DeviceFamily.Quella;

/** Opens a session of the fake family with one endpoint over the given models; returns its engine. */
export function openFakeEndpoint(models: Partial<SemanticModels>, sessionId = 'fake-session'): FakeEngine {
  const engine = new FakeEngine();
  const semantics = Object.fromEntries(Object.entries(models).map(([name, model]) => [name, () => model]));
  registerFamilyPlugin({
    key: FAKE_FAMILY,
    descriptor: getFamilyDescriptor(FAKE_FAMILY),
    engine: { current: () => engine, connectionEvents: ['connected'], capabilityEvents: ['capabilities'], semantics },
    connection: { createController: () => null },
  });
  openSession({ sessionId, family: FAKE_FAMILY, transport: 'demo', handle: 'demo:fake', status: 'connected' });
  const endpoint = addEndpoint(sessionId, {
    role: 'device',
    connected: true,
    hydrated: true,
    engine,
    displayName: 'Fake',
  });
  setActiveEndpoint(endpoint?.endpointId ?? null);
  return engine;
}

export function closeFakeEndpoint(): void {
  resetSessionsForTests();
  unregisterFamilyPlugin(FAKE_FAMILY);
}
