import { describe, expect, it } from 'vitest';
import { checkQzProtocolRevision } from './protocolRevision';

describe('protocol revision', () => {
  it('accepts revision 1 and no revision, refuses others', () => {
    expect(checkQzProtocolRevision(1)).toBeNull();
    expect(checkQzProtocolRevision()).toBeNull();
    expect(checkQzProtocolRevision(null)).toBeNull();
    expect(checkQzProtocolRevision(2)).toBe(
      "The amp speaks QZ protocol revision v2, but this app implements v1. Update the app (or the amp's firmware) before connecting — no settings were written.",
    );
  });
});
