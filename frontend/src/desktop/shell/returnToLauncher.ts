/** Leaving a device for the launcher: disconnect, then close this window or show the launcher page. */
import { connectionController } from '@/desktop/connection/controller';
import { backToLauncher, isLauncherWindow, windowContext, type WindowContext } from '@/desktop/windowFamilies';
import { markLauncherLayout, resizeWindowForLauncher } from '@/desktop/windowLayout';

export type Navigate = (to: string, options: { replace: boolean }) => void;

export async function returnToLauncher(
  navigate: Navigate,
  disconnect: () => Promise<void> = () => connectionController.disconnectDevice(),
  ctx: WindowContext | null = windowContext(),
): Promise<void> {
  try {
    await disconnect();
  } catch (error) {
    console.warn('[DSP] Disconnect before returning to launcher failed:', error);
  }
  if (ctx && !isLauncherWindow(ctx.label)) {
    await backToLauncher(navigate, ctx);
    return;
  }
  markLauncherLayout();
  navigate('/', { replace: true });
  void resizeWindowForLauncher();
}
