/**
 * When whole settings records may go to the native side. Saves go one at a
 * time, each once the ones before it were stored or refused, so the records
 * reach the disk in the order the user made the changes. A folder choice
 * starts at once, and no save goes out while one runs: the native side
 * stores the chosen folder before the page hears of it, and a record built
 * before then would put the old folder back.
 */
export interface SaveTurns {
  /** Runs `save` once the saves before it have ended and no folder choice runs. */
  queueSave<T>(save: () => Promise<T>): Promise<T>;
  /** Runs `choice` now; saves not sent yet wait until it ends. */
  runChoice<T>(choice: () => Promise<T>): Promise<T>;
}

export function createSaveTurns(): SaveTurns {
  // Settles once every save queued so far has ended; null when none is queued.
  let lastSave: Promise<void> | null = null;
  const choices = new Set<Promise<unknown>>();

  return {
    queueSave(save) {
      const before = lastSave;
      // With nothing to wait for the save starts at once, not a tick later.
      const work =
        !before && choices.size === 0
          ? save()
          : (async () => {
              await before;
              while (choices.size > 0) await Promise.allSettled([...choices]);
              return save();
            })();
      const done: Promise<void> = work.then(
        () => undefined,
        () => undefined,
      );
      lastSave = done;
      void done.then(() => {
        if (lastSave === done) lastSave = null;
      });
      return work;
    },
    runChoice(choice) {
      const work = choice();
      choices.add(work);
      const forget = () => {
        choices.delete(work);
      };
      void work.then(forget, forget);
      return work;
    },
  };
}
