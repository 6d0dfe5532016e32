/**
 * A compact page that only some families have: the route loads the current
 * family's page from its plugin; a family without one goes back home.
 */
import { lazy, Suspense, useMemo, type ComponentType } from 'react';
import { Navigate } from 'react-router-dom';
import { useEndpoint, findFamilyPlugin, type FamilyCompactSection } from '@/sessions';

export type FamilyPageName = keyof NonNullable<FamilyCompactSection['pages']>;

export function familyPage(name: FamilyPageName): ComponentType {
  return function FamilyPageRoute() {
    const endpoint = useEndpoint();
    const load = findFamilyPlugin(endpoint.family)?.compact?.pages?.[name];
    const Page = useMemo(() => (load ? lazy(load) : null), [load]);
    if (!Page) return <Navigate to="/home" replace />;
    return (
      <Suspense fallback={null}>
        <Page />
      </Suspense>
    );
  };
}
