import { CircleCheck } from 'lucide-react';
import type { BootstrapPayload } from '../../api/types';
import { CopyField } from '../../components/CopyField';
import { productTexts } from '../../rules/productTexts';

/** Stand-in for the app shell: confirms setup and shows the saved OBS folder. */
export function SetupCompleteScreen({ bootstrap }: { bootstrap: BootstrapPayload }) {
  const obsPath = bootstrap.settings.obsPath ?? '';
  return (
    <div className="flex min-h-screen items-center justify-center bg-[var(--app-bg)] p-6">
      <section className="w-full max-w-2xl rounded-[28px] border border-white/10 bg-white/4 p-8 shadow-panel">
        <div className="flex items-center gap-3">
          <div className="flex h-11 w-11 items-center justify-center rounded-xl bg-accent-12 text-primary">
            <CircleCheck size={22} aria-hidden="true" />
          </div>
          <div>
            <p className="text-xs font-semibold uppercase tracking-wider text-primary">{productTexts.displayName}</p>
            <h1 className="text-2xl font-bold text-white">Setup complete</h1>
          </div>
        </div>
        <p className="mt-4 text-sm text-slate-300">Velkin will install add-ons for the OBS Studio folder below.</p>
        <p className="mt-5 text-xs font-semibold uppercase tracking-wide text-slate-500">OBS Studio folder</p>
        <CopyField className="mt-2" value={obsPath} />
        {bootstrap.obsDetection.installTargetPath && (
          <>
            <p className="mt-5 text-xs font-semibold uppercase tracking-wide text-slate-500">Install target</p>
            <CopyField
              className="mt-2"
              value={bootstrap.obsDetection.installTargetPath}
              displayValue={`${bootstrap.obsDetection.installTargetLabel ?? ''}: ${bootstrap.obsDetection.installTargetPath}`}
            />
          </>
        )}
        <p className="mt-6 text-xs text-slate-500">{productTexts.disclaimer}</p>
      </section>
    </div>
  );
}
