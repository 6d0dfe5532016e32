/** Product identity, injected at build time from product.json. */
export const PRODUCT_NAME: string = __PRODUCT_NAME__;
export const APP_VERSION: string = __APP_VERSION__;
