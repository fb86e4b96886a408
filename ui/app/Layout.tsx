import type { ReactNode } from 'react';
import { ToastArea } from './ToastArea';

export type ToastPosition = 'bottom-right' | 'top-right';

/**
 * Toasts sit bottom-right, where the update dialog's card sits too; while the
 * dialog shows they move to the top so they never cover its buttons.
 */
export function toastPosition(selfUpdateDialogShown: boolean): ToastPosition {
  return selfUpdateDialogShown ? 'top-right' : 'bottom-right';
}

export interface WindowLayoutProps {
  /** What fills the window. */
  children: ReactNode;
  /** The update dialog, laid over the content when shown. */
  overlay?: ReactNode;
  resolvedTheme: string;
}

/** The window's layers: the content, the update dialog over it, and the toast area (see ToastArea for the install dialog). */
export function WindowLayout({ children, overlay, resolvedTheme }: WindowLayoutProps) {
  return (
    <>
      {children}
      {overlay}
      <ToastArea position={toastPosition(Boolean(overlay))} theme={resolvedTheme === 'light' ? 'light' : 'dark'} />
    </>
  );
}
