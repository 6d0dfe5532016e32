/** Family pages loaded on their first visit: one lazy component per loader, shared by every route. */
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import type { PageLoader } from '@/sessions';

const lazyPages = new WeakMap<PageLoader, LazyExoticComponent<ComponentType>>();

/** The lazy component of a family page loader, made once per loader. */
export function lazyPage(load: PageLoader): LazyExoticComponent<ComponentType> {
  let page = lazyPages.get(load);
  if (!page) {
    page = lazy(load);
    lazyPages.set(load, page);
  }
  return page;
}
