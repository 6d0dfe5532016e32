import { PRODUCT_NAME } from '../product';

export function App() {
  return (
    <main className="zuno-app-root">
      <h1 className="zuno-product-name">{PRODUCT_NAME}</h1>
    </main>
  );
}
