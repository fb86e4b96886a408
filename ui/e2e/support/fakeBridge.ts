import type { Page } from 'playwright-core';

/**
 * A page bridge for browser specs that need no native side: replies come
 * from a table (a list of replies is used in turn, the last one repeating),
 * every call is recorded on window.__fakeBridgeCalls, and
 * emitEvent() delivers an event.
 */
export interface FakeReply {
  ok?: unknown;
  error?: string;
  delayMs?: number;
  /** Never answers. */
  pending?: boolean;
  /** Answers once the test calls releaseReplies() for its command, so a step never races a timer. */
  held?: boolean;
}

export type FakeReplies = Record<string, FakeReply | FakeReply[]>;

export async function installFakeBridge(page: Page, replies: FakeReplies): Promise<void> {
  await page.addInitScript((table: FakeReplies) => {
    type Envelope = { event: string; id: number; payload: unknown };
    const calls: Array<{ cmd: string; args: unknown }> = [];
    const counts: Record<string, number> = {};
    const callbacks = new Map<number, (envelope: Envelope) => void>();
    const listeners = new Map<number, { event: string; handler: number }>();
    let nextId = 1;
    const w = window as unknown as Record<string, unknown>;
    w.__fakeBridgeCalls = calls;
    const held = new Map<string, Array<() => void>>();
    w.__fakeBridgeRelease = (cmd: string) => {
      for (const answer of held.get(cmd) ?? []) answer();
      held.delete(cmd);
    };
    w.__fakeBridgeEmit = (event: string, payload: unknown) => {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload });
      }
    };
    w.__VELKIN_INTERNALS__ = {
      invoke(cmd: string, args: Record<string, unknown>) {
        calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
        if (cmd === 'plugin:event|listen') {
          const id = nextId++;
          listeners.set(id, { event: args.event as string, handler: args.handler as number });
          return Promise.resolve(id);
        }
        if (cmd === 'plugin:event|unlisten') {
          listeners.delete(args.eventId as number);
          return Promise.resolve(null);
        }
        const entry = table[cmd];
        if (!entry) return Promise.reject(`Command ${cmd} not found`);
        const list = Array.isArray(entry) ? entry : [entry];
        const index = counts[cmd] ?? 0;
        counts[cmd] = index + 1;
        const reply = list[Math.min(index, list.length - 1)];
        if (reply.pending) return new Promise(() => {});
        return new Promise((resolve, reject) => {
          const answer = () => {
            if (reply.error !== undefined) reject(reply.error);
            else resolve(JSON.parse(JSON.stringify(reply.ok ?? null)));
          };
          if (reply.held) held.set(cmd, [...(held.get(cmd) ?? []), answer]);
          else setTimeout(answer, reply.delayMs ?? 0);
        });
      },
      transformCallback(cb: (envelope: Envelope) => void) {
        const id = nextId++;
        callbacks.set(id, cb);
        return id;
      },
      unregisterCallback(id: number) {
        callbacks.delete(id);
      },
    };
  }, replies);
}

export async function bridgeCalls(page: Page): Promise<Array<{ cmd: string; args: Record<string, unknown> }>> {
  return page.evaluate(() => (window as unknown as { __fakeBridgeCalls: Array<{ cmd: string; args: Record<string, unknown> }> }).__fakeBridgeCalls);
}

/** Sends the held replies of `cmd`. */
export async function releaseReplies(page: Page, cmd: string): Promise<void> {
  await page.evaluate((name) => (window as unknown as { __fakeBridgeRelease: (cmd: string) => void }).__fakeBridgeRelease(name), cmd);
}

/** Delivers `event` with `payload` to the page's listeners, as the native side does. */
export async function emitEvent(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(
    ({ event, payload }) => (window as unknown as { __fakeBridgeEmit: (e: string, p: unknown) => void }).__fakeBridgeEmit(event, payload),
    { event, payload },
  );
}
