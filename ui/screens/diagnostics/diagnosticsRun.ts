import type { BootstrapPayload } from '../../api/types';
import {
  RUN_STEP_TEXTS,
  RUN_TEXTS,
  logLine,
  runMissingLine,
  runValidationLine,
  type LogLevel,
  type LogLine,
  type RunKind,
} from '../../rules/diagnostics';

export interface RunSteps {
  /** The store's detection; false when it failed (the store has shown why). */
  detectObs(): Promise<boolean>;
  /** The store's silent reload; false when it failed. */
  reload(): Promise<boolean>;
  /** The start-up data as it stands after the reload. */
  current(): BootstrapPayload | null;
  now(): Date;
  /** Adds a line to the screen's log; a screen that is gone drops it. */
  append(line: LogLine): void;
  locale?: string;
}

/**
 * One "Refresh" or "Run Full Scan": detection, a silent reload, then what the
 * reloaded data says. Each line is stamped when it is written. A failed step
 * is logged as an error and the run ends as failed; the state of data that
 * could not be reloaded is not reported as if it were current. Resolves with
 * the time the run finished when every step succeeded, else null.
 */
export async function runDiagnostics(kind: RunKind, steps: RunSteps): Promise<Date | null> {
  const texts = RUN_TEXTS[kind];
  const write = (level: LogLevel, message: string) => steps.append(logLine(level, message, steps.now(), steps.locale));
  write('info', texts.start);
  try {
    const detected = await steps.detectObs();
    write(detected ? 'success' : 'error', detected ? RUN_STEP_TEXTS.detectionDone : RUN_STEP_TEXTS.detectionFailed);
    const reloaded = await steps.reload();
    if (!reloaded) {
      write('error', RUN_STEP_TEXTS.reloadFailed);
      write('error', texts.failed);
      return null;
    }
    const data = steps.current();
    steps.append(runValidationLine(data, steps.now(), steps.locale));
    steps.append(runMissingLine(data, steps.now(), steps.locale));
    if (!detected) {
      write('error', texts.failed);
      return null;
    }
    const finished = steps.now();
    steps.append(logLine('info', texts.complete, finished, steps.locale));
    return finished;
  } catch {
    write('error', texts.failed);
    return null;
  }
}
