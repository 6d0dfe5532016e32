/**
 * The parts of the vehicle editor that follow the connected amplifier: the
 * speaker assignment (driver size and mounting per speaker group), the
 * front/rear mono-sub question, the workshop crossovers per transition, and
 * the list of runs saved for the car.
 */
import { useTranslation } from 'react-i18next';
import {
  MOUNTINGS,
  mirroredGroups,
  speakerGroups,
  speakerTopology,
  workshopGuidance,
  type DraftSpeaker,
  type MeasurementRef,
  type VehicleProfile,
} from '@/measurement';
import { driverSizeOptions, driverSizeTextKey } from '@/tuning/crossoverPlanner';
import { formatGrouped } from '@/ui/numberFormat';
import { editVehicleProfile, preferredHzOf, withPreferredCrossover } from './vehicleDraft';

interface SectionProps {
  draft: VehicleProfile;
  speakers: readonly DraftSpeaker[];
  connected: boolean;
  onChange(next: VehicleProfile): void;
}

const monoOf = (draft: VehicleProfile) =>
  draft.workshop.monoSubFrontRear || draft.groupedSubTypes.includes('subfront+subrear');

/** The outputs of the speakers that have no driver size yet (subwoofers and types without sizes included). */
export function outputsWithoutSize(draft: VehicleProfile, speakers: readonly DraftSpeaker[]): number {
  const outputs = speakers.flatMap((s) => s.channelIndexes ?? [s.channelIndex]);
  return outputs.filter((o) => {
    const size = draft.driverSizesByChannel[o];
    return !size || size === 'unknown';
  }).length;
}

