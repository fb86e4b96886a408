import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CopyField } from '../components/CopyField';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { EmptyState } from '../components/EmptyState';
import { ErrorPanel } from '../components/ErrorPanel';
import { KeyHint } from '../components/KeyHint';
import { InstalledLocationsPanel } from '../components/InstalledLocationsPanel';
import { CategoryIcon } from '../components/CategoryIcon';
import { BootErrorScreen } from '../screens/boot-error/BootErrorScreen';
import { FirstRunSetupScreen } from '../screens/setup/FirstRunSetupScreen';
import { InstallErrorPanel } from '../shell/install/InstallErrorPanel';
import { AppUpdateDialog, progressBarPercent } from '../shell/selfUpdate/AppUpdateDialog';
import { makeDetection, makeSnapshot } from './fixtures';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const noop = () => {};

function dialog(props: Partial<Parameters<typeof AppUpdateDialog>[0]> = {}) {
  return render(
    <AppUpdateDialog
      snapshot={makeSnapshot()}
      status="update-available"
      progress={null}
      isApplying={false}
      isRequired={false}
      onDownload={noop}
      onInstall={noop}
      onRetry={noop}
      onDismiss={noop}
      {...props}
    />,
  );
}

describe('AppUpdateDialog', () => {
  it('shows outside texts as plain text, the notes with their line breaks and nothing that turns them around', () => {
    const { container } = dialog({
      snapshot: makeSnapshot({
        message: '<b>bold</b>',
        releaseNotes: '<img src=x onerror="window.__pwned=1">\r\nSecond \u202eline\u2028',
        selectedAssetName: '<script>x</script>\u202egpj.exe',
      }),
    });
    expect(container.querySelector('img, b, script')).toBeNull();
    expect(screen.getByText('<script>x</script>\\xE2\\x80\\xAEgpj.exe')).toBeTruthy();
    expect(screen.getByTestId('app-update-release-notes').textContent).toBe(
      '<img src=x onerror="window.__pwned=1">\nSecond \\xE2\\x80\\xAEline\\xE2\\x80\\xA8',
    );
    expect(screen.getByTestId('app-update-message').textContent).toBe('<b>bold</b>');
  });

  it('offers "Remind me later" only for an update that may wait', () => {
    const onDismiss = vi.fn();
    dialog({ onDismiss });
    expect(screen.getByText('Update available')).toBeTruthy();
    expect(screen.getByText('A newer app build is ready')).toBeTruthy();
    fireEvent.click(screen.getByText('Remind me later'));
    expect(onDismiss).toHaveBeenCalledTimes(1);
    cleanup();
    dialog({ status: 'update-required', isRequired: true });
    expect(screen.getByText('Update required')).toBeTruthy();
    expect(screen.getByText('This app build needs an update')).toBeTruthy();
    expect(screen.queryByText('Remind me later')).toBeNull();
    expect(screen.getByText('v1.1.5 → v1.2.0')).toBeTruthy();
  });

  it('shows a failure as a failure that can be closed', () => {
    const onClose = vi.fn();
    const onRetry = vi.fn();
    dialog({ status: 'failed', mode: 'failure', snapshot: makeSnapshot({ status: 'failed', message: 'Network error: refused' }), onClose, onRetry });
    expect(screen.queryByText('A newer app build is ready')).toBeNull();
    expect(screen.getByText('Update failed')).toBeTruthy();
    expect(screen.queryByText('Manual download')).toBeNull();
    fireEvent.click(screen.getByText('Close'));
    fireEvent.click(screen.getByText('Retry'));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it('draws download progress', () => {
    expect(progressBarPercent('downloading', { stage: 'progress', downloadedBytes: 1, totalBytes: 100, progressPercent: 0.4, message: '' })).toBe(8);
    expect(progressBarPercent('downloading', { stage: 'progress', downloadedBytes: 1, totalBytes: 100, progressPercent: 57.6, message: '' })).toBe(57.6);
    expect(progressBarPercent('ready-to-restart', null)).toBe(100);
    expect(progressBarPercent('downloading', null)).toBe(8);
    dialog({ status: 'ready-to-restart', isApplying: true });
    expect(screen.getByTestId('app-update-progress-text').textContent).toBe('Preparing update…');
    expect((screen.getByText('Applying update...').closest('button') as HTMLButtonElement).disabled).toBe(true);
  });

  it.each(['no-update', 'disabled', 'idle', 'checking'] as const)('renders nothing for %s', (status) => {
    const { container } = dialog({ status });
    expect(container.innerHTML).toBe('');
  });
});

describe('CopyField', () => {
  it('copies the full value and keeps the check for 1500 ms after the last click', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<CopyField value={"C:\\very\\long\\path"} displayValue={"C:\\…\\path"} />);
    const button = screen.getByRole('button');
    await act(async () => fireEvent.click(button));
    expect(writeText).toHaveBeenCalledWith('C:\\very\\long\\path');
    expect(button.getAttribute('aria-label')).toBe('path copied');
    await act(async () => vi.advanceTimersByTime(1000));
    await act(async () => fireEvent.click(button));
    await act(async () => vi.advanceTimersByTime(1000));
    expect(button.getAttribute('title')).toBe('Copied');
    await act(async () => vi.advanceTimersByTime(600));
    expect(button.getAttribute('title')).toBe('Copy path');
  });

  it('shows a path holding controls escaped and copies it exactly', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const path = '/home/u/obs\u202etxt.exe\u0085\u2028';
    const { container } = render(<CopyField value={path} />);
    expect(container.querySelector('code')?.textContent).toBe('/home/u/obs\\xE2\\x80\\xAEtxt.exe\\xC2\\x85\\xE2\\x80\\xA8');
    await act(async () => fireEvent.click(screen.getByRole('button')));
    expect(writeText).toHaveBeenCalledWith(path);
  });

  it('stays normal when the clipboard refuses, and ignores an empty value', async () => {
    const writeText = vi.fn(async () => Promise.reject(new Error('denied')));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<CopyField value="" />);
    await act(async () => fireEvent.click(screen.getByRole('button')));
    expect(writeText).not.toHaveBeenCalled();
    cleanup();
    render(<CopyField value="x" />);
    await act(async () => fireEvent.click(screen.getByRole('button')));
    expect(screen.getByRole('button').getAttribute('aria-label')).toBe('Copy path to clipboard');
  });
});

