import { describe, expect, it } from 'vitest';
import { fakeBinary, zipArchive } from './support/fakeGithub';
import { DEVSERVER } from './support/devserver';
import { ACTS_ON_THE_PAGE, finishSetup, JOURNEY, searchCatalog, useWalk } from './support/walk';

// A release whose download redirects to a Location, and one whose archive
// holds an entry name, full of what would act on the page: controls, a line
// separator and a right-to-left override that turns the sentence after it
// around. The install fails, and its dialog names them escaped, as the
// native side wrote them, never as they are.

const LONG = { timeout: 60_000 };

const MOVE = { repo: 'exeldro/obs-move-transition', module: 'move-transition', version: '3.2.1' };
const SWITCHER = { repo: 'WarmUpTill/SceneSwitcher', module: 'advanced-scene-switcher', version: '1.34.2' };

const LOCATION = Buffer.concat([
  Buffer.from('https://[b\u202egpj.exe\u001b[2J'),
  Buffer.from([0x9b, 0x85]),
  Buffer.from('\u2028]/a.zip'),
]);
const LOCATION_SHOWN = 'https://[b\\xE2\\x80\\xAEgpj.exe\\x1B[2J\\x9B\\x85\\xE2\\x80\\xA8]/a.zip';
const ENTRY = Buffer.concat([Buffer.from(`data/obs-plugins/${SWITCHER.module}/locale/x\u202etxt.exe`), Buffer.from([0xe9]), Buffer.from('.ini')]);
const ENTRY_SHOWN = 'x\\xE2\\x80\\xAEtxt.exe\\xE9.ini';

describe.skipIf(!DEVSERVER)('walk: hostile names from a release reach the install dialog escaped', JOURNEY, () => {
  const current = useWalk('hostile-names', (_obs, github) => {
    github.setRelease(MOVE.repo, {
      tag: MOVE.version,
      assets: [{ name: `${MOVE.module}-${MOVE.version}-windows-x64.zip`, body: fakeBinary(MOVE.module), contentType: 'application/zip', location: LOCATION }],
    });
    const archive = zipArchive([
      [`obs-plugins/64bit/${SWITCHER.module}.dll`, fakeBinary(SWITCHER.module)],
      [ENTRY, 'A="a"\n'],
    ]);
    github.setRelease(SWITCHER.repo, {
      tag: SWITCHER.version,
      assets: [{ name: `${SWITCHER.module}-${SWITCHER.version}-windows-x64.zip`, body: archive, contentType: 'application/zip' }],
    });
  });

  /** Installs from the plugin's details and returns the failed dialog's text. */
  async function failedInstall(query: string, id: string, shot: string) {
    const { page } = current();
    await searchCatalog(page, query);
    await page.getByTestId(`plugin-card-${id}`).locator('[data-card-open]').click();
    await page.getByTestId('chosen-asset').waitFor(LONG);
    await page.getByTestId('main-action').getByRole('button', { name: 'Install' }).click();
    const dialog = page.getByRole('dialog', { name: 'Installation failed' });
    await dialog.waitFor(LONG);
    const text = (await dialog.textContent()) ?? '';
    await current().shot(shot);
    await page.getByRole('button', { name: 'Close dialog', exact: true }).click();
    await page.locator('.backdrop-modal').waitFor({ state: 'detached' });
    return text;
  }

  it('sets up with a Windows-layout OBS folder', async () => {
    await finishSetup(current());
  }, 240_000);

  it('a redirect to a hostile Location: the refusal names it escaped', async () => {
    const text = await failedInstall('move trans', MOVE.module, 'hostile-location');
    expect(text).toContain(`invalid redirect location: ${LOCATION_SHOWN}`);
    expect(text).not.toMatch(ACTS_ON_THE_PAGE);
  }, 240_000);

  it('an entry name that is not UTF-8: the refusal names it escaped', async () => {
    const text = await failedInstall('scene switcher', SWITCHER.module, 'hostile-entry-name');
    expect(text).toContain(ENTRY_SHOWN);
    expect(text).not.toMatch(ACTS_ON_THE_PAGE);
    expect(current().errors).toEqual([]);
  }, 240_000);
});
