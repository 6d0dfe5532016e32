/**
 * Leaving a device's pages: a control that ends the session (disconnect, back
 * to the launcher) asks first when the device has unsaved edits; a BACK goes
 * back to the device's pages and never closes the window.
 */
import { useCallback, useMemo, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { modelUnsavedSource, useUnsavedPresetGuard } from '@/firmware/UnsavedPresetGuard';
import { useSemanticModel, connectedEndpoints } from '@/sessions';
import { windowContext, windowRole } from '@/desktop/windowFamilies';
import { rememberedSessionTarget } from './reloadedSession';

/** `confirmLeave` resolves true to go on (nothing unsaved, saved, or discarded), false to stay; render `dialog`. */
export function useLeaveSessionGuard(): { confirmLeave(): Promise<boolean>; dialog: ReactNode } {
  const dirty = useSemanticModel('createDirtyStateModel');
  const presets = useSemanticModel('createPresetStore');
  const guard = useUnsavedPresetGuard();
  const source = useMemo(() => modelUnsavedSource(dirty, presets), [dirty, presets]);
  const { confirm } = guard;
  const confirmLeave = useCallback(() => confirm(source, 'leave'), [confirm, source]);
  return { confirmLeave, dialog: guard.dialog };
}

/**
 * Where BACK leads from a page outside the device's pages (the firmware
 * update): in a session window the device's pages, through the session page
 * when the device was released meanwhile; in any other window the launcher
 * route.
 */
export function devicePagesRoute(
  role: string = windowRole(windowContext()?.label ?? null),
  sessionsConnected: boolean = connectedEndpoints().length > 0,
  remembered: { query: string } | null = rememberedSessionTarget(),
): string {
  if (role !== 'session') return '/';
  if (sessionsConnected || !remembered) return '/app';
  return `/session?${remembered.query}`;
}

export function useBackToDevicePages(): () => void {
  const navigate = useNavigate();
  return useCallback(() => navigate(devicePagesRoute(), { replace: true }), [navigate]);
}
