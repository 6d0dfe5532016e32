/** The help button the flow pages carry: opens the block help, loaded on first use. */
import { lazy, Suspense, useState, type PointerEvent, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { withTexts } from '@/i18n';
import { canonicalStageId } from '@/measurement/spine/catalogue';

const BlockHelpPage = lazy(withTexts(['rta'], () => import('./BlockHelpPage')));

export interface HelpButtonProps {
  /** The block to explain; ignored when `catalog` is set. */
  readonly stageId?: string | null;
  /** Open on the overview of all blocks. */
  readonly catalog?: boolean;
  readonly className?: string;
  /** Optional text beside the icon. */
  readonly label?: string;
  readonly testId?: string;
}

const stopPointer = (event: PointerEvent | MouseEvent) => event.stopPropagation();

export function HelpButton({ stageId, catalog = false, className = 'pipe-help-btn', label, testId }: HelpButtonProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const id = catalog ? null : (stageId ?? null);
  const name = id
    ? t('rtaSuite.pipeline.help.openAria', { stage: t(`rtaSuite.pipeline.stage.${canonicalStageId(id) ?? id}`) })
    : t('rtaSuite.pipeline.help.openCatalogAria');
  return (
    <>
      <button
        type="button"
        className={className}
        aria-label={name}
        title={name}
        data-testid={testId ?? (id ? `pipeline-help-open-${id}` : 'pipeline-help-open')}
        onPointerDown={stopPointer}
        onMouseDown={stopPointer}
        onClick={(event) => {
          event.stopPropagation();
          setOpen(true);
        }}
      >
        <span className="pipe-help-btn__icon" aria-hidden="true">
          ?
        </span>
        {label && <span className="pipe-help-btn__label">{label}</span>}
      </button>
      {open && (
        <Suspense
          fallback={createPortal(
            <div className="pipe-help-backdrop" onMouseDown={(event) => event.preventDefault()} />,
            document.body,
          )}
        >
          <BlockHelpPage stageId={id} onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </>
  );
}
