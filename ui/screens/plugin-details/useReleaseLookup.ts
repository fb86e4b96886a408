import { useEffect, useState } from 'react';
import { commandClient, toErrorMessage } from '../../api/commandClient';
import type { GitHubReleaseInfo, PluginCatalogEntry } from '../../api/types';
import { hasGitHubSource } from '../../rules/sources';

export interface ReleaseLookup {
  release: GitHubReleaseInfo | null | undefined;
  error: string | null;
  loading: boolean;
}

export const RELEASE_LOOKUP_FALLBACK = 'Could not load release assets.';

/**
 * Looks up the latest release whenever the entry value changes (another
 * route id, or a reload of the start-up data). `onStart` runs with each new
 * lookup so the page can drop the asset the user chose for the old one.
 * A run that is overtaken or outlived by the page changes nothing.
 */
export function useReleaseLookup(
  entry: PluginCatalogEntry | undefined,
  onStart: () => void,
  lookup: (pluginId: string) => Promise<GitHubReleaseInfo | null> = commandClient.getGitHubReleaseInfo,
): ReleaseLookup {
  const [state, setState] = useState<ReleaseLookup>({ release: undefined, error: null, loading: false });

  useEffect(() => {
    if (!entry || !hasGitHubSource(entry)) {
      setState({ release: undefined, error: null, loading: false });
      return undefined;
    }
    let cancelled = false;
    onStart();
    setState({ release: undefined, error: null, loading: true });
    lookup(entry.id).then(
      (reply) => {
        if (!cancelled) setState({ release: reply ?? null, error: null, loading: false });
      },
      (failure: unknown) => {
        if (!cancelled) setState({ release: undefined, error: toErrorMessage(failure, RELEASE_LOOKUP_FALLBACK), loading: false });
      },
    );
    return () => {
      cancelled = true;
    };
    // onStart and lookup are fixed for the page's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entry]);

  return state;
}
