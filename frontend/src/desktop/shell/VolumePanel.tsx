/** The volume panel: the first entry of the gain model (chain-wide under the chain-global policy). */
import type { GainModel } from '@/models/semantics';
import { useGain } from '@/sessions/familyHooks';

export const ACTUAL_LEVEL_TOLERANCE_DB = 0.05;

interface ActualEntry {
  actualDb?: number | null;
}

export function showsActualLevel(valueDb: number, actualDb: number | null | undefined): boolean {
  // Compared with a hair of slack so that 0.05 dB written in binary does not count as more.
  return typeof actualDb === 'number' && Math.abs(actualDb - valueDb) > ACTUAL_LEVEL_TOLERANCE_DB + 1e-9;
}

export function VolumePanel() {
  const model = useGain() as GainModel;
  const entry = model.list()[0] as (ReturnType<GainModel['list']>[number] & ActualEntry) | undefined;
  if (!entry) return null;
  const { minDb, maxDb, stepDb } = entry.range;
  return (
    <section className="zuno-panel zuno-volume" aria-label="VOLUME ADJUSTMENT">
      <h3 className="zuno-panel__title">VOLUME ADJUSTMENT</h3>
      <div className="zuno-volume__group">
        <div className="zuno-volume__labels">
          <span>{entry.label}</span>
          <span>LEVEL</span>
          {showsActualLevel(entry.valueDb, entry.actualDb) && (
            <span className="zuno-volume__actual" title="Level the device is currently running — the volume knob / IR remote attenuates the setpoint downstream">
              ACTUAL {entry.actualDb!.toFixed(1)} dB
            </span>
          )}
        </div>
        <input
          type="range"
          min={minDb}
          max={maxDb}
          step={stepDb || 0.5}
          value={entry.valueDb}
          aria-label={entry.label}
          onChange={(e) => model.setGain(entry.id, Number(e.target.value))}
        />
        <div className="zuno-volume__value">{entry.valueDb.toFixed(1)} dB</div>
        <div className="zuno-volume__range">
          <span>{minDb} dB</span>
          <span>{maxDb} dB</span>
        </div>
        {entry.supportsMute && (
          <button type="button" className={`zuno-btn zuno-volume__mute ${entry.muted ? 'is-active' : ''}`} aria-pressed={entry.muted} onClick={() => model.setMute(entry.id, !entry.muted)}>
            Mute {entry.label}
          </button>
        )}
      </div>
    </section>
  );
}
