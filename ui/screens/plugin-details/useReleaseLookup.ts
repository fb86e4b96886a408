import { useEffect, useState } from 'react';
import { commandClient, toErrorMessage } from '../../api/commandClient';
import type { GitHubReleaseInfo, PluginCatalogEntry } from '../../api/types';
import { hasGitHubSource } from '../../rules/sources';

export interface ReleaseLookup {
  release: GitHubReleaseInfo | null | undefined;
  error: string | null;
  loading: boolean;
}

interface LookupState extends ReleaseLookup {
  /** The plugin the shown result belongs to. */
  pluginId: string | null;
}

export const RELEASE_LOOKUP_FALLBACK = 'Could not load release assets.';

const NOTHING: LookupState = { pluginId: null, release: undefined, error: null, loading: false };
const LOOKING: ReleaseLookup = { release: undefined, error: null, loading: true };

/**
 * Looks up the latest release whenever the entry value changes (another
 * route id, or a reload of the start-up data). A new plugin starts from
 * nothing; a reload of the same plugin keeps the last result on screen until
 * the new one lands, so what the user chose from it stays usable meanwhile.
 * A run that is overtaken or outlived by the page changes nothing.
 */
export function useReleaseLookup(
  entry: PluginCatalogEntry | undefined,
  lookup: (pluginId: string) => Promise<GitHubReleaseInfo | null> = commandClient.getGitHubReleaseInfo,
): ReleaseLookup {
  const [state, setState] = useState<LookupState>(NOTHING);

  useEffect(() => {
    if (!entry || !hasGitHubSource(entry)) {
      setState(NOTHING);
      return undefined;
    }
    const pluginId = entry.id;
    let cancelled = false;
    setState((shown) => (shown.pluginId === pluginId ? shown : { pluginId, release: undefined, error: null, loading: true }));
    lookup(pluginId).then(
      (reply) => {
        if (!cancelled) setState({ pluginId, release: reply ?? null, error: null, loading: false });
      },
      (failure: unknown) => {
        if (!cancelled) setState({ pluginId, release: undefined, error: toErrorMessage(failure, RELEASE_LOOKUP_FALLBACK), loading: false });
      },
    );
    return () => {
      cancelled = true;
    };
    // lookup is fixed for the page's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entry]);

  if (!entry || !hasGitHubSource(entry)) return NOTHING;
  // Until the effect has run for a new plugin, what is held belongs to another one.
  if (state.pluginId !== entry.id) return LOOKING;
  return state;
}
