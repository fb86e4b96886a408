import { describe, expect, it } from 'vitest';
import {
  buildRemovedRows,
  exportRevealFailedText,
  initialLogLines,
  installOutcome,
  integrityChecks,
  shown,
  shownLines,
  shownText,
} from '../rules';
import { makeBootstrap, makeInstallResponse, makeSettings } from './fixtures';

// The same characters and written form as the native side's escape, so a
// name reads alike in the page, the log and velkin-invoke.
describe('shown texts', () => {
  it.each([
    { value: 'x\u001b[31m\nY: Certificate is expired', shown: 'x\\x1B[31m\\nY: Certificate is expired' },
    { value: 'a\r\nb\tc', shown: 'a\\r\\nb\\tc' },
    { value: '\u0000\u0001\u001f\u007f', shown: '\\x00\\x01\\x1F\\x7F' },
    { value: ' ~', shown: ' ~' }, // printable ASCII's edges
    { value: 'café → — 😀', shown: 'café → — 😀' },
    { value: '\u0080|\u009b2J|\u0085|\u009f', shown: '\\xC2\\x80|\\xC2\\x9B2J|\\xC2\\x85|\\xC2\\x9F' }, // C1 controls
    { value: '\u00a0\u2027\u202f', shown: '\u00a0\u2027\u202f' }, // beside them: kept
    { value: 'a\u2028b\u2029', shown: 'a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9' }, // line, paragraph separator
    // bidirectional controls, each turning what follows around
    { value: 'x\u202etxt.exe', shown: 'x\\xE2\\x80\\xAEtxt.exe' },
    { value: '\u202a\u202b\u202c\u202d', shown: '\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD' },
    { value: '\u2066\u2067\u2068\u2069', shown: '\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9' },
    { value: '\u200e|\u200f|\u061c', shown: '\\xE2\\x80\\x8E|\\xE2\\x80\\x8F|\\xD8\\x9C' },
    // their neighbours stay: zero-width joiner, U+202F, U+2065, U+2070, Arabic
    { value: '\u200d\u202f\u2065\u2070\u061b\u061d\u0639', shown: '\u200d\u202f\u2065\u2070\u061b\u061d\u0639' },
    // a surrogate without its pair is no character: its bytes, as the native side writes them
    { value: 'a\ud800b\udc00', shown: 'a\\xED\\xA0\\x80b\\xED\\xB0\\x80' },
    { value: 'C:\\obs\\x1B', shown: 'C:\\obs\\x1B' }, // a backslash stays
    { value: '', shown: '' },
  ])('shows $shown', ({ value, shown }) => {
    expect(shownText(value)).toBe(shown);
    // What it writes is its own escape: a text escaped twice reads as once.
    expect(shownText(shown)).toBe(shown);
    // Within one line the form for several lines escapes alike.
    const line = value.replace(/\n/g, '');
    expect(shownLines(line)).toBe(shownText(line));
  });

  it('keeps the line breaks of several lines and escapes the rest', () => {
    const notes = 'Fixes:\r\n- one\n\n- two\rthree\u2028four\u202e\u0085\tend\n';
    const shown = 'Fixes:\n- one\n\n- two\\rthree\\xE2\\x80\\xA8four\\xE2\\x80\\xAE\\xC2\\x85\\tend\n';
    expect(shownLines(notes)).toBe(shown);
    expect(shownLines(shown)).toBe(shown);
  });

  it('a sentence around outside texts escapes each of them and keeps its own words', () => {
    const asset = 'x64\u202eexe.zip\n';
    expect(shown`Using ${asset} (${3} of ${'a\\x1Bb'})`).toBe('Using x64\\xE2\\x80\\xAEexe.zip\\n (3 of a\\x1Bb)');
    // A value already shown reads the same, and the page's own line breaks stay.
    expect(shown`one\n${shownText(asset)}`).toBe('one\nx64\\xE2\\x80\\xAEexe.zip\\n');
    expect(shown``).toBe('');
  });

  it("the page's own sentences hold stored paths escaped", () => {
    const path = '/home/u/obs\u202etxt.exe\u0085';
    const escaped = '/home/u/obs\\xE2\\x80\\xAEtxt.exe\\xC2\\x85';
    const bootstrap = makeBootstrap({ settings: makeSettings({ obsPath: path }) });
    const removed = buildRemovedRows(
      [{ pluginId: 'tuna', pluginName: 'Tuna', action: 'uninstall', managed: true, installLocation: path, message: '', timestamp: '2025-03-01T10:00:00Z', fileCount: 1 }],
      [],
      [],
      'windows',
    )[0];
    const conflict = installOutcome(makeInstallResponse({ success: false, code: 'FILE_CONFLICT', message: 'Files exist.', conflicts: [`${path}/a.dll`] }), false, 'Overwrite?');
    expect([
      removed.helperText,
      conflict.kind === 'conflict' ? conflict.question : '',
      initialLogLines(bootstrap, [], 0, new Date())[1].message,
      integrityChecks(bootstrap, [], 0)[0].summary,
      exportRevealFailedText(path, 'no opener'),
    ]).toEqual([
      `This plugin was removed from ${escaped}. Install it again if you want to restore it.`,
      `Files exist.\n\n${escaped}/a.dll\n\nOverwrite?`,
      `Scanning OBS path: ${escaped}`,
      escaped,
      `The diagnostics file was written to ${escaped}, but its folder could not be opened: no opener`,
    ]);
  });
});
