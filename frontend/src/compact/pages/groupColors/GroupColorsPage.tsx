/**
 * The speaker-group colour page: the RGB tint of each active speaker group
 * and whether the group shows on the remote-control panel, both stored per
 * preset through the device-settings model.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BackButton, NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { Button, Section } from '@/compact/controls/buttons';
import { describeError } from '@/i18n/errors';
import { findFamilyPlugin, useEndpoint, useWriteRefusals } from '@/sessions';
import { WriteFailure } from '../shared/controls';
import { useChannels, useFamilyFeature, useLiveModel } from '../shared/hooks';
import {
  COLOR_PRESETS,
  colorText,
  matchingPreset,
  parseColor,
  shownGroups,
  toggledOnRc,
  ON_RC,
  type Rgb,
} from './groupColors';
import './groupColors.css';

export function GroupColorsPage() {
  const { t } = useTranslation();
  const settings = useLiveModel('createDeviceSettings');
  const endpoint = useEndpoint();
  // The outputs' speaker types decide the active groups: re-render when they change.
  useChannels('out');
  const feature = useFamilyFeature('speakerGroupConfig');
  const refusals = useWriteRefusals();
  const [failure, setFailure] = useState<string | null>(null);
  const colors = settings?.getSpeakerGroupColors() ?? null;
  const flags = settings?.getSpeakerGroupConfig() ?? null;
  const active = endpoint.engine
    ? (findFamilyPlugin(endpoint.family)?.compact?.activeSpeakerGroups?.(endpoint.engine) ?? [])
    : [];
  const slot = settings?.getActivePresetName()?.slot ?? null;

  const pick = (group: number, rgb: Rgb) => {
    setFailure(null);
    settings
      ?.setSpeakerGroupColor(group, rgb[0], rgb[1], rgb[2])
      .catch((error: unknown) => setFailure(t('app.mobile.groupColors.writeFailed', { error: describeError(error) })));
  };

  let body;
  if (!settings || (!colors && !flags)) body = <p className="note">{t('mobile.led.unsupported')}</p>;
  else {
    const groups = shownGroups(active, flags);
    body =
      groups.length === 0 ? (
        <p className="note">{t('mobile.led.noGroups')}</p>
      ) : (
        <Section title={t('mobile.led.speakerGroups')}>
          <p className="note">
            {slot !== null
              ? t('app.mobile.groupColors.scopeSlot', { slot: slot + 1 })
              : t('app.mobile.groupColors.scopeActive')}
            {' · '}
            {t('mobile.led.rcHint')}
          </p>
          {flags && !feature.supported && (
            <p className="note fw-note">
              {t('mobile.fwFloor.controlOff', { features: t('mobile.fwFloor.feature.speakerGroupConfig') })}
            </p>
          )}
          <div className="group-cards">
            {groups.map(({ group, key }) => {
              const rgb = colors?.[group] ?? null;
              const label = t(`app.mobile.groupColors.group.${key}`);
              const matched = matchingPreset(rgb);
              const onRc = ((flags?.[group] ?? 0) & ON_RC) !== 0;
              const css = rgb ? `rgb(${rgb[0]}, ${rgb[1]}, ${rgb[2]})` : 'transparent';
              return (
                <div key={group} className="group-card" data-group={key}>
                  <div className="group-card-head">
                    <span className="group-dot" style={{ background: css, boxShadow: `0 0 12px ${css}` }} />
                    <span className="group-name">{label}</span>
                    {rgb && <span className="group-hex">{colorText(rgb).toUpperCase()}</span>}
                  </div>
                  {colors && (
                    <>
                      <input
                        type="color"
                        className="group-picker"
                        aria-label={t('mobile.led.pickColor', { group: label })}
                        value={rgb ? colorText(rgb) : '#000000'}
                        onChange={(e) => pick(group, parseColor(e.target.value))}
                      />
                      <div className="group-chips">
                        {COLOR_PRESETS.map((p) => (
                          <button
                            key={p.id}
                            type="button"
                            className={`group-chip${matched === p.id ? ' is-selected' : ''}`}
                            aria-pressed={matched === p.id}
                            aria-label={t(p.nameKey)}
                            title={t(p.nameKey)}
                            style={{ background: `rgb(${p.rgb.join(', ')})` }}
                            onClick={() => pick(group, p.rgb)}
                          />
                        ))}
                      </div>
                    </>
                  )}
                  {flags && (
                    <Button
                      size="small"
                      selected={onRc}
                      disabled={!feature.supported}
                      onClick={() =>
                        refusals.track(
                          `rc:${group}`,
                          settings.setSpeakerGroupConfig(group, toggledOnRc(flags[group] ?? 0)),
                        )
                      }
                    >
                      {t('mobile.led.onRc')}
                      {onRc ? ' ✓' : ''}
                    </Button>
                  )}
                  {refusals.textOf(`rc:${group}`, label) && (
                    <p className="write-failure" role="alert">
                      {refusals.textOf(`rc:${group}`, label)}
                    </p>
                  )}
                </div>
              );
            })}
          </div>
        </Section>
      );
  }
  return (
    <PageFrame
      nav={<NavBar title={t('mobile.led.title')} left={<BackButton to="/preferences" />} />}
      className="page-group-colors"
    >
      <div className="tab-body">
        <WriteFailure text={failure} onDismiss={() => setFailure(null)} />
        {body}
      </div>
    </PageFrame>
  );
}
