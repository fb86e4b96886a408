import type { InstallPluginResponse, InstallProgressPayload } from '../../api/types';
import { currentStepIndex, describeInstallPhase, INSTALL_STEPS, type InstallPhase } from '../../rules/installFlow';

const OUTCOMES: readonly InstallPhase[] = ['success', 'failed', 'cancelled', 'review', 'manual'];

/**
 * What the install flow gives a screen reader at one moment: the running step
 * (named by its step, never its percent, so it changes once per step), or the
 * outcome. A failure is said at once, everything else politely.
 */
export interface InstallAnnouncement {
  polite: string;
  urgent: string;
}

export function installAnnouncement(
  progress: InstallProgressPayload,
  lastResponse: InstallPluginResponse | null,
  pluginName?: string,
): InstallAnnouncement {
  const view = describeInstallPhase(pluginName, progress, lastResponse);
  const named = (text: string) => (pluginName === undefined ? text : `${view.label}: ${text}`);
  // A run's last event may come before its reply: until the reply, it is still the step.
  if (!OUTCOMES.includes(view.phase)) {
    const step = currentStepIndex(progress.stage);
    return { polite: named(`${INSTALL_STEPS[step].label}, step ${step + 1} of ${INSTALL_STEPS.length}`), urgent: '' };
  }
  if (view.phase === 'failed') return { polite: '', urgent: named(view.status) };
  return { polite: named(view.status), urgent: '' };
}
