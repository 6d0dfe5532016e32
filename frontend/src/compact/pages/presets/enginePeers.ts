/** Other tuners attached to an amplifier, as far as its engine reports them (none when it does not). */
export function enginePeers(engine: unknown): string[] {
  const labels = (engine as { peerHostLabels?: unknown } | null)?.peerHostLabels;
  return Array.isArray(labels) ? labels.filter((x): x is string => typeof x === 'string') : [];
}
