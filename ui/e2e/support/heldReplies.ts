import type { Page, Route } from 'playwright-core';

/**
 * A relay in front of the real native side for one page: chosen commands are
 * held as a slow machine or a busy disk would hold them, and go on only when
 * the test releases them, so a step never races a timer.
 *
 * `hold(cmd)` holds the next calls of `cmd` after the native side answered
 * (it read its state when the request arrived; the page sees the answer late).
 * `hold(cmd, { before: true })` holds the request itself, so the native side
 * reads its state only once the test releases it. `mark` changes a held
 * answer's value, so the test can see on the page when that answer lands.
 *
 * Events can be held too (`holdEvents`), in the page, on their way from the
 * event stream to the bridge: for pages loaded after `holdReplies`.
 *
 * `drop(cmd)` ends the held calls as a dropped connection would: the page
 * hears no answer, whatever the native side did.
 */
export interface HoldOptions {
  before?: boolean;
  mark?: (value: unknown) => unknown;
}

export interface HeldReplies {
  hold(cmd: string, options?: HoldOptions): void;
  /** Stops holding `cmd`; calls already held stay held until released. */
  stopHolding(cmd: string): void;
  /** Waits until `count` calls of `cmd` are held (default 1). */
  waitForHeld(cmd: string, count?: number, timeoutMs?: number): Promise<void>;
  /** Lets every held call of `cmd` go on, in the order they came. */
  release(cmd: string): Promise<void>;
  /** Ends every held call of `cmd` without an answer, as a dropped connection. */
  drop(cmd: string): Promise<void>;
  /** Calls of each command seen so far, held or not. */
  readonly seen: Record<string, number>;
  /** Holds the next `event`s whose payload names `pluginId` (and `stage`, when given). */
  holdEvents(event: string, pluginId: string, stage?: string): Promise<void>;
  /** Waits until a held event's payload is terminal. */
  waitForTerminalEvent(timeoutMs?: number): Promise<void>;
  /** Stops holding events and lets the held ones go on, in the order they came or the reverse. */
  releaseEvents(order: 'in order' | 'reversed'): Promise<void>;
}

/** What the page keeps of held events (`window.__velkinHeldEvents`). */
interface EventHold {
  rule: { event: string; pluginId: string; stage?: string } | null;
  held: Array<{ payload: unknown; go(): void }>;
}

// Runs in the page before its scripts: the bridge's event stream hands each
// message to `onmessage`, which this puts behind the hold.
const EVENT_RELAY = () => {
  const hold: EventHold = { rule: null, held: [] };
  (window as unknown as { __velkinHeldEvents: EventHold }).__velkinHeldEvents = hold;
  const Native = window.EventSource;
  const Relayed = function (this: unknown, url: string | URL, init?: EventSourceInit) {
    const source = new Native(url, init);
    let handler: ((message: MessageEvent) => void) | null = null;
    Object.defineProperty(source, 'onmessage', {
      get: () => handler,
      set: (next: typeof handler) => {
        handler = next;
      },
    });
    source.addEventListener('message', (message) => {
      if (!handler) return;
      const deliver = handler.bind(source, message);
      const { envelope } = JSON.parse(message.data) as { envelope: { event: string; payload: { pluginId?: string; stage?: string } } };
      const { rule } = hold;
      const { payload } = envelope;
      if (rule && envelope.event === rule.event && payload?.pluginId === rule.pluginId && (!rule.stage || payload.stage === rule.stage)) {
        hold.held.push({ payload: envelope.payload, go: deliver });
      } else {
        deliver();
      }
    });
    return source;
  } as unknown as typeof EventSource;
  Relayed.prototype = Native.prototype;
  window.EventSource = Relayed;
};

interface HeldCall {
  go(): Promise<void>;
  drop(): Promise<void>;
}

export async function holdReplies(page: Page): Promise<HeldReplies> {
  const rules = new Map<string, HoldOptions>();
  const held = new Map<string, HeldCall[]>();
  const seen: Record<string, number> = {};
  const waiters: Array<() => void> = [];
  const wake = () => {
    for (const waiter of waiters.splice(0)) waiter();
  };

  const relay = async (route: Route) => {
    let cmd = '';
    try {
      cmd = String((route.request().postDataJSON() as { cmd?: unknown }).cmd ?? '');
    } catch {
      // Not a command: pass it through untouched.
    }
    seen[cmd] = (seen[cmd] ?? 0) + 1;
    const rule = rules.get(cmd);
    if (!rule) {
      await route.continue();
      return;
    }
    const queue = held.get(cmd) ?? [];
    held.set(cmd, queue);
    const drop = () => route.abort('failed');
    if (rule.before) {
      queue.push({ go: () => route.continue(), drop });
    } else {
      const response = await route.fetch();
      const { mark } = rule;
      if (mark) {
        const reply = (await response.json()) as { ok: boolean; value?: unknown };
        const body = JSON.stringify(reply.ok ? { ...reply, value: mark(reply.value) } : reply);
        queue.push({ go: () => route.fulfill({ response, body }), drop });
      } else {
        queue.push({ go: () => route.fulfill({ response }), drop });
      }
    }
    wake();
  };
  const takeHeld = (cmd: string) => {
    const queue = held.get(cmd) ?? [];
    held.delete(cmd);
    return queue;
  };
  await page.route('**/__velkin/invoke', relay);
  await page.addInitScript(EVENT_RELAY);

  return {
    seen,
    async holdEvents(event, pluginId, stage) {
      await page.evaluate(
        ({ event, pluginId, stage }) => {
          (window as unknown as { __velkinHeldEvents: EventHold }).__velkinHeldEvents.rule = { event, pluginId, stage };
        },
        { event, pluginId, stage },
      );
    },
    async waitForTerminalEvent(timeoutMs = 60_000) {
      await page.waitForFunction(
        () =>
          (window as unknown as { __velkinHeldEvents: EventHold }).__velkinHeldEvents.held.some(
            (event) => (event.payload as { terminal?: boolean }).terminal === true,
          ),
        undefined,
        { timeout: timeoutMs },
      );
    },
    async releaseEvents(order) {
      await page.evaluate((reversed) => {
        const hold = (window as unknown as { __velkinHeldEvents: EventHold }).__velkinHeldEvents;
        hold.rule = null;
        const held = hold.held.splice(0);
        if (reversed) held.reverse();
        for (const event of held) event.go();
      }, order === 'reversed');
    },
    hold(cmd, options = {}) {
      rules.set(cmd, options);
    },
    stopHolding(cmd) {
      rules.delete(cmd);
    },
    async waitForHeld(cmd, count = 1, timeoutMs = 60_000) {
      const deadline = Date.now() + timeoutMs;
      while ((held.get(cmd)?.length ?? 0) < count) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`${count} held call(s) of ${cmd} expected, ${held.get(cmd)?.length ?? 0} held`);
        await new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, left);
          waiters.push(() => {
            clearTimeout(timer);
            resolve();
          });
        });
      }
    },
    async release(cmd) {
      for (const call of takeHeld(cmd)) await call.go();
    },
    async drop(cmd) {
      for (const call of takeHeld(cmd)) await call.drop();
    },
  };
}
