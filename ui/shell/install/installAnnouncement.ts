import { useEffect, useState } from 'react';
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

// What the install view has told a screen reader of the current run, whichever
// of the dialog and the banner told it: a region that appears or comes back
// with words already told does not tell them again.
let toldRun: string | null = null;
const told = new Set<string>();

function wasTold(run: string, words: string): boolean {
  return toldRun === run && told.has(words);
}

function markTold(run: string, words: string): void {
  if (words === '') return;
  if (toldRun !== run) {
    toldRun = run;
    told.clear();
  }
  told.add(words);
}

/** Notes words told by a region that holds them while it is on screen. */
export function useMarkTold(run: string, words: string, onScreen: boolean): void {
  useEffect(() => {
    if (onScreen) markTold(run, words);
  }, [run, words, onScreen]);
}

/**
 * What a live region that has just appeared holds: words not told yet come
 * once it has been on screen for a frame (put in as it appears, most screen
 * readers would not read them), words already told at once, so they are there
 * to be found but not read again.
 */
export function useWordsOfNewRegion(run: string, words: string): string {
  const [settled, setSettled] = useState(() => words === '' || wasTold(run, words));
  useEffect(() => {
    if (settled) return undefined;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setSettled(true));
    });
    return () => cancelAnimationFrame(frame);
  }, [settled]);
  useMarkTold(run, words, settled);
  return settled ? words : '';
}

/** Whether words were news as the part that tells them appeared (an alert then says them); they are told from then on. */
export function useNewsOnArrival(run: string, words: string): boolean {
  const [news] = useState(() => words !== '' && !wasTold(run, words));
  useMarkTold(run, words, true);
  return news;
}

/**
 * What an alert that stays on the page holds: new words while it is on
 * screen, and nothing once they were told, so it neither says them again
 * when it comes back from under the dialog nor as it appears.
 */
export function useAlertWords(run: string, words: string, onScreen: boolean): boolean {
  const [mine, setMine] = useState<string | null>(null);
  const key = `${run}\n${words}`;
  const fresh = onScreen && words !== '' && (mine === key || !wasTold(run, words));
  useEffect(() => {
    if (fresh) {
      markTold(run, words);
      setMine(key);
    } else if (!onScreen) {
      setMine(null);
    }
  }, [fresh, onScreen, run, words, key]);
  return fresh;
}
