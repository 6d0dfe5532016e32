declare const __PRODUCT_NAME__: string;
declare const __APP_VERSION__: string;

/** One text area's texts in one language (`<language>-<area>`), made at build time (vite.config.ts). */
declare module 'virtual:zuno-texts/*' {
  const texts: Readonly<Record<string, string>>;
  export default texts;
}
