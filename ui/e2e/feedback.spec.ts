import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { keepScreenshot } from './support/browser';
import { DEVSERVER } from './support/devserver';
import { holdReplies } from './support/heldReplies';
import { focusIsVisible, keepScreenAtSizes, useNativeHarness, useTheme, type NativeApp } from './support/nativeApp';
import { startSupportService, type FakeSupportService } from './support/supportService';

const GROUP = 'feedback';

/** A screenshot with the status box in view. */
async function keepStatusShot(page: Page, name: string) {
  await page.getByTestId('support-status').scrollIntoViewIfNeeded();
  await keepScreenshot(page, GROUP, name);
}

async function statusText(page: Page): Promise<string> {
  return (await page.getByTestId('support-status-message').textContent()) ?? '';
}

async function fill(page: Page, values: { email?: string; subject?: string; message?: string; pluginUrl?: string }) {
  if (values.email !== undefined) await page.getByRole('textbox', { name: /email/i }).fill(values.email);
  if (values.subject !== undefined) await page.getByRole('textbox', { name: /Subject/ }).fill(values.subject);
  if (values.pluginUrl !== undefined) await page.getByRole('textbox', { name: 'Plugin link' }).fill(values.pluginUrl);
  if (values.message !== undefined) await page.getByRole('textbox', { name: 'Message' }).fill(values.message);
}

async function submitAndSettle(page: Page) {
  await page.getByTestId('support-form').locator('button[type="submit"]').click();
  await page.getByTestId('support-status').waitFor();
}

