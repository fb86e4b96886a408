import { useId, useState, type FormEvent, type ReactNode } from 'react';
import { Loader2, Mail, MessageSquare, Send, Siren, Sparkles, type LucideIcon } from 'lucide-react';
import { getInstallId } from '../../analytics/installId';
import { isDesktopForSupport, readAppVersion } from '../../api/commandClient';
import { Button, cx } from '../../components/Button';
import { Shown } from '../../components/Shown';
import { toastNotifier } from '../../lib/notify';
import { isSafeExternalUrl } from '../../rules/links';
import {
  SUPPORT_LIMITS,
  SUPPORT_SENT_LINES,
  SUPPORT_SENT_TEXT,
  SUPPORT_TEXTS,
  buildSupportRequest,
  describeSubmissionFailure,
  firstSupportError,
  isMailtoLink,
  supportFlow,
  supportFlows,
  validateSupportForm,
  type SupportField,
  type SupportFieldErrors,
  type SupportKind,
} from '../../rules/support';
import { appStore, useAppStore } from '../../store/appStore';
import { sendSupportRequest } from './sendSupportRequest';

const KIND_ICONS: Record<SupportKind, LucideIcon> = {
  'problem-report': Siren,
  'general-feedback': MessageSquare,
  'plugin-request': Sparkles,
};

type Status = 'idle' | 'success' | 'error';

// Rose and green shades that keep their contrast in both themes.
const ROSE_TEXT = 'text-rose-300 [html[data-theme=light]_&]:text-rose-700';
const GREEN_TEXT = 'text-emerald-300 [html[data-theme=light]_&]:text-emerald-800';
const FOCUS = 'focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-[rgb(var(--accent-rgb))]';

function inputClass(hasError: boolean): string {
  return cx(
    'w-full rounded-xl border bg-white/3 px-3 py-2.5 text-sm text-white placeholder:text-slate-500 transition-colors',
    'focus:border-[rgb(var(--accent-rgb))] focus:outline-none focus:ring-2 focus:ring-primary',
    hasError ? 'border-rose-500' : 'border-white/10',
  );
}

function Field({
  id,
  label,
  helper,
  error,
  children,
}: {
  id: string;
  label: ReactNode;
  helper: string;
  error: string | undefined;
  children: ReactNode;
}) {
  return (
    <div className="min-w-0 space-y-1.5">
      <label htmlFor={id} className="block text-sm font-medium text-white">
        {label}
      </label>
      {children}
      <p id={`${id}-helper`} className="text-xs text-slate-400">
        {helper}
      </p>
      {error !== undefined && (
        <p id={`${id}-error`} className={cx('text-xs font-medium', ROSE_TEXT)} data-testid={`field-error-${id.split('-').pop()}`}>
          <Shown text={error} />
        </p>
      )}
    </div>
  );
}

function navigatorPlatform(): string {
  return typeof navigator === 'undefined' ? 'unknown' : navigator.platform || 'unknown';
}

type FormValues = Record<'email' | 'subject' | 'message' | 'pluginUrl', string>;

/** The form's values, errors and outcome, with its submit and the mail fallback. */
function useSupportForm(obsVersion: string | null) {
  const [kind, setKind] = useState<SupportKind>('problem-report');
  const [values, setValues] = useState<FormValues>({
    email: '',
    subject: '',
    message: '',
    pluginUrl: '',
  });
  const [submitting, setSubmitting] = useState(false);
  const [status, setStatus] = useState<Status>('idle');
  const [statusMessage, setStatusMessage] = useState('');
  const [fieldErrors, setFieldErrors] = useState<SupportFieldErrors>({});
  const [fallback, setFallback] = useState<{ email?: string; mailto?: string }>({});

  const chooseKind = (next: SupportKind) => {
    setKind(next);
    setStatus('idle');
    setStatusMessage('');
    setFieldErrors({});
    setFallback({});
  };

  const edit = (field: SupportField, value: string) => {
    setValues((current) => ({ ...current, [field]: value }));
    setFieldErrors((current) => {
      if (current[field] === undefined) return current;
      const next = { ...current };
      delete next[field];
      return next;
    });
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (submitting) return;
    const errors = validateSupportForm({ kind, email: values.email, message: values.message, pluginUrl: values.pluginUrl });
    const first = firstSupportError(errors);
    if (first !== undefined) {
      setFieldErrors(errors);
      setStatus('error');
      setStatusMessage(first);
      setFallback({});
      return;
    }
    setSubmitting(true);
    setStatus('idle');
    setStatusMessage('');
    setFieldErrors({});
    setFallback({});
    const sentKind = kind;
    const sent = values;
    try {
      const request = buildSupportRequest(
        { kind, email: sent.email, subject: sent.subject, message: sent.message, pluginUrl: sent.pluginUrl, obsVersion },
        { appVersion: await readAppVersion(), installId: getInstallId(), platform: navigatorPlatform() },
      );
      await sendSupportRequest(request);
      setStatus('success');
      setStatusMessage(SUPPORT_SENT_TEXT[sentKind]);
      // The fields stay editable while sending: only what still reads as sent is emptied.
      setValues((current) => ({
        ...current,
        subject: current.subject === sent.subject ? '' : current.subject,
        message: current.message === sent.message ? '' : current.message,
        pluginUrl: current.pluginUrl === sent.pluginUrl ? '' : current.pluginUrl,
      }));
      toastNotifier.success(SUPPORT_TEXTS.sentToast);
    } catch (failure) {
      const described = describeSubmissionFailure(failure);
      if (described.field) {
        const field = described.field;
        setFieldErrors((current) => ({ ...current, [field]: described.text }));
      }
      setFallback({ email: described.fallbackEmail, mailto: described.fallbackMailto });
      setStatus('error');
      setStatusMessage(described.text);
      toastNotifier.error(described.text);
    } finally {
      setSubmitting(false);
    }
  };

  const openMailApp = () => {
    const link = fallback.mailto;
    if (!isMailtoLink(link)) return;
    if (isDesktopForSupport()) {
      void appStore.getState().openExternal(link);
    } else if (isSafeExternalUrl(link)) {
      window.location.href = link.trim();
    }
  };

  return { kind, chooseKind, values, edit, submit, submitting, status, statusMessage, fieldErrors, fallback, openMailApp };
}

