// Stored values the page shows as they are (the OBS folder, an install's
// location and files, release notes) may hold characters that break a line
// or turn the text after them around: a folder named "x\u202Etxt.exe" reads
// "xexe.txt". They are shown in the native side's escaped form, so a name
// reads the same in the page, the log and velkin-invoke. Only what is shown
// goes through here; what is copied or sent back stays exact.
//
// Every text from outside (a peer's release, tag, asset names and notes, the
// native side's messages, a path or file name from the disk) is shown so:
// in JSX through <Shown> (components/Shown.tsx), and where a rule builds a
// sentence around one, as a ShownText, which only the functions here make,
// so a prop or field typed ShownText cannot be handed the raw value.

declare const shownBrand: unique symbol;

/** A text in its shown form: made only by shownText, shownLines and shown``. */
export type ShownText = string & { readonly [shownBrand]: true };

// C0 controls, DEL, C1 controls, the line and paragraph separators, the
// bidirectional controls, and a surrogate without its pair (no character).
const MUST_ESCAPE = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069\ud800-\udfff]/gu;

const NAMED: Record<string, string> = { '\n': '\\n', '\r': '\\r', '\t': '\\t' };

function hexByte(byte: number): string {
  return `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
}

/** Each UTF-8 byte as \xHH; every character escaped here is below U+10000. */
function escapeCharacter(character: string): string {
  const named = NAMED[character];
  if (named) return named;
  const code = character.charCodeAt(0);
  if (code < 0x80) return hexByte(code);
  if (code < 0x800) return hexByte(0xc0 | (code >> 6)) + hexByte(0x80 | (code & 0x3f));
  return hexByte(0xe0 | (code >> 12)) + hexByte(0x80 | ((code >> 6) & 0x3f)) + hexByte(0x80 | (code & 0x3f));
}

/**
 * A stored value as one shown line: those characters written \xHH per UTF-8
 * byte (line feed, carriage return and tab as \n, \r, \t), everything else,
 * backslashes included, as it is. What it gives is its own escape, so a text
 * the native side already escaped shows unchanged.
 */
export function shownText(text: string): ShownText {
  return text.replace(MUST_ESCAPE, escapeCharacter) as ShownText;
}

/** As shownText, but line breaks (LF or CR LF) stay line breaks; a carriage return alone does not. */
export function shownLines(text: string): ShownText {
  return text.split(/\r?\n/).map(shownText).join('\n') as ShownText;
}

/**
 * A sentence of the page's own around texts from outside:
 * shown`Removed from ${location}.` escapes each value put in (a value
 * already shown reads the same) and keeps the page's own words as written.
 * A character beyond ASCII in those words is written as its \u escape: the
 * build keeps the script ASCII, and it must keep a tagged template's text as
 * written.
 */
export function shown(words: TemplateStringsArray, ...values: ReadonlyArray<string | number>): ShownText {
  let text = words[0];
  values.forEach((value, index) => {
    text += shownText(String(value)) + words[index + 1];
  });
  return text as ShownText;
}
