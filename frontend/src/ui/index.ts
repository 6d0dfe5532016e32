/** The shared UI pieces other folders reach through this face. */
export * from './plot';
