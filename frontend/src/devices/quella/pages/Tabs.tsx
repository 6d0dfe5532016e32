/** A row of tab buttons. */
import { useTranslation } from 'react-i18next';

/** The tab names of the Quella pages. */
const TAB_KEYS: Record<string, string> = {
  parameter: 'jwxQuella.tab.parameter',
  level: 'jwxQuella.tab.level',
  delay: 'jwxQuella.tab.delay',
  loudness: 'jwxQuella.tab.loudness',
  device: 'app.jwxQuella.tab.device',
  channels: 'jwxQuella.settings.tabChannels',
  general: 'app.jwxQuella.tab.general',
  tools: 'jwxQuella.settings.tabTools',
};

export function Tabs<T extends string>({
  tabs,
  value,
  onChange,
  label,
}: {
  tabs: readonly T[];
  value: T;
  onChange(tab: T): void;
  label: string;
}) {
  const { t } = useTranslation();
  return (
    <div className="zuno-quella__tabs" role="tablist" aria-label={label}>
      {tabs.map((tab) => (
        <button
          key={tab}
          type="button"
          role="tab"
          aria-selected={tab === value}
          className={`zuno-chip${tab === value ? ' is-active' : ''}`}
          onClick={() => onChange(tab)}
        >
          {t(TAB_KEYS[tab] ?? tab)}
        </button>
      ))}
    </div>
  );
}

/** Two or more mutually exclusive choices as buttons. */
export function Choice<T extends string | number>({
  options,
  value,
  onChange,
  label,
  disabled,
}: {
  options: ReadonlyArray<{ value: T; label: string }>;
  value: T;
  onChange(v: T): void;
  label: string;
  disabled?: boolean;
}) {
  return (
    <div className="zuno-quella__choice" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          disabled={disabled}
          className={`zuno-chip${o.value === value ? ' is-active' : ''}`}
          onClick={() => o.value !== value && onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
