import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { GitHubReleaseInfo } from '../api/types';
import { forgetFailedIconsForTests } from '../components/PluginIcon';
import { PluginDetailsScreen } from '../screens/plugin-details/PluginDetailsScreen';
import { PluginCard } from '../screens/plugins/PluginCard';
import { appStore } from '../store/appStore';
import { installFakeBridge } from './bridgeFake';
import { makeAsset, makeRelease } from './catalogFixture';
import { makeBootstrap, makeEntry } from './fixtures';

const theme = makeEntry({ id: 'arctic', name: 'Arctic', resourceInstallType: 'theme_bundle', officialObsUrl: 'https://obsproject.com/forum/resources/t.1' });
const motion = makeEntry({
  id: 'motion',
  name: 'Motion',
  category: 'Motion',
  verified: true,
  iconUrl: 'http://127.0.0.1:9/motion.png',
  iconKey: 'motion',
  packages: [{ id: 'win', os: 'windows', label: 'Windows x64', fileType: 'zip', installType: 'archive', downloadUrl: 'https://example.test/m.zip', recommended: true, notes: [] }],
});

describe('plugin details page', () => {
  const initial = appStore.getState();
  afterEach(() => {
    cleanup();
    forgetFailedIconsForTests();
    appStore.setState(initial, true);
  });

  async function show(path: string) {
    installFakeBridge({ bootstrap: () => makeBootstrap({ plugins: [theme, motion] }) });
    await act(() => appStore.getState().loadApp());
    const router = createMemoryRouter([{ path: '/plugin/:pluginId', element: <PluginDetailsScreen /> }], { initialEntries: [path] });
    render(<RouterProvider router={router} />);
    return router;
  }
  const badges = () => Array.from(screen.getByTestId('header-badges').children).map((badge) => badge.textContent);

  it('moving from a page with a repeated badge to another keeps none of the old badges', async () => {
    const router = await show('/plugin/arctic');
    expect(badges()).toEqual(['OBS Theme', 'OBS Theme']);
    await act(async () => {
      await router.navigate('/plugin/motion');
    });
    expect(badges()).toEqual(['Motion', 'Ready to install', 'Verified']);
  });

  it('an icon that fails to load gives way to the category icon in the header and on cards', async () => {
    await show('/plugin/motion');
    const header = screen.getByRole('heading', { name: 'Motion' }).closest('section')!;
    fireEvent.error(header.querySelector('img')!);
    expect(header.querySelector('img')).toBeNull();
    expect(header.querySelector('.catalog-card-icon svg')).not.toBeNull();
    cleanup();

    for (const viewMode of ['list', 'grid'] as const) {
      forgetFailedIconsForTests();
      const { container, unmount } = render(
        <PluginCard platform="windows" entry={motion} viewMode={viewMode} onInstall={() => {}} onSelect={() => {}} />,
      );
      fireEvent.error(container.querySelector('img')!);
      expect(container.querySelector('img'), viewMode).toBeNull();
      expect(container.querySelector('.catalog-card-icon svg'), viewMode).not.toBeNull();
      unmount();
    }
    // Drawn again (a virtual list remounts its cards), a failed address is not asked again.
    const { container } = render(<PluginCard platform="windows" entry={motion} viewMode="list" onInstall={() => {}} onSelect={() => {}} />);
    expect(container.querySelector('img')).toBeNull();
  });

  it('a reload keeps the chosen asset while the new release offers it, and Install sends that asset', async () => {
    const move = makeEntry({ id: 'move', name: 'Move', githubRepo: 'exeldro/obs-move-transition', supportedPlatforms: ['windows'] });
    const source = 'move-transition-3.1.2-source.zip';
    // Each lookup waits until the test answers it.
    const answers: Array<(release: GitHubReleaseInfo) => void> = [];
    installFakeBridge({
      // Each reload brings new entry values, as the native side's snapshot does.
      bootstrap: () => makeBootstrap({ plugins: [{ ...move }, motion] }),
      get_github_release_info: () => new Promise((resolve) => answers.push(resolve)),
    });
    const installPlugin = vi.fn(async () => undefined);
    const load = () => act(() => appStore.getState().loadApp({ silent: true }));
    appStore.setState({ installPlugin });
    await act(() => appStore.getState().loadApp());
    const router = createMemoryRouter([{ path: '/plugin/:pluginId', element: <PluginDetailsScreen /> }], { initialEntries: ['/plugin/move'] });
    render(<RouterProvider router={router} />);
    const answer = async (release: GitHubReleaseInfo) => {
      await vi.waitFor(() => expect(answers).toHaveLength(1));
      await act(async () => answers.shift()!(release));
    };
    const assetButton = (name: string) => screen.getByRole('button', { name: new RegExp(name.replace(/\./g, '\\.')) });
    const sent = async () => {
      installPlugin.mockClear();
      fireEvent.click(screen.getByRole('button', { name: 'Install' }));
      return (installPlugin.mock.calls[0] as unknown[])[1];
    };

    await answer(makeRelease());
    fireEvent.click(screen.getByRole('button', { name: 'Show all matched assets' }));
    fireEvent.click(assetButton(source));
    expect(screen.getByText('Manual override')).toBeTruthy();

    // While the reload's lookup runs, the choice and the open list stay, and Install uses them.
    await load();
    expect(assetButton(source).getAttribute('aria-pressed')).toBe('true');
    expect(await sent()).toMatchObject({ githubAssetName: source, githubAssetUrl: makeAsset(source).downloadUrl });

    const newer = makeRelease({ tagName: '3.1.3', alternativeAssets: [makeAsset(source, { downloadUrl: 'https://github.com/o/r/releases/download/3.1.3/src.zip' })] });
    await answer(newer);
    expect(assetButton(source).getAttribute('aria-pressed')).toBe('true');
    expect(await sent()).toMatchObject({ githubAssetName: source, githubAssetUrl: 'https://github.com/o/r/releases/download/3.1.3/src.zip' });

    // A release without that name drops the choice for good, even if a later one offers it again.
    const selected = makeRelease().selectedAsset!;
    for (const release of [makeRelease({ alternativeAssets: [] }), makeRelease()]) {
      await load();
      await answer(release);
      expect(screen.queryByText('Manual override')).toBeNull();
      expect(await sent()).toMatchObject({ githubAssetName: selected.name, githubAssetUrl: selected.downloadUrl });
    }

    // The list opened before the reloads is still open. Another plugin's page starts afresh, and so does this one's on the way back.
    fireEvent.click(assetButton(source));
    expect(screen.getByRole('button', { name: 'Show fewer assets' })).toBeTruthy();
    await act(async () => {
      await router.navigate('/plugin/motion');
    });
    await act(async () => {
      await router.navigate('/plugin/move');
    });
    expect(screen.getByText('Checking the latest release assets for this OS.')).toBeTruthy();
    await answer(makeRelease());
    expect(screen.queryByText('Manual override')).toBeNull();
    expect(screen.queryByRole('button', { name: new RegExp(source.replace(/\./g, '\\.')) })).toBeNull();
  });

  it('the release is shown escaped, and Install sends the chosen asset as the release named it', async () => {
    const move = makeEntry({ id: 'move', name: 'Move', githubRepo: 'exeldro/obs-move-transition', supportedPlatforms: ['windows'] });
    // Two names that read alike once shown: a control character and its written-out escape.
    const control = makeAsset('move-x64\u001b.zip', { downloadUrl: 'https://github.com/dl/esc.zip', reason: 'best match\u2066' });
    const literal = makeAsset('move-x64\\x1B.zip', { downloadUrl: 'https://github.com/dl/literal.zip', reason: 'also a match' });
    const release = makeRelease({ releaseName: 'Move\u2028Transition', tagName: '3.2\u202e1', selectedAsset: control, alternativeAssets: [literal] });
    installFakeBridge({
      bootstrap: () => makeBootstrap({ plugins: [move, motion] }),
      get_github_release_info: () => release,
    });
    const installPlugin = vi.fn(async () => undefined);
    appStore.setState({ installPlugin });
    await act(() => appStore.getState().loadApp());
    const router = createMemoryRouter([{ path: '/plugin/:pluginId', element: <PluginDetailsScreen /> }], { initialEntries: ['/plugin/move'] });
    render(<RouterProvider router={router} />);
    const card = await screen.findByTestId('release-assets');
    await vi.waitFor(() => expect(card.textContent).toContain('Move\\xE2\\x80\\xA8Transition'));
    expect(card.textContent).toContain('3.2\\xE2\\x80\\xAE1');
    expect(card.textContent).toContain('Using move-x64\\x1B.zip');
    expect(card.textContent).not.toMatch(/[\u001b\u2028\u202e\u2066]/);
    // The selected installer beside it, and the availability its reason gives, alike.
    const box = screen.getByTestId('availability-box');
    expect(screen.getByTestId('chosen-asset').textContent).toContain('move-x64\\x1B.zipbest match\\xE2\\x81\\xA6');
    expect(box.textContent).not.toMatch(/[\u001b\u2028\u202e\u2066]/);

    const sent = async () => {
      installPlugin.mockClear();
      fireEvent.click(screen.getByRole('button', { name: 'Install' }));
      return (installPlugin.mock.calls[0] as unknown[])[1];
    };
    expect(await sent()).toMatchObject({ githubAssetName: control.name, githubAssetUrl: control.downloadUrl });
    fireEvent.click(screen.getByRole('button', { name: 'Show all matched assets' }));
    const shown = screen.getAllByRole('button', { name: /move-x64\\x1B\.zip/ });
    expect(shown).toHaveLength(2);
    fireEvent.click(shown[1]);
    expect(await sent()).toMatchObject({ githubAssetName: literal.name, githubAssetUrl: literal.downloadUrl });
  });
});
