import { Bug, Copy, RefreshCw } from 'lucide-react';
import { Button } from '../../components/Button';
import { ErrorPanel } from '../../components/ErrorPanel';
import { Shown } from '../../components/Shown';

export interface InstallErrorPanelProps {
  pluginName?: string;
  /** The native side's texts, shown escaped (the logs keep their line breaks). */
  message: string;
  logs?: string;
  onRetry?: () => void;
  onCopyLogs?: () => void;
  onReportIssue?: () => void;
  /** Off when the failure was already said (by the banner, or by this panel before the dialog was closed). */
  alert?: boolean;
}

export function InstallErrorPanel({ pluginName, message, logs, onRetry, onCopyLogs, onReportIssue, alert }: InstallErrorPanelProps) {
  const description = (
    <>
      {pluginName ? (
        <>
          An unexpected error occurred while installing <strong className="break-words text-white">{pluginName}</strong>.
        </>
      ) : (
        'An unexpected error occurred while finishing the install workflow.'
      )}
      <span className="mt-1 block break-words">
        <Shown text={message} />
      </span>
    </>
  );
  return (
    <ErrorPanel title="Installation error" description={description} details={logs} alert={alert}>
      {(onRetry || onCopyLogs) && (
        <div className="mt-5 flex flex-wrap gap-3">
          {onRetry && (
            <Button variant="primary" onClick={onRetry}>
              <RefreshCw size={16} aria-hidden="true" />
              Try again
            </Button>
          )}
          {onCopyLogs && (
            <Button variant="outline" onClick={onCopyLogs}>
              <Copy size={16} aria-hidden="true" />
              Copy logs
            </Button>
          )}
        </div>
      )}
      {onReportIssue && (
        <div className="mt-3">
          <Button variant="ghost" size="sm" onClick={onReportIssue}>
            <Bug size={14} aria-hidden="true" />
            Report issue
          </Button>
        </div>
      )}
    </ErrorPanel>
  );
}
