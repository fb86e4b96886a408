import { Link } from 'react-router';
import { House } from 'lucide-react';

/** Any path no route matches: a short way back instead of a blank page. */
export function NotFoundScreen() {
  return (
    <div className="mx-auto w-full max-w-3xl px-6 py-10">
      <section className="rounded-2xl border border-white/10 bg-white/4 p-6 shadow-panel">
        <h1 className="text-xl font-bold text-white">Page not found</h1>
        <p className="mt-1 text-sm text-slate-400">There is no screen at this address.</p>
        <Link
          to="/"
          className="ui-button-secondary mt-5 inline-flex h-10 items-center gap-2 rounded-lg px-4 text-sm font-semibold outline-none focus-visible:ring-2 focus-visible:ring-primary"
        >
          <House size={16} aria-hidden="true" />
          Go to Dashboard
        </Link>
      </section>
    </div>
  );
}
