import { commandClient, isDesktopForSupport } from '../../api/commandClient';
import type { SupportSubmissionRequest } from '../../api/types';
import {
  SUPPORT_SITE_ORIGIN,
  SUPPORT_TEXTS,
  SupportSubmissionError,
  failedStatusMessage,
  readSupportErrorFields,
  supportApiUrl,
  toSupportError,
  unreachableMessage,
} from '../../rules/support';

type Fetch = (input: string, init: RequestInit) => Promise<Response>;

/** The reply body: parsed JSON for a JSON reply (none when it does not parse), else the trimmed text. */
async function readSupportReply(response: Response): Promise<unknown> {
  const isJson = (response.headers.get('Content-Type') ?? '').includes('application/json');
  let text: string;
  try {
    text = await response.text();
  } catch {
    return isJson ? undefined : '';
  }
  if (!isJson) return text.trim();
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Outside the desktop shell the page posts the request to the support service itself. */
export async function postSupportRequest(request: SupportSubmissionRequest, address: string, fetchImpl: Fetch): Promise<void> {
  let response: Response;
  try {
    response = await fetchImpl(address, {
      method: 'POST',
      headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
      body: JSON.stringify(request),
    });
  } catch (error) {
    throw new Error(unreachableMessage(address, error instanceof Error ? error.message : undefined));
  }
  const body = await readSupportReply(response);
  const fields = readSupportErrorFields(body);
  const details = { field: fields.field, fallbackEmail: fields.fallbackEmail, fallbackMailto: fields.fallbackMailto };
  if (response.status < 200 || response.status > 299) {
    throw new SupportSubmissionError(fields.message || failedStatusMessage(response.status), details);
  }
  if (body === null || typeof body !== 'object' || (body as { ok?: unknown }).ok !== true) {
    throw new SupportSubmissionError(fields.message || SUPPORT_TEXTS.invalidSuccess, details);
  }
}

export interface SupportSender {
  isDesktop(): boolean;
  submit(request: SupportSubmissionRequest): Promise<unknown>;
  fetch: Fetch;
  address(): string;
}

const defaultSender: SupportSender = {
  isDesktop: isDesktopForSupport,
  submit: (request) => commandClient.submitSupportRequest(request),
  fetch: (input, init) => fetch(input, init),
  address: () =>
    supportApiUrl(
      import.meta.env.VITE_SUPPORT_API_BASE_URL ?? SUPPORT_SITE_ORIGIN,
      typeof window !== 'undefined' ? window.location : undefined,
    ),
};

/** Through the support command inside the desktop shell, else straight to the service. */
export async function sendSupportRequest(request: SupportSubmissionRequest, sender: SupportSender = defaultSender): Promise<void> {
  if (sender.isDesktop()) {
    try {
      await sender.submit(request);
    } catch (rejection) {
      throw toSupportError(rejection);
    }
    return;
  }
  await postSupportRequest(request, sender.address(), sender.fetch);
}
