/** Holds a route until its screen lands. */
export function PlaceholderScreen({ title }: { title: string }) {
  return (
    <div className="mx-auto w-full max-w-3xl px-6 py-10" data-testid="placeholder-screen">
      <section className="rounded-2xl border border-white/10 bg-white/4 p-6 shadow-panel">
        <h1 className="text-xl font-bold text-white">{title}</h1>
        <p className="mt-1 text-sm text-slate-400">This screen is not part of this build yet.</p>
      </section>
    </div>
  );
}