export function FeedbackScreen() {
  const obsVersion = useAppStore((s) => s.bootstrap?.obsDetection.obsVersion ?? null);
  const form = useSupportForm(obsVersion);
  const flow = supportFlow(form.kind);
  const FlowIcon = KIND_ICONS[flow.id];

  return (
    <div className="mx-auto w-full max-w-6xl space-y-6 px-6 py-6">
      <header className="min-w-0">
        <p className="text-xs font-semibold uppercase tracking-wider text-primary">Support</p>
        <h1 className="mt-1 text-2xl font-bold text-white">Feedback &amp; requests</h1>
        <p className="mt-1 max-w-3xl text-sm text-slate-400">{SUPPORT_TEXTS.intro}</p>
      </header>

      <KindPicker kind={form.kind} onChoose={form.chooseKind} />

      <div className="grid gap-6 lg:grid-cols-[minmax(0,2fr)_minmax(280px,1fr)]">
        <section className="min-w-0 rounded-2xl border border-white/10 bg-white/4 p-5 shadow-panel" data-testid="support-form-panel">
          <div className="flex items-start gap-3">
            <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-accent-12 text-primary">
              <FlowIcon size={20} aria-hidden="true" />
            </span>
            <div className="min-w-0">
              <h2 className="text-lg font-semibold text-white">{flow.title}</h2>
              <p className="text-sm text-slate-400">{flow.description}</p>
            </div>
          </div>

          <form className="mt-5 space-y-5" noValidate onSubmit={(event) => void form.submit(event)} data-testid="support-form">
            <SupportFields flow={flow} values={form.values} errors={form.fieldErrors} onEdit={form.edit} />

            <div className="flex flex-col gap-4 rounded-xl border border-white/10 bg-white/2 p-4 md:flex-row md:items-center md:justify-between">
              <div className="min-w-0 space-y-1 text-sm">
                <p className="text-white" data-testid="support-obs-version">
                  <Shown text={`OBS version: ${obsVersion || SUPPORT_TEXTS.obsNotDetected}`} />
                </p>
                <p className="text-xs text-slate-400">{SUPPORT_TEXTS.automaticFields}</p>
              </div>
              <Button type="submit" size="lg" className={cx('min-w-[220px] shrink-0', FOCUS)} disabled={form.submitting}>
                {form.submitting ? (
                  <Loader2 size={16} className="animate-spin" aria-hidden="true" />
                ) : (
                  <Send size={16} aria-hidden="true" />
                )}
                {form.submitting ? SUPPORT_TEXTS.submitting : flow.submitLabel}
              </Button>
            </div>

            <SupportStatus status={form.status} message={form.statusMessage} fallback={form.fallback} onOpenMailApp={form.openMailApp} />
          </form>
        </section>

        <aside aria-labelledby="support-what-gets-sent" className="min-w-0 self-start rounded-2xl border border-white/10 bg-white/4 p-5 shadow-panel">
          <div className="flex items-center gap-3">
            <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-accent-12 text-primary">
              <MessageSquare size={18} aria-hidden="true" />
            </span>
            <h2 id="support-what-gets-sent" className="text-base font-semibold text-white">
              What gets sent
            </h2>
          </div>
          <ul className="mt-4 space-y-2 text-sm text-slate-300">
            {SUPPORT_SENT_LINES.map((line, index) => (
              <li key={index}>{line}</li>
            ))}
          </ul>
        </aside>
      </div>
    </div>
  );
}

