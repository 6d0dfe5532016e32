/** The family plugin of a compact family slug. */
import { useSyncExternalStore } from 'react';
import {
  getFamilyPlugins,
  type FamilyPlugin,
  connectedEndpoints,
  getActiveEndpoint,
  sessionsVersion,
  subscribeSessions,
} from '@/sessions';

export const pluginOfSlug = (slug: string | null): FamilyPlugin | undefined =>
  slug ? getFamilyPlugins().find((p) => p.descriptor.slug === slug) : undefined;

/** Re-renders on every change of the session registry. */
export function useSessions(): number {
  return useSyncExternalStore(subscribeSessions, sessionsVersion, sessionsVersion);
}

/** The key the route table is mounted under: the endpoint id of an active chained slave, else "root". */
export function useRouteKey(): string {
  useSessions();
  const endpoint = getActiveEndpoint();
  return endpoint && endpoint.role === 'slave' ? endpoint.endpointId : 'root';
}

export function useConnectedEndpoints() {
  useSessions();
  return connectedEndpoints();
}
