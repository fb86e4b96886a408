import type { InstallPluginResponse, InstallProgressPayload } from '../../api/types';
import { currentStepIndex, describeInstallPhase, INSTALL_STEPS, isActivePhase } from '../../rules/installFlow';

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
  if (isActivePhase(view.phase, progress)) {
    const step = currentStepIndex(progress.stage);
    return { polite: named(`${INSTALL_STEPS[step].label}, step ${step + 1} of ${INSTALL_STEPS.length}`), urgent: '' };
  }
  if (view.phase === 'failed') return { polite: '', urgent: named(view.status) };
  return { polite: named(view.status), urgent: '' };
}
