// The native side's refusals of an add-on action that can only come when the
// page's view is older than what is stored: the page offered the action
// because it showed the add-on (or the setup) as the action needs it, and the
// native side found it otherwise (removed, adopted or reinstalled from
// another tab, the command runner, or by hand; setup taken back by a reset).
// Word for word as the native side writes them; e2e/refusal-texts.spec.ts has
// the real native side say each one.

/** Remove of an add-on that has no stored record: it was removed already, or a reset forgot it. */
export const NOT_TRACKED_REFUSAL = 'That plugin is not currently tracked as installed.';

/**
 * Remove of an add-on whose stored record now comes from a guided or manual
 * flow with no file list: the page offers Remove only for installs it can undo.
 */
export const GUIDED_INSTALL_REFUSAL =
  'This plugin could not be removed automatically. It was installed through a guided or manual flow, so you need to use the vendor uninstaller or remove it from OBS manually.';

/** Adopt of an outside install that is no longer found: its files went away. */
export const NO_ADOPTABLE_REFUSAL = 'No adoptable external installation was detected for that plugin.';

/** Install with no OBS folder stored: setup was taken back (a reset). The failed install's reply says it. */
export const NOT_CONFIGURED_REFUSAL = 'OBS Studio is not configured yet. Finish setup before installing plugins.';

/** The add-on actions whose refusals can tell the page it is behind. */
export type AddOnAction = 'uninstall' | 'adopt' | 'install';

const STALE_VIEW_REFUSALS: Record<AddOnAction, readonly string[]> = {
  uninstall: [NOT_TRACKED_REFUSAL, GUIDED_INSTALL_REFUSAL],
  adopt: [NO_ADOPTABLE_REFUSAL],
  install: [NOT_CONFIGURED_REFUSAL],
};

/**
 * Whether `text`, the refusal of `action`, shows that the add-on or the setup
 * is not what the page shows: then the page reads what is stored rather than
 * offering the same action again. A failure to act (a file that would not go,
 * a state that cannot be read or saved) is no such sign.
 */
export function isStaleViewRefusal(action: AddOnAction, text: string): boolean {
  return STALE_VIEW_REFUSALS[action].includes(text);
}