describe('shared widgets', () => {
  it('draws key caps with "+" only between keys', () => {
    const { container } = render(<KeyHint keys={['Ctrl/Cmd', ',']} />);
    expect(container.querySelectorAll('kbd')).toHaveLength(2);
    expect(container.textContent).toBe('Ctrl/Cmd+,');
    cleanup();
    expect(render(<KeyHint keys={['K']} />).container.textContent).toBe('K');
  });

  it('keeps a busy confirmation open until the caller clears it', () => {
    const onCancel = vi.fn();
    render(<ConfirmDialog open isBusy title="Remove Tuna?" description="Files go." confirmLabel="Remove" onCancel={onCancel} onConfirm={noop} />);
    for (const button of screen.getAllByRole('button')) expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Working…')).toBeTruthy();
    cleanup();
    expect(render(<ConfirmDialog open={false} title="x" description="y" confirmLabel="z" onCancel={noop} onConfirm={noop} />).container.innerHTML).toBe('');
  });

  it.each([
    { outcome: 'fails, so the dialog stays', closes: false, focusAfter: 'Remove' },
    { outcome: 'succeeds and the caller closes it', closes: true, focusAfter: 'Open' },
  ])('focus while a confirmation works: on the dialog, then, when it $outcome, on $focusAfter', async ({ closes, focusAfter }) => {
    let finish: () => void = noop;
    function Caller() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>Open</button>
          <ConfirmDialog
            open={open}
            title="Remove Tuna?"
            description="Files go."
            confirmLabel="Remove"
            onCancel={() => setOpen(false)}
            onConfirm={() =>
              new Promise<void>((resolve) => (finish = resolve)).then(() => {
                if (closes) setOpen(false);
              })
            }
          />
        </>
      );
    }
    render(<Caller />);
    screen.getByRole('button', { name: 'Open' }).focus();
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Remove Tuna?' });
    expect(screen.getByText('Working…')).toBeTruthy();
    expect(document.activeElement).toBe(dialog);
    expect(dialog.getAttribute('aria-busy')).toBe('true');

    const focused: string[] = [];
    const seen = (event: FocusEvent) => focused.push((event.target as HTMLElement).textContent ?? '');
    document.addEventListener('focusin', seen);
    await act(async () => finish());
    document.removeEventListener('focusin', seen);
    // One move, straight to where focus belongs: a closing dialog never hands it to its action on the way out.
    expect(focused).toEqual([focusAfter]);
    expect(document.activeElement?.textContent).toBe(focusAfter);
    expect(screen.queryByText('Working…')).toBeNull();
  });

  it('renders no locations panel for an empty list and shortens long paths', () => {
    expect(render(<InstalledLocationsPanel locations={[]} title="T" description="D" />).container.innerHTML).toBe('');
    cleanup();
    const path = `C:\\${'x'.repeat(100)}`;
    render(<InstalledLocationsPanel locations={[{ id: 'install-path', label: 'Install path', path, openLabel: 'Open Install Folder', isPrimary: true }]} />);
    expect(screen.getByText(/…/).textContent?.length).toBe(72);
    expect(screen.queryByText('Open Install Folder')).toBeNull();
  });

  it('empty state and error panel draw only what they are given', () => {
    const { container } = render(<EmptyState icon={<span />} title="Nothing" description="Here" secondaryAction={{ label: 'Go', onClick: noop }} />);
    expect(container.querySelectorAll('button')).toHaveLength(1);
    expect(screen.queryByText('Suggested actions')).toBeNull();
    cleanup();
    render(<ErrorPanel title="Oops" description="Bad" primaryAction={{ label: 'Again', onClick: noop }} />);
    expect(screen.getByText('Again').closest('button')?.className).toContain('ui-button-secondary');
    expect(screen.queryByTestId('error-details')).toBeNull();
  });

  it("the install's error panel shows the native side's message and logs escaped, the logs' line breaks kept", () => {
    const { container } = render(<InstallErrorPanel message={'No room \u202egpj.exe\n'} logs={'one\u001b[2J\r\ntwo\u2028'} />);
    expect(container.textContent).toContain('No room \\xE2\\x80\\xAEgpj.exe\\n');
    expect(screen.getByTestId('error-details').textContent).toBe('one\\x1B[2J\ntwo\\xE2\\x80\\xA8');
  });

  it('falls back to sparkles for unknown category icons', () => {
    const unknown = render(<CategoryIcon iconKey="nope" />).container.innerHTML;
    cleanup();
    expect(render(<CategoryIcon iconKey={null} />).container.innerHTML).toBe(unknown);
    cleanup();
    expect(render(<CategoryIcon iconKey="motion" />).container.innerHTML).not.toBe(unknown);
  });
});

