/**
 * The desktop shell as other folders use it: the connection flows and their
 * service, the device session's hooks and reboot window, the launcher's demo
 * cards and probes, leaving and linking session windows, and the family app
 * frame with its sidebar and notices. The router and the root frame are the
 * shell's entry points and are imported by their path.
 */
export * from './connection';
export { cleanDemoOptions } from './connectTarget';
export * from './deviceSession/blePin';
export * from './deviceSession/deviceHooks';
export * from './deviceSession/panelLights';
export * from './deviceSession/rebootWindow';
export * from './launcher/demoCards';
export * from './launcher/probes';
export * from './session/leaveSession';
export * from './session/linkBridgeCore';
export * from './session/linkBridgeInstall';
export * from './session/openLinkedWindow';
export * from './shell/ChainSlaveDropNotices';
export * from './shell/FamilyAppFrame';
export * from './shell/InputDelayPanel';
export * from './shell/BrandLogo';
export * from './shell/Sidebar';
export * from './shell/returnToLauncher';
