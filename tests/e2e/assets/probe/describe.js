export function describe(value) {
  return `worker:${String(value)}`;
}
