/** The EQ pair link of a channel pair: link by copying one side's EQ to the other, or unlink. */
import { Link2, Unlink2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CompactModal } from '@/compact/controls/Modal';
import { Button } from '@/compact/controls/buttons';
import { describeError } from '@/i18n/errors';
import type { ChannelLinkingModel } from '@/models';

export function PairLinkButton({
  linking,
  kind,
  channel,
  tagOf,
  canLink,
  onFailure,
}: {
  linking: ChannelLinkingModel;
  kind: 'per-input' | 'per-output';
  channel: number;
  tagOf(channel: number): string;
  /** Both channels enabled and not in parallel mode. */
  canLink: boolean;
  onFailure(text: string): void;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const pair = { kind, pair: channel >> 1 };
  const even = channel & ~1;
  const linked = linking.isLinked(pair);
  const a = tagOf(even);
  const b = tagOf(even + 1);
  const input = kind === 'per-input';
  const run = (job: Promise<void>) => {
    setOpen(false);
    job.catch((error: unknown) => onFailure(describeError(error)));
  };
  return (
    <>
      <Button
        size="small"
        selected={linked}
        aria-label={t('mobile.pairLink.title', { a, b })}
        onClick={() => setOpen(true)}
      >
        {linked ? <Link2 size={14} aria-hidden /> : <Unlink2 size={14} aria-hidden />}
        {linked ? ` ${t('mobile.pairLink.linkedWith', { ch: tagOf(channel ^ 1) })}` : ` ${t('mobile.pairLink.link')}`}
      </Button>
      {open && (
        <CompactModal
          title={t('mobile.pairLink.title', { a, b })}
          onClose={() => setOpen(false)}
          body={
            <p>
              {linked
                ? t(input ? 'mobile.pairLink.inputUnlinkHint' : 'mobile.pairLink.unlinkHint')
                : canLink
                  ? t(input ? 'mobile.pairLink.inputMessage' : 'mobile.pairLink.message')
                  : t('mobile.pairLink.unavailable')}
            </p>
          }
          actions={
            <>
              <Button variant="ghost" onClick={() => setOpen(false)}>
                {t('mobile.common.cancel')}
              </Button>
              {linked ? (
                <Button variant="danger" onClick={() => run(linking.unlink(pair))}>
                  {t('mobile.pairLink.unlink')}
                </Button>
              ) : (
                canLink && (
                  <>
                    <Button onClick={() => run(linking.link(pair, 'even'))}>
                      {t('mobile.pairLink.copy', { from: a, to: b })}
                    </Button>
                    <Button onClick={() => run(linking.link(pair, 'odd'))}>
                      {t('mobile.pairLink.copy', { from: b, to: a })}
                    </Button>
                  </>
                )
              )}
            </>
          }
        />
      )}
    </>
  );
}
