import { vi } from 'vitest';
import type { EventEnvelope, VelkinInternals } from '../api/bridge';

/** A page bridge that records calls and answers from a table of handlers. */
export function installFakeBridge(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const callbacks = new Map<number, (envelope: EventEnvelope) => void>();
  let nextCallback = 1;
  let nextEvent = 100;
  const listeners = new Map<number, { event: string; handler: number }>();
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === 'plugin:event|listen') {
      const id = nextEvent++;
      listeners.set(id, { event: args.event as string, handler: args.handler as number });
      return id;
    }
    if (cmd === 'plugin:event|unlisten') {
      listeners.delete(args.eventId as number);
      return null;
    }
    const handler = handlers[cmd];
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args);
  });
  const bridge: VelkinInternals = {
    invoke,
    transformCallback: vi.fn((cb: (envelope: EventEnvelope) => void) => {
      const id = nextCallback++;
      callbacks.set(id, cb);
      return id;
    }),
    unregisterCallback: vi.fn((id: number) => {
      callbacks.delete(id);
    }),
  };
  window.__VELKIN_INTERNALS__ = bridge;
  return {
    bridge,
    invoke,
    callbacks,
    emit(event: string, payload: unknown) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload });
      }
    },
  };
}
