import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { forgetFailedIconsForTests } from '../components/PluginIcon';
import { PluginDetailsScreen } from '../screens/plugin-details/PluginDetailsScreen';
import { PluginCard } from '../screens/plugins/PluginCard';
import { appStore } from '../store/appStore';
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

  function show(path: string) {
    appStore.setState({ bootstrap: makeBootstrap({ plugins: [theme, motion] }), isBootstrapping: false });
    const router = createMemoryRouter([{ path: '/plugin/:pluginId', element: <PluginDetailsScreen /> }], { initialEntries: [path] });
    render(<RouterProvider router={router} />);
    return router;
  }
  const badges = () => Array.from(screen.getByTestId('header-badges').children).map((badge) => badge.textContent);

  it('moving from a page with a repeated badge to another keeps none of the old badges', async () => {
    const router = show('/plugin/arctic');
    expect(badges()).toEqual(['OBS Theme', 'OBS Theme']);
    await act(async () => {
      await router.navigate('/plugin/motion');
    });
    expect(badges()).toEqual(['Motion', 'Ready to install', 'Verified']);
  });

  it('an icon that fails to load gives way to the category icon in the header and on cards', () => {
    show('/plugin/motion');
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
});
