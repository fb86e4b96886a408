import { RotateCw, TriangleAlert } from 'lucide-react';
import { EmptyState } from '../../components/EmptyState';
import { ErrorPanel } from '../../components/ErrorPanel';

const CONNECTION_WORDS = ['network', 'internet', 'timed out', 'connection', 'dns'];

export function looksLikeConnectionProblem(error: string): boolean {
  const lower = error.toLowerCase();
  return CONNECTION_WORDS.some((word) => lower.includes(word));
}

export function BootErrorScreen({ error, onRetry }: { error: string; onRetry: () => void }) {
  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <div className="w-full max-w-[672px]">
        {looksLikeConnectionProblem(error) ? (
          <EmptyState
            icon={<TriangleAlert size={24} aria-hidden="true" />}
            title="No internet connection"
            description="We couldn’t reach the plugin catalog. Check your connection and try again."
            primaryAction={{
              label: 'Retry connection',
              icon: <RotateCw size={16} aria-hidden="true" />,
              onClick: onRetry,
              variant: 'primary',
            }}
          />
        ) : (
          <ErrorPanel
            title="Velkin could not finish loading"
            description="The desktop backend returned this error during the initial bootstrap step."
            details={error}
            primaryAction={{
              label: 'Retry startup',
              icon: <RotateCw size={16} aria-hidden="true" />,
              onClick: onRetry,
              variant: 'primary',
            }}
          />
        )}
      </div>
    </div>
  );
}
