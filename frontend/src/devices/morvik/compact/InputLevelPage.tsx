/**
 * Input level: a dial per input pair the source uses (the analog pairs while
 * the source is analog, the digital pair otherwise), written at most every
 * 20 ms while turning and once more on release.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BackButton, NavBar, PageFrame, RotaryDial, Section } from '@/compact';
import { useFormatFixed } from '@/ui';
import {
  DIGITAL_PAIR,
  FACTORY_INPUT_RAW,
  MorvikInputSource,
  inputLevelDb,
  inputLevelRaw,
  pairMaxRaw,
  pairsForSource,
  reportedInputRaws,
} from './compactLogic';
import { SOURCE_KEYS } from './HubPage';
import { useMorvikCompact } from './useMorvikCompact';

export const INPUT_WRITE_MS = 20;

const PAIR_NAME_KEYS = [
  'mobile.morvik.input.analog12',
  'mobile.morvik.input.analog34',
  'mobile.morvik.input.analog56',
  'mobile.morvik.input.digitalLr',
] as const;
export const pairNameKey = (pair: number): string => PAIR_NAME_KEYS[pair];

export default function InputLevelPage() {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const { engine, controller, variant, mix } = useMorvikCompact();
  const [raws, setRaws] = useState<number[]>(() => [120, 120, 120, 120]);
  const [known, setKnown] = useState(false);
  const lastWrite = useRef<number[]>([0, 0, 0, 0]);
  const s = controller?.state;
  const maxInput = s?.maxInputLevel ?? 0;

  useEffect(() => {
    if (!engine) return undefined;
    const read = () => {
      const reported = reportedInputRaws(engine.getController()?.state.inputLevels ?? []);
      if (reported) {
        setRaws(reported);
        setKnown(true);
      }
    };
    read();
    const offs = [engine.on('connected', read), engine.on('stateLoaded', read)];
    return () => offs.forEach((off) => off());
  }, [engine]);

  const source = mix?.getSource() ?? MorvikInputSource.Analog;
  const { shown, folded } = pairsForSource(source, variant.analogInputs);
  const write = (pair: number, db: number, final: boolean) => {
    const raw = Math.min(pairMaxRaw(pair, maxInput), Math.max(0, inputLevelRaw(db)));
    setRaws((before) => before.map((v, i) => (i === pair ? raw : v)));
    setKnown(true);
    const now = Date.now();
    if (!final && now - lastWrite.current[pair] < INPUT_WRITE_MS) return;
    lastWrite.current[pair] = now;
    void controller?.cmds.setInputLevel(pair, raw).catch((error: unknown) => {
      console.warn('[Morvik input level] write failed:', error);
    });
  };

  return (
    <PageFrame nav={<NavBar title={t('app.mobile.morvik.inputLevel.title')} left={<BackButton to="/home" />} />}>
      <Section title={t('mobile.morvik.input.sensitivity')}>
        <div className="morvik-pair-dials">
          {shown.map((pair) => {
            const db = inputLevelDb(raws[pair] ?? FACTORY_INPUT_RAW);
            return (
              <div key={pair} className="morvik-dial morvik-dial-small">
                <strong className="morvik-dial-value">{fmt(db, 1)} dB</strong>
                <RotaryDial
                  value={db}
                  min={-60}
                  max={inputLevelDb(pairMaxRaw(pair, maxInput))}
                  step={0.5}
                  size={110}
                  label={t(pairNameKey(pair))}
                  disabled={!controller}
                  format={(v) => `${fmt(v, 1)} dB`}
                  onChange={(v) => write(pair, v, false)}
                  onCommit={(v) => write(pair, v, true)}
                />
                <span className="morvik-dial-label">{t(pairNameKey(pair))}</span>
              </div>
            );
          })}
        </div>
        {!known && <p className="note">{t('app.mobile.morvik.inputLevel.factoryNote')}</p>}
      </Section>
      {folded.length > 0 && (
        <Section title={t('mobile.morvik.input.hiddenPairs')}>
          <p className="note">
            {folded.includes(DIGITAL_PAIR)
              ? t('mobile.morvik.input.digitalHidden', { source: t(SOURCE_KEYS[MorvikInputSource.Spdif]) })
              : t('mobile.morvik.input.analogHidden', { source: t(SOURCE_KEYS[MorvikInputSource.Analog]) })}
          </p>
          <ul className="morvik-folded">
            {folded.map((pair) => (
              <li key={pair}>{t(pairNameKey(pair))}</li>
            ))}
          </ul>
        </Section>
      )}
    </PageFrame>
  );
}
