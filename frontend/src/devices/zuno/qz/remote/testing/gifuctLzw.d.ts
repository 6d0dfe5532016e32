/** The GIF parser's own LZW decoder, which the tests use as the reference for valid streams. */
declare module 'gifuct-js/lib/lzw' {
  export function lzw(minCodeSize: number, data: number[], pixelCount: number): number[];
}
