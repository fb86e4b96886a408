import type { AppSettings, BootstrapPayload } from '../api/types';
import type { AppStoreState } from './types';
import type { StoreApi } from 'zustand/vanilla';

type Patch = (shown: BootstrapPayload) => BootstrapPayload;

/** A change the page made itself, shown over every snapshot that may not carry it yet. */
export interface LocalChange {
  /** The generation its command answered (or lost its answer) at; null while the command runs. */
  settledAt: number | null;
  apply: Patch;
}

/**
 * What the page shows as the start-up data: the last snapshot of the native
 * side with the page's own changes laid over it.
 *
 * Replies arrive late, and a snapshot may have been read before a change the
 * user made. Each change is kept until a snapshot asked for after its command
 * answered arrives, so no older snapshot or reply ever takes it back, on the
 * page or in the next whole-record save.
 *
 * A command whose answer was lost may have changed what is stored, or not:
 * from then on what is stored is unknown until a snapshot asked for after the
 * loss arrives, and whatever that snapshot says is shown.
 */
export interface BootstrapKeeper {
  /** Grows by one whenever a change reaches the native side; a snapshot asked for now carries every change so far. */
  readonly generation: number;
  /** False from a lost answer until a snapshot asked for after it arrives. */
  readonly storedKnown: boolean;
  /** Shows a change whose command is still on its way. */
  begin(apply: Patch): LocalChange;
  /** Its command answered; `apply` replaces the change with what was stored. */
  settle(change: LocalChange, apply?: Patch): void;
  /** Its command was refused: the change is taken back. */
  withdraw(change: LocalChange): void;
  /**
   * A command's answer was lost. Its own change, if it made one, stays shown
   * until the next snapshot, which tells whether it was stored.
   */
  lost(change?: LocalChange): void;
  /** The last snapshot with the changes already stored and `change`, leaving out those still on their way. */
  storedWith(change: LocalChange): BootstrapPayload | null;
  /** A change whose command has already answered. */
  record(apply: Patch): void;
  /** The native side changed something the page shows no change for (an adoption, a reset). */
  touch(): void;
  /** A whole snapshot, asked for at generation `askedAt`. */
  takeSnapshot(payload: BootstrapPayload, askedAt: number): void;
  /** A settings record as saved, asked for at generation `askedAt`. */
  takeSettings(settings: AppSettings, askedAt: number): void;
}

export function createBootstrapKeeper(set: StoreApi<AppStoreState>['setState']): BootstrapKeeper {
  let generation = 0;
  let base: BootstrapPayload | null = null;
  let baseAskedAt = -1;
  let changes: LocalChange[] = [];
  // The generation of the first lost answer no snapshot has been asked for since.
  let unknownSince: number | null = null;

  const show = () => {
    set({ bootstrap: base ? changes.reduce((payload, change) => change.apply(payload), base) : null });
  };

  return {
    get generation() {
      return generation;
    },
    get storedKnown() {
      return unknownSince === null;
    },
    begin(apply) {
      const change: LocalChange = { settledAt: null, apply };
      changes.push(change);
      show();
      return change;
    },
    settle(change, apply) {
      change.settledAt = ++generation;
      if (apply) change.apply = apply;
      show();
    },
    withdraw(change) {
      changes = changes.filter((held) => held !== change);
      show();
    },
    lost(change) {
      generation += 1;
      unknownSince ??= generation;
      if (change) change.settledAt = generation;
    },
    storedWith(change) {
      const laid = changes.filter((held) => held === change || held.settledAt !== null);
      return base ? laid.reduce((payload, held) => held.apply(payload), base) : null;
    },
    record(apply) {
      changes.push({ settledAt: ++generation, apply });
      show();
    },
    touch() {
      generation += 1;
    },
    takeSnapshot(payload, askedAt) {
      base = payload;
      baseAskedAt = askedAt;
      if (unknownSince !== null && askedAt >= unknownSince) unknownSince = null;
      changes = changes.filter((change) => change.settledAt === null || change.settledAt > askedAt);
      show();
    },
    takeSettings(settings, askedAt) {
      // A load asked for later already holds what this reply could tell.
      if (!base || askedAt < baseAskedAt) return;
      base = { ...base, settings };
      show();
    },
  };
}
