import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  SupportSubmissionError,
  buildSupportRequest,
  describeSubmissionFailure,
  firstSupportError,
  isMailtoLink,
  supportApiUrl,
  supportFlow,
  toSupportError,
  validateSupportForm,
} from '../rules/support';
import { FeedbackScreen } from '../screens/feedback/FeedbackScreen';
import { postSupportRequest, sendSupportRequest, type SupportSender } from '../screens/feedback/sendSupportRequest';
import { installFakeBridge } from './bridgeFake';

const good = { kind: 'general-feedback', email: 'me@example.com', message: 'Ten chars!', pluginUrl: '' };

describe('support form validation', () => {
  it.each([
    [{ email: '' }, { email: 'Email is required.' }],
    [{ email: 'me@example' }, { email: 'Enter a valid email address.' }],
    [{ email: 'm e@example.com' }, { email: 'Enter a valid email address.' }],
    [{ email: 'a@b@c.com' }, { email: 'Enter a valid email address.' }],
    [{ email: '  me@example.com  ' }, {}],
    [{ message: '   ' }, { message: 'Please enter a message.' }],
    [{ message: '  123456789  ' }, { message: 'Please add a bit more detail before submitting.' }],
    [{ message: '1234567890' }, {}],
    [{ kind: 'plugin-request', pluginUrl: '' }, { pluginUrl: 'Please include the plugin link you want reviewed.' }],
    [{ kind: 'plugin-request', pluginUrl: 'ftp://example.com/x' }, { pluginUrl: 'Plugin link must be a valid http or https URL.' }],
    [{ kind: 'plugin-request', pluginUrl: 'github.com/o/r' }, { pluginUrl: 'Plugin link must be a valid http or https URL.' }],
    [{ kind: 'plugin-request', pluginUrl: ' https://github.com/o/r ' }, {}],
  ])('%o gives %o', (patch, expected) => {
    expect(validateSupportForm({ ...good, ...patch })).toEqual(expected);
  });

  it('a link left behind by a plugin request blocks no other kind and is not sent', () => {
    for (const kind of ['problem-report', 'general-feedback']) {
      expect(validateSupportForm({ ...good, kind, pluginUrl: 'not a link' })).toEqual({});
      const request = buildSupportRequest({ ...good, kind, pluginUrl: 'https://github.com/o/r' }, context);
      expect(request.pluginUrl).toBeNull();
    }
  });

  it('shows the e-mail error first, then the message error once the e-mail is right', () => {
    const errors = validateSupportForm({ kind: 'plugin-request', email: 'x', message: 'short', pluginUrl: '' });
    expect(Object.keys(errors)).toEqual(['email', 'message', 'pluginUrl']);
    expect(firstSupportError(errors)).toBe('Enter a valid email address.');
    expect(firstSupportError(validateSupportForm({ kind: 'plugin-request', email: 'a@b.co', message: 'short', pluginUrl: '' }))).toBe(
      'Please add a bit more detail before submitting.',
    );
  });

  it('offers only mail links as the mail fallback', () => {
    expect(isMailtoLink('mailto:help@x.test?subject=Hi')).toBe(true);
    expect(isMailtoLink('https://x.test/help')).toBe(false);
    expect(isMailtoLink('javascript:alert(1)')).toBe(false);
    expect(isMailtoLink(undefined)).toBe(false);
  });

  it('an unknown kind selects the first flow', () => {
    expect(supportFlow('nope').id).toBe('problem-report');
  });
});

const context = { appVersion: '1.1.5', installId: 'install-1', platform: 'Linux x86_64' };

describe('the support request', () => {
  it('keeps the key order, trims, and writes null for empty optional values', () => {
    const request = buildSupportRequest(
      { kind: 'plugin-request', email: ' me@example.com ', subject: '   ', message: ' Hello there! ', pluginUrl: ' https://x.test/p ', obsVersion: ' 30.1.2 ' },
      context,
    );
    expect(JSON.stringify(request)).toBe(
      JSON.stringify({
        kind: 'plugin-request',
        email: 'me@example.com',
        subject: null,
        message: 'Hello there!',
        pluginUrl: 'https://x.test/p',
        obsVersion: '30.1.2',
        appVersion: '1.1.5',
        installId: 'install-1',
        platform: 'Linux x86_64',
      }),
    );
    expect(buildSupportRequest({ ...good, obsVersion: null }, context).obsVersion).toBeNull();
  });

  it.each([
    {
      rejection: '{"message":"That address bounced.","field":"email","fallbackEmail":"help@x.test","fallbackMailto":"mailto:help@x.test"}',
      expected: { text: 'That address bounced.', field: 'email', fallbackEmail: 'help@x.test', fallbackMailto: 'mailto:help@x.test' },
    },
    {
      rejection: '{"message":"Down.","field":"kind","fallbackEmail":null,"fallbackMailto":null}',
      expected: { text: 'Down.', field: undefined, fallbackEmail: undefined, fallbackMailto: undefined },
    },
    { rejection: '{not json', expected: { text: '{not json' } },
    { rejection: '{"message":"","field":"email"}', expected: { text: '{"message":"","field":"email"}' } },
    { rejection: 'Could not build support client: x', expected: { text: 'Could not build support client: x' } },
    { rejection: null, expected: { text: 'Could not submit your request.' } },
  ])('the command rejection $rejection is shown as $expected.text', ({ rejection, expected }) => {
    expect(describeSubmissionFailure(toSupportError(rejection))).toEqual(expected);
  });

  it('a failure that is not an error object falls back to the fixed sentence', () => {
    expect(describeSubmissionFailure('text')).toEqual({ text: 'Could not submit your request.' });
  });

  it('goes through the command inside the desktop shell and re-raises its error', async () => {
    const submit = vi.fn(async () => Promise.reject('{"message":"Bad subject","field":"subject","fallbackEmail":null,"fallbackMailto":null}'));
    const sender: SupportSender = { isDesktop: () => true, submit, fetch: vi.fn(), address: () => 'unused' };
    const request = buildSupportRequest(good, context);
    const error = await sendSupportRequest(request, sender).catch((e: unknown) => e);
    expect(submit).toHaveBeenCalledWith(request);
    expect(error).toBeInstanceOf(SupportSubmissionError);
    expect((error as SupportSubmissionError).field).toBe('subject');
    expect(sender.fetch).not.toHaveBeenCalled();
  });
});

