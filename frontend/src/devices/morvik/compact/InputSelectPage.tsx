/**
 * Input select: the input pairs with a button per input (selecting it for
 * the EQ page and switching the source when the input needs another one)
 * and LINK, which copies one input of the pair onto the other.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BackButton, Button, CompactModal, NavBar, PageFrame, Section, usePageState } from '@/compact';
import { describeError } from '@/i18n/errors';
import { sourceForInput } from './compactLogic';
import { pairNameKey } from './InputLevelPage';
import { useMorvikChannels, useMorvikCompact } from './useMorvikCompact';

const ROWS = [0, 1, 2, 3] as const;

export default function InputSelectPage() {
  const { t } = useTranslation();
  const { controller, mix } = useMorvikCompact();
  const inputs = useMorvikChannels('in');
  const [selected, setSelected] = usePageState<number | null>('input:selected', null);
  const [, setChannel] = usePageState<number>('input:channel', 1);
  const [linked, setLinked] = usePageState<number[]>('input:linkedPairs', []);
  const [asking, setAsking] = useState<number | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const labelOf = (input: number) => inputs.find((c) => c.index === input)?.label ?? `IN ${input + 1}`;

  const pick = (input: number) => {
    setSelected(input);
    setChannel(inputs.findIndex((c) => c.index === input) + 1 || 1);
    const need = sourceForInput(input);
    if (mix && mix.getSource() !== need)
      void mix.setSource(need).catch((error: unknown) => setFailure(describeError(error)));
  };
  const copy = async (row: number, from: number) => {
    setAsking(null);
    setFailure(null);
    try {
      if (!controller) throw new Error(t('app.mobile.morvik.notConnected'));
      await mix?.copyChannelToPair(from + 1);
      setLinked((before) => [...new Set([...before, row])]);
    } catch (error) {
      setFailure(describeError(error));
    }
  };

  return (
    <PageFrame nav={<NavBar title={t('mobile.morvik.inputSelect.title')} left={<BackButton to="/advance-tuning" />} />}>
      <Section>
        {ROWS.map((row) => {
          const members = [2 * row, 2 * row + 1].filter((i) => inputs.some((c) => c.index === i));
          if (members.length === 0) return null;
          const isLinked = linked.includes(row);
          return (
            <div key={row} className="morvik-select-row">
              <strong>{t(pairNameKey(row))}</strong>
              <div className="pills">
                {members.map((input) => (
                  <Button key={input} selected={selected === input} onClick={() => pick(input)}>
                    {labelOf(input)}
                  </Button>
                ))}
                {members.length === 2 && (
                  <Button
                    selected={isLinked}
                    onClick={() => (isLinked ? setLinked((before) => before.filter((r) => r !== row)) : setAsking(row))}
                  >
                    {isLinked ? t('mobile.morvik.inputSelect.linked') : t('mobile.morvik.inputSelect.link')}
                  </Button>
                )}
              </div>
            </div>
          );
        })}
        {failure && (
          <p className="error-text" role="alert">
            {failure}
          </p>
        )}
      </Section>
      {asking !== null && (
        <CompactModal
          title={t('mobile.morvik.inputSelect.copyTitle')}
          body={t('mobile.morvik.inputSelect.copyAsk')}
          onClose={() => setAsking(null)}
          actions={
            <>
              <Button onClick={() => setAsking(null)}>{t('mobile.common.cancel')}</Button>
              {[0, 1].map((side) => {
                const from = 2 * asking + side;
                const to = 2 * asking + 1 - side;
                return (
                  <Button key={side} variant="primary" onClick={() => void copy(asking, from)}>
                    {t(side === 0 ? 'mobile.morvik.inputSelect.copyDown' : 'mobile.morvik.inputSelect.copyUp', {
                      from: labelOf(from),
                      to: labelOf(to),
                    })}
                  </Button>
                );
              })}
            </>
          }
        />
      )}
    </PageFrame>
  );
}
