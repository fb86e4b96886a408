import { useEffect } from 'react';
import { commandClient, type Unsubscribe } from '../api/commandClient';
import { appStore } from '../store/appStore';

/** Start-up: one load, and the two progress streams for as long as the root lives. */
export function useStartupAndProgressEvents(): void {
  useEffect(() => {
    void appStore.getState().loadApp();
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
