import type { SupportSubmissionRequest } from '../api/types';

export type SupportKind = 'problem-report' | 'general-feedback' | 'plugin-request';
export type SupportField = 'email' | 'subject' | 'message' | 'pluginUrl';
export type SupportFieldErrors = Partial<Record<SupportField, string>>;

export interface SupportFlow {
  id: SupportKind;
  label: string;
  title: string;
  description: string;
  submitLabel: string;
  subjectPlaceholder: string;
  messagePlaceholder: string;
  emailLabel: string;
  emailHelperText: string;
}

export const supportFlows: readonly SupportFlow[] = [
  {
    id: 'problem-report',
    label: 'Report a problem',
    title: 'Report a problem',
    description: 'Send a bug report with enough detail for us to reproduce the issue inside the desktop app.',
    submitLabel: 'Send problem report',
    subjectPlaceholder: 'Short issue summary',
    messagePlaceholder: 'What happened, what you expected, and any steps we can use to reproduce it.',
    emailLabel: 'Reply email',
    emailHelperText: 'Enter your email so we can follow up after reviewing the bug report.',
  },
  {
    id: 'general-feedback',
    label: 'Send feedback',
    title: 'Send feedback',
    description: 'Share product feedback, UX friction, missing features, or anything else that would improve the app.',
    submitLabel: 'Send feedback',
    subjectPlaceholder: 'Short feedback summary',
    messagePlaceholder: 'Tell us what is working, what is confusing, or what you would change.',
    emailLabel: 'Email address',
    emailHelperText: 'A valid email address is required so we can follow up on your feedback.',
  },
  {
    id: 'plugin-request',
    label: 'Request a plugin',
    title: 'Request a plugin',
    description: 'Send the plugin link you want reviewed so it can be considered for the curated installer catalog.',
    submitLabel: 'Submit plugin request',
    subjectPlaceholder: 'Plugin request summary',
    messagePlaceholder: 'Add context about why this plugin matters, supported platforms, or any install issues you ran into.',
    emailLabel: 'Reply email',
    emailHelperText: 'Enter your email so we can follow up if we need more information about the request.',
  },
];

/** The flow of a kind; an unknown id selects the first flow. */
export function supportFlow(kind: string): SupportFlow {
  return supportFlows.find((flow) => flow.id === kind) ?? supportFlows[0];
}

export const SUPPORT_LIMITS = { subject: 160, message: 4000, minMessage: 10 } as const;

export const SUPPORT_TEXTS = {
  intro:
    'This screen sends your submission from the desktop app straight to the production support backend. Problem reports, general feedback, and plugin requests all go through the same validated intake route.',
  emailRequired: 'Email is required.',
  emailInvalid: 'Enter a valid email address.',
  messageRequired: 'Please enter a message.',
  messageShort: 'Please add a bit more detail before submitting.',
  pluginUrlRequired: 'Please include the plugin link you want reviewed.',
  pluginUrlInvalid: 'Plugin link must be a valid http or https URL.',
  submitFailed: 'Could not submit your request.',
  sentToast: 'Submission sent successfully.',
  submitting: 'Submitting…',
  subjectHelper: 'Optional, but helpful if you want to summarize the request.',
  pluginUrlHelper: 'Include the public plugin page or repository URL you want reviewed.',
  messageHelper: 'Please include enough detail for the team to review and follow up effectively.',
  emailPlaceholder: 'you@example.com',
  pluginUrlPlaceholder: 'https://github.com/owner/plugin or the official plugin page',
  obsNotDetected: 'Not detected',
  automaticFields: 'Desktop submissions include app version, platform, and install ID automatically.',
  fallbackLead: 'Open your mail app with a prefilled draft to ',
  fallbackInbox: 'the support inbox',
  openMailApp: 'Open mail app',
  unreachableTail: '. This is usually a network, CORS, or support server configuration issue.',
  unknownNetworkError: 'Unknown network error',
  invalidSuccess: 'Support request did not return a valid success response.',
} as const;

