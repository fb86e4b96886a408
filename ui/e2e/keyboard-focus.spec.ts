import type { Locator } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { DEVSERVER } from './support/devserver';
import { JOURNEY, publish, useWalk, type Walk } from './support/walk';

// A keyboard-only user against the native side: after every step that closes
// a modal, changes the screen or removes what held the focus, the focus is on
// the control or heading that the user expects, never on the page body.

const LONG = { timeout: 60_000 };

/** The focused element by its test id, else as a user would name it: "h1 System Dashboard", "button Install". */
function focused(walk: Walk): Promise<string> {
  return walk.page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return 'body';
    if (element.dataset.testid) return element.dataset.testid;
    const name = element.getAttribute('aria-label') ?? element.textContent ?? '';
    return `${element.tagName.toLowerCase()} ${name.replace(/\s+/g, ' ').trim()}`;
  });
}

describe.skipIf(!DEVSERVER)('keyboard focus through setup, the palette, an install and an uninstall', JOURNEY, () => {
  const current = useWalk('keyboard-focus', (_obs, github) => {
    publish(github, 'exeldro/obs-move-transition', 'move-transition', '3.2.1');
    publish(github, 'WarmUpTill/SceneSwitcher', 'advanced-scene-switcher', '1.34.2');
  });

  const palette = () => current().page.getByRole('dialog', { name: 'Command palette' });
  const expectFocus = async (expected: string) => expect.poll(() => focused(current()), { timeout: 10_000 }).toBe(expected);

  async function closeWithEscape(dialog: Locator) {
    await current().page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  }

  /** Opens the palette from `opener` with `key`, closes it with Escape, and expects focus back on `expected`. */
  async function paletteRoundTrip(opener: Locator, key: string, expected: string) {
    await opener.focus();
    await current().page.keyboard.press(key);
    await palette().waitFor();
    await closeWithEscape(palette());
    await expectFocus(expected);
  }

  /** Opens the palette with "/", types `query`, moves the highlight to the item `id` with the arrow keys and runs it. */
  async function choose(query: string, id: string) {
    const { page } = current();
    await page.keyboard.press('/');
    await palette().waitFor();
    await page.keyboard.type(query);
    const item = palette().getByTestId(`palette-item-${id}`);
    await item.waitFor();
    for (let presses = 0; presses < 30 && (await item.getAttribute('aria-selected')) !== 'true'; presses += 1) {
      await page.keyboard.press('ArrowDown');
    }
    expect(await item.getAttribute('aria-selected')).toBe('true');
    await page.keyboard.press('Enter');
  }

  /** Enter on the main Install button once the release is known; waits for the success dialog. */
  async function installFromDetails() {
    const { page } = current();
    const install = page.getByTestId('main-action').getByRole('button', { name: 'Install' });
    // Install is offered before the release lookup ends (with the catalogue's package,
    // which the fake GitHub does not serve): wait for the release's own asset.
    await page.getByTestId('release-assets').getByText(/^Using /).waitFor(LONG);
    await expect.poll(() => install.isEnabled(), LONG).toBe(true);
    await install.focus();
    await page.keyboard.press('Enter');
    const done = page.getByRole('dialog', { name: 'Installation completed' });
    await done.waitFor(LONG);
    return done;
  }

  it('setup gives way to the dashboard with focus on its heading', async () => {
    const { page } = current();
    await page.getByText('No OBS path saved yet').waitFor(LONG);
    await page.getByRole('button', { name: 'Locate OBS manually' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'System Dashboard' }).waitFor(LONG);
    await expectFocus('h1 System Dashboard');
  }, 240_000);

  it('Escape from the palette opened by its trigger gives focus back to the trigger', async () => {
    const { page } = current();
    await paletteRoundTrip(page.getByTestId('palette-trigger'), 'Enter', 'palette-trigger');
  });

  it('choosing a plugin in the palette lands on its details heading', async () => {
    const { page } = current();
    await choose('move transition', 'plugin-move-transition');
    await page.getByRole('heading', { name: 'Move Transition', level: 1 }).waitFor();
    await expectFocus('h1 Move Transition');
  });

  it('Ctrl+K from the Install button and Escape give focus back to Install', async () => {
    const { page } = current();
    const install = page.getByTestId('main-action').getByRole('button', { name: 'Install' });
    await expect.poll(() => install.isEnabled(), LONG).toBe(true);
    await paletteRoundTrip(install, 'Control+K', 'button Install');
  });

  it('closing the install dialog after success, its opener replaced by a badge, lands on the heading', async () => {
    const { page } = current();
    const done = await installFromDetails();
    await closeWithEscape(done);
    await page.getByTestId('main-action').getByText('Installed by Velkin').waitFor();
    await expectFocus('h1 Move Transition');
  }, 240_000);

  it('a catalogue card opens its details with focus on the heading', async () => {
    const { page } = current();
    await page.keyboard.press('Alt+2');
    await expectFocus('h1 Plugin Catalog');
    await choose('scene switcher', 'search-scene switcher');
    const card = page.getByTestId('plugin-card-advanced-scene-switcher');
    await card.waitFor();
    // The card is a button to assistive technology, beside its own Install button.
    await card.getByRole('button', { name: 'Advanced Scene Switcher', exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Advanced Scene Switcher', level: 1 }).waitFor();
    await expectFocus('h1 Advanced Scene Switcher');
    const done = await installFromDetails();
    await closeWithEscape(done);
    await expectFocus('h1 Advanced Scene Switcher');
  }, 240_000);

  it('removing a plugin moves focus to the next row, and the last one to the heading', async () => {
    const { page } = current();
    // The search left by the catalogue also filters the installed screen.
    await choose('e', 'search-e');
    await page.keyboard.press('Alt+3');
    await expectFocus('h1 Plugin states');
    const rows = page.getByTestId('installed-row');
    await expect.poll(() => rows.count(), LONG).toBe(2);
    const names = await rows.evaluateAll((list) => list.map((row) => row.querySelector('a')?.textContent ?? ''));

    for (const [index, name] of names.entries()) {
      const row = rows.filter({ hasText: name });
      await row.getByRole('button', { name: 'Remove' }).focus();
      await page.keyboard.press('Enter');
      const confirm = page.getByRole('alertdialog', { name: `Remove ${name}?` });
      await confirm.getByRole('button', { name: 'Remove plugin' }).focus();
      await expectFocus('button Remove plugin');
      await page.keyboard.press('Enter');
      await page.getByText(`${name} was deleted.`).waitFor(LONG);
      await confirm.waitFor({ state: 'detached', ...LONG });
      await row.waitFor({ state: 'detached', ...LONG });
      await expectFocus(index + 1 < names.length ? `button Open ${names[index + 1]}` : 'h1 Plugin states');
    }
    expect(current().errors).toEqual([]);
  }, 240_000);
});
