declare const __PRODUCT_NAME__: string;
declare const __APP_VERSION__: string;
