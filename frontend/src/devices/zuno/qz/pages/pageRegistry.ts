/**
 * The pages the QZ app page shows, and the parts of other features it opens
 * (setup wizard, debug panel). Each feature registers its page here; until
 * then a page falls back to the generic editors or a short notice.
 */
import type { ComponentType } from 'react';
import type { QzPageId } from './shortcuts';

export interface QzWizardProps {
  mandatory: boolean;
  onClose(success: boolean): void;
}

const pages = new Map<QzPageId, ComponentType>();
let wizard: ComponentType<QzWizardProps> | null = null;
let debugPanel: ComponentType<{ onClose(): void }> | null = null;
const listeners = new Set<() => void>();
let version = 0;

function changed(): void {
  version += 1;
  for (const l of [...listeners]) l();
}

/** Registers the page of a menu entry; returns the function that removes it again. */
export function registerQzAppPage(id: QzPageId, page: ComponentType): () => void {
  pages.set(id, page);
  changed();
  return () => {
    if (pages.get(id) === page) {
      pages.delete(id);
      changed();
    }
  };
}

export const qzAppPage = (id: QzPageId): ComponentType | null => pages.get(id) ?? null;

export function setQzSetupWizard(component: ComponentType<QzWizardProps> | null): void {
  wizard = component;
  changed();
}

export const qzSetupWizard = (): ComponentType<QzWizardProps> | null => wizard;

export function setQzDebugPanel(component: ComponentType<{ onClose(): void }> | null): void {
  debugPanel = component;
  changed();
}

export const qzDebugPanel = (): ComponentType<{ onClose(): void }> | null => debugPanel;

export function subscribeQzPages(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const qzPagesVersion = (): number => version;
