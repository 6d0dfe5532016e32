/** The mixer as a routing matrix: 4 scenes of 10 outputs × 10 inputs, weights 0..100. */
import type { DravoDSP } from '../engine/engine';
import { outputLabel } from './channels';
import { DravoNotConnectedError, dravoWrite, Listeners, onReload, type Listener, type Unsubscribe } from './shared';
import { PendingWrite } from '@/models';

export const ROUTING_COL_LABELS = ['IN 1', 'IN 2', 'IN 3', 'IN 4', 'IN 5', 'IN 6', 'IN 7', 'IN 8', 'SYM R', 'SYM L'];
export const ROUTING_COL_TYPES = [
  'analog',
  'analog',
  'analog',
  'analog',
  'analog',
  'analog',
  'digital',
  'digital',
  'sym',
  'sym',
] as const;
/** Output numbers of matrix rows 3..10. */
const ROW_OUTPUTS = [2, 1, 4, 3, 6, 5, 8, 7];

/** The SYM rows feeding the SYM columns are wired inside the device and stay out of matrix edits (0-based). */
export const isCellLocked = (row: number, col: number) => (row === 0 || row === 1) && (col === 8 || col === 9);

export function createRoutingModel(engine: DravoDSP) {
  const listeners = new Listeners();
  let scenes = new Map<number, number[]>();
  const loading = new Set<number>();
  let activeScene = 0;
  const rowLabels = () => ['SYM R', 'SYM L', ...ROW_OUTPUTS.map((n) => outputLabel(engine, n))];

  async function loadScene(scene: number): Promise<void> {
    const controller = engine.getController();
    if (!controller || loading.has(scene)) return;
    loading.add(scene);
    const map = scenes;
    try {
      map.set(scene, (await controller.getMixerPositionSnapshot(scene + 1)).slice(0, 100));
    } catch (error) {
      console.warn('[Dravo routing] hydrate failed:', error);
      map.set(scene, new Array(100).fill(0));
    } finally {
      loading.delete(scene);
    }
    listeners.notify();
  }

  async function init(): Promise<void> {
    const controller = engine.getController();
    if (!controller) return;
    try {
      const p = await controller.getMixerPosition();
      if (p >= 1 && p <= 4) activeScene = p - 1;
    } catch {
      // scene 1 stays
    }
    await loadScene(activeScene);
  }

  onReload(engine, () => {
    scenes = new Map();
    listeners.notify();
    void loadScene(activeScene);
  });
  void init();

  const model = {
    shape: 'full-matrix' as const,
    outputCount: 10,
    inputCount: 10,
    get rowLabels() {
      return rowLabels();
    },
    colLabels: ROUTING_COL_LABELS,
    colTypes: ROUTING_COL_TYPES,
    isCellLocked,
    sceneCount: 4,
    get activeScene() {
      return activeScene;
    },
    setActiveScene(k: number): PendingWrite {
      activeScene = Math.max(0, Math.min(3, Math.round(k)));
      listeners.notify();
      if (!scenes.has(activeScene)) void loadScene(activeScene);
      const controller = engine.getController();
      const position = activeScene + 1;
      return dravoWrite(engine, 'routing:scene', () =>
        controller ? controller.setMixerPosition(position) : Promise.reject(new DravoNotConnectedError()),
      );
    },
    getMatrix(): number[][] {
      const cells = scenes.get(activeScene);
      if (!cells) void loadScene(activeScene);
      const flat = cells ?? new Array(100).fill(0);
      return Array.from({ length: 10 }, (_, r) => flat.slice(r * 10, r * 10 + 10));
    },
    setWeight(row: number, col: number, weight: number): PendingWrite {
      const r = Math.max(0, Math.min(9, Math.round(row)));
      const c = Math.max(0, Math.min(9, Math.round(col)));
      if (isCellLocked(r, c)) {
        console.warn(`[Dravo routing] refused write to locked sym cell out=${r} in=${c}`);
        return PendingWrite.notMade('unsupported', `Dravo: the cell OUT ${r + 1} / IN ${c + 1} is fixed`);
      }
      const w = Math.max(0, Math.min(100, Math.round(Number.isFinite(weight) ? weight : 0)));
      const scene = activeScene;
      const cells = scenes.get(scene) ?? new Array(100).fill(0);
      cells[r * 10 + c] = w;
      scenes.set(scene, cells);
      listeners.notify();
      const controller = engine.getController();
      return dravoWrite(engine, `routing:${scene}:${r}:${c}`, async () => {
        if (!controller) throw new DravoNotConnectedError();
        try {
          await controller.setMixerCell(scene + 1, r + 1, c + 1, w);
        } catch (error) {
          console.warn('[Dravo routing] setMixerCell failed:', error);
          scenes.delete(scene);
          void loadScene(scene);
          throw error;
        }
      });
    },
    async reset(signal?: AbortSignal): Promise<void> {
      const controller = engine.getController();
      if (!controller) return;
      const scene = activeScene;
      const cells: Array<[number, number]> = [];
      for (let r = 0; r < 10; r++) for (let c = 0; c < 10; c++) if (!isCellLocked(r, c)) cells.push([r, c]);
      engine.setHydrating(true, 0, 'hydration.clearingRouting');
      // A refused cell does not stop the others; the reset then fails with the first refusal, and the scene is
      // read again so the matrix shows what the device holds.
      let firstFailure: unknown = null;
      try {
        for (let i = 0; i < cells.length; i++) {
          if (signal?.aborted) break;
          engine.setHydrating(true, Math.round((i / cells.length) * 100), 'hydration.clearingRoutingN', {
            n: i + 1,
            total: cells.length,
          });
          const [r, c] = cells[i];
          try {
            await controller.setMixerCell(scene + 1, r + 1, c + 1, 0);
            const flat = scenes.get(scene);
            if (flat) flat[r * 10 + c] = 0;
          } catch (error) {
            console.warn('[Dravo routing] reset cell failed:', error);
            firstFailure ??= error;
          }
        }
      } finally {
        engine.setHydrating(false, 100, '');
      }
      listeners.notify();
      if (firstFailure !== null) {
        scenes.delete(scene);
        void loadScene(scene);
        throw firstFailure;
      }
    },
    subscribe: (l: Listener): Unsubscribe => listeners.add(l),
  };
  return model;
}

