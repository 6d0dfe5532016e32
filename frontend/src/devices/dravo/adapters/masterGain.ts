/**
 * The master gain: one level for all outputs, applied as an offset from the
 * output gains at the first change after a reload, so the outputs keep their
 * balance.
 */
import type { DravoDSP } from '../engine/engine';
import { byteToDb, dbToByte, type GainScale } from '../controller/registerMap';
import { dravoWrite, Listeners, onReload, type Listener, type Unsubscribe } from './shared';
import { PendingWrite } from '@/models';

export function createGainModel(engine: DravoDSP) {
  const listeners = new Listeners();
  let scale: GainScale | null = null;
  let bytes: number[] = [];
  let mutes: boolean[] = [];
  let reported: number[] | null = null;
  let baseline: { bytes: number[]; masterDb: number } | null = null;
  let lastWritten: number[] = [];
  let pendingTarget: number | null = null;
  let writer: Promise<void> | null = null;
  let stops: Unsubscribe[] = [];
  let generation = 0;

  const masterDb = (b: number[]) => (scale && b.length ? byteToDb(Math.max(...b), scale) : 0);

  async function reload(): Promise<void> {
    stops.forEach((s) => s());
    stops = [];
    baseline = null;
    const gen = ++generation;
    const controller = engine.getController();
    if (!controller || !engine.state.connected) {
      scale = null;
      bytes = [];
      listeners.notify();
      return;
    }
    try {
      const [s, g, m] = await Promise.all([
        controller.getGainScale('out'),
        controller.getAllGains('out'),
        controller.getAllOutputMutes(),
      ]);
      if (gen !== generation) return;
      scale = s;
      bytes = g;
      lastWritten = [...g];
      mutes = m;
      stops.push(
        controller.onOutputGainChanged((gains) => {
          reported = gains;
          listeners.notify();
        }),
        controller.onOutputMuteChanged((m2) => {
          mutes = m2;
          listeners.notify();
        }),
      );
    } catch (error) {
      console.warn('[Dravo gain-model] hydrate failed:', error);
    }
    listeners.notify();
  }

  onReload(engine, () => void reload());
  if (engine.state.connected) void reload();

  /** Writes until the device holds the newest target; fails with the last refused write, if any. */
  async function drain(): Promise<void> {
    let failure: { error: unknown } | null = null;
    while (pendingTarget !== null) {
      pendingTarget = null;
      const controller = engine.getController();
      if (!controller) return;
      const target = [...bytes];
      for (let i = 0; i < target.length; i++) {
        if (target[i] === lastWritten[i]) continue;
        try {
          await controller.setChannelGain('out', i + 1, target[i]);
          lastWritten[i] = target[i];
        } catch (error) {
          console.warn('[Dravo gain-model] set failed:', error);
          failure = { error };
        }
      }
    }
    if (failure) throw failure.error;
  }

  return {
    shape: 'single-master' as const,
    list() {
      if (!scale || bytes.length === 0) return [];
      return [
        {
          id: 'master',
          label: 'MASTER',
          valueDb: masterDb(bytes),
          muted: mutes.length > 0 && mutes.every(Boolean),
          range: { minDb: byteToDb(scale.min, scale), maxDb: byteToDb(scale.max, scale), stepDb: Math.abs(scale.tick) },
          supportsMute: false,
          actualDb: reported ? masterDb(reported) : null,
        },
      ];
    },
    /** Settles once the device holds the newest target. */
    setGain(id: string, db: number): PendingWrite {
      if (id !== 'master' || !scale || bytes.length === 0 || !Number.isFinite(db))
        return PendingWrite.notMade('unsupported', `Dravo: no gain "${id}"`);
      baseline ??= { bytes: [...bytes], masterDb: masterDb(bytes) };
      const offset = db - baseline.masterDb;
      const s = scale;
      bytes = baseline.bytes.map((b) => dbToByte(byteToDb(b, s) + offset, s));
      listeners.notify();
      pendingTarget = db;
      const current = (writer ??= drain().finally(() => {
        writer = null;
      }));
      return dravoWrite(engine, 'gain:master', () => current);
    },
    setMute: (): PendingWrite => PendingWrite.notMade('unsupported', 'Dravo: the master has no mute'),
    subscribe: (l: Listener): Unsubscribe => listeners.add(l),
    /** Output bytes as the model holds them (tests, pages). */
    outputBytes: () => [...bytes],
  };
}

export type DravoGainModel = ReturnType<typeof createGainModel>;
