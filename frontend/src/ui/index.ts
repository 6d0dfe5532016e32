/** The shared UI pieces other folders reach through this face. */
export * from './plot';
export * from './DisplayPickers';
export * from './DoneNotice';
export * from './FailureNotice';
export * from './HorizontalFader';
export * from './Modal';
export * from './PageLoading';
export * from './UiScalePicker';
export * from './ValueBox';
export * from './VerticalFader';
export * from './density';
export * from './densityShortcuts';
export * from './keyFocus';
export * from './numberFormat';
export * from './useTrackBox';
export * from './values';
