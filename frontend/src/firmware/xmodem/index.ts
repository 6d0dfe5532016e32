/** The XMODEM-1K sender and the port adapter over a link's data events. */
export * from './portAdapter';
export * from './sender';
export * from './timers';
