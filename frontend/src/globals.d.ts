declare const __PRODUCT_NAME__: string;
declare const __APP_VERSION__: string;

/** One language's merged text table, made at build time (vite.config.ts). */
declare module 'virtual:zuno-texts/*' {
  const texts: Readonly<Record<string, string>>;
  export default texts;
}
