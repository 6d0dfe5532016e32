/**
 * The speaker choice of a guided run: every speaker (grouped subwoofers as
 * one) with its outputs, a switch each, and the grouping of subwoofers that
 * occur more than once. A choice that would leave no speaker, or only
 * subwoofers, is refused with its reason.
 */
import { useTranslation } from 'react-i18next';
import { groupSpeakers, repeatedSubTypes, selectedSpeakerGroups, type DraftSpeaker } from '@/measurement';

export interface SpeakerPanelProps {
  speakers: readonly DraftSpeaker[];
  draft: Record<string, unknown>;
  error: string | null;
  onSelect(speaker: DraftSpeaker, selected: boolean): void;
  onGroup(subType: string, on: boolean): void;
}

export function SpeakerPanel({ speakers, draft, error, onSelect, onGroup }: SpeakerPanelProps) {
  const { t } = useTranslation();
  const grouped = Array.isArray(draft.groupedSubTypes) ? (draft.groupedSubTypes as string[]) : [];
  const entries = groupSpeakers(speakers, grouped);
  const chosen = new Set(selectedSpeakerGroups(speakers, draft).map((e) => e.id));
  const repeated = repeatedSubTypes(speakers);
  return (
    <section className="zuno-hub-card" data-testid="speaker-panel">
      <h3>{t('rtaSuite.guided.speakers.title')}</h3>
      <p className="zuno-hub-muted">{t('rtaSuite.guided.speakers.hint', { n: chosen.size, total: entries.length })}</p>
      <ul className="zuno-hub-speakers">
        {entries.map((e) => (
          <li key={e.id}>
            <label>
              <input
                type="checkbox"
                checked={chosen.has(e.id)}
                data-testid={`speaker-${e.id}`}
                onChange={(ev) => onSelect(e, ev.target.checked)}
              />
              <span>{e.label}</span>
              <small className="zuno-hub-muted">
                {t('rtaSuite.guided.speakers.outputs', { list: e.channelIndexes.map((i) => i + 1).join(', ') })}
              </small>
            </label>
          </li>
        ))}
      </ul>
      {repeated.map((type) => (
        <label key={type} className="zuno-hub-row">
          <input
            type="checkbox"
            checked={grouped.includes(type)}
            data-testid={`speaker-group-${type}`}
            onChange={(ev) => onGroup(type, ev.target.checked)}
          />
          {t('rtaSuite.guided.speakers.asMonoSub', { type })}
        </label>
      ))}
      {error && (
        <p role="alert" className="zuno-hub-error" data-testid="speaker-error">
          {t(error)}
        </p>
      )}
    </section>
  );
}