describe('posting outside the desktop shell', () => {
  const request = buildSupportRequest(good, context);
  const reply = (status: number, body: string, type = 'application/json') =>
    vi.fn(async () => new Response(body, { status, headers: { 'Content-Type': type } }));

  it('posts JSON to the address and accepts ok true', async () => {
    const fetchImpl = reply(200, '{"ok":true}');
    await postSupportRequest(request, 'https://support.test/api/support', fetchImpl);
    expect(fetchImpl).toHaveBeenCalledWith('https://support.test/api/support', {
      method: 'POST',
      headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
      body: JSON.stringify(request),
    });
  });

  it.each([
    [reply(422, '{"error":{"message":"Bad email","field":"email","fallbackMailto":"mailto:a@b.c"}}'), 'Bad email', 'email'],
    [reply(500, '<html>oops</html>', 'text/html'), '<html>oops</html>', undefined],
    [reply(503, '', 'text/plain'), 'Support request failed with status 503.', undefined],
    [reply(200, '{"ok":false}'), 'Support request did not return a valid success response.', undefined],
    [reply(200, 'not json'), 'Support request did not return a valid success response.', undefined],
  ])('refusals become support errors (%#)', async (fetchImpl, message, field) => {
    const error = (await postSupportRequest(request, 'https://s.test/api/support', fetchImpl).catch((e: unknown) => e)) as SupportSubmissionError;
    expect(error).toBeInstanceOf(SupportSubmissionError);
    expect(error.message).toBe(message);
    expect(error.field).toBe(field);
  });

  it('an unreachable service names the address', async () => {
    const fetchImpl = vi.fn(async () => Promise.reject(new TypeError('Failed to fetch')));
    await expect(postSupportRequest(request, 'https://s.test/api/support', fetchImpl)).rejects.toThrow(
      'Support submission could not reach https://s.test/api/support. Failed to fetch. This is usually a network, CORS, or support server configuration issue.',
    );
  });

  it('derives the address from the build setting, else the page origin, else the site origin', () => {
    expect(supportApiUrl(' https://s.test/ ', undefined)).toBe('https://s.test/api/support');
    expect(supportApiUrl('', { protocol: 'http:', origin: 'http://127.0.0.1:5173' })).toBe('http://127.0.0.1:5173/api/support');
    expect(supportApiUrl('', { protocol: 'file:', origin: 'null' })).toBe('https://api.velkin.app/api/support');
  });
});

describe('the support form while a request is sending', () => {
  afterEach(cleanup);

  const box = (name: RegExp | string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
  const type = (name: RegExp | string, value: string) => fireEvent.change(box(name), { target: { value } });

  it.each([
    { name: 'nothing typed meanwhile', edits: {}, after: { subject: '', message: '', pluginUrl: '' } },
    {
      name: 'a second report typed meanwhile',
      edits: { message: 'A second, different report.', subject: 'Second' },
      after: { subject: 'Second', message: 'A second, different report.', pluginUrl: '' },
    },
    { name: 'the link changed meanwhile', edits: { pluginUrl: 'https://github.com/o/other' }, after: { subject: '', message: '', pluginUrl: 'https://github.com/o/other' } },
  ])('success empties only the fields that still hold what was sent: $name', async ({ edits, after }) => {
    let answer: () => void = () => {};
    const bridge = installFakeBridge({
      'plugin:app|version': () => '1.1.5',
      submit_support_request: () => new Promise<void>((resolve) => (answer = resolve)),
    });
    render(createElement(FeedbackScreen));
    fireEvent.click(screen.getByTestId('kind-plugin-request'));
    type(/email/i, 'me@example.com');
    type(/Subject/, 'First');
    type('Plugin link', 'https://github.com/o/r');
    type('Message', 'The first report, long enough.');
    fireEvent.submit(screen.getByTestId('support-form'));
    await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalledWith('submit_support_request', expect.anything()));
    expect(screen.getByRole('button', { name: 'Submitting…' })).toHaveProperty('disabled', true);

    const fields = { subject: /Subject/, message: 'Message', pluginUrl: 'Plugin link' } as const;
    for (const [field, value] of Object.entries(edits)) {
      expect(box(fields[field as keyof typeof fields]).disabled).toBe(false);
      type(fields[field as keyof typeof fields], value);
    }
    await act(async () => answer());
    await screen.findByText('Thanks — your plugin request was sent to the support inbox for review.');
    expect({ subject: box(/Subject/).value, message: box('Message').value, pluginUrl: box('Plugin link').value }).toEqual(after);
    expect(box(/email/i).value).toBe('me@example.com');
  });
});
