import type { InstallProgressPayload } from '../api/types';
import { shortcutRoutes } from './navigation';

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
}

export interface ShortcutContext {
  paletteOpen: boolean;
  installProgress: InstallProgressPayload | null;
  installModalVisible: boolean;
}

export type ShortcutAction =
  | { kind: 'open-palette' }
  | { kind: 'close-palette' }
  | { kind: 'navigate'; to: string }
  | { kind: 'clear-install-progress' }
  | { kind: 'hide-install-progress' };

const TERMINAL_STAGES = new Set(['completed', 'error', 'canceled', 'review', 'manual']);

export function isTerminalProgress(progress: InstallProgressPayload | null | undefined): boolean {
  if (!progress) return false;
  return progress.terminal === true || TERMINAL_STAGES.has(progress.stage);
}

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== 'function') return false;
  const element = target as HTMLElement;
  if (element.isContentEditable) return true;
  return element.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

/** What a key press on the window does in the shell; null leaves it alone. */
export function shortcutFor(event: KeyInput, context: ShortcutContext): ShortcutAction | null {
  if (event.defaultPrevented) return null;
  const key = event.key.toLowerCase();
  const command = event.ctrlKey || event.metaKey;
  if (command && key === 'k') return { kind: 'open-palette' };
  if (command && key === ',') return { kind: 'navigate', to: '/settings' };
  const editable = isEditableTarget(event.target);
  if (key === '/' && !command && !event.altKey && !event.shiftKey && !editable) return { kind: 'open-palette' };
  if (event.altKey && !command && !event.shiftKey) {
    const to = shortcutRoutes.get(key);
    if (to) return { kind: 'navigate', to };
  }
  if (key === 'escape') {
    if (context.paletteOpen) return { kind: 'close-palette' };
    if (editable || !context.installProgress) return null;
    const terminal = isTerminalProgress(context.installProgress);
    if (context.installModalVisible) return terminal ? { kind: 'clear-install-progress' } : { kind: 'hide-install-progress' };
    if (terminal) return { kind: 'clear-install-progress' };
  }
  return null;
}