describe('BootErrorScreen', () => {
  it.each([
    ['Network error: dns lookup failed', 'No internet connection'],
    ['Lost CONNECTION to backend', 'No internet connection'],
    ['I/O error: permission denied', 'Velkin could not finish loading'],
  ])('%s -> %s', (error, title) => {
    const onRetry = vi.fn();
    render(<BootErrorScreen error={error} onRetry={onRetry} />);
    expect(screen.getByText(title)).toBeTruthy();
    fireEvent.click(screen.getByRole('button'));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });
});

describe('FirstRunSetupScreen', () => {
  it('offers Continue only with a path and disables everything while busy', () => {
    const props = { isBusy: false, onAcceptDetectedPath: vi.fn(), onChooseDirectory: vi.fn(), onDetectAgain: vi.fn() };
    render(<FirstRunSetupScreen {...props} detection={makeDetection()} />);
    expect(screen.getByText('No OBS path saved yet')).toBeTruthy();
    expect(screen.getByText('Automatic detection did not find a valid obs-studio folder yet.')).toBeTruthy();
    expect(screen.queryByText('Continue')).toBeNull();
    cleanup();

    const detection = makeDetection({ detectedPath: '/opt/obs-studio', installTargetPath: '/home/me/.config/obs-studio/plugins', installTargetLabel: 'OBS user plugin folder' });
    render(<FirstRunSetupScreen {...props} detection={detection} />);
    fireEvent.click(screen.getByText('Continue'));
    expect(props.onAcceptDetectedPath).toHaveBeenCalledWith('/opt/obs-studio');
    expect(screen.getByText('OBS user plugin folder: /home/me/.config/obs-studio/plugins')).toBeTruthy();
    cleanup();

    const { container } = render(<FirstRunSetupScreen {...props} isBusy detection={detection} />);
    const buttons = [...container.querySelectorAll('button')].filter((b) => !b.getAttribute('aria-label'));
    expect(buttons.map((b) => b.textContent)).toEqual(['Continue', 'Locate OBS manually', 'Detect again']);
    expect(buttons.every((b) => b.disabled)).toBe(true);
    expect(container.querySelectorAll('.animate-spin')).toHaveLength(2);
  });
});
