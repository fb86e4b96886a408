import { describe, expect, it } from 'vitest';
import { DEVSERVER } from './support/devserver';
import { fakeBinary } from './support/fakeGithub';
import { holdReplies } from './support/heldReplies';
import { finishSetup, JOURNEY, pluginZip, useWalk } from './support/walk';

// The release asset a user chose on a details page, through a reload of the
// start-up data (here the silent one after a canceled install), against the
// real native side with GitHub on loopback and the release lookup held.

const LONG = { timeout: 60_000 };
const ZIP = 'move-transition-3.2.1-windows-x64.zip';
const INSTALLER = 'move-transition-3.2.1-windows-installer.exe';

describe.skipIf(!DEVSERVER)('the chosen release asset against the native side', JOURNEY, () => {
  const current = useWalk('details-asset-choice', (_obs, github) => {
    github.setRelease('exeldro/obs-move-transition', {
      tag: '3.2.1',
      name: 'move-transition 3.2.1',
      assets: [
        { name: ZIP, body: pluginZip('move-transition', '3.2.1'), contentType: 'application/zip' },
        // Its download keeps running, so the install can be canceled.
        { name: INSTALLER, body: fakeBinary('move-transition-setup'), contentType: 'application/x-msdownload', stall: true },
      ],
    });
  });

  it('stays chosen through a reload while the release offers it, and Install sends it', async () => {
    const walk = current();
    const { page, github } = walk;
    await finishSetup(walk);
    await page.evaluate(() => {
      window.location.hash = '#/plugin/move-transition';
    });
    const assets = page.getByTestId('release-assets');
    await assets.getByText('move-transition 3.2.1').waitFor(LONG);
    await page.getByRole('button', { name: 'Choose another release asset' }).click();
    const installer = assets.getByRole('button', { name: new RegExp(INSTALLER.replace(/\./g, '\\.')) });
    await installer.click();
    await page.getByText('Manual override').waitFor();

    const relay = await holdReplies(page);
    const install = async () => {
      await page.getByTestId('main-action').getByRole('button', { name: 'Install' }).click();
      await page.getByRole('dialog', { name: 'Installing plugin' }).getByText(/downloaded/).waitFor(LONG);
    };
    await install();
    expect(github.downloadsOf(INSTALLER)).toBe(1);
    expect(github.downloadsOf(ZIP)).toBe(0);

    // The canceled install reloads the start-up data, and the page looks the release up again.
    relay.hold('get_github_release_info');
    await page.getByRole('button', { name: 'Cancel download' }).click();
    await page.getByRole('alertdialog', { name: 'Cancel download' }).getByRole('button', { name: 'Cancel download' }).click();
    const canceled = page.getByRole('dialog', { name: 'Installation canceled' });
    await canceled.waitFor(LONG);
    await relay.waitForHeld('get_github_release_info');
    await canceled.getByRole('button', { name: 'Close', exact: true }).last().click();

    // While the new lookup is on its way, and after it lands, the choice stands.
    expect(await installer.getAttribute('aria-pressed')).toBe('true');
    await relay.release('get_github_release_info');
    relay.stopHolding('get_github_release_info');
    await assets.getByText(`Using ${INSTALLER}`).waitFor();
    expect(await installer.getAttribute('aria-pressed')).toBe('true');
    await page.getByText('Manual override').waitFor();

    await install();
    expect(github.downloadsOf(INSTALLER)).toBe(2);
    expect(github.downloadsOf(ZIP)).toBe(0);
    await walk.shot('asset-kept-after-reload');
    expect(walk.errors).toEqual([]);
  }, 240_000);
});
