import type { ReactNode } from 'react';
import { Button, type ButtonVariant } from './Button';

export interface ActionRecord {
  label: string;
  icon?: ReactNode;
  onClick: () => void;
  variant?: ButtonVariant;
  disabled?: boolean;
}

export function ActionButton({ action }: { action: ActionRecord }) {
  return (
    <Button variant={action.variant ?? 'secondary'} disabled={action.disabled} onClick={action.onClick}>
      {action.icon}
      {action.label}
    </Button>
  );
}
