import { useEffect } from 'react';
import { commandClient, type Unsubscribe } from '../api/commandClient';
import { appStore } from '../store/appStore';
import { beginInitialSelfUpdateCheck } from './selfUpdateSchedule';

let earlyLoad: Promise<boolean> | null = null;

/**
 * Begins the start-up load as soon as the page's script runs, before the
 * first render, and the first update check as soon as it holds the
 * snapshot: the desktop window has both replies ready by then, so the first
 * render already shows a screen. The root's first mount takes this load
 * over instead of starting another.
 */
export function beginStartupLoad(): void {
  earlyLoad ??= appStore
    .getState()
    .loadApp()
    .then((loaded) => {
      const { bootstrap } = appStore.getState();
      if (loaded && bootstrap) beginInitialSelfUpdateCheck(bootstrap);
      return loaded;
    });
}

/** Start-up: one load, and the two progress streams for as long as the root lives. */
export function useStartupAndProgressEvents(): void {
  useEffect(() => {
    if (earlyLoad) earlyLoad = null;
    else void appStore.getState().loadApp();
    let disposed = false;
    const unsubscribers: Unsubscribe[] = [];
    const keep = (subscription: Promise<Unsubscribe>) => {
      subscription.then(
        (unsubscribe) => {
          if (disposed) void unsubscribe().catch(() => {});
          else unsubscribers.push(unsubscribe);
        },
        (error: unknown) => {
          console.warn('Could not subscribe to a progress event; the page runs on without it.', error);
        },
      );
    };
    keep(commandClient.onInstallProgress((payload) => appStore.getState().handleInstallProgress(payload)));
    keep(commandClient.onAppUpdateProgress((payload) => appStore.getState().handleAppUpdateProgress(payload)));
    return () => {
      disposed = true;
      for (const unsubscribe of unsubscribers) void unsubscribe().catch(() => {});
    };
  }, []);
}
