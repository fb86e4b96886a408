import type { AppSettings, BootstrapPayload } from '../api/types';
import type { AppStoreState } from './types';
import type { StoreApi } from 'zustand/vanilla';

type Patch = (shown: BootstrapPayload) => BootstrapPayload;

/** A change the page made itself, shown over every snapshot that may not carry it yet. */
export interface LocalChange {
  /** The generation its command answered at; null while the command runs, or while unconfirmed. */
  settledAt: number | null;
  /** Its save's answer was lost: perhaps stored, perhaps not, so the next save carries it. */
  unconfirmed?: boolean;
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
 */
export interface BootstrapKeeper {
  /** Grows by one whenever a change reaches the native side; a snapshot asked for now carries every change so far. */
  readonly generation: number;
  /** Shows a change whose command is still on its way. */
  begin(apply: Patch): LocalChange;
  /** Its command answered; `apply` replaces the change with what was stored. Unconfirmed changes went with it. */
  settle(change: LocalChange, apply?: Patch): void;
  /** Its command was refused: the change is taken back. */
  withdraw(change: LocalChange): void;
  /** Its command's answer was lost: the change stays, shown and in every later save, until one is answered. */
  keep(change: LocalChange): void;
  /** The last snapshot with the changes already stored or unconfirmed and `change`, leaving out those still on their way. */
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

  const show = () => {
    set({ bootstrap: base ? changes.reduce((payload, change) => change.apply(payload), base) : null });
  };

  return {
    get generation() {
      return generation;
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
      // Saves go one at a time, each built by storedWith: this one carried them.
      for (const held of changes) {
        if (held.unconfirmed) {
          held.unconfirmed = false;
          held.settledAt = generation;
        }
      }
      show();
    },
    withdraw(change) {
      changes = changes.filter((held) => held !== change);
      show();
    },
    keep(change) {
      change.unconfirmed = true;
    },
    storedWith(change) {
      const laid = changes.filter((held) => held === change || held.settledAt !== null || held.unconfirmed);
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
