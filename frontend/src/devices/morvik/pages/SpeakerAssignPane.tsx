/** Speaker roles and zones of the eight outputs, and bridging of the pairs the variant can couple. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MorvikDSP } from '../engine/morvikDsp';
import { couplablePairs, variantInfo } from '../engine/state';
import { MorvikRole, MorvikZone, speakerTypeOf, zonesForRole } from '../engine/speakers';
import { morvikErrorText } from './errorText';
import { useMorvikController } from './useMorvik';

export const ROLE_KEYS: Record<number, string> = {
  [MorvikRole.None]: 'roleNone',
  [MorvikRole.Woofer]: 'roleWoofer',
  [MorvikRole.Mid]: 'roleMid',
  [MorvikRole.Tweeter]: 'roleTweeter',
  [MorvikRole.Coax]: 'roleCoax',
  [MorvikRole.TwoWay]: 'roleTwoWay',
  [MorvikRole.Subwoofer]: 'roleSub',
};

/** The names of the speaker zones, by zone name. */
export const ZONE_KEYS: Record<string, string> = {
  Rureri: 'mobile.morvik.speaker.zoneRureri',
  FL: 'mobile.morvik.speaker.zoneFl',
  FR: 'mobile.morvik.speaker.zoneFr',
  RL: 'mobile.morvik.speaker.zoneRl',
  RR: 'mobile.morvik.speaker.zoneRr',
  SubBottom: 'mobile.morvik.speaker.zoneSubBottom',
  SubLeft: 'mobile.morvik.speaker.zoneSubLeft',
  SubRight: 'mobile.morvik.speaker.zoneSubRight',
};

export function SpeakerAssignPane({ engine }: { engine: MorvikDSP }) {
  const { t } = useTranslation();
  const controller = useMorvikController(engine);
  const [error, setError] = useState<string | null>(null);
  if (!controller) return <p>{t('morvikSpeaker.notConnected')}</p>;
  const s = controller.state;
  const info = variantInfo(s.spdifVariant);
  const roleText = (role: number): string =>
    ROLE_KEYS[role] ? t(`mobile.morvik.speaker.${ROLE_KEYS[role]}`) : t('mobile.morvik.speaker.roleOther', { n: role });
  const zoneText = (zone: number): string =>
    MorvikZone[zone]
      ? t(ZONE_KEYS[MorvikZone[zone]] ?? 'mobile.morvik.speaker.zoneOther', { n: zone })
      : t('mobile.morvik.speaker.zoneOther', { n: zone });
  const write = (channel: number, role: number, zone: number): void => {
    setError(null);
    const entries = s.speakerAssign.map(([r, z], i) =>
      i === channel ? { area: role, num: zone } : { area: r, num: z },
    );
    controller.cmds
      .setSpeakerAssign(entries)
      .catch((e) => setError(t('morvikSpeaker.error', { message: morvikErrorText(e, t) })));
  };
  const pairs = couplablePairs(s.spdifVariant);
  return (
    <div className="zuno-morvik-speakers">
      {s.speakerAssign.map(([role, zone], c) => {
        const zones = zonesForRole(role);
        const offered = zone && !zones.includes(zone) && role !== 0 ? [...zones, zone] : zones;
        return (
          <div key={c} className="zuno-morvik-speaker-row">
            <strong>{t('app.morvikSpeaker.channel', { n: c + 1 })}</strong>
            {info.amplifiedOutputs < 8 && (
              <span>{t(c < info.amplifiedOutputs ? 'morvikOutput.kindAmp' : 'morvikOutput.kindRca')}</span>
            )}
            {[0, 1, 2, 3, 4, 5, 6].map((r) => (
              <button
                key={r}
                type="button"
                aria-pressed={r === role}
                onClick={() => write(c, r, zonesForRole(r)[0] ?? 0)}
              >
                {roleText(r)}
              </button>
            ))}
            {offered.map((z) => (
              <button key={z} type="button" aria-pressed={z === zone} onClick={() => write(c, role, z)}>
                {zoneText(z)}
              </button>
            ))}
            <span className="zuno-morvik-speaker-type">{speakerTypeOf(role, zone)}</span>
          </div>
        );
      })}
      {pairs.length > 0 && (
        <div>
          <p>{t('app.morvikSpeaker.bridgeHint')}</p>
          {pairs.map((first) => {
            const on = s.bridged[first] && s.bridged[first + 1];
            return (
              <button
                key={first}
                type="button"
                aria-pressed={on}
                onClick={() =>
                  controller
                    .setBridgedPair(first, !on)
                    .catch((e) => setError(t('morvikSpeaker.error', { message: morvikErrorText(e, t) })))
                }
              >
                {`CH${first + 1} + CH${first + 2}`}
              </button>
            );
          })}
        </div>
      )}
      {error && <p role="alert">{error}</p>}
    </div>
  );
}
