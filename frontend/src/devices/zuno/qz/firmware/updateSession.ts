/** What the QZ firmware update page reads of this window's QZ sessions: unsaved preset edits, the installed firmware and peer hosts. */
import { type UnsavedEditsSource } from '@/firmware/UnsavedPresetGuard';
import { connectedEndpoints, getSession } from '@/sessions';
import { DeviceFamily } from '@/catalog';
import { PresetSaveError } from '@/devices/zuno/qz/presets/errors';

/** The QZ engines of this window's connected sessions, as the guard reads them. */
export function qzUnsavedSource(): UnsavedEditsSource {
  type QzLike = {
    isPresetDirty?(): boolean;
    savePreset?(slot: number): Promise<void>;
    state?: { activeSlot?: number };
  };
  const engines = () =>
    connectedEndpoints()
      .filter((e) => e.family === DeviceFamily.QZ && e.role !== 'slave' && e.hydrated)
      .map((e) => e.engine as QzLike);
  return {
    unsaved() {
      const dirty = engines().find((e) => e.isPresetDirty?.());
      return dirty ? { slot: dirty.state?.activeSlot ?? 0 } : null;
    },
    async save(slot) {
      const engine = engines().find((e) => e.savePreset);
      if (!engine?.savePreset) throw new PresetSaveError(slot, 'notConnected');
      await engine.savePreset(slot);
    },
  };
}

/** What the app's own session knew of the amplifier before the page released it. */
export function sessionSnapshot(): { installed: string | null; peers: string[]; simulated: boolean } {
  type QzLike = { state?: { firmware?: string }; hasPeerHost?: boolean; peerHostLabels?: string[] };
  const endpoint = connectedEndpoints().find((e) => e.family === DeviceFamily.QZ && e.role !== 'slave');
  if (!endpoint) return { installed: null, peers: [], simulated: false };
  const engine = endpoint.engine as QzLike;
  const simulated = getSession(endpoint.sessionId)?.handle.startsWith('demo:') ?? false;
  return {
    installed: simulated ? null : engine.state?.firmware || null,
    peers: engine.hasPeerHost ? [...(engine.peerHostLabels ?? [])] : [],
    simulated,
  };
}
