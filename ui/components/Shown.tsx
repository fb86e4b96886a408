import { shownLines, shownText } from '../rules/shownText';

export interface ShownProps {
  /** A text from outside (a peer's, the native side's, the disk's); nothing is drawn for none. */
  text: string | null | undefined;
  /** Keeps its line breaks (for an element that keeps them, as release notes do). */
  lines?: boolean;
}

/**
 * A text from outside as the page shows it: controls, separators and
 * bidirectional controls escaped (rules/shownText.ts). The one way such a
 * text goes into JSX; what is copied or sent back takes the exact value.
 */
export function Shown({ text, lines = false }: ShownProps) {
  if (!text) return null;
  return <>{lines ? shownLines(text) : shownText(text)}</>;
}