function KindPicker({ kind, onChoose }: { kind: SupportKind; onChoose: (kind: SupportKind) => void }) {
  return (
    <div className="grid gap-3 md:grid-cols-3" role="group" aria-label="Request kind">
      {supportFlows.map((item) => {
        const Icon = KIND_ICONS[item.id];
        const selected = item.id === kind;
        return (
          <button
            key={item.id}
            type="button"
            aria-pressed={selected}
            onClick={() => onChoose(item.id)}
            data-testid={`kind-${item.id}`}
            className={cx(
              'flex items-start gap-3 rounded-2xl border p-4 text-left transition-colors',
              FOCUS,
              selected ? 'border-primary bg-accent-12 ring-4 ring-primary/30' : 'border-white/10 bg-white/3 hover:border-white/20',
            )}
          >
            <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-accent-12 text-primary">
              <Icon size={18} aria-hidden="true" />
            </span>
            <span className="min-w-0">
              <span className="block text-sm font-semibold text-white">{item.label}</span>
              <span className="mt-1 block text-xs leading-relaxed text-slate-400">{item.description}</span>
            </span>
          </button>
        );
      })}
    </div>
  );
}

interface SupportFieldsProps {
  flow: ReturnType<typeof supportFlow>;
  values: FormValues;
  errors: SupportFieldErrors;
  onEdit: (field: SupportField, value: string) => void;
}

function SupportFields({ flow, values, errors, onEdit }: SupportFieldsProps) {
  const idBase = useId();
  const ids = {
    email: `${idBase}-email`,
    subject: `${idBase}-subject`,
    pluginUrl: `${idBase}-pluginUrl`,
    message: `${idBase}-message`,
  };
  // The attributes every field's control shares: its value, its error state and the texts that describe it.
  const control = (field: SupportField) => ({
    id: ids[field],
    name: field,
    value: values[field],
    onChange: (event: { target: { value: string } }) => onEdit(field, event.target.value),
    'aria-invalid': errors[field] !== undefined,
    'aria-describedby': [`${ids[field]}-helper`, errors[field] !== undefined ? `${ids[field]}-error` : ''].filter(Boolean).join(' '),
  });

  return (
    <>
      <div className="grid gap-5 md:grid-cols-2">
        <Field id={ids.email} label={flow.emailLabel} helper={flow.emailHelperText} error={errors.email}>
          <input
            {...control('email')}
            type="email"
            autoComplete="email"
            placeholder={SUPPORT_TEXTS.emailPlaceholder}
            className={inputClass(errors.email !== undefined)}
          />
        </Field>
        <Field
          id={ids.subject}
          label={
            <>
              Subject <span className="font-normal text-slate-500">optional</span>
            </>
          }
          helper={SUPPORT_TEXTS.subjectHelper}
          error={errors.subject}
        >
          <input
            {...control('subject')}
            type="text"
            maxLength={SUPPORT_LIMITS.subject}
            placeholder={flow.subjectPlaceholder}
            className={inputClass(errors.subject !== undefined)}
          />
        </Field>
      </div>

      {flow.id === 'plugin-request' && (
        <Field id={ids.pluginUrl} label="Plugin link" helper={SUPPORT_TEXTS.pluginUrlHelper} error={errors.pluginUrl}>
          <input
            {...control('pluginUrl')}
            type="url"
            placeholder={SUPPORT_TEXTS.pluginUrlPlaceholder}
            className={inputClass(errors.pluginUrl !== undefined)}
          />
        </Field>
      )}

      <Field id={ids.message} label="Message" helper={SUPPORT_TEXTS.messageHelper} error={errors.message}>
        <textarea
          {...control('message')}
          maxLength={SUPPORT_LIMITS.message}
          placeholder={flow.messagePlaceholder}
          className={cx(inputClass(errors.message !== undefined), 'min-h-40 resize-y')}
        />
      </Field>
    </>
  );
}

function SupportStatus({
  status,
  message,
  fallback,
  onOpenMailApp,
}: {
  status: Status;
  message: string;
  fallback: { email?: string; mailto?: string };
  onOpenMailApp: () => void;
}) {
  if (status === 'idle') return null;
  return (
    <div
      role={status === 'error' ? 'alert' : 'status'}
      data-testid="support-status"
      data-status={status}
      className={cx(
        'rounded-xl border p-4 text-sm',
        status === 'success' ? cx('border-emerald-500/40 bg-emerald-500/10', GREEN_TEXT) : cx('border-rose-500/40 bg-rose-500/10', ROSE_TEXT),
      )}
    >
      <p className="break-words" data-testid="support-status-message">
        <Shown text={message} />
      </p>
      {status === 'error' && isMailtoLink(fallback.mailto) && (
        <div className="mt-3 flex flex-col gap-3 border-t border-rose-500/30 pt-3 sm:flex-row sm:items-center sm:justify-between">
          <p className="min-w-0 break-words text-slate-300" data-testid="support-fallback">
            {SUPPORT_TEXTS.fallbackLead}
            <Shown text={fallback.email || SUPPORT_TEXTS.fallbackInbox} />.
          </p>
          <Button variant="outline" size="sm" className={cx('shrink-0', FOCUS)} onClick={onOpenMailApp}>
            <Mail size={14} aria-hidden="true" />
            {SUPPORT_TEXTS.openMailApp}
          </Button>
        </div>
      )}
    </div>
  );
}
