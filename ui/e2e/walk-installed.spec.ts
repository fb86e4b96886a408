import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { requireBuiltPage } from './support/build';
import { DEVSERVER } from './support/devserver';
import { finishSetup, handInstall, JOURNEY, publish, startWalk, stopAtFailedStep, type Walk } from './support/walk';

// The installed and updates screens against the real native side: adopting
// a plugin copied by hand, then updating one plugin and all the others.

const LONG = { timeout: 60_000 };

const PLUGINS = [
  { id: 'move-transition', name: 'Move Transition', repo: 'exeldro/obs-move-transition', module: 'move-transition', version: '3.2.1' },
  { id: 'advanced-scene-switcher', name: 'Advanced Scene Switcher', repo: 'WarmUpTill/SceneSwitcher', module: 'advanced-scene-switcher', version: '1.34.2' },
  { id: 'multiple-rtmp-output', name: 'Multiple RTMP Output', repo: 'sorayuki/obs-multi-rtmp', module: 'obs-multi-rtmp', version: '0.7.3' },
];

// One journey: each step starts where the one before left the app.
describe.skipIf(!DEVSERVER)('walk: installed and updates screens against the native side', JOURNEY, () => {
  stopAtFailedStep();
  let walk: Walk;

  beforeAll(async () => {
    requireBuiltPage();
    walk = await startWalk('walk-installed', (obs, github) => {
      handInstall(obs, 'tuna');
      for (const p of PLUGINS) publish(github, p.repo, p.module, p.version);
    });
  }, 180_000);

  afterAll(async () => {
    await walk?.stop();
  });

  const dialog = (name: string) => walk.page.getByRole('dialog', { name });
  const row = (name: string) => walk.page.getByTestId('installed-row').filter({ hasText: name });

  async function closeInstallModal() {
    // The dialog's cross, there in every phase (a failure has no other close button).
    await walk.page.getByRole('button', { name: 'Close dialog', exact: true }).click();
    await walk.page.locator('.backdrop-modal').waitFor({ state: 'detached' });
  }

  it('adopts a plugin that was copied into the OBS folders by hand', async () => {
    const { page } = walk;
    await finishSetup(walk);
    await page.keyboard.press('Alt+3');
    await page.getByText('Plugin states').waitFor();
    const tuna = row('Tuna');
    // The badge and the ownership line.
    await tuna.getByText('Installed outside the app').first().waitFor();
    await tuna
      .getByText(
        "This plugin was installed outside Velkin. Because it was not fully installed by the app, it cannot be removed automatically from here. To uninstall this plugin, use your system's app manager or the plugin's own uninstaller.",
      )
      .waitFor();
    await tuna.getByRole('button', { name: 'Uninstall manually' }).waitFor();
    await page.getByText('1 visible item', { exact: true }).waitFor();
    await walk.shot('installed-external');

    await tuna.getByRole('button', { name: 'Adopt installation' }).click();
    await row('Tuna').getByText('All tracked installation files are present and the plugin is ready to use.').waitFor(LONG);
    expect(await row('Tuna').getByText('Installed outside the app').count()).toBe(0);
    await row('Tuna').getByText('Installed by Velkin').waitFor();
    await row('Tuna').getByRole('button', { name: 'Remove', exact: true }).waitFor();
    await walk.shot('installed-adopted');
    const record = walk.state().installedPlugins?.tuna;
    expect(record).toMatchObject({ managed: true });
  }, 240_000);

  it('installs three plugins from the catalogue cards', async () => {
    const { page } = walk;
    for (const plugin of PLUGINS) {
      await page.keyboard.press('/');
      await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
      await page.keyboard.type(plugin.name);
      await page.getByText(`Search catalog for “${plugin.name}”`).click();
      const card = page.getByTestId(`plugin-card-${plugin.id}`);
      await card.getByRole('button', { name: `Install ${plugin.name}` }).click();
      await dialog('Installation completed').waitFor(LONG);
      await closeInstallModal();
      await card.getByText('Installed', { exact: true }).waitFor();
    }
  }, 240_000);

  it('lists older managed installs as updates and updates one', async () => {
    const { page, github, obs } = walk;
    // Installed when the catalogue was older: lower the recorded versions.
    const state = JSON.parse(readFileSync(walk.statePath, 'utf8'));
    for (const p of PLUGINS) state.installedPlugins[p.id].installedVersion = '0.1.0';
    writeFileSync(`${walk.statePath}.walk`, JSON.stringify(state, null, 2));
    renameSync(`${walk.statePath}.walk`, walk.statePath);
    await page.reload();
    await page.getByTestId('sidebar').waitFor(LONG);
    await page.keyboard.press('Alt+1');
    await page.getByText('System Dashboard').waitFor();
    expect(await page.getByTestId('updates-figure').textContent()).toBe('3');
    expect(await page.getByTestId('updates-count').textContent()).toBe('3');
    await page.getByText('Current: v0.1.0 →').first().waitFor();
    await page.getByText('New: v3.2.1').waitFor();
    await walk.shot('dashboard-updates');

    await page.keyboard.press('Alt+4');
    await page.getByRole('heading', { name: '3 updates ready' }).waitFor();
    await page
      .getByText('Only managed installations with compatible packages appear here. Externally installed plugins stay out of automated update flows until you adopt them.')
      .waitFor();
    const cards = page.getByTestId('update-card');
    expect(await cards.locator('h2').allTextContents()).toEqual(PLUGINS.map((p) => p.name));
    await walk.shot('updates');

    await cards.filter({ hasText: 'Move Transition' }).getByRole('button', { name: 'Update' }).click();
    const done = dialog('Installation completed');
    await done.waitFor(LONG);
    await walk.shot('update-one-done');
    await closeInstallModal();
    await page.getByRole('heading', { name: '2 updates ready' }).waitFor(LONG);
    expect(github.downloadsOf('move-transition-3.2.1-windows-x64.zip')).toBe(2);
    expect(existsSync(join(obs.plugins, 'move-transition', 'bin', '64bit', 'move-transition.dll'))).toBe(true);
  }, 240_000);

  it('"Update all" stops at a failed download and says which', async () => {
    const { page, github } = walk;
    const [, switcher, rtmp] = PLUGINS;
    publish(github, switcher.repo, switcher.module, switcher.version, { status: 503 });
    await page.getByRole('button', { name: 'Update all' }).click();
    const failed = dialog('Installation failed');
    await failed.getByText(/^Network error: .*503/).waitFor(LONG);
    // The long error line wraps inside its block rather than running out of it.
    expect(await failed.getByTestId('error-details').evaluate((pre) => pre.scrollWidth <= pre.clientWidth)).toBe(true);
    await walk.shot('update-all-stopped');
    expect(github.downloadsOf(`${rtmp.module}-${rtmp.version}-windows-x64.zip`)).toBe(1);
    await page.keyboard.press('Escape');
    await page.locator('.backdrop-modal').waitFor({ state: 'detached' });
    // Held while the install dialog was open, the run's toast shows once it is closed.
    await page.getByText('Update all stopped: Advanced Scene Switcher could not be updated. 1 update was not started.').waitFor(LONG);
    await page.getByRole('heading', { name: '2 updates ready' }).waitFor();
    publish(github, switcher.repo, switcher.module, switcher.version);
  }, 240_000);

  it('"Update all" updates the rest one after another', async () => {
    const { page, github } = walk;
    await page.getByRole('button', { name: 'Update all' }).click();
    await page.getByRole('heading', { name: '0 updates ready' }).waitFor(LONG);
    await page.getByText('No updates available').waitFor();
    await page.getByText('Managed plugins are already current, or the remaining installs are external and not eligible for automatic updates yet.').waitFor();
    expect(await page.getByRole('button', { name: 'Update all' }).isDisabled()).toBe(true);
    await dialog('Installation completed').waitFor(LONG);
    await walk.shot('update-all-done');
    await closeInstallModal();
    await walk.shot('updates-empty');

    const downloads = github.requests.filter((r) => r.path.startsWith('/release-assets/')).map((r) => r.path.split('/').pop());
    expect(downloads.slice(-2)).toEqual(['advanced-scene-switcher-1.34.2-windows-x64.zip', 'obs-multi-rtmp-0.7.3-windows-x64.zip']);
    const versions = Object.fromEntries(Object.values(walk.state().installedPlugins ?? {}).map((r) => [r.pluginId, r.installedVersion]));
    expect(versions).toMatchObject(Object.fromEntries(PLUGINS.map((p) => [p.id, p.version])));

    await page.keyboard.press('Alt+1');
    await page.getByText('System Dashboard').waitFor();
    expect(await page.getByTestId('updates-figure').textContent()).toBe('0');
    // Three installs and one adoption this month.
    expect(await page.getByTestId('managed-count').textContent()).toBe('4');
    await page.getByText('+4 new this month').waitFor();
    for (const p of PLUGINS) await page.getByText(`v${p.version} • Updated`).first().waitFor();
    await page.getByText('All managed installs are current for this platform.').waitFor();
    await walk.shot('dashboard-after-updates');
    expect(walk.errors).toEqual([]);
  }, 240_000);
});
