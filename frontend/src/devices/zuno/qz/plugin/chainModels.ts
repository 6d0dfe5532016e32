/** Models that act on every amplifier of an A2B chain at once (the chain-wide control policy). */
import { DeviceFamily } from '@/catalog';
import { PendingWrite, type GainModel, type Listener, type PresetStoreModel, type Unsubscribe } from '@/models';
import { connectedEndpoints, currentEndpoint } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';

export interface ChainEngines {
  /** The engines of the connected, hydrated QZ endpoints. */
  engines(): DSP[];
  master(): DSP;
  /** The engine of the active endpoint when it is QZ. */
  active(): DSP | null;
}

export const registryChainEngines = (master: () => DSP): ChainEngines => ({
  engines: () =>
    connectedEndpoints()
      .filter((e) => e.family === DeviceFamily.QZ)
      .map((e) => e.engine as DSP),
  master,
  active: () => {
    const e = currentEndpoint();
    return e.family === DeviceFamily.QZ && e.engine ? (e.engine as DSP) : null;
  },
});

function perEngine<T extends object>(make: (engine: DSP) => T): (engine: DSP) => T {
  const cache = new WeakMap<DSP, T>();
  return (engine) => {
    let model = cache.get(engine);
    if (!model) {
      model = make(engine);
      cache.set(engine, model);
    }
    return model;
  };
}

const subscribeAll = <M extends { subscribe(l: Listener): Unsubscribe }>(
  models: M[],
  listener: Listener,
): Unsubscribe => {
  const stops = models.map((m) => m.subscribe(listener));
  return () => stops.forEach((s) => s());
};

export function createChainGainModel(chain: ChainEngines, gainOf: (engine: DSP) => GainModel): GainModel {
  const model = perEngine(gainOf);
  const all = () => {
    const engines = chain.engines();
    return (engines.length > 0 ? engines : [chain.master()]).map(model);
  };
  return {
    shape: 'single-master',
    list: () => model(chain.master()).list(),
    setGain: (id, db) => PendingWrite.all(all().map((m) => m.setGain(id, db))),
    setMute: (id, muted) => PendingWrite.all(all().map((m) => m.setMute(id, muted))),
    subscribe: (listener) => subscribeAll(all(), listener),
  };
}

export function createChainPresetStore(
  chain: ChainEngines,
  storeOf: (engine: DSP) => PresetStoreModel,
): PresetStoreModel {
  const model = perEngine(storeOf);
  const engines = () => {
    const list = chain.engines();
    return list.length > 0 ? list : [chain.master()];
  };
  const own = () => model(chain.active() ?? chain.master());
  const everyEngine = async (run: (store: PresetStoreModel) => Promise<void>) => {
    const results = await Promise.allSettled(engines().map((e) => run(model(e))));
    const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failed) throw failed.reason;
  };
  return {
    get capabilities() {
      return model(chain.master()).capabilities;
    },
    list: () => model(chain.master()).list(),
    activeSlot: () => model(chain.master()).activeSlot(),
    select: (slot) => everyEngine((s) => s.select(slot)),
    erase: (slot) => everyEngine((s) => s.erase(slot)),
    saveBlockedReason: () =>
      engines()
        .map((e) => model(e).saveBlockedReason())
        .find((r) => r !== null) ?? null,
    async save(slot) {
      const held = engines().find((e) => model(e).saveBlockedReason() !== null);
      if (held) return model(held).save(slot);
      return everyEngine((s) => s.save(slot));
    },
    export: (slot, onProgress) => own().export(slot, onProgress),
    validate: (input) => own().validate(input),
    import: (handle, onProgress) => own().import(handle, onProgress),
    subscribe: (listener) => subscribeAll(engines().map(model), listener),
  };
}
