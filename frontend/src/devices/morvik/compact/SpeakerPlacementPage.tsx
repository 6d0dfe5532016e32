/**
 * Speaker placement: the car drawing, each output's role and zone, bridged
 * pairs, linked pairs and copying an output onto its partner.
 */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { BackButton, Button, CompactModal, NavBar, PageFrame, Section, SpeakerLayout } from '@/compact';
import { describeError } from '@/i18n/errors';
import { useModelChanges, useSemanticModel } from '@/sessions';
import { MorvikRole, MorvikZone, zonesForRole } from '../engine/speakers';
import { couplablePairs } from '../engine/state';
import { ROLE_KEYS, ZONE_KEYS } from '../pages/SpeakerAssignPane';
import { changeAssignment } from './compactLogic';
import { useMorvikChannels, useMorvikCompact } from './useMorvikCompact';

const ROLES = [
  MorvikRole.None,
  MorvikRole.Woofer,
  MorvikRole.Mid,
  MorvikRole.Tweeter,
  MorvikRole.Coax,
  MorvikRole.TwoWay,
  MorvikRole.Subwoofer,
];
const chName = (output: number) => `CH${output + 1}`;

export default function SpeakerPlacementPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { engine, controller, variant } = useMorvikCompact();
  const outputs = useMorvikChannels('out');
  const linking = useSemanticModel('createChannelLinking');
  useModelChanges(linking);
  const s = controller?.state;
  const [bridged, setBridged] = useState<boolean[]>(() => [...(s?.bridged ?? [])]);
  const [failure, setFailure] = useState<string | null>(null);
  const [linkAsk, setLinkAsk] = useState<number | null>(null);
  const [copyAsk, setCopyAsk] = useState<number | null>(null);

  useEffect(() => {
    if (!engine) return undefined;
    const read = () => setBridged([...(engine.getController()?.state.bridged ?? [])]);
    read();
    const offs = [engine.on('connected', read), engine.on('stateLoaded', read)];
    return () => offs.forEach((off) => off());
  }, [engine]);

  const roleText = (role: number): string =>
    ROLE_KEYS[role] ? t(`mobile.morvik.speaker.${ROLE_KEYS[role]}`) : t('mobile.morvik.speaker.roleOther', { n: role });
  const zoneText = (zone: number): string =>
    MorvikZone[zone]
      ? t(ZONE_KEYS[MorvikZone[zone]] ?? 'mobile.morvik.speaker.zoneOther', { n: zone })
      : t('mobile.morvik.speaker.zoneOther', { n: zone });
  const fail = (error: unknown, prefix?: string) =>
    setFailure(prefix ? `${prefix}: ${describeError(error)}` : describeError(error));

  const assign = (output: number, change: { role: number } | { zone: number }) => {
    if (!controller) return;
    setFailure(null);
    void controller.cmds.setSpeakerAssign(changeAssignment(controller.state.speakerAssign, output, change)).catch(fail);
  };
  const toggleBridge = async (first: number) => {
    if (!controller) return;
    const on = !(bridged[first] && bridged[first + 1]);
    const before = bridged;
    setBridged(before.map((v, i) => (i === first || i === first + 1 ? on : v)));
    setFailure(null);
    try {
      if (!(await controller.setBridgedPair(first, on))) throw new Error(t('app.mobile.morvik.bridge.notConfirmed'));
    } catch (error) {
      setBridged(before);
      fail(error, `${chName(first)} + ${chName(first + 1)}`);
    }
  };
  const pairName = (pair: number) => `${chName(2 * pair)} + ${chName(2 * pair + 1)}`;
  const linkPair = async (pair: number, source: 'even' | 'odd') => {
    setLinkAsk(null);
    setFailure(null);
    try {
      await linking?.link({ kind: 'per-output', pair }, source);
    } catch (error) {
      fail(error, pairName(pair));
    }
  };
  const unlinkPair = (pair: number) =>
    void linking?.unlink({ kind: 'per-output', pair }).catch((error: unknown) => fail(error, pairName(pair)));
  const copyOnto = async (output: number, what: 1 | 3) => {
    setCopyAsk(null);
    setFailure(null);
    try {
      await controller?.cmds.copyOutputChannelToPair(output + 1, what);
    } catch (error) {
      fail(error);
    }
  };

  const enabled = outputs.filter((o) => o.enabled);
  const bridgePairs = variant.bridgePairs;
  const linkPairs = [0, 1, 2, 3].filter((p) => [2 * p, 2 * p + 1].every((i) => enabled.some((o) => o.index === i)));
  const couplable = couplablePairs(s?.spdifVariant ?? -1);

  return (
    <PageFrame nav={<NavBar title={t('mobile.morvik.speaker.title')} left={<BackButton to="/home" />} />}>
      <SpeakerLayout outputs={enabled} />
      <p className="note">{t('mobile.morvik.speaker.layoutHint')}</p>
      <Section title={t('app.mobile.morvik.speaker.assignTitle')}>
        <p className="note">{t('mobile.morvik.speaker.hint')}</p>
        {enabled.map((o) => {
          const [role, zone] = s?.speakerAssign[o.index] ?? [0, 0];
          const zones = zonesForRole(role);
          const offeredZones = zone && role !== 0 && !zones.includes(zone) ? [...zones, zone] : zones;
          const offeredRoles = ROLES.includes(role) ? ROLES : [...ROLES, role];
          return (
            <div key={o.index} className="morvik-speaker-row" data-output={o.index + 1}>
              <strong>{chName(o.index)}</strong>
              <span className="morvik-row-label">{t('app.mobile.morvik.speaker.role')}</span>
              <div
                className="pills"
                role="group"
                aria-label={`${chName(o.index)} ${t('app.mobile.morvik.speaker.role')}`}
              >
                {offeredRoles.map((r) => (
                  <Button
                    key={r}
                    size="small"
                    selected={r === role}
                    disabled={!controller}
                    onClick={() => assign(o.index, { role: r })}
                  >
                    {roleText(r)}
                  </Button>
                ))}
              </div>
              {offeredZones.length > 0 && (
                <>
                  <span className="morvik-row-label">{t('app.mobile.morvik.speaker.zone')}</span>
                  <div
                    className="pills"
                    role="group"
                    aria-label={`${chName(o.index)} ${t('app.mobile.morvik.speaker.zone')}`}
                  >
                    {offeredZones.map((z) => (
                      <Button
                        key={z}
                        size="small"
                        selected={z === zone}
                        disabled={!controller}
                        onClick={() => assign(o.index, { zone: z })}
                      >
                        {zoneText(z)}
                      </Button>
                    ))}
                  </div>
                </>
              )}
            </div>
          );
        })}
      </Section>
      {bridgePairs.length > 0 && (
        <Section title={t('mobile.morvik.bridge.title')}>
          <div className="pills">
            {bridgePairs.map((first) => (
              <Button
                key={first}
                selected={!!bridged[first] && !!bridged[first + 1]}
                disabled={!controller}
                onClick={() => void toggleBridge(first)}
              >
                {`${chName(first)} + ${chName(first + 1)}`}
              </Button>
            ))}
          </div>
          <p className="note">{t('mobile.morvik.bridge.hint')}</p>
        </Section>
      )}
      {linking?.supported && linkPairs.length > 0 && (
        <Section title={t('mobile.morvik.pairLink.title')}>
          <div className="pills">
            {linkPairs.map((pair) => {
              const on = linking.isLinked({ kind: 'per-output', pair });
              return (
                <Button key={pair} selected={on} onClick={() => (on ? unlinkPair(pair) : setLinkAsk(pair))}>
                  {pairName(pair)}
                </Button>
              );
            })}
          </div>
          <p className="note">{t('mobile.morvik.pairLink.hint')}</p>
          {couplable.length > 0 && (
            <p className="note">
              {t('mobile.morvik.pairLink.fullPairs', { pairs: couplable.map((f) => pairName(f / 2)).join(', ') })}
            </p>
          )}
          {variant.known && !variant.canBridge && <p className="note">{t('mobile.morvik.pairLink.eqOnly')}</p>}
        </Section>
      )}
      <Section title={t('mobile.morvik.copyPair.title')}>
        <div className="pills">
          {enabled.map((o) => (
            <Button key={o.index} size="small" disabled={!controller} onClick={() => setCopyAsk(o.index)}>
              {chName(o.index)}
            </Button>
          ))}
        </div>
      </Section>
      {failure && (
        <p className="error-text" role="alert">
          {failure}
        </p>
      )}
      <Button variant="primary" fullWidth onClick={() => navigate('/input-setting')}>
        {t('mobile.morvik.placement.next')}
      </Button>
      {linkAsk !== null && (
        <CompactModal
          title={pairName(linkAsk)}
          body={t('mobile.morvik.pairLink.ask')}
          onClose={() => setLinkAsk(null)}
          actions={
            <>
              <Button onClick={() => setLinkAsk(null)}>{t('mobile.common.cancel')}</Button>
              <Button variant="primary" onClick={() => void linkPair(linkAsk, 'even')}>
                {t('mobile.morvik.pairLink.take', { ch: chName(2 * linkAsk) })}
              </Button>
              <Button variant="primary" onClick={() => void linkPair(linkAsk, 'odd')}>
                {t('mobile.morvik.pairLink.take', { ch: chName(2 * linkAsk + 1) })}
              </Button>
            </>
          }
        />
      )}
      {copyAsk !== null && (
        <CompactModal
          title={t('mobile.morvik.copyPair.title')}
          body={t('mobile.morvik.copyPair.ask', { ch: chName(copyAsk) })}
          onClose={() => setCopyAsk(null)}
          actions={
            <>
              <Button onClick={() => setCopyAsk(null)}>{t('mobile.common.cancel')}</Button>
              <Button variant="primary" onClick={() => void copyOnto(copyAsk, 1)}>
                {t('mobile.morvik.copyPair.eq')}
              </Button>
              <Button variant="primary" onClick={() => void copyOnto(copyAsk, 3)}>
                {t('mobile.morvik.copyPair.xover')}
              </Button>
            </>
          }
        />
      )}
    </PageFrame>
  );
}
