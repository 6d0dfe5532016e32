/** Which family models the current endpoint offers, for panels that show only when there is one. */
import { modelOf, useEndpoint } from '@/sessions';
import type { SemanticFactoryName } from '@/models';

export function useHasModel(factory: SemanticFactoryName): boolean {
  return modelOf(useEndpoint(), factory) !== null;
}
