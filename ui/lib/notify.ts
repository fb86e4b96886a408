import { toast } from 'sonner';

/** The three kinds of toast the page shows. Texts are always plain text. */
export interface Notifier {
  success(text: string): void;
  error(text: string): void;
  message(text: string): void;
}

export const toastNotifier: Notifier = {
  success: (text) => {
    toast.success(text);
  },
  error: (text) => {
    toast.error(text);
  },
  message: (text) => {
    toast(text);
  },
};
