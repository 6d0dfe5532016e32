/**
 * The INPUT page of the QZ app: PARAMETER (the input channel editor), LEVEL
 * (the analog and digital level panels), DELAY (the input delays) and
 * ANALYZER (the live analyzer on an input channel or the built-in mic).
 */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { qzRtaPort } from '@/devices/zuno/qz/measurement/qzRtaPort';
import { TestSignalFiles } from '@/measurement/testSignals/TestSignalFiles';
import { InputAutoEq } from '@/devices/zuno/qz/inputTools/AutoLinearizeDialog';
import { InputCalibrationDialog } from '@/devices/zuno/qz/inputTools/InputCalibration';
import { startDemoInputMeters } from '@/devices/zuno/qz/inputTools/demoMeters';
import { DelayTable } from '@/pages/DelayTable';
import { InputLevelPage } from '@/pages/rta/LevelPanel';
import { RtaAnalyzer } from '@/pages/rta/RtaAnalyzer';
import { useStoredAudioConfig } from '@/pages/rta/useAudioConfig';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { QzChannelEditor } from '@/devices/zuno/qz/pages/QzChannelEditor';
import { useModelChanges, useSemanticModel } from '@/sessions';

export type InputTab = 'parameter' | 'level' | 'delay' | 'analyzer';

/** The tabs an input list allows: none of the editors without an enabled input; DELAY only for analog inputs. */
export function inputTabs(
  inputs: readonly { subtype?: 'analog' | 'digital'; enabled: boolean }[],
  inputDelay: boolean,
): InputTab[] {
  const analog = inputs.some((c) => c.enabled && c.subtype !== 'digital');
  const any = inputs.some((c) => c.enabled);
  const tabs: InputTab[] = [];
  if (any) tabs.push('parameter', 'level');
  if (analog && inputDelay) tabs.push('delay');
  if (any) tabs.push('analyzer');
  return tabs;
}

function InputAnalyzer() {
  const engine = useQzEngine() as DSP | null;
  const device = useMemo(() => (engine ? qzRtaPort(engine) : null), [engine]);
  const audioConfig = useStoredAudioConfig();
  return <RtaAnalyzer mode="input" device={device} audioConfig={audioConfig} />;
}

function InputLevels() {
  const { t } = useTranslation();
  const engine = useQzEngine() as DSP | null;
  const settings = useSemanticModel('createDeviceSettings');
  useModelChanges(settings);
  const [calibrating, setCalibrating] = useState<string | null>(null);
  useEffect(() => (engine ? startDemoInputMeters(engine) : undefined), [engine]);
  const input = settings?.getDigitalInput() ?? null;
  const digital = input ? { active: input.groupActive, source: input.activeSource } : null;
  const footerActions = engine?.connected
    ? [
        {
          label: t('app.wizard.calibrationModal.action'),
          title: t('app.wizard.calibrationModal.title'),
          onClick: () => setCalibrating(''),
        },
      ]
    : [];
  return (
    <>
      <InputLevelPage
        digital={digital}
        analogExtras={{
          footerActions,
          render: ({ sourceLabel }) => {
            if (calibrating === null || !engine) return null;
            return (
              <InputCalibrationDialog
                engine={engine}
                sourceLabel={sourceLabel ? t('app.wizard.calibrationModal.source', { source: sourceLabel }) : undefined}
                onClose={() => setCalibrating(null)}
              />
            );
          },
        }}
      />
    </>
  );
}

export function InputPage() {
  const { t } = useTranslation();
  const channels = useSemanticModel('createChannelModel');
  const delay = useSemanticModel('createDelayModel');
  useModelChanges(channels);
  const inputs = channels?.getChannels('in') ?? [];
  const tabs = inputTabs(inputs, !!delay?.availableScopes.includes('per-input'));
  const [chosen, setChosen] = useState<InputTab>('parameter');
  const tab = tabs.includes(chosen) ? chosen : tabs[0];
  if (!channels) return null;
  if (!tab) return <p className="zuno-qzapp__pending">{t('app.rtaLive.inputPage.none')}</p>;
  return (
    <div className="zuno-qz-input" data-input-tab={tab}>
      <div className="zuno-qz-tabs" role="tablist">
        {tabs.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-testid={`qz-input-tab-${id}`}
            aria-selected={tab === id}
            className={`zuno-qz-tabs__tab${tab === id ? ' is-active' : ''}`}
            onClick={() => setChosen(id)}
          >
            {t(`app.rtaLive.inputPage.${id}`)}
          </button>
        ))}
      </div>
      {tab === 'parameter' && <QzChannelEditor direction="in" />}
      {tab === 'parameter' && <InputAutoEq />}
      {tab === 'parameter' && <TestSignalFiles />}
      {tab === 'level' && <InputLevels />}
      {tab === 'delay' && (
        <DelayTable
          channels={inputs
            .filter((c) => c.enabled && c.subtype !== 'digital')
            .map((c) => ({ index: c.index, label: c.label }))}
          direction="in"
          title={t('app.rtaLive.inputPage.delay')}
          emptyMessage={t('app.rtaLive.inputPage.none')}
        />
      )}
      {tab === 'analyzer' && <InputAnalyzer />}
    </div>
  );
}
