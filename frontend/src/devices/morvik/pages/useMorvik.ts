/** Re-renders a page when the engine's state changes and hands it the controller. */
import { useEffect, useReducer } from 'react';
import type { MorvikController } from '../engine/controller';
import type { MorvikDSP } from '../engine/morvikDsp';

export function useMorvikController(engine: MorvikDSP): MorvikController | null {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const offs = (['connected', 'disconnected', 'stateLoaded'] as const).map((e) => engine.on(e, bump));
    return () => offs.forEach((off) => off());
  }, [engine]);
  return engine.getController();
}
