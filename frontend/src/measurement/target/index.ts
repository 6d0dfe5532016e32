/** The device-neutral measurement target that each family builds from its adapters, and the speaker types chosen by hand. */
export * from './buildTarget';
export * from './speakerTypes';
