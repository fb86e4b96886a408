import type { ReactNode } from 'react';
import { Toaster } from 'sonner';

export interface WindowLayoutProps {
  /** What fills the window. */
  children: ReactNode;
  /** The update dialog, laid over the content when shown. */
  overlay?: ReactNode;
  resolvedTheme: string;
}

/** The window's layers: the content, the update dialog over it, and the toast area. */
export function WindowLayout({ children, overlay, resolvedTheme }: WindowLayoutProps) {
  return (
    <>
      {children}
      {overlay}
      <Toaster position="bottom-right" richColors theme={resolvedTheme === 'light' ? 'light' : 'dark'} />
    </>
  );
}
