/** A tool environment with nothing focused and an unconnected master engine, for tests of device-free tools. */
import type { McpEnvironment } from '@/mcp/environment';

export const noDeviceEnvironment: McpEnvironment = {
  focusedEndpoint: () => null,
  qzMasterEngine: () => ({ isHardwareConnected: () => false, getController: () => null }),
  familyModule: () => undefined,
  dravoEngine: () => null,
  morvikEngine: () => null,
};