export const SUPPORT_SENT_TEXT: Record<SupportKind, string> = {
  'plugin-request': 'Thanks — your plugin request was sent to the support inbox for review.',
  'general-feedback': 'Thanks — your feedback was sent successfully.',
  'problem-report': 'Thanks — your problem report was sent successfully.',
};

export const SUPPORT_SENT_LINES = [
  '• Flow type: problem report, feedback, or plugin request.',
  '• A required reply email and an optional short subject.',
  '• Your message content and plugin link for request submissions.',
  '• App version, detected OBS version, platform, and anonymous install ID.',
] as const;

const EMAIL_FORM = /^[^\s@]+@[^\s@]+\.[^\s@]+$/u;

/** An absolute http or https address. */
export function isHttpUrl(text: string): boolean {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

export interface SupportFormInput {
  kind: string;
  email: string;
  message: string;
  pluginUrl: string;
}

/**
 * One error per bad field, in the order e-mail, message, plugin link. The
 * link is checked only for a plugin request: under the other kinds its input
 * is hidden and it is never sent, so a link left behind blocks nothing.
 */
export function validateSupportForm({ kind, email, message, pluginUrl }: SupportFormInput): SupportFieldErrors {
  const errors: SupportFieldErrors = {};
  const mail = email.trim();
  if (mail === '') errors.email = SUPPORT_TEXTS.emailRequired;
  else if (!EMAIL_FORM.test(mail)) errors.email = SUPPORT_TEXTS.emailInvalid;

  const text = message.trim();
  if (text === '') errors.message = SUPPORT_TEXTS.messageRequired;
  else if (Array.from(text).length < SUPPORT_LIMITS.minMessage) errors.message = SUPPORT_TEXTS.messageShort;

  if (supportFlow(kind).id === 'plugin-request') {
    const link = pluginUrl.trim();
    if (link === '') errors.pluginUrl = SUPPORT_TEXTS.pluginUrlRequired;
    else if (!isHttpUrl(link)) errors.pluginUrl = SUPPORT_TEXTS.pluginUrlInvalid;
  }
  return errors;
}

/** The first error in field order, for the status box. */
export function firstSupportError(errors: SupportFieldErrors): string | undefined {
  return errors.email ?? errors.message ?? errors.pluginUrl ?? errors.subject;
}

export interface SupportRequestInput {
  kind: string;
  email: string;
  subject?: string | null;
  message: string;
  pluginUrl?: string | null;
  obsVersion?: string | null;
}

export interface SupportRequestContext {
  appVersion: string;
  installId: string;
  platform: string;
}

const orNull = (text: string | null | undefined): string | null => {
  const trimmed = (text ?? '').trim();
  return trimmed === '' ? null : trimmed;
};

export function buildSupportRequest(input: SupportRequestInput, context: SupportRequestContext): SupportSubmissionRequest {
  const kind = supportFlow(input.kind).id;
  return {
    kind,
    email: input.email.trim(),
    subject: orNull(input.subject),
    message: input.message.trim(),
    pluginUrl: kind === 'plugin-request' ? orNull(input.pluginUrl) : null,
    obsVersion: orNull(input.obsVersion),
    appVersion: context.appVersion,
    installId: context.installId,
    platform: context.platform,
  };
}

/** A failure the support service described, possibly naming a form field and a mail fallback. */
export class SupportSubmissionError extends Error {
  readonly field?: string;
  readonly fallbackEmail?: string;
  readonly fallbackMailto?: string;

  constructor(message: string, details: { field?: string; fallbackEmail?: string; fallbackMailto?: string } = {}) {
    super(message);
    this.name = 'SupportSubmissionError';
    this.field = details.field;
    this.fallbackEmail = details.fallbackEmail;
    this.fallbackMailto = details.fallbackMailto;
  }
}

const textOrNone = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

/** Turns a rejection of the support command into an error, reading the command's JSON error text. */
export function toSupportError(rejection: unknown): Error {
  const text =
    rejection instanceof Error
      ? rejection.message
      : rejection === null || rejection === undefined
        ? SUPPORT_TEXTS.submitFailed
        : String(rejection);
  if (text.trim().startsWith('{')) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = undefined;
    }
    if (parsed !== null && typeof parsed === 'object') {
      const payload = parsed as Record<string, unknown>;
      if (typeof payload.message === 'string' && payload.message !== '') {
        return new SupportSubmissionError(payload.message, {
          field: textOrNone(payload.field),
          fallbackEmail: textOrNone(payload.fallbackEmail),
          fallbackMailto: textOrNone(payload.fallbackMailto),
        });
      }
    }
  }
  return new Error(text);
}

