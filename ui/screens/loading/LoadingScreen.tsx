import { LoaderCircle } from 'lucide-react';

export function LoadingScreen() {
  return (
    <div className="flex min-h-screen items-center justify-center bg-[var(--app-bg)] p-6">
      <div className="flex items-center gap-3 rounded-2xl border border-white/10 bg-white/4 px-6 py-5 shadow-panel" role="status">
        <LoaderCircle className="animate-spin text-primary" size={22} aria-hidden="true" />
        <span className="text-sm font-medium text-white">Loading Velkin…</span>
      </div>
    </div>
  );
}