export function SpeakerAssignment({ draft, speakers, connected, onChange }: SectionProps) {
  const { t } = useTranslation();
  const groups = speakerGroups(speakers, { monoSubFrontRear: monoOf(draft) });
  const remaining = outputsWithoutSize(draft, speakers);
  const total = speakers.flatMap((s) => s.channelIndexes ?? [s.channelIndex]).length;
  const edit = (fn: Parameters<typeof editVehicleProfile>[2]) => onChange(editVehicleProfile(draft, speakers, fn));
  const mountingKey = (speakerType: string, base: string) => (base || speakerType).toLowerCase();
  return (
    <section className="zuno-hub-vehicle__section" data-testid="vehicle-speakers">
      <h4>{t('rtaSuite.vehicle.speakerAssign')}</h4>
      <p className="zuno-hub-muted">{t('rtaSuite.vehicle.speakerAssignHint')}</p>
      {!connected ? (
        <p className="zuno-hub-muted" data-testid="vehicle-speakers-state">
          {t('rtaSuite.vehicle.speakerAssignNoDevice')}
        </p>
      ) : speakers.length === 0 ? (
        <p className="zuno-hub-muted" data-testid="vehicle-speakers-state">
          {t('rtaSuite.vehicle.noOutputs')}
        </p>
      ) : (
        <>
          <h5>{t('rtaSuite.vehicle.rolesConnected')}</h5>
          {groups.some((g) => g.members.length > 1) && (
            <p className="zuno-hub-muted">{t('rtaSuite.vehicle.sidesShared')}</p>
          )}
          <p className="zuno-hub-muted" data-testid="vehicle-speakers-state">
            {remaining === total
              ? t('rtaSuite.vehicle.speakerAssignNone')
              : t('rtaSuite.vehicle.speakerAssignRemaining', { count: remaining })}
          </p>
          <ul className="zuno-hub-vehicle__groups">
            {groups.map((g) => {
              const sizes = driverSizeOptions(g.speakerType);
              const size = g.channelIndexes.map((o) => draft.driverSizesByChannel[o]).find(Boolean) ?? '';
              const key = mountingKey(g.speakerType, g.base);
              const mounting = String(draft.mountingByRole[key] ?? 'unknown');
              return (
                <li key={g.key} data-testid={`vehicle-group-${g.key}`}>
                  <strong>{g.label}</strong>
                  {g.members.length > 1 && (
                    <small className="zuno-hub-muted">{t('rtaSuite.vehicle.speakerAssignShared')}</small>
                  )}
                  <label>
                    {t('rtaSuite.vehicle.size')}
                    <select
                      data-testid={`vehicle-size-${g.key}`}
                      value={size}
                      disabled={sizes.length === 0}
                      onChange={(e) => edit((ed) => ed.updateGroupDriverSize(g.members[0], e.target.value))}
                    >
                      <option value="" disabled>
                        {t('rtaSuite.driverSize.unknown')}
                      </option>
                      {sizes
                        .filter((s) => s !== 'unknown')
                        .map((s) => (
                          <option key={s} value={s}>
                            {t(driverSizeTextKey(s))}
                          </option>
                        ))}
                    </select>
                  </label>
                  <label>
                    {t('rtaSuite.vehicle.mounting')}
                    <select
                      data-testid={`vehicle-mounting-${g.key}`}
                      value={mounting}
                      onChange={(e) => edit((ed) => ed.updateGroupMounting(g.members[0], e.target.value))}
                    >
                      {MOUNTINGS.map((m) => (
                        <option key={m} value={m}>
                          {t(`rtaSuite.placement.${m}`)}
                        </option>
                      ))}
                    </select>
                  </label>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </section>
  );
}

/** The question whether a front and a rear subwoofer play as one mono sub; "later" leaves them separate. */
export function MonoSubQuestion({
  draft,
  speakers,
  onChange,
  onLater,
}: Omit<SectionProps, 'connected'> & { onLater(): void }) {
  const { t } = useTranslation();
  return (
    <section
      className="zuno-hub-vehicle__section"
      role="group"
      aria-label={t('rtaSuite.hub.monoSub')}
      data-testid="vehicle-mono-question"
    >
      <p className="zuno-hub-strong">{t('rtaSuite.hub.monoSub')}</p>
      <div className="zuno-hub-row">
        <button
          type="button"
          data-testid="vehicle-mono-yes"
          onClick={() =>
            onChange(editVehicleProfile(draft, speakers, (ed) => ed.updateWorkshop({ monoSubFrontRear: true })))
          }
        >
          {t('rtaSuite.vehicle.monoSubYes')}
        </button>
        <button type="button" data-testid="vehicle-mono-later" onClick={onLater}>
          {t('rtaSuite.vehicle.monoSubLater')}
        </button>
      </div>
    </section>
  );
}

export function WorkshopCrossovers({ draft, speakers, connected, onChange }: SectionProps) {
  const { t, i18n } = useTranslation();
  const guidanceSpeakers = speakers.map((s) => ({
    channelIndex: s.channelIndex,
    label: s.label,
    speakerType: s.speakerType,
    driverSizeId: draft.driverSizesByChannel[s.channelIndex] ?? null,
  }));
  const { transitions } = speakerTopology(guidanceSpeakers);
  const proposal = workshopGuidance({
    transitions,
    speakers: guidanceSpeakers,
    mountingByRole: draft.mountingByRole,
    preferDeepMidrange: draft.workshop.preferDeepMidrange,
  }).transitionGuidance;
  const groups = mirroredGroups(transitions);
  return (
    <section className="zuno-hub-vehicle__section" data-testid="vehicle-workshop-xo">
      <h4>{t('rtaSuite.vehicle.workshopXo')}</h4>
      <p className="zuno-hub-muted">{t('rtaSuite.vehicle.workshopXoHint')}</p>
      {!connected ? (
        <p className="zuno-hub-muted">{t('rtaSuite.vehicle.connectDsp')}</p>
      ) : groups.length === 0 ? (
        <p className="zuno-hub-muted">{t('rtaSuite.vehicle.noTransitions')}</p>
      ) : (
        <ul className="zuno-hub-vehicle__groups">
          {groups.map((g) => {
            const value = preferredHzOf(draft, g.keys[0]);
            const suggested = proposal[g.keys[0]]?.preferredHz;
            return (
              <li key={g.key} data-testid={`vehicle-xo-row-${g.key}`}>
                <strong>{g.label}</strong>
                <label>
                  {t('rtaSuite.vehicle.preferredHz')}
                  <input
                    type="number"
                    min={20}
                    max={20000}
                    step={1}
                    data-testid={`vehicle-xo-hz-${g.key}`}
                    value={value === null ? '' : String(value)}
                    placeholder={typeof suggested === 'number' ? formatGrouped(suggested, 0, i18n.language) : ''}
                    onChange={(e) => {
                      const hz = Number(e.target.value);
                      onChange(
                        withPreferredCrossover(
                          draft,
                          transitions,
                          g.keys[0],
                          e.target.value.trim() !== '' && Number.isFinite(hz) && hz > 0 ? Math.round(hz) : null,
                        ),
                      );
                    }}
                  />
                </label>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

export function VehicleMeasurements({ refs }: { refs: readonly MeasurementRef[] }) {
  const { t, i18n } = useTranslation();
  const when = new Intl.DateTimeFormat(i18n.language, {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
  return (
    <section className="zuno-hub-vehicle__section" data-testid="vehicle-measurements">
      <h4>{t('rtaSuite.vehicle.measurements')}</h4>
      <p className="zuno-hub-muted">{t('rtaSuite.vehicle.measurementsHint')}</p>
      {refs.length === 0 ? (
        <p className="zuno-hub-muted">{t('rtaSuite.hub.noRecent')}</p>
      ) : (
        <ul className="zuno-hub-vehicle__groups">
          {refs.map((r) => {
            const at = r.savedAt ? new Date(r.savedAt) : null;
            return (
              <li key={r.runId} data-testid={`vehicle-ref-${r.runId}`}>
                <strong>{r.label || r.archiveName || r.runId}</strong>
                {at && !Number.isNaN(at.getTime()) && <span>{when.format(at)}</span>}
                <span className="zuno-hub-tag">
                  {t(`rtaSuite.vehicle.refPhase.${r.phase}`, { defaultValue: r.phase })}
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
