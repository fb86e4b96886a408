/**
 * When whole settings records may go to the native side. Saves go one at a
 * time, each once the ones before it were stored or refused, so the records
 * reach the disk in the order the user made the changes. A folder choice
 * starts at once, but saves asked for while it runs wait for it: the native
 * side stores the chosen folder before the page hears of it, and a record
 * built before then would put the old folder back.
 */
export interface SaveTurns {
  /** Runs `save` once every save and folder choice asked for before it has ended. */
  queueSave<T>(save: () => Promise<T>): Promise<T>;
  /** Runs `choice` now; saves asked for until it ends wait for it. */
  runChoice<T>(choice: () => Promise<T>): Promise<T>;
}

export function createSaveTurns(): SaveTurns {
  // Settles once everything queued or running so far has ended; null when nothing is.
  let last: Promise<void> | null = null;
  const join = (work: Promise<unknown>) => {
    const done: Promise<void> = Promise.allSettled([last, work]).then(() => {
      if (last === done) last = null;
    });
    last = done;
  };
  return {
    queueSave(save) {
      // With nothing ahead the save starts at once, not a tick later.
      const work = last ? last.then(save) : save();
      join(work);
      return work;
    },
    runChoice(choice) {
      const work = choice();
      join(work);
      return work;
    },
  };
}
