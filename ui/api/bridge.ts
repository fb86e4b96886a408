// The page bridge that the desktop shell (or the browser test relay) puts on
// the window before the page script runs.

export interface EventEnvelope {
  event: string;
  id: number;
  payload: unknown;
}

export interface VelkinInternals {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(cb: (envelope: EventEnvelope) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __VELKIN_INTERNALS__?: VelkinInternals;
    /** The shell's global page API object; only its presence is read. */
    __VELKIN__?: unknown;
  }
}

export const MISSING_BRIDGE_MESSAGE =
  'The Velkin desktop bridge is not available in this window, so the desktop app state cannot be loaded.';

/**
 * The name the page bridge gives the failure of a call whose answer never
 * came back: the command may have run, so it is no refusal.
 */
export const ANSWER_LOST = 'AnswerLost';

export function findBridge(): VelkinInternals | undefined {
  if (typeof window === 'undefined') return undefined;
  const bridge = window.__VELKIN_INTERNALS__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : undefined;
}

export function requireBridge(): VelkinInternals {
  const bridge = findBridge();
  if (!bridge) throw new Error(MISSING_BRIDGE_MESSAGE);
  return bridge;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object') return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/**
 * Drops keys whose value is undefined, at every depth, so an option the
 * caller did not give is absent from the JSON (not null) and the native side
 * applies its default. Anything but arrays and plain records (a Date, say)
 * is passed on as it is, for JSON to write in its own form.
 */
export function withoutUndefined<T>(value: T): T {
  if (Array.isArray(value)) {
    return value.map((item) => withoutUndefined(item)) as unknown as T;
  }
  if (isPlainObject(value)) {
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value as Record<string, unknown>)) {
      if (item !== undefined) out[key] = withoutUndefined(item);
    }
    return out as T;
  }
  return value;
}

export async function invokeCommand<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = requireBridge();
  return (await bridge.invoke(cmd, withoutUndefined(args))) as T;
}
