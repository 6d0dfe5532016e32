import { Component, type ErrorInfo, type ReactNode } from 'react';
import { i18n } from '@/i18n';

interface State {
  error: Error | null;
}

/** Replaces the whole UI by the error when rendering fails; only a reload leads back. */
export class ErrorBoundary extends Component<{ children?: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(error, info.componentStack);
  }

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div role="alert" style={{ padding: 20, color: '#fff', background: '#1a1a1a', height: '100%', overflow: 'auto' }}>
        <h2>{i18n.t('app.errorBoundary.title')}</h2>
        <pre style={{ color: '#ff6b6b', whiteSpace: 'pre-wrap' }}>{error.message}</pre>
        <pre style={{ fontSize: 12, whiteSpace: 'pre-wrap' }}>{error.stack}</pre>
      </div>
    );
  }
}