describe.skipIf(!DEVSERVER)('the feedback screen against the native side', () => {
  const harness = useNativeHarness('velkin-feedback-');
  let app: NativeApp | undefined;
  let service: FakeSupportService | undefined;

  async function openFeedback(name: string) {
    service = await startSupportService();
    // Closed after the app; a test that closed it already leaves it unset.
    harness.afterTest(async () => {
      await service?.close();
      service = undefined;
    });
    app = await harness.startApp({ obsRoot: harness.fakeObsInstall(name), env: { SUPPORT_API_BASE_URL: `${service.url}/` } });
    const { page } = app;
    await page.getByRole('button', { name: 'Support' }).first().click();
    await page.getByRole('heading', { name: 'Feedback & requests' }).waitFor();
    return page;
  }

  it('validates in the page, sends feedback and a plugin request, and a link left behind is neither checked nor sent', async () => {
    const page = await openFeedback('send');
    expect(await page.getByTestId('support-obs-version').textContent()).toBe('OBS version: Not detected');

    await submitAndSettle(page);
    expect(await statusText(page)).toBe('Email is required.');
    expect(await page.getByTestId('field-error-email').textContent()).toBe('Email is required.');
    expect(await page.getByTestId('field-error-message').textContent()).toBe('Please enter a message.');
    expect(service!.requests).toHaveLength(0);
    await keepStatusShot(page, 'validation');

    // Editing a field clears only that field's error.
    await fill(page, { email: 'me@example.com' });
    expect(await page.getByTestId('field-error-email').count()).toBe(0);
    expect(await page.getByTestId('field-error-message').count()).toBe(1);

    // A plugin link typed under "Request a plugin", then the kind changed: it blocks nothing and is not sent.
    await page.getByTestId('kind-plugin-request').click();
    await fill(page, { pluginUrl: 'not a link at all' });
    await page.getByTestId('kind-general-feedback').click();
    expect(await page.getByRole('textbox', { name: 'Plugin link' }).count()).toBe(0);
    await fill(page, { message: '  The catalogue is great, thanks!  ' });
    await submitAndSettle(page);
    expect(await page.getByTestId('support-status').getAttribute('data-status')).toBe('success');
    expect(await statusText(page)).toBe('Thanks — your feedback was sent successfully.');
    await page.getByText('Submission sent successfully.').waitFor();
    await keepStatusShot(page, 'sent-feedback');

    expect(service!.requests).toHaveLength(1);
    const [feedback] = service!.requests;
    expect(feedback.method).toBe('POST');
    expect(feedback.path).toBe('/api/support');
    expect(feedback.headers['content-type']).toBe('application/json');
    expect(feedback.headers.accept).toBe('application/json');
    const installId = await page.evaluate(() => localStorage.getItem('app_install_id'));
    const platform = await page.evaluate(() => navigator.platform);
    expect(feedback.body).toBe(
      JSON.stringify({
        appVersion: '1.1.5',
        email: 'me@example.com',
        installId,
        kind: 'general-feedback',
        message: 'The catalogue is great, thanks!',
        platform,
      }),
    );
    // The e-mail stays for the next submission; the rest is emptied.
    expect(await page.getByRole('textbox', { name: /email/i }).inputValue()).toBe('me@example.com');
    expect(await page.getByRole('textbox', { name: 'Message' }).inputValue()).toBe('');

    await page.getByTestId('kind-plugin-request').click();
    expect(await page.getByTestId('support-status').count()).toBe(0);
    await fill(page, { subject: 'Please add it', pluginUrl: 'https://github.com/o/r', message: 'It does scene switching well.' });
    await submitAndSettle(page);
    expect(await statusText(page)).toBe('Thanks — your plugin request was sent to the support inbox for review.');
    expect(JSON.parse(service!.requests[1].body)).toMatchObject({
      kind: 'plugin-request',
      pluginUrl: 'https://github.com/o/r',
      subject: 'Please add it',
    });
    expect(app!.errors).toEqual([]);
  });

  it('keeps the fields editable while a request is on its way, and success empties only those still holding what was sent', async () => {
    const page = await openFeedback('typing');
    const relay = await holdReplies(page);
    relay.hold('submit_support_request');
    await fill(page, { email: 'me@example.com', subject: 'Crash on start', message: 'It crashes when OBS is open.' });
    await page.getByTestId('support-form').locator('button[type="submit"]').click();
    await relay.waitForHeld('submit_support_request');
    await page.getByRole('button', { name: 'Submitting…' }).waitFor();
    // A second report begun while the first is on its way.
    await fill(page, { message: 'And the tray icon vanishes after an update.' });
    await relay.release('submit_support_request');
    await page.getByTestId('support-status').waitFor();
    expect(await page.getByTestId('support-status').getAttribute('data-status')).toBe('success');
    expect(await page.getByRole('textbox', { name: 'Message' }).inputValue()).toBe('And the tray icon vanishes after an update.');
    expect(await page.getByRole('textbox', { name: /Subject/ }).inputValue()).toBe('');
    expect(await page.getByRole('textbox', { name: /email/i }).inputValue()).toBe('me@example.com');
    expect(service!.requests).toHaveLength(1);
    expect(JSON.parse(service!.requests[0].body)).toMatchObject({ subject: 'Crash on start', message: 'It crashes when OBS is open.' });
    expect(app!.errors).toEqual([]);
  });

  it('shows each field error the service returns under its field, in the status box and as a toast', async () => {
    const page = await openFeedback('errors');
    await page.getByTestId('kind-plugin-request').click();
    const cases = [
      { field: 'email', message: 'This address cannot receive replies.' },
      { field: 'subject', message: 'Subjects must be shorter.' },
      { field: 'message', message: 'Messages must not contain <b>markup</b>.' },
      { field: 'pluginUrl', message: 'That repository is private.' },
    ];
    for (const { field, message } of cases) {
      service!.replyWith({ status: 422, body: { ok: false, error: { message, field } } });
      await fill(page, { email: 'me@example.com', subject: 'Subject', pluginUrl: 'https://github.com/o/r', message: 'A message long enough.' });
      await submitAndSettle(page);
      expect(await statusText(page)).toBe(message);
      expect(await page.getByTestId(`field-error-${field}`).textContent()).toBe(message);
      await page.locator('[data-sonner-toast][data-type="error"]', { hasText: message }).waitFor();
      // Service texts are shown as text, never as markup.
      expect(await page.getByTestId('support-status').locator('b').count()).toBe(0);
      await keepStatusShot(page, `service-error-${field}`);
    }
    // Typed values survive every failure.
    expect(await page.getByRole('textbox', { name: 'Message' }).inputValue()).toBe('A message long enough.');
  });

  it('offers the mail fallback of a refusal, reports a failed status, and an unreachable service', async () => {
    const page = await openFeedback('fallback');
    await fill(page, { email: 'me@example.com', message: 'Something broke on start.' });

    service!.replyWith({ status: 503, body: { ok: false, error: { message: 'Support is down.', fallbackMailto: 'mailto:help@velkin.test?subject=Help' } } });
    await submitAndSettle(page);
    expect(await statusText(page)).toBe('Support is down.');
    expect(await page.getByTestId('support-fallback').textContent()).toBe('Open your mail app with a prefilled draft to the support inbox.');
    await keepStatusShot(page, 'mail-fallback');
    await page.getByRole('button', { name: 'Open mail app' }).click();
    await expect.poll(() => app!.server.output()).toContain('mailto:help@velkin.test?subject=Help');

    service!.replyWith({ status: 500, body: '<html><body>Oops</body></html>', contentType: 'text/html' });
    await submitAndSettle(page);
    await expect.poll(() => statusText(page)).toBe('Support request failed with status 500 Internal Server Error.');
    expect(await page.getByRole('button', { name: 'Open mail app' }).count()).toBe(0);

    await service!.close();
    await submitAndSettle(page);
    await expect.poll(() => statusText(page)).toMatch(/^Support submission could not reach http:\/\/127\.0\.0\.1:\d+\/api\/support\. /);
    await keepStatusShot(page, 'unreachable');
    service = undefined;
  });

  it('is usable from the keyboard and keeps screenshots in both themes at both window sizes', async () => {
    const page = await openFeedback('themes');
    await page.getByRole('heading', { name: 'Feedback & requests' }).click();
    await page.keyboard.press('Tab');
    expect(await focusIsVisible(page)).toEqual({ text: expect.stringContaining('Report a problem'), visible: true });
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    expect(await page.getByTestId('kind-general-feedback').getAttribute('aria-pressed')).toBe('true');
    await keepScreenshot(page, GROUP, 'kind-focused');

    for (const theme of ['dark', 'light'] as const) {
      await useTheme(page, theme);
      await page.getByRole('heading', { name: 'Feedback & requests' }).waitFor();
      await page.getByTestId('kind-plugin-request').click();
      await submitAndSettle(page);
      await keepScreenAtSizes(page, GROUP, theme);
    }
    expect(app!.errors).toEqual([]);
  });
});