export interface SupportErrorFields {
  message?: string;
  field?: string;
  fallbackEmail?: string;
  fallbackMailto?: string;
}

/** The message, field and fallbacks of a support service reply body (parsed JSON or text). */
export function readSupportErrorFields(body: unknown): SupportErrorFields {
  if (body === null || body === undefined || body === '') return {};
  if (typeof body === 'string') return { message: body };
  if (typeof body !== 'object') return {};
  const reply = body as Record<string, unknown>;
  const error = reply.error !== null && typeof reply.error === 'object' ? (reply.error as Record<string, unknown>) : {};
  return {
    message: textOrNone(error.message) ?? textOrNone(reply.message),
    field: textOrNone(error.field),
    fallbackEmail: textOrNone(error.fallbackEmail),
    fallbackMailto: textOrNone(error.fallbackMailto),
  };
}

/** Built-in origin of the maker's site, used when the page is not served over http(s). */
export const SUPPORT_SITE_ORIGIN = 'https://api.velkin.app';

/** The address the page itself posts to outside the desktop shell. */
export function supportApiUrl(base: string | undefined, pageLocation: { protocol: string; origin: string } | undefined): string {
  const trimmed = (base ?? '').trim().replace(/\/$/, '');
  if (trimmed !== '') return `${trimmed}/api/support`;
  if (pageLocation && (pageLocation.protocol === 'http:' || pageLocation.protocol === 'https:')) {
    return `${pageLocation.origin}/api/support`;
  }
  return `${SUPPORT_SITE_ORIGIN}/api/support`;
}

export function unreachableMessage(address: string, detail: string | undefined): string {
  return `Support submission could not reach ${address}. ${detail || SUPPORT_TEXTS.unknownNetworkError}${SUPPORT_TEXTS.unreachableTail}`;
}

export function failedStatusMessage(status: number): string {
  return `Support request failed with status ${status}.`;
}

/** The service's mail fallback is opened only as a mail link, never as another kind of address. */
export function isMailtoLink(link: string | undefined): link is string {
  return typeof link === 'string' && /^mailto:./i.test(link.trim());
}

const KNOWN_FIELDS: readonly SupportField[] = ['email', 'subject', 'message', 'pluginUrl'];

export function isSupportField(field: string | undefined): field is SupportField {
  return field !== undefined && (KNOWN_FIELDS as readonly string[]).includes(field);
}

export interface SubmissionFailure {
  text: string;
  field?: SupportField;
  fallbackEmail?: string;
  fallbackMailto?: string;
}

/** What the form shows for a failed submission. */
export function describeSubmissionFailure(failure: unknown): SubmissionFailure {
  if (!(failure instanceof Error)) return { text: SUPPORT_TEXTS.submitFailed };
  if (!(failure instanceof SupportSubmissionError)) return { text: failure.message };
  return {
    text: failure.message,
    field: isSupportField(failure.field) ? failure.field : undefined,
    fallbackEmail: failure.fallbackEmail,
    fallbackMailto: failure.fallbackMailto,
  };
}