export type DravoRoutingModel = ReturnType<typeof createRoutingModel>;

/** Board temperature, polled while someone listens. */
export function createTelemetry(engine: DravoDSP, pollMs = 5000) {
  const listeners = new Listeners();
  let temperature: number | null = null;
  let timer: unknown = null;
  let stopped = false;
  let reading = false;

  const schedule = () => {
    if (timer !== null || stopped || listeners.size === 0 || !engine.state.connected) return;
    timer = engine.clock.setTimeout(() => {
      timer = null;
      void poll();
    }, pollMs);
  };

  async function poll(): Promise<void> {
    const controller = engine.getController();
    if (!controller || reading || stopped || listeners.size === 0) return;
    reading = true;
    let next: number | null;
    try {
      const t = await controller.getTemperatureCelsius();
      next = Number.isFinite(t) ? t : null;
    } catch {
      next = null;
      stopped = true;
    } finally {
      reading = false;
    }
    if (next !== temperature) {
      temperature = next;
      listeners.notify();
    }
    schedule();
  }

  const cancel = () => {
    if (timer !== null) engine.clock.clearTimeout(timer);
    timer = null;
  };

  engine.on('connected', () => {
    cancel();
    stopped = false;
    if (temperature !== null) {
      temperature = null;
      listeners.notify();
    }
    if (engine.state.connected && listeners.size > 0) void poll();
  });

  return {
    fields: ['temperature'],
    supported: true,
    get: () => ({
      temperatureCelsius: temperature,
      temperatureSensorFault: false,
      supplyVoltage: null,
      currentSense: null,
      remoteTrigger: null,
      inputPresent: null,
      outputActive: null,
    }),
    subscribe(l: Listener): Unsubscribe {
      const stop = listeners.add(l);
      if (listeners.size === 1) void poll();
      return () => {
        stop();
        if (listeners.size === 0) cancel();
      };
    },
  };
}
