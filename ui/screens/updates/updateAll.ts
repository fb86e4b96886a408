import { createStore } from 'zustand/vanilla';
import type { InstallPluginResponse } from '../../api/types';
import type { InstallOptions } from '../../store/types';
import type { UpdateAllStop } from '../../rules/updates';

export interface UpdateAllStep {
  pluginId: string;
  pluginName: string;
  options: InstallOptions;
}

export type UpdateAllResult =
  | { kind: 'done'; updated: number }
  | { kind: UpdateAllStop; pluginId: string; pluginName: string; remaining: number };

type Install = (pluginId: string, options: InstallOptions) => Promise<InstallPluginResponse | undefined>;

/**
 * One install after another; the run ends at the first install that is
 * canceled or does not succeed, so a user's cancel is not overridden by the
 * next update starting on its own.
 */
export async function runUpdateAll(steps: readonly UpdateAllStep[], install: Install): Promise<UpdateAllResult> {
  for (let index = 0; index < steps.length; index += 1) {
    const step = steps[index];
    const reply = await install(step.pluginId, step.options);
    if (reply?.success === true) continue;
    const kind: UpdateAllStop = reply?.code === 'CANCELED' ? 'canceled' : 'failed';
    return { kind, pluginId: step.pluginId, pluginName: step.pluginName, remaining: steps.length - index - 1 };
  }
  return { kind: 'done', updated: steps.length };
}

/** Whether an "Update all" run is going; it outlives the page that started it. */
export const updateRunStore = createStore<{ running: boolean }>(() => ({ running: false }));
