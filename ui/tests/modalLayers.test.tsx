import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toastPosition, WindowLayout } from '../app/Layout';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { returnFocusOnLoss } from '../lib/focusPlace';
import { MODAL_LEVEL, openModalLayers, trapFocus } from '../lib/focusTrap';
import { pauseToasts, toastNotifier, TOAST_LIFETIME_MS } from '../lib/notify';
import { CommandPalette } from '../shell/palette/CommandPalette';
import { AppUpdateDialog } from '../shell/selfUpdate/AppUpdateDialog';
import { makeSnapshot } from './fixtures';

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

function layer(...labels: string[]): HTMLElement {
  const container = document.createElement('div');
  for (const label of labels) {
    const button = document.createElement('button');
    button.textContent = label;
    container.append(button);
  }
  document.body.append(container);
  return container;
}

function press(key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

const focused = () => document.activeElement?.textContent;

describe('focus trap', () => {
  it('takes focus, keeps Tab inside, pulls stray focus back and gives focus back on release', () => {
    const page = layer('Continue');
    (page.firstElementChild as HTMLElement).focus();
    const release = trapFocus(layer('Later', 'Update'), MODAL_LEVEL.selfUpdateDialog);
    expect(focused()).toBe('Later');

    expect(press('Tab', { shiftKey: true }).defaultPrevented).toBe(true);
    expect(focused()).toBe('Update');
    expect(press('Tab').defaultPrevented).toBe(true);
    expect(focused()).toBe('Later');
    // Between the ends the browser moves focus itself.
    expect(press('Tab').defaultPrevented).toBe(false);

    (page.firstElementChild as HTMLElement).focus();
    expect(focused()).toBe('Later');

    release();
    expect(focused()).toBe('Continue');
    expect(openModalLayers()).toBe(0);
  });

  it('focuses the layer itself when nothing in it can take focus', () => {
    const container = layer();
    const release = trapFocus(container, MODAL_LEVEL.selfUpdateDialog);
    expect(document.activeElement).toBe(container);
    expect(press('Tab').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(container);
    release();
  });

  it('lets every other key through to the window, so the shortcuts keep working', () => {
    const release = trapFocus(layer('Update'), MODAL_LEVEL.selfUpdateDialog);
    const seen: string[] = [];
    const listener = (event: KeyboardEvent) => {
      if (!event.defaultPrevented) seen.push(`${event.altKey ? 'Alt+' : ''}${event.ctrlKey ? 'Ctrl+' : ''}${event.key}`);
    };
    window.addEventListener('keydown', listener);
    press('1', { altKey: true });
    press('k', { ctrlKey: true });
    press(',', { ctrlKey: true });
    press('/');
    press('Escape');
    window.removeEventListener('keydown', listener);
    expect(seen).toEqual(['Alt+1', 'Ctrl+k', 'Ctrl+,', '/', 'Escape']);
    release();
  });

  it('only the topmost layer holds the keyboard, whatever order the layers open in', () => {
    const page = layer('Continue');
    (page.firstElementChild as HTMLElement).focus();
    const releaseUpdate = trapFocus(layer('Retry'), MODAL_LEVEL.selfUpdateDialog);
    const releaseConfirm = trapFocus(layer('Cancel', 'Delete'), MODAL_LEVEL.confirmDialog);
    expect(focused()).toBe('Cancel');
    press('Tab', { shiftKey: true });
    expect(focused()).toBe('Delete');
    releaseConfirm();
    expect(focused()).toBe('Retry');
    releaseUpdate();
    expect(focused()).toBe('Continue');

    // A lower layer that opens under a higher one waits its turn.
    (page.firstElementChild as HTMLElement).focus();
    const releasePalette = trapFocus(layer('Search'), MODAL_LEVEL.commandPalette);
    const releaseLower = trapFocus(layer('Update'), MODAL_LEVEL.selfUpdateDialog);
    expect(focused()).toBe('Search');
    releasePalette();
    expect(focused()).toBe('Update');
    releaseLower();
    expect(focused()).toBe('Continue');
    expect(openModalLayers()).toBe(0);
  });
});

// A screen with a list of rows; row A holds the control that opens the modal.
function screenWithRows(): void {
  document.body.innerHTML = `
    <main><h1>Screen</h1>
      <section data-focus-list><div><h2>Rows</h2></div>
        <article data-focus-home id="row-a"><button>Open A</button><div id="slot"><button id="opener">Install</button><button>Source</button></div></article>
        <article data-focus-home id="row-b"><h3>Row B</h3><button>Open B</button></article>
      </section>
    </main>`;
}

const byId = (id: string) => document.getElementById(id)!;
const where = () => {
  const active = document.activeElement as HTMLElement | null;
  return active?.id && active.id !== 'opener' ? active.id : active?.textContent;
};

describe('where focus goes when its place is gone', () => {
  const badge = () => Object.assign(document.createElement('span'), { textContent: 'Installed' });
  it.each<[string, () => void, string]>([
    ['the opener is still there', () => {}, 'Install'],
    ['a control took its place', () => byId('opener').replaceWith(Object.assign(document.createElement('button'), { textContent: 'Re-install' })), 'Re-install'],
    ['a badge took its place: the card', () => byId('opener').replaceWith(badge()), 'Open A'],
    ['the card kept no control: the card itself', () => byId('row-a').replaceChildren(badge()), 'row-a'],
    ['its row is gone: the next row', () => byId('row-a').remove(), 'Open B'],
    ['every row is gone: the list heading', () => document.querySelectorAll('article').forEach((row) => row.remove()), 'Rows'],
    ['the list is gone: the screen heading', () => document.querySelector('section')!.remove(), 'Screen'],
  ])('closing a modal when %s', (_name, change, expected) => {
    screenWithRows();
    byId('opener').focus();
    const release = trapFocus(layer('Close'), MODAL_LEVEL.confirmDialog);
    change();
    release();
    expect(where()).toBe(expected);
  });

  it('a toast taken away while it holds focus gives focus back to where it entered the toasts from', async () => {
    screenWithRows();
    const area = document.createElement('div');
    area.innerHTML = '<ol><li tabindex="0" id="first">Exported.</li><li tabindex="0">Folder opened.</li></ol>';
    document.body.append(area);
    const stop = returnFocusOnLoss(area, () => byId('opener'));
    byId('first').focus();
    byId('first').remove();
    // Not the toast that slid into its place, nor the screen's heading.
    await waitFor(() => expect(where()).toBe('Install'));
    stop();
  });

  it('a focused row that disappears hands focus to the next row, with no modal involved', async () => {
    screenWithRows();
    byId('opener').focus();
    byId('row-a').remove();
    await waitFor(() => expect(where()).toBe('Open B'));
  });

  it('the palette gives focus back to its opener although its field takes focus as it opens', () => {
    const palette = (open: boolean) => (
      <>
        <button>Install</button>
        <CommandPalette open={open} query="" sections={[]} onClose={() => {}} onQueryChange={() => {}} />
      </>
    );
    const { rerender } = render(palette(false));
    screen.getByText('Install').focus();
    rerender(palette(true));
    expect(document.activeElement?.tagName).toBe('INPUT');
    rerender(palette(false));
    expect(document.activeElement).toBe(screen.getByText('Install'));
  });
});

describe('modal widgets', () => {
  it('the confirmation dialog takes the keyboard from the update dialog and gives it back', () => {
    const noop = () => {};
    const dialog = (confirmOpen: boolean) => (
      <>
        <AppUpdateDialog
          snapshot={makeSnapshot()}
          status="failed"
          mode="failure"
          progress={null}
          isApplying={false}
          isRequired
          onDownload={noop}
          onInstall={noop}
          onRetry={noop}
          onDismiss={noop}
        />
        <ConfirmDialog open={confirmOpen} title="Remove?" description="Gone." confirmLabel="Remove" onCancel={noop} onConfirm={noop} />
      </>
    );
    const { rerender } = render(dialog(false));
    expect(focused()).toContain('Retry');
    rerender(dialog(true));
    expect(screen.getByRole('alertdialog').contains(document.activeElement)).toBe(true);
    rerender(dialog(false));
    expect(focused()).toContain('Retry');
  });

  it('toasts move to the top while the update dialog shows, and keep showing', async () => {
    expect(toastPosition(false)).toBe('bottom-right');
    const { rerender } = render(<WindowLayout resolvedTheme="dark">page</WindowLayout>);
    await act(async () => {
      toast.error('Could not check for app updates.');
    });
    const toaster = () => document.querySelector('[data-sonner-toaster]');
    await waitFor(() => expect(toaster()?.getAttribute('data-y-position')).toBe('bottom'));
    rerender(
      <WindowLayout resolvedTheme="dark" overlay={<div>dialog</div>}>
        page
      </WindowLayout>,
    );
    await waitFor(() => expect(toaster()?.getAttribute('data-y-position')).toBe('top'));
    expect(toaster()?.getAttribute('data-x-position')).toBe('right');
    expect(document.body.textContent).toContain('Could not check for app updates.');
  });

  it('the toast list reads nothing out itself: a toast to be read puts its text anew into its own region once on screen; one repeating what the page said does not', async () => {
    render(<WindowLayout resolvedTheme="dark">page</WindowLayout>);
    // What enters a live region inside a toast after the toast itself came.
    const said: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        if (!(record.target instanceof Element) || !record.target.matches('[data-sonner-toast] [aria-live]')) continue;
        for (const node of record.addedNodes) said.push(node.textContent ?? '');
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
    act(() => {
      toastNotifier.success('Diagnostics were exported successfully.');
      toastNotifier.error('The download failed.', { alreadySaid: true });
    });
    const shown = () => [...document.querySelectorAll('[data-sonner-toast]')].map((toast) => toast.textContent);
    await waitFor(() => expect(shown()).toEqual(expect.arrayContaining(['Diagnostics were exported successfully.', 'The download failed.'])));
    await waitFor(() => expect(said).toEqual(['Diagnostics were exported successfully.']));
    expect(screen.getByRole('region', { name: /Notifications/ }).getAttribute('aria-live')).toBeNull();
    observer.disconnect();
    act(() => {
      toast.dismiss();
    });
    await waitFor(() => expect(shown()).toEqual([]));
  });
});

describe('toast time', () => {
  afterEach(() => {
    pauseToasts(false);
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('a toast runs out only while nothing holds the toasts, counting the time it ran before', () => {
    vi.useFakeTimers();
    const dismiss = vi.spyOn(toast, 'dismiss');
    vi.spyOn(toast, 'success').mockReturnValue('exported');
    toastNotifier.success('Diagnostics were exported successfully.');
    expect(toast.success).toHaveBeenCalledWith(expect.anything(), expect.objectContaining({ duration: Infinity }));

    vi.advanceTimersByTime(1000);
    pauseToasts(true);
    vi.advanceTimersByTime(60_000);
    expect(dismiss).not.toHaveBeenCalled();
    pauseToasts(false);
    vi.advanceTimersByTime(TOAST_LIFETIME_MS - 1001);
    expect(dismiss).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(dismiss).toHaveBeenCalledWith('exported');
  });

  it('a toast raised while the toasts are held starts its time only once they are let go', () => {
    vi.useFakeTimers();
    const dismiss = vi.spyOn(toast, 'dismiss');
    vi.spyOn(toast, 'error').mockReturnValue('blocked');
    pauseToasts(true);
    toastNotifier.error('Velkin only opens http, https and mailto links, so this link was not opened.');
    vi.advanceTimersByTime(60_000);
    expect(dismiss).not.toHaveBeenCalled();
    pauseToasts(false);
    vi.advanceTimersByTime(TOAST_LIFETIME_MS - 1);
    expect(dismiss).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(dismiss).toHaveBeenCalledWith('blocked');
  });
});
