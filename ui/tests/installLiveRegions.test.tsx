import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { InstallPluginResponse, InstallProgressPayload } from '../api/types';
import { InstallProgressModal } from '../shell/install/InstallProgressModal';
import { InstallStatusBanner } from '../shell/install/InstallStatusBanner';
import { makeEntry, makeInstallResponse } from './fixtures';

afterEach(cleanup);

const noop = () => {};
const tuna = makeEntry({ id: 'tuna', name: 'Tuna' });
const preparing: InstallProgressPayload = { pluginId: 'tuna', stage: 'preparing', progress: 4, message: 'Preparing installation', detail: null };
const downloading: InstallProgressPayload = { ...preparing, stage: 'downloading', progress: 30, message: 'Downloading' };
const failed: InstallProgressPayload = { pluginId: 'tuna', stage: 'error', progress: 100, message: 'Installation failed', detail: 'The download failed.', terminal: true };
const failedReply = makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED', message: 'The download failed.' });

interface Shown {
  run: string;
  progress: InstallProgressPayload;
  reply?: InstallPluginResponse | null;
  open: boolean;
}

/** The banner and the dialog of one run, as the shell lays them out. */
function view({ run, progress, reply = null, open }: Shown) {
  return (
    <>
      <InstallStatusBanner run={run} pluginName="Tuna" progress={progress} lastResponse={reply} covered={open} onOpenDetails={noop} />
      <InstallProgressModal run={run} open={open} progress={progress} lastResponse={reply} plugin={tuna} onClear={noop} onHide={noop} />
    </>
  );
}

const dialogStatus = () => document.querySelector('[role="dialog"] [role="status"]')?.textContent;
const bannerStatus = () => document.querySelector('[data-testid="install-status-banner"] [role="status"]')?.textContent;
const dialogAlert = () => document.querySelector('[role="dialog"] [role="alert"]');
const bannerAlert = () => document.querySelector('[data-testid="install-status-banner"] [role="alert"]')?.textContent;

describe('what the install dialog and banner tell, once', () => {
  it('a dialog opening on a new run says its first step once on screen; opened again, it does not say it again', async () => {
    const { rerender } = render(view({ run: 'run-1', progress: preparing, open: true }));
    // Put in as the region appears, the words would not be read.
    expect(dialogStatus()).toBe('');
    await waitFor(() => expect(dialogStatus()).toBe('Preparing, step 1 of 7'));

    rerender(view({ run: 'run-1', progress: preparing, open: false }));
    rerender(view({ run: 'run-1', progress: preparing, open: true }));
    expect(dialogStatus()).toBe('Preparing, step 1 of 7');

    // A step the banner said while the dialog was closed is not said again either.
    rerender(view({ run: 'run-1', progress: downloading, open: false }));
    await waitFor(() => expect(bannerStatus()).toBe('Tuna: Downloading, step 2 of 7'));
    rerender(view({ run: 'run-1', progress: downloading, open: true }));
    expect(dialogStatus()).toBe('Downloading, step 2 of 7');

    // The same words of the next run are new.
    cleanup();
    render(view({ run: 'run-2', progress: preparing, open: true }));
    expect(dialogStatus()).toBe('');
    await waitFor(() => expect(dialogStatus()).toBe('Preparing, step 1 of 7'));
  });

  it('a dialog closed before it said its first step leaves it to the banner, once the banner is on screen', async () => {
    const { rerender } = render(view({ run: 'run-5', progress: preparing, open: true }));
    rerender(view({ run: 'run-5', progress: preparing, open: false }));
    expect(bannerStatus()).toBe('');
    await waitFor(() => expect(bannerStatus()).toBe('Tuna: Preparing, step 1 of 7'));
    rerender(view({ run: 'run-5', progress: preparing, open: true }));
    expect(dialogStatus()).toBe('Preparing, step 1 of 7');
  });

  it('a failure the dialog said is an alert of its message alone, and neither the banner nor the dialog opened again says it again', () => {
    const { rerender } = render(view({ run: 'run-3', progress: downloading, open: true }));
    rerender(view({ run: 'run-3', progress: failed, reply: failedReply, open: true }));
    const alert = dialogAlert();
    expect(alert?.textContent).toBe('Installation errorAn unexpected error occurred while installing Tuna.Installation failedThe download failed.');
    expect(alert?.querySelectorAll('button')).toHaveLength(0);
    expect(bannerAlert()).toBe('');

    rerender(view({ run: 'run-3', progress: failed, reply: failedReply, open: false }));
    expect(bannerAlert()).toBe('');
    rerender(view({ run: 'run-3', progress: failed, reply: failedReply, open: true }));
    expect(dialogAlert()).toBeNull();
    expect(document.querySelector('[role="dialog"]')?.textContent).toContain('The download failed.');
  });

  it('a failure the banner said is not said again by the dialog opened on it, nor by the banner coming back from under it', async () => {
    const { rerender } = render(view({ run: 'run-4', progress: downloading, open: false }));
    await waitFor(() => expect(bannerStatus()).toBe('Tuna: Downloading, step 2 of 7'));
    rerender(view({ run: 'run-4', progress: failed, reply: failedReply, open: false }));
    expect(bannerAlert()).toBe('Tuna: Installation failed');

    rerender(view({ run: 'run-4', progress: failed, reply: failedReply, open: true }));
    expect(dialogAlert()).toBeNull();
    rerender(view({ run: 'run-4', progress: failed, reply: failedReply, open: false }));
    expect(bannerAlert()).toBe('');
  });
});
