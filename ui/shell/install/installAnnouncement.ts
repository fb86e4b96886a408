import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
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
  { pluginName, replyComing = true }: { pluginName?: string; replyComing?: boolean } = {},
): InstallAnnouncement {
  const view = describeInstallPhase(pluginName, progress, lastResponse, replyComing);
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
let told: ReadonlySet<string> = new Set();
const listeners = new Set<() => void>();

function wasTold(run: string, words: string): boolean {
  return toldRun === run && told.has(words);
}

function markTold(run: string, words: string): void {
  if (words === '' || wasTold(run, words)) return;
  told = toldRun === run ? new Set([...told, words]) : new Set([words]);
  toldRun = run;
  for (const listener of listeners) listener();
}

function subscribeTold(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function useTold(run: string, words: string): boolean {
  return useSyncExternalStore(subscribeTold, () => wasTold(run, words));
}

// Whether a region has been on screen for a frame: words put in as it appears
// are not read by most screen readers. Counted from the commit that shows it,
// so it is the very next frame.
function useSettledOnScreen(onScreen: boolean): boolean {
  const [settled, setSettled] = useState(false);
  useLayoutEffect(() => {
    if (!onScreen) {
      setSettled(false);
      return undefined;
    }
    if (settled) return undefined;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setSettled(true));
    });
    return () => cancelAnimationFrame(frame);
  }, [onScreen, settled]);
  return settled && onScreen;
}

/**
 * What a polite live region of the install view holds. Words already told
 * are there at once, also while the region is hidden, so it appears or comes
 * back holding them and says nothing; words not told yet come once the region
 * has been on screen for a frame, where they are read. `key` is the words
 * without the plugin's name, the same in the dialog and the banner.
 */
export function useLiveWords(run: string, key: string, words: string, onScreen: boolean): string {
  const alreadyTold = useTold(run, key);
  const settled = useSettledOnScreen(onScreen);
  const held = useRef('');
  const text = words === '' || alreadyTold || settled ? words : held.current;
  useEffect(() => {
    held.current = text;
    if (settled) markTold(run, key);
  });
  return text;
}

/** Whether words were news as the part that tells them appeared (an alert then says them); they are told from then on. */
export function useNewsOnArrival(run: string, words: string): boolean {
  const [news] = useState(() => words !== '' && !wasTold(run, words));
  useEffect(() => markTold(run, words), [run, words]);
  return news;
}

/**
 * Whether an alert that stays on the page holds its words: new ones once it
 * has been on screen for a frame, and none once they were told, so it neither
 * says them again when it comes back from under the dialog nor holds them as
 * it appears.
 */
export function useAlertWords(run: string, words: string, onScreen: boolean): boolean {
  const alreadyTold = useTold(run, words);
  const settled = useSettledOnScreen(onScreen);
  const [mine, setMine] = useState<string | null>(null);
  const key = `${run}\n${words}`;
  const fresh = settled && words !== '' && (mine === key || !alreadyTold);
  useEffect(() => {
    if (fresh) {
      setMine(key);
      markTold(run, words);
    } else if (!onScreen) {
      setMine(null);
    }
  }, [fresh, onScreen, run, words, key]);
  return fresh;
}
